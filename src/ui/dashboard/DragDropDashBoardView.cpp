// Drop handling and the two looks of the drop target.
#include "ui/dashboard/DragDropDashBoardView.h"

#include "common/LocalExtensions.h"
#include "file_transfer/ui/DropHereView.h"
#include "platform/ImageStore.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTextField.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPainter>

namespace {

const char* const kTag = "DragDropDashBoardView";

// The drop picture; it keeps its colours while the strip is collapsed.
class DropPicture : public QLabel {
public:
    using QLabel::QLabel;
    // An image that fails to load clears the label, so the picture of the previous state does not
    // linger.
    void setImageName(const QString& name)
    {
        const QImage image = platform::imageNamed(name);
        setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    }
};

void setArrowType(ZRButton* button, int type)
{
    // The cell is looked up by type, and a button with another kind of cell is only repainted.
    if (auto* cell = button->cellAs<ZRDashBoardButtonCell>())
        cell->setDashBoardType(type);
    button->update();
}

}  // namespace

const QString DragDropDashBoardView::kFileURLsKey = QStringLiteral("VQFileURLsKey");

DragDropDashBoardView::DragDropDashBoardView(const QRectF& frame, QWidget* parent)
    : platform::View(frame, parent)
{
    colorView = new QWidget(this);
    // Without the automatic fill the palette colour set in applyLook would not be painted.
    colorView->setAutoFillBackground(true);
    // The decorative children let mouse events through to this view; only the arrow button takes
    // clicks of its own.
    colorView->setAttribute(Qt::WA_TransparentForMouseEvents);
    dropHereView = new DropHereView(this);
    dropHereView->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* picture = new DropPicture(this);
    picture->setAlignment(Qt::AlignCenter);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    dragdropImageButtonView = picture;
    dropTextView = new ZRTextField(QString(), this);
    dropTextView->setAlignment(Qt::AlignCenter);
    dropTextView->setWordWrap(true);
    dropTextView->setFont(toolkit::systemFont(12));
    dropTextView->setAttribute(Qt::WA_TransparentForMouseEvents);
    showAndHideButton = new ZRButton(this, std::make_unique<ZRDashBoardButtonCell>());
    // The hook is looked up at click time, so setHooks may be called after construction or again
    // later.
    connect(showAndHideButton, &ZRButton::clicked, this, [this] {
        if (m_hooks.showAndHideClicked)
            m_hooks.showAndHideClicked();
    });
    // Must follow the creation of all the children, because it sets the arrow and lays everything
    // out through their pointers.
    setExpanded(true);
    applyLook();
    layoutContent();
}

void DragDropDashBoardView::setExpanded(bool expanded)
{
    m_expanded = expanded;
    // A collapsed strip gets no drags from Qt. handleDragEvent does not look at this flag, since
    // it calls the handlers directly.
    setAcceptDrops(expanded);
    setArrowType(showAndHideButton, expanded ? 23 : 22);
    layoutContent();
}

void DragDropDashBoardView::setCoversDashboard(bool covers)
{
    m_coversDashboard = covers;
    layoutContent();
}

void DragDropDashBoardView::applyLook()
{
    // The palette is copied, changed and set again, as the widget's own one is read-only.
    QPalette palette = colorView->palette();
    palette.setColor(QPalette::Window, m_dragOver ? QColor(178, 216, 237) : QColor(197, 225, 240));
    colorView->setPalette(palette);
    dropTextView->setText(localizedString(m_dragOver ? QStringLiteral("NAS_DROP_FILE_HERE")
                                                     : QStringLiteral("NAS_DRAG_N_DROP_FILE_HERE")));
    // The cast holds because the constructor stores a DropPicture in this member; putting another
    // widget there would break it.
    static_cast<DropPicture*>(dragdropImageButtonView)
        ->setImageName(m_dragOver ? QStringLiteral("ic_dashboard_file_drag_drop_02")
                                  : QStringLiteral("ic_dashboard_file_drag_drop_01"));
    update();
}

