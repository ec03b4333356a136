// Notifications of the duplicate-file popup's rows.
#include "ui/toolkit/SelectionOptionView.h"

#include "platform/NotificationCenter.h"

#include <QMouseEvent>

SelectionOptionView::SelectionOptionView(QWidget* parent) : QWidget(parent) {}

QString SelectionOptionView::notificationNameForType(std::int32_t type)
{
    switch (type) {
    case 0: return QStringLiteral("OVERWRITE_ACTION");
    case 1: return QStringLiteral("NOTCOPY_ACTION");
    case 2: return QStringLiteral("CHANGENAME_ACTION");
    case 3: return QStringLiteral("APPLYALL_ACTION");
    default: return {};
    }
}

void SelectionOptionView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void SelectionOptionView::mouseReleaseEvent(QMouseEvent*)
{
    const QString name = notificationNameForType(m_viewType);
    if (!name.isEmpty())
        platform::NotificationCenter::defaultCenter().post(name);
}

SelectCheckBoxView::SelectCheckBoxView(QWidget* parent) : QWidget(parent) {}

void SelectCheckBoxView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void SelectCheckBoxView::mouseReleaseEvent(QMouseEvent*)
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("CLICKCHECKBOX"));
}
