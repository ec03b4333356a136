// The drag source window and its view: the synthetic click, the promised
// drag and the folder the drop reported.
#include "KMS/Controller/KMSDragDropWindowController.h"

#include "platform/ImageStore.h"
#include "platform/Log.h"
#include "platform/QtLog.h"
#include "platform/XTestInput.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {
constexpr char kTag[] = "KMSDragDrop";
// Where the window waits while no drag runs: on screen, out of the way.
constexpr QPoint kRestingPlace{70, 70};
} // namespace

KMSDragDropView::KMSDragDropView(QWidget* parent)
    : QWidget(parent)
{
    m_drag.setProposedName(QStringLiteral("Phone files"));
    connect(&m_drag, &platform::PromisedFileDrag::destinationChosen, this, [this](const QString& folder) {
        VQ_LOG_INFO(kTag) << "namesOfPromisedFilesDroppedAtDestination directory ====================== " << folder;
        m_url = folder;
        m_isTransfer = true;
    });
    connect(&m_drag, &platform::PromisedFileDrag::finished, this, [this](bool) {
        VQ_LOG_INFO(kTag) << "dragImage droped";
        m_dragImage.stopFollowing();
        emit dragEnded();
        if (!m_isTransfer)
            return;
        m_isTransfer = false;
        const QString folder = m_url;
        if (m_delegate)
            m_delegate->dropDestinationDirectory(folder);
    });
}

void KMSDragDropView::mousePressEvent(QMouseEvent* event)
{
    VQ_LOG_INFO(kTag) << "KMSDragDropView - mouseDown";
    if (event->button() == Qt::LeftButton)
        startDrag();
}

void KMSDragDropView::startDrag()
{
    if (m_drag.isActive())
        return;
    m_isTransfer = false;
    if (!m_drag.start())
        return;
    const QPoint at = m_dragImage.placeFor(QCursor::pos());
    VQ_LOG_INFO(kTag) << "dragImage dragging - point(x:" << at.x() << ", y:" << at.y() << ")";
    m_dragImage.follow();
    emit dragStarted();
}

void KMSDragDropView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    platform::ImageStore::sharedInstance().paint(painter, QStringLiteral("file_transfer_initial_icon"),
                                                 QRectF(16, 16, 32, 32));
}

KMSDragDropWindowController::KMSDragDropWindowController()
    : m_window(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                                      | Qt::X11BypassWindowManagerHint))
{
    m_window->setObjectName(QStringLiteral("KMSDragDropWindow"));
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->resize(kSide, kSide);
    m_view = new KMSDragDropView(m_window.get());
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_view, &KMSDragDropView::dragStarted, this, &KMSDragDropWindowController::rest);
    rest();
}

KMSDragDropWindowController::~KMSDragDropWindowController() = default;

void KMSDragDropWindowController::startDraggingFile()
{
    VQ_LOG_INFO(kTag) << "actual dragging";
    const QPoint pointer = QCursor::pos();
    m_window->setWindowOpacity(kDraggingOpacity);
    m_window->move(pointer - QPoint(kSide / 2, kSide / 2));
    m_window->show();
    m_window->raise();
    m_view->update();
    QTimer::singleShot(10, this, &KMSDragDropWindowController::sendMouseDownToTranserferFile);
}

void KMSDragDropWindowController::sendMouseDownToTranserferFile()
{
    // A press before the window is on screen would land on whatever lies
    // below; the window gets a few more moments to appear.
    QWindow* handle = m_window->windowHandle();
    if ((!handle || !handle->isExposed()) && m_pressAttempts < kMaxPressAttempts) {
        ++m_pressAttempts;
        QTimer::singleShot(10, this, &KMSDragDropWindowController::sendMouseDownToTranserferFile);
        return;
    }
    m_pressAttempts = 0;
    // With the button still held from the phone, the server would not report
    // a second press to the window: the drag takes the held button over.
    if (platform::XTestInput::isLeftButtonDown()) {
        m_view->startDrag();
        return;
    }
    // The pointer's own place: the window stands centred under it.
    if (!platform::XTestInput::pressLeftButton(QCursor::pos()))
        VQ_LOG_WARN(kTag) << "the synthetic press could not be posted";
}

void KMSDragDropWindowController::rest()
{
    // Out from under the pointer, so the drag's target is what lies below.
    m_window->setWindowOpacity(0.0);
    m_window->hide();
    m_window->move(kRestingPlace);
}