void DragDropDashBoardView::layoutContent()
{
    const int w = width();
    const int h = height();
    // A strip of 352 by 110 gives a box of 344 by 106 at x 4. The lower bound of zero keeps very
    // small views from asking for negative sizes.
    colorView->setGeometry(4, 0, std::max(0, w - 8), std::max(0, h - 4));
    dropHereView->setFrame(QRectF(0, 0, w, h));
    // Collapsed, only the arrow shows.
    const bool roomy = !m_coversDashboard && h >= kExpandedHeight - 1;
    // The actual height decides here, not the expanded flag: from 109 up the picture and prompt
    // show, one point short of 110 being tolerated. A strip still changing its height therefore
    // hides them.
    dropHereView->setVisible(roomy);
    dragdropImageButtonView->setVisible(roomy);
    dropTextView->setVisible(roomy);
    colorView->setVisible(!m_coversDashboard);
    showAndHideButton->setVisible(!m_coversDashboard);
    dragdropImageButtonView->setGeometry(0, 14, w, 48);
    // The prompt stays on the panel, on a second line when it is long.
    dropTextView->setGeometry(12, 62, std::max(0, w - 24), 32);
    // Placed from the bottom right corner so that it fits both heights: y is 90 in a strip of 110
    // and 0 in one of 20.
    showAndHideButton->setGeometry(w - 26, h - 20, 16, 16);
}

void DragDropDashBoardView::resizeEvent(QResizeEvent* event)
{
    platform::View::resizeEvent(event);
    layoutContent();
}

bool DragDropDashBoardView::draggingEntered(QDragEnterEvent* event)
{
    // Web links count as URLs too, so they pass here and are sorted out only at the drop.
    if (!event->mimeData()->hasUrls())
        return false;
    colorView->setVisible(!m_coversDashboard);
    m_dragOver = true;
    applyLook();
    setCursor(Qt::DragCopyCursor);
    // Offering a copy tells the drag source to keep its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void DragDropDashBoardView::draggingExited()
{
    m_dragOver = false;
    applyLook();
    setCursor(Qt::ArrowCursor);
}

void DragDropDashBoardView::concludeDragOperation(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight and cursor are reset here, ahead of
    // the early returns below.
    draggingExited();
    const QList<QUrl> urls = event->mimeData()->urls();
    event->setDropAction(Qt::CopyAction);
    // The drop is taken even when nothing gets posted, either because a transfer runs or because
    // it held no local files.
    event->accept();
    // Without the hook, no transfer is assumed and the drop goes on.
    if (m_hooks.transferingFile && m_hooks.transferingFile()) {
        VQ_LOG_INFO(kTag) << "drop ignored: a file transfer runs";
        return;
    }
    QVariantList list;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            list << url;
    }
    if (list.isEmpty())
        return;
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("SendFileToDashBoardNotification"), nullptr,
                                                       {{kFileURLsKey, list}});
}

// Runs the same handlers Qt would call, so the event's position must already be in this view's
// coordinates for ignoresDropAt to judge it.
bool DragDropDashBoardView::handleDragEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
        dragEnterEvent(static_cast<QDragEnterEvent*>(event));
        break;
    case QEvent::DragMove:
        dragMoveEvent(static_cast<QDragMoveEvent*>(event));
        break;
    case QEvent::DragLeave:
        dragLeaveEvent(static_cast<QDragLeaveEvent*>(event));
        // A leave has nothing to accept or refuse, so it always counts as taken.
        return true;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent*>(event));
        break;
    default:
        return false;
    }
    // The handlers return nothing; their answer is read back from the event's accepted flag.
    return event->isAccepted();
}

void DragDropDashBoardView::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_hooks.ignoresDropAt && m_hooks.ignoresDropAt(event->position().toPoint())) {
        event->ignore();
        return;
    }
    if (!draggingEntered(event))
        event->ignore();
}

void DragDropDashBoardView::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_hooks.ignoresDropAt && m_hooks.ignoresDropAt(event->position().toPoint())) {
        // The pointer has moved on to an area that belongs to another view, so the highlight goes.
        // The test saves redoing the look on each further move there.
        if (m_dragOver)
            draggingExited();
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DragDropDashBoardView::dragLeaveEvent(QDragLeaveEvent*) { draggingExited(); }

void DragDropDashBoardView::dropEvent(QDropEvent* event)
{
    if (m_hooks.ignoresDropAt && m_hooks.ignoresDropAt(event->position().toPoint())) {
        // No leave event follows a refused drop either, so the look is reset before returning.
        draggingExited();
        event->ignore();
        return;
    }
    concludeDragOperation(event);
}
