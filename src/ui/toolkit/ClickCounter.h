// An application-wide click sequence number: one more for every mouse press,
// wherever it lands, so a button can tell whether its click followed its
// previous one immediately.
#pragma once

#include <QObject>
#include <QPointF>

class ClickCounter : public QObject {
    Q_OBJECT
public:
    // Installs the counter on the application on first use.
    static ClickCounter& sharedInstance();
    // The number of the latest press.
    int currentClickNumber() const { return m_number; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ClickCounter();
    int m_number = 0;
    // One press reaches the filter once per receiver it travels through (its
    // window, its widget, parents that take it up); these tell them apart.
    quint64 m_lastTimestamp = 0;
    QPointF m_lastGlobalPosition{-1e9, -1e9};
    int m_lastButton = 0;
};
