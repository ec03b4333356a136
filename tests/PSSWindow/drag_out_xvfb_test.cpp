// Files dragged out of the mirrored screen on a private X server: the input
// view with the X11 driver, the button held on the phone's file, the phone's
// start, and a direct-save folder window of our own as the drop target whose
// folder comes back as the drop destination.
#include "PSSSession/PSSInputNotifications.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "PSSWindow/MouseCapturingView.h"
#include "PSSWindow/X11DragOutDriver.h"
#include "platform/NotificationCenter.h"
#include "platform/XTestInput.h"

#include "QtTestUtil.h"
#include "XdsDropTarget.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

using platform::XTestInput;
using vqtest::XdsDropTarget;
using vqtest::spinUntil;
namespace N = PSSInputNotification;
namespace S = PSSSessionNotification;

namespace {

// The size of the pointer's picture as the server shows it now.
QSize cursorSize()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    QSize size;
    if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
        size = QSize(image->width, image->height);
        XFree(image);
    }
    XCloseDisplay(display);
    return size;
}

// Notifications by name, in order, with their user info.
struct NotificationLog {
    QStringList names;
    QList<QVariantMap> infos;
    explicit NotificationLog(const QStringList& watched)
    {
        for (const QString& name : watched)
            platform::NotificationCenter::defaultCenter().addObserver(this, name, [this](const platform::Notification& n) {
                names << n.name;
                infos << n.userInfo;
            });
    }
    ~NotificationLog() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

// The mirrored screen's input view on a window of its own at a known place,
// a folder for the drop and a target window at the other side of the screen.
struct DragOutOnX {
    QWidget window;
    MouseCapturingView* input = new MouseCapturingView(nullptr, std::make_unique<X11DragOutDriver>(), &window);
    NotificationLog log{{N::MouseDown, N::MouseUp, S::DropDestinationDecided}};
    QTemporaryDir desk;
    QSize cursorDuringDrag;

    DragOutOnX()
    {
        window.setGeometry(60, 60, 360, 640);
        input->setGeometry(0, 0, 360, 640);
        window.show();
        window.activateWindow();
        spinUntil([this] { return window.isActiveWindow(); }, 10000);
    }
    ~DragOutOnX()
    {
        // A failed test must not leave the next one a held button.
        if (XTestInput::isLeftButtonDown())
            XTestInput::releaseLeftButton();
    }

    QPoint screenMiddle() const { return input->mapToGlobal(input->rect().center()); }

    // The phone's drag as the view meets it: the left button held on the
    // mirrored screen, the phone's count and "DRAGSTART"; then the user carries
    // the pointer to the target and lets go there. The carrying runs on a timer
    // because the view runs the desktop's drag to its end before it returns.
    void dragOutTo(const XdsDropTarget& target)
    {
        const QPoint from = screenMiddle();
        ASSERT_TRUE(XTestInput::pressLeftButton(from));
        ASSERT_TRUE(spinUntil([&] { return log.names.contains(N::MouseDown); }, 8000));
        const QPoint to(target.centerX(), target.centerY());
        int step = 0;
        QTimer carry;
        QObject::connect(&carry, &QTimer::timeout, [&] {
            // Moves wait until the desktop's drag has taken over from the view.
            if (input->isStart())
                return;
            ++step;
            if (step == 3)
                cursorDuringDrag = cursorSize();
            if (step <= 6)
                XTestInput::movePointer(from + (to - from) * step / 6);
            else if (step == 8)
                XTestInput::releaseLeftButton(to);
        });
        carry.start(40);
        auto& center = platform::NotificationCenter::defaultCenter();
        center.post(S::DragCountItem, nullptr, {{S::ItemCountKey, QStringLiteral("2")}});
        center.post(S::DragStart);
        ASSERT_TRUE(spinUntil([&] { return step >= 8 && !XTestInput::isLeftButtonDown(); }, 8000));
    }
};

TEST(DragOutOnX, DropOnAFolderWindowReportsItsFolder)
{
    DragOutOnX x;
    ASSERT_TRUE(x.window.isActiveWindow());
    XdsDropTarget target(x.desk.path().toStdString(), 800, 300, 300, 300);
    std::string error;
    ASSERT_TRUE(target.start(&error)) << error;
    x.dragOutTo(target);
    ASSERT_TRUE(spinUntil([&] { return x.log.names.contains(S::DropDestinationDecided); }, 8000))
        << x.log.names.join(u' ').toStdString();
    EXPECT_TRUE(target.sawDirectSaveType());
    EXPECT_EQ(target.sourceAnswer(), "S");
    const qsizetype drop = x.log.names.indexOf(S::DropDestinationDecided);
    EXPECT_EQ(x.log.infos[drop].value(S::DropDestinationKey).toUrl(), QUrl::fromLocalFile(x.desk.path()));
    EXPECT_EQ(x.log.names.count(S::DropDestinationDecided), 1);
    // The pointer carried the files' picture with their count.
    EXPECT_EQ(x.cursorDuringDrag, x.input->currentDragImage().size());
}

TEST(DragOutOnX, ATargetWithoutDirectSaveGetsNoDestination)
{
    DragOutOnX x;
    ASSERT_TRUE(x.window.isActiveWindow());
    XdsDropTarget target(x.desk.path().toStdString(), 800, 300, 300, 300, XdsDropTarget::Mode::PlainOnly);
    ASSERT_TRUE(target.start());
    x.dragOutTo(target);
    ASSERT_TRUE(spinUntil([&] { return target.finishedSent(); }, 8000));
    // The view reports as soon as the desktop's drag returns; a quiet moment shows nothing follows.
    vqtest::spinFor(300);
    EXPECT_EQ(target.drops(), 1);
    EXPECT_EQ(target.sourceAnswer(), ""); // never asked to save
    EXPECT_FALSE(x.log.names.contains(S::DropDestinationDecided));
    EXPECT_TRUE(QDir(x.desk.path()).isEmpty());
}

TEST(DragOutOnX, APhoneStartAfterTheUserLetGoHoldsNoButton)
{
    DragOutOnX x;
    ASSERT_TRUE(x.window.isActiveWindow());
    const QPoint middle = x.screenMiddle();
    ASSERT_TRUE(XTestInput::pressLeftButton(middle));
    ASSERT_TRUE(XTestInput::releaseLeftButton(middle));
    ASSERT_TRUE(spinUntil([&] { return x.log.names.contains(N::MouseUp); }, 8000));
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(S::DragCountItem, nullptr, {{S::ItemCountKey, QStringLiteral("1")}});
    center.post(S::DragStart);
    // Whatever the driver posted has reached the server by the time it answers this.
    EXPECT_FALSE(XTestInput::isLeftButtonDown());
}

} // namespace
