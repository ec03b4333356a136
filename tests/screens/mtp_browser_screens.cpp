// Screens of the phone file browser: the window at the device and storage
// levels, sorted, with the loading overlay and with the transfer sheet; the
// name and same-name dialogs; the common alert in both forms, and as the
// notice of a change the phone refused. The browser
// lists a simulated phone through the real MTP stack.
#include "ScreenRegistry.h"

#include "MTPBrowser/Classes/LMFileConflictPopup.h"
#include "MTPBrowser/Classes/MTBRenameWindow.h"
#include "MTPBrowser/Classes/MTPBrowserLoadingView.h"
#include "MTPBrowser/Classes/MTPBrowserRows.h"
#include "MTPBrowser/Classes/MTPBrowserTransferSheet.h"
#include "MTPBrowser/Classes/MTPBrowserWindowController.h"
#include "MTPBrowser/UIControls/RQCommonAlert.h"
#include "MTPBrowser/UIControls/RQTextField.h"
#include "MtpResponder.h"
#include "SimUsbBus.h"
#include "kernel/qxmtp/driver/QXMTPMatcher.h"
#include "kernel/qxmtp/driver/QXMTPServiceRegistry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

namespace {

using namespace phonesim::mtp;

// One simulated phone with a few folders and files for every browser screen.
struct SimPhone {
    // The order of these members matters, as they are initialised from top to bottom: the device
    // is plugged into the bus, the location that returns goes to the responder, and the driver is
    // created last.
    SimUsbBus bus;
    std::shared_ptr<SimUsbDevice> device = makeMtpDevice();
    std::uint32_t location = bus.plug(device, 1, {2, 3});
    MtpResponder responder{bus, location, device};
    // The first number has to stay equal to the one passed to enumerate() in the constructor, so
    // that the driver and the interface it is given belong together.
    std::shared_ptr<qxmtp::QXMTPDriver> driver = qxmtp::QXMTPDriver::create(qxmtp::QXMTPConfig{0x3F7C, {0x4100}});

    // Starts the driver on the simulated bus, then fills the phone. Everything is in place before
    // phone() returns, so a browser never sees a half-filled phone.
    SimPhone()
    {
        responder.setFriendlyName("Meadow");
        qxmtp::QXMTPProvider provider;
        // front() needs a non-empty result, which holds because the device was plugged in by the
        // member initialisers above.
        provider.interface = bus.enumerate(0x3F7C).front();
        provider.backend = &bus;
        provider.workLoop = std::make_shared<qxmtp::QXWorkLoop>();
        provider.locationID = location;
        driver->start(provider);
        // Replaces the driver's waits with nothing, so the screens lose no time to them.
        driver->setSleeper([](std::chrono::milliseconds) {});
        // Published after start(), so whoever finds the driver through the registry gets one that
        // has been started.
        qxmtp::QXMTPServiceRegistry::sharedInstance().publish(driver);
        for (const char* name : {"DCIM", "Music", "Download"})
            folder(name);
        // The five sizes all differ, so sorting by size has just one right order: clip.mp4,
        // song.mp3, holiday.jpg, notes.txt, report.pdf from the largest down.
        file("holiday.jpg", 2400000);
        file("song.mp3", 5300000);
        file("notes.txt", 1200);
        file("clip.mp4", 31000000);
        file("report.pdf", 512);
    }
    void folder(const char* name)
    {
        MtpObject object;
        object.name = name;
        // The format is what sets a folder apart; file() leaves it at its default and gives a size
        // instead.
        object.format = 0x3001;
        responder.addObject(object);
    }
    void file(const char* name, std::uint64_t size)
    {
        MtpObject object;
        object.name = name;
        // Just a size is given and no content, so a 31,000,000-byte clip costs no such memory
        // here.
        object.generatedSize = size;
        responder.addObject(object);
    }
};

// Built at the first call and then shared by every browser screen, so a change made to the phone
// in one screen would show in those that follow. The pointer is not deleted, which keeps the
// driver out of the teardown of statics at exit.
SimPhone& phone()
{
    static SimPhone* sim = new SimPhone; // lives to the end of the program
    return *sim;
}

// Runs the event loop until done() holds or 10 seconds have passed, and returns the same way in
// both cases, so callers go on with whatever state was reached. The condition is tested first: if
// it already holds, no events are processed at all.
void spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        // Leaves the processor to the worker thread between passes.
        QThread::msleep(1);
    }
}

