// Plain backgrounds of the browser's windows by view type: 1 white, 2 the
// name dialog's button strip, 3 the transfer sheet's grey.
#pragma once

#include <QWidget>

class MTPBrowserView : public QWidget {
    Q_OBJECT
public:
    explicit MTPBrowserView(QWidget* parent = nullptr, quint64 viewType = 0);

    quint64 viewType() const { return m_type; }
    void setViewType(quint64 type);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint64 m_type = 0;
};
