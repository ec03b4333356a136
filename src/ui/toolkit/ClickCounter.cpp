// Press counting through an application event filter.
#include "ui/toolkit/ClickCounter.h"

#include <QCoreApplication>
#include <QMouseEvent>

ClickCounter& ClickCounter::sharedInstance()
{
    static ClickCounter* counter = new ClickCounter;  // lives with the application
    return *counter;
}

ClickCounter::ClickCounter()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

bool ClickCounter::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const bool samePress = mouse->timestamp() == m_lastTimestamp && mouse->globalPosition() == m_lastGlobalPosition &&
                           int(mouse->button()) == m_lastButton;
    if (!samePress) {
        ++m_number;
        m_lastTimestamp = mouse->timestamp();
        m_lastGlobalPosition = mouse->globalPosition();
        m_lastButton = int(mouse->button());
    }
    return false;
}