// A browser listing the phone; with `storage`, inside the "Phone" storage.
MTPBrowserWindowController* browserAt(bool storage)
{
    auto* browser = new MTPBrowserWindowController();
    // The location is passed as decimal text and picks out the simulated phone.
    browser->initWithLocationIDRootPath(QString::number(phone().location), QStringLiteral("/NT-H700"));
    browser->window()->resize(620, 420);
    // The phone is opened on a worker when the window loads.
    spinUntil([browser] { return !browser->isBusy(); });
    if (storage) {
        // Opens the first row, which starts another listing and so needs a second wait. That wait
        // works only if the browser is already busy when the double click returns.
        browser->listViewRowDoubleClicked(0);
        spinUntil([browser] { return !browser->isBusy(); });
    }
    // Delivers what is still queued, such as layout and repaints, even when the wait above
    // returned at once.
    QApplication::processEvents();
    return browser;
}

std::unique_ptr<QWidget> pictureOf(const QImage& image)
{
    auto label = std::make_unique<QLabel>();
    label->setPixmap(QPixmap::fromImage(image));
    // Sized to the picture: adjusting a window's size would cut it to part of the screen.
    label->setFixedSize(image.size());
    return label;
}

// Grabs the window before closing it and returns a still picture, so the browser need not outlive
// the call. The window's own grab does not include a separate window, so `over` is painted on top:
// centred and at the upper edge, a sheet 400 wide on a picture 620 wide starts at x 110.
std::unique_ptr<QWidget> pictureAndClose(MTPBrowserWindowController* browser, QWidget* over = nullptr)
{
    QImage image = browser->window()->grab().toImage();
    if (over) {
        QPainter painter(&image);
        painter.drawPixmap((image.width() - over->width()) / 2, 0, over->grab());
    }
    // Set ahead of close(), so that closing already runs with notifications ignored.
    browser->setIgnoreNotify(true);
    browser->close();
    return pictureOf(image);
}

} // namespace

VQ_SCREEN(mtpBrowserDevice, "mtp_browser_device", "MTP browser window, the phone's storages")
{
    return pictureAndClose(browserAt(false));
}

VQ_SCREEN(mtpBrowserStorage, "mtp_browser_storage", "MTP browser window, the phone storage's folders and files")
{
    MTPBrowserWindowController* browser = browserAt(true);
    // Rows count from 0, so this is the fourth one.
    browser->browserTableView()->selectRow(3);
    return pictureAndClose(browser);
}

VQ_SCREEN(mtpBrowserSorted, "mtp_browser_sorted", "MTP browser window, sorted by size, largest first")
{
    MTPBrowserWindowController* browser = browserAt(true);
    browser->sortByColumn(MTPBrowserRows::FileLength);
    // The second call on the same column turns the order round, which puts the largest file first.
    browser->sortByColumn(MTPBrowserRows::FileLength);
    return pictureAndClose(browser);
}

VQ_SCREEN(mtpBrowserLoading, "mtp_browser_loading", "MTP browser window, listing behind the loading overlay")
{
    MTPBrowserWindowController* browser = browserAt(true);
    // Geometry is relative to the parent, so this covers the list exactly as long as both views
    // have the same parent. raise() then puts the overlay above its siblings.
    browser->loadingView()->setGeometry(browser->browserTableView()->geometry());
    browser->loadingView()->show();
    browser->loadingView()->raise();
    // Moves the animation on by hand, three steps, so the picture does not depend on a timer.
    for (int i = 0; i < 3; ++i)
        browser->loadingView()->setLoadingAnimate();
    return pictureAndClose(browser);
}

