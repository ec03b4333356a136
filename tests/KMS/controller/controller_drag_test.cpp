// A drag of phone files carried onto the desktop under Xvfb: the controller's
// drag source window, a synthetic press, our direct-save drop target, and
// the set downloading from the simulated phone into the target's folder.
#include "ControllerSession.h"
#include "XdsDropTarget.h"

#include "platform/XTestInput.h"

#include <QDir>
#include <QTemporaryDir>

using namespace kmstest;
using platform::XTestInput;
using vqtest::XdsDropTarget;

namespace {

struct DraggedSession {
    ControllerSession s;
    PhoneFileSource source{s, {{"one.txt", "first file"}, {"two.bin", QByteArray(3000, 'x')}}};
    QMap<QString, QByteArray>& files = source.files;

    // The phone's drag reaches the desktop: the drag source starts under the
    // pointer, with the button still held from the phone or (buttonHeld false)
    // through the synthetic press.
    bool phoneDragArrives(bool buttonHeld)
    {
        if (!s.started())
            return false;
        s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragReady"}});
        s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragStart"},
                            {"PARAM", QJsonObject{{"TransferID", 3},
                                                  {"FileInfo", fileInfos({{"one.txt", 10}, {"two.bin", 3000}})}}}});
        if (!vqtest::spinUntil([&] { return s.controller->fileTransferState() == KMSController::DragStarted; }))
            return false;
        if (buttonHeld)
            XTestInput::pressLeftButton({200, 200});
        else
            XTestInput::movePointer({200, 200});
        vqtest::spinUntil([] { return false; }, 50);
        s.controller->screenManagerLeftMouseDragInPCScreen(nullptr, nullptr);
        return vqtest::spinUntil([&] { return s.controller->dragDropWindow()->dragDropView()->drag().isActive(); });
    }

    void carryTo(int x, int y)
    {
        for (int step = 1; step <= 4; ++step) {
            XTestInput::movePointer({200 + (x - 200) * step / 4, 200 + (y - 200) * step / 4});
            vqtest::spinUntil([] { return false; }, 30);
        }
        XTestInput::releaseLeftButton({x, y});
    }
};

} // namespace

TEST(KMSControllerDrag, PhoneFilesDroppedOnADirectSaveTargetDownloadIntoItsFolder)
{
    QTemporaryDir folder;
    XdsDropTarget target(folder.path().toStdString(), 600, 400, 200, 150);
    ASSERT_TRUE(target.start());
    DraggedSession d;
    ASSERT_TRUE(d.phoneDragArrives(true));
    // The file image follows the pointer, its top-right corner at the pointer.
    const KMSDragImageWindow& image = d.s.controller->dragDropWindow()->dragDropView()->dragImage();
    EXPECT_TRUE(image.isVisible());
    XTestInput::movePointer({320, 260});
    EXPECT_TRUE(vqtest::spinUntil([&] { return image.pos() == QPoint(320 - 46, 260 + 46 - image.height()); }));
    EXPECT_EQ(image.width(), image.height());
    // Carried over the target, the image lies under the pointer; the drop still reaches the target.
    d.carryTo(target.centerX(), target.centerY());
    ASSERT_TRUE(vqtest::spinUntil([&] { return d.s.controller->fileTransferState() == KMSController::DroppedAfterStart; }, 8000));
    EXPECT_FALSE(image.isVisible());
    ASSERT_TRUE(vqtest::spinUntil([&] { return !d.s.controller->downloader(); }, 15000));
    for (const QString& name : d.files.keys()) {
        QFile f(folder.path() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(f.readAll(), d.files[name]);
    }
    EXPECT_EQ(target.sourceAnswer(), "S");
}

TEST(KMSControllerDrag, ADropWithoutDirectSaveReportsNothing)
{
    QTemporaryDir folder;
    XdsDropTarget target(folder.path().toStdString(), 600, 400, 200, 150, XdsDropTarget::Mode::PlainOnly);
    ASSERT_TRUE(target.start());
    DraggedSession d;
    ASSERT_TRUE(d.phoneDragArrives(false));
    d.carryTo(target.centerX(), target.centerY());
    ASSERT_TRUE(vqtest::spinUntil([&] { return target.finishedSent(); }, 8000));
    vqtest::spinUntil([] { return false; }, 300);
    EXPECT_EQ(d.s.controller->fileTransferState(), KMSController::DragStarted) << "still waiting for a drop";
    EXPECT_TRUE(d.s.sent("SendMeNextFile").isEmpty());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}
