// The rounded banner the mirroring window shows a notification on; a click
// dismisses it.
#pragma once

#include <QWidget>

class NotificationViewDelegate {
public:
    virtual ~NotificationViewDelegate() = default;
    virtual void dismissTheNotification() = 0;
};

class NotificationView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 5.0;

    explicit NotificationView(QWidget* parent = nullptr);
    void setDelegate(NotificationViewDelegate* delegate) { m_delegate = delegate; }

    // Top white 0.975 and bottom white 0.82, both at alpha 0.95.
    static QColor topColor();
    static QColor bottomColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    NotificationViewDelegate* m_delegate = nullptr;
};
