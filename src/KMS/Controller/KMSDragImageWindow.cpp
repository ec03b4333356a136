// The dragged image of phone files and its following of the pointer.
#include "KMS/Controller/KMSDragImageWindow.h"

#include "platform/ImageStore.h"

#include <QCursor>
#include <QPainter>

namespace {
// About one move per frame.
constexpr int kFollowIntervalMs = 16;
} // namespace

// The flags keep the window out of the drag's way: input passes through it, it takes no focus and
// the window manager does not handle it. Its size is fixed here from the icon's natural size, and
// both placing and painting depend on that.
KMSDragImageWindow::KMSDragImageWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
                           | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
    , m_iconSize(platform::ImageStore::sharedInstance().naturalSize(QString::fromLatin1(kIconName)).toSize())
{
    setObjectName(QStringLiteral("KMSDragImageWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(m_iconSize + QSize(kMargin, kMargin));
    m_follower.setInterval(kFollowIntervalMs);
    connect(&m_follower, &QTimer::timeout, this, [this] { move(placeFor(QCursor::pos())); });
}

// With a 32 by 32 icon the window is 46 by 46, so a pointer at (100, 100) gives (54, 100).
QPoint KMSDragImageWindow::placeFor(QPoint pointer) const
{
    // The bottom-left corner at (x - 46, y + 46) in screen coordinates that grow downwards.
    return {pointer.x() - kPointerOffset, pointer.y() + kPointerOffset - height()};
}

void KMSDragImageWindow::follow()
{
    // Moved before it is shown, because the timer's first tick comes only after a full interval.
    move(placeFor(QCursor::pos()));
    show();
    raise();
    m_follower.start();
}

void KMSDragImageWindow::stopFollowing()
{
    m_follower.stop();
    hide();
}

void KMSDragImageWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The icon sits at the bottom-left, leaving the margin empty above and to its right.
    platform::ImageStore::sharedInstance().paint(painter, QString::fromLatin1(kIconName),
                                                 QRectF(QPointF(0, height() - m_iconSize.height()), m_iconSize));
}