VQ_SCREEN(mtpBrowserSheet, "mtp_browser_sheet", "MTP browser window, copying behind the transfer sheet")
{
    MTPBrowserWindowController* browser = browserAt(true);
    MTPBrowserTransferSheet* sheet = browser->transferSheet();
    sheet->begin();
    sheet->setPathLine(QStringLiteral("2/3 Copying song.mp3"));
    // Half of song.mp3 as the simulated phone lists it: 2,650,000 of 5,300,000 bytes, or 50 %.
    sheet->setProgressInfo(2650000, 5300000);
    QApplication::processEvents();
    auto picture = pictureAndClose(browser, sheet);
    return picture;
}

VQ_SCREEN(mtpRenameDialog, "mtp_rename_dialog", "MTP name dialog, renaming a file")
{
    MTBRenameWindow dialog(QStringLiteral("holiday.jpg"));
    dialog.setWindowTitleText(QStringLiteral("Rename"));
    dialog.show();
    // Lets layout and painting settle before the grab. The dialog may then go out of scope, since
    // the returned label holds a copy of its picture.
    QApplication::processEvents();
    return pictureOf(dialog.grab().toImage());
}

VQ_SCREEN(mtpConflictDialog, "mtp_conflict_dialog", "MTP same-name dialog, a picture already in the folder")
{
    // Static, so the folder is removed when the program ends and not while the dialog is in use.
    static QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/holiday.jpg");
    QFile file(path);
    // The dialog is given a path, so a real file of 2400 bytes has to stand behind it. It is
    // closed before the dialog opens, which puts the bytes on disk and makes the size right.
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(2400, 'x'));
    file.close();
    LMFileConflictPopup dialog(path);
    dialog.show();
    QApplication::processEvents();
    return pictureOf(dialog.grab().toImage());
}

VQ_SCREEN(mtpAlertDelete, "mtp_alert_delete", "MTP common alert, deleting with Yes, No and the check box")
{
    // Passing false as the third argument gives Yes and No, where the notices below pass true for
    // a single button. The fourth turns on the check box, whose text comes last.
    RQCommonAlert alert(QStringLiteral("Delete"),
                        QStringLiteral("Delete the selected items from the phone? They cannot be restored."), false,
                        true, QStringLiteral("Don't show this again"));
    alert.show();
    QApplication::processEvents();
    return pictureOf(alert.grab().toImage());
}

VQ_SCREEN(mtpAlertConfirm, "mtp_alert_confirm", "MTP common alert, a send error with one button")
{
    RQCommonAlert alert(QStringLiteral("Notice"),
                        QStringLiteral("There is not enough space on the phone for this file."), true, true,
                        QStringLiteral("Don't show this again"));
    alert.show();
    QApplication::processEvents();
    return pictureOf(alert.grab().toImage());
}

VQ_SCREEN(mtpAlertFailed, "mtp_alert_failed", "MTP common alert, a new folder the phone refused")
{
    // With the fourth argument false there is no check box, so its text is left null.
    RQCommonAlert alert(QStringLiteral("Notice"), QStringLiteral("The folder could not be made on the phone."), true,
                        false, QString());
    alert.show();
    QApplication::processEvents();
    return pictureOf(alert.grab().toImage());
}

VQ_SCREEN(mtpAlertNotSaved, "mtp_alert_not_saved", "MTP common alert, files this computer's disk did not take")
{
    // The longest message among the alert screens, which shows how the alert makes room for its
    // text.
    RQCommonAlert alert(QStringLiteral("Notice"),
                        QStringLiteral("Some files could not be saved on this computer: its disk may be full, or the "
                                       "folder may not be written to. Files that were already there are unchanged."),
                        true, false, QString());
    alert.show();
    QApplication::processEvents();
    return pictureOf(alert.grab().toImage());
}
