// Closing the more menu and its rows as widget actions.
#include "ui/dashboard/MoreMenuController.h"

#include <QResizeEvent>
#include <QWidgetAction>

MoreMenuController::MoreMenuController(MoreDropFlag flag, QWidget* parent)
    : QMenu(parent)
    , m_flag(std::move(flag))
{
    // No padding above the first row or below the last.
    setContentsMargins(0, 0, 0, 0);
    setStyleSheet(QStringLiteral("QMenu { padding: 0px; margin: 0px; border: 0px; }"));
    // A close by the platform (a click outside, Escape) clears the flag too.
    connect(this, &QMenu::aboutToHide, this, [this] { clearShowMoreDrop(); });
}

void MoreMenuController::setBackgroundPanel(QWidget* panel, const QMargins& border)
{
    delete m_panel.data();
    m_panel = panel;
    if (!panel)
        return;
    // The panel draws the menu: its corners and border, not the platform's.
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QMenu { padding: 0px; margin: 0px; border: 0px; background: transparent; }"));
    setContentsMargins(border);
    panel->setParent(this);
    panel->setGeometry(rect());
    panel->lower();
    panel->show();
}

void MoreMenuController::resizeEvent(QResizeEvent* event)
{
    QMenu::resizeEvent(event);
    if (m_panel) {
        m_panel->setGeometry(rect());
        m_panel->lower();
    }
}

QAction* MoreMenuController::addRowView(QWidget* view)
{
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(view);
    addAction(action);
    return action;
}

void MoreMenuController::clearShowMoreDrop()
{
    if (m_flag.get && m_flag.get() && m_flag.set)
        m_flag.set(false);
}

void MoreMenuController::cancelTracking()
{
    clearShowMoreDrop();
    // The platform's fade when the style has one.
    hide();
}

void MoreMenuController::cancelTrackingWithoutAnimation()
{
    clearShowMoreDrop();
    // Menus here close without a fade either way; the two forms stay for their callers.
    hide();
}
