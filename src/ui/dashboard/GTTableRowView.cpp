// The row's hover delay with its guards, and its drawing.
#include "ui/dashboard/GTTableRowView.h"

#include "phone_features/VQImageView.h"
#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/ModalParentWindow.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTextField.h"
#include "ui/dashboard/DashboardServices.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace {
ZRTextField* rowField(double pointSize, bool bold, QWidget* parent)
{
    auto* field = new ZRTextField(QString(), parent);
    // Phone texts are shown as they are, never as markup.
    field->setTextFormat(Qt::PlainText);
    QFont font = toolkit::systemFont(pointSize);
    font.setBold(bold);
    field->setFont(font);
    field->setAttribute(Qt::WA_TransparentForMouseEvents);
    return field;
}
}  // namespace

GTTableRowView::GTTableRowView(QWidget* parent)
    : QWidget(parent)
    , m_notifyIcon(new VQImageView(this))
    , m_notifyTitle(rowField(12, true, this))
    , m_notifyDescription(rowField(11, false, this))
    , m_timer(rowField(10, false, this))
    , m_quantityLabel(rowField(10, true, this))
    , m_timerForShow(OneShotTimer::make())
{
    m_notifyIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_quantityLabel->setAlignment(Qt::AlignCenter);
    m_quantityLabel->setStyleSheet(QStringLiteral("color: #2ca3e1;"));
    m_timer->setStyleSheet(QStringLiteral("color: #717171;"));
    m_notifyDescription->setStyleSheet(QStringLiteral("color: #444444;"));
    auto cell = std::make_unique<ZRFunctionButtonCell>();
    cell->setFunctionType(1);
    // Created before the layoutParts call below, which uses the button without a null check.
    m_closeButton = new ZRButton(this, std::move(cell));
    connect(m_closeButton, &ZRButton::clicked, this, [this] { removeNotification(); });
    // Without tracking, moves arrive only while a button is held, and pointerMoved could not
    // notice the pointer reaching the close button.
    setMouseTracking(true);
    setFixedHeight(int(kRowHeight));
    invalidateTimer();
    layoutParts();
}

// The timer's callback captures this row, so a pending one is cancelled before the row goes.
GTTableRowView::~GTTableRowView() { invalidateTimer(); }

void GTTableRowView::setDelegate(GTTableRowViewDelegate* delegate, QObject* lifetime)
{
    m_delegate = delegate;
    // The guarded pointer turns null when that object is destroyed, and delegate() then answers
    // null. Passing a null lifetime therefore switches the delegate off.
    m_lifetime = lifetime;
}

void GTTableRowView::layoutParts()
{
    const int w = width();
    m_notifyIcon->setGeometry(10, 10, 35, 35);
    // At a width of 352 the title ends at 222, the count spans 224 to 248, the time 248 to 318 and
    // the close button 324 to 344.
    m_notifyTitle->setGeometry(54, 8, std::max(0, w - 54 - 130), 18);
    m_quantityLabel->setGeometry(w - 128, 8, 24, 18);
    m_timer->setGeometry(w - 104, 8, 70, 18);
    m_notifyDescription->setGeometry(54, 29, std::max(0, w - 54 - 34), 18);
    m_closeButton->setGeometry(w - 28, 18, 20, 20);
}

void GTTableRowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void GTTableRowView::setMouseInside(bool inside)
{
    // Repeated moves inside the row stop here. Otherwise each would restart the delay, and a
    // pointer that keeps moving would never open the expanded view.
    if (inside == m_mouseInside)
        return;
    m_mouseInside = inside;
    if (inside)
        triggerCloseTimer(kHoverDelay);
    else
        invalidateTimer();
    update();
}

void GTTableRowView::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

bool GTTableRowView::isHoverTimerActive() const { return m_timerForShow && m_timerForShow->isActive(); }

void GTTableRowView::triggerCloseTimer(double seconds)
{
    // Cancelling first leaves at most one pending shot, timed from the latest call.
    invalidateTimer();
    m_timerForShow->start(seconds, [this] { showExpandableView(); });
}

void GTTableRowView::invalidateTimer()
{
    if (m_timerForShow)
        m_timerForShow->cancel();
}

void GTTableRowView::showExpandableView()
{
    invalidateTimer();
    GTTableRowViewDelegate* target = delegate();
    if (!target)
        return;
    if (target->isDashboardReleased()) {
        // Once the dashboard is released the row drops its delegate, so later hovers, clicks and
        // removals reach no one until setDelegate is called again.
        m_delegate = nullptr;
        m_lifetime = nullptr;
        return;
    }
    target->showExpandNotificationFromView(this);
}

void GTTableRowView::removeNotification()
{
    if (GTTableRowViewDelegate* target = delegate())
        target->removeNotification(this);
    invalidateTimer();
}

bool GTTableRowView::isWrappedDescription() const
{
    const QFontMetricsF metrics(m_notifyDescription->font());
    // Compares the width of the text on a single line with the field: 300 points of text in a
    // field of 264 counts as wrapped.
    return metrics.horizontalAdvance(m_notifyDescription->text()) > m_notifyDescription->width();
}

void GTTableRowView::pointerEntered()
{
    // With a modal child open, or the pointer over the shown drop-down area, the entry is ignored:
    // no highlight and no timer.
    if (toolkit::windowHasModalChild(this))
        return;
    GTTableRowViewDelegate* target = delegate();
    if (target && target->isInShownMoreDropArea(dashboard::pointerLocation()))
        return;
    // The delegate prepares the expanded view before the hover delay starts. A row without a
    // delegate still highlights.
    if (target)
        target->initExpandableView(this);
    setMouseInside(true);
}

void GTTableRowView::pointerMoved(const QPoint& global)
{
    const QPoint local = mapFromGlobal(global);
    if (!rect().contains(local))
        return;
    // The close button counts as outside the row, so moving onto it cancels the delay, and moving
    // back starts a full second again.
    setMouseInside(!m_closeButton->geometry().contains(local));
}

void GTTableRowView::pointerLeft()
{
    // Cancelled separately because setMouseInside returns early when the row already counts as
    // left, which would leave a directly started timer running.
    invalidateTimer();
    setMouseInside(false);
}

void GTTableRowView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    pointerEntered();
}

void GTTableRowView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    pointerLeft();
}

void GTTableRowView::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    // Asks the shared pointer source instead of the event, so a replaced source steers moves as it
    // does entries.
    pointerMoved(dashboard::pointerLocation());
}

void GTTableRowView::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the row and released outside it is not a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (GTTableRowViewDelegate* target = delegate())
            target->rowClicked(this);
    }
    QWidget::mouseReleaseEvent(event);
}

void GTTableRowView::wheelEvent(QWheelEvent* event)
{
    // Scrolling ends the pending delay but keeps the highlight. As the row still counts as
    // entered, the delay starts again only after the pointer has left it or touched the close
    // button.
    invalidateTimer();
    // The list scrolls as usual.
    event->ignore();
}

void GTTableRowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    toolkit::drawThreePartImage(painter, bounds, QImage(), toolkit::skinImage(QStringLiteral("llist_bg_01")), QImage(),
                                false, toolkit::CentreFill::Stretch);
    // The highlight leaves the bottom two points of the background uncovered, while the selection
    // colour below is painted last and over the full row.
    if (m_mouseInside)
        painter.fillRect(QRectF(bounds.x(), bounds.y(), bounds.width(), bounds.height() - 2),
                         GTColor::hoverGTTalbeRowColor(1.0));
    if (m_selected)
        painter.fillRect(bounds, GTColor::pressGTTableRowColor(1.0));
}
