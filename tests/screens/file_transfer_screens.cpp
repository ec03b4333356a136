// Screens of file transfers: the download and upload popups in their states,
// the duplicate-file question, the stop and side-by-side notices, the drop
// zone's background, the drop-down panel with its entries and the tip.
#include "FileRecords.h"
#include "ScreenRegistry.h"

#include "PSSWindow/TipFileTransferPartsView.h"
#include "PSSWindow/TipSlideShow.h"
#include "common/VQFile.h"
#include "file_transfer/ui/DropBoxButtonCell.h"
#include "file_transfer/ui/DropBoxView.h"
#include "file_transfer/ui/DropHereView.h"
#include "file_transfer/ui/FileTransferUIServices.h"
#include "file_transfer/ui/ZRFileTransferDownloadPopupWindow.h"
#include "file_transfer/ui/ZRFileTransferSelectOptionPopupController.h"
#include "file_transfer/ui/ZRFileTransferStopPopupController.h"
#include "file_transfer/ui/ZRFileTransferUploadPopupWindow.h"
#include "file_transfer/ui/ZRSideBySideTransferFilePopup.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ZRTextField.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>

namespace {

// The lambda keeps its own copy of the name, since it is called after this function has returned.
// The name stays in force until the next call, so a screen that shows it sets it first.
void phoneNamed(const QString& name)
{
    filetransferui::services().deviceName = [name] { return name; };
}

// The popup's window as a picture; the popup goes without telling anyone.
std::unique_ptr<QWidget> picture(MLPopupWindowController* popup)
{
    // Takes any popup built on MLPopupWindowController, in whatever state the caller has brought
    // it to; what is set after this call no longer shows.
    QWidget* window = popup->window();
    auto canvas = std::make_unique<QLabel>();
    canvas->setAttribute(Qt::WA_TranslucentBackground);
    // grab() renders the window without its being shown on the screen. The label holds pixels
    // only, so the popup may be closed right after.
    canvas->setPixmap(window->grab());
    canvas->adjustSize();
    // Has to come before close(), which would otherwise send its notice.
    popup->setIgnoreNotify(true);
    popup->close();
    return canvas;
}

// A view on a desktop-grey backdrop, with room around it.
std::unique_ptr<QWidget> onBackdrop(QWidget* view, QSize size, QColor colour = QColor(214, 220, 226))
{
    // The palette colour alone paints nothing on a child widget or a plain holder in every case;
    // autoFillBackground makes sure that the colour is drawn behind the view.
    auto holder = std::make_unique<QWidget>();
    QPalette palette = holder->palette();
    palette.setColor(QPalette::Window, colour);
    holder->setPalette(palette);
    holder->setAutoFillBackground(true);
    // The size is that of the view plus 24 each way, because the view sits at (12, 12): a view of
    // 280 x 110 needs 304 x 134. Callers work this out themselves.
    holder->setFixedSize(size);
    // The holder takes ownership of the view. The change of parent hides it, so show() is needed
    // afterwards.
    view->setParent(holder.get());
    view->move(12, 12);
    view->show();
    return holder;
}

ZRFileTransferDownloadPopupWindow* copyingDownload(const QString& phone)
{
    // The name is set before the popup is built, so that it is there whenever the popup reads it.
    phoneNamed(phone);
    auto* popup = new ZRFileTransferDownloadPopupWindow();
    // Three files of very different sizes, 51,401,200 bytes in all, so progress by file and
    // progress by bytes are easy to tell apart.
    popup->startWithFiles(fttest::records({{"DCIM/Camera/20261214_101500.jpg", 3'400'000}, {"notes.txt", 1'200},
                                 {"Movies/trip.mp4", 48'000'000}}),
                          QStringLiteral("Downloads"));
    // The popup is driven by the calls a transfer would make, in this order: the files, this
    // report, the start of the next file, then bytes.
    popup->didFileTransferFinished(false);
    popup->didStartDownloadingNextFile();
    // Half of the first file's 3,400,000 bytes, and about 3 % of all three files together.
    popup->didProgressDownloadingFileWithBytes(1'700'000);
    return popup;
}

}  // namespace

VQ_SCREEN(ftDownloadPreparing, "ft_download_preparing", "download progress popup, preparing")
{
    phoneNamed("Ana's phone");
    auto* popup = new ZRFileTransferDownloadPopupWindow();
    // No files are given, so the popup stays in the state before a transfer.
    popup->startConnectingPopup();
    return picture(popup);
}

VQ_SCREEN(ftDownloadCopying, "ft_download_copying", "download progress popup, copying the first of three files")
{
    return picture(copyingDownload("Ana's phone"));
}

VQ_SCREEN(ftDownloadGrown, "ft_download_grown", "download progress popup, a long information line grown by two lines")
{
    // The same steps as in the screen before; only the phone's name differs, so any change in
    // height comes from the longer line.
    return picture(copyingDownload("The phone of the design team's shared test bench, second floor, "
                                   "meeting room Seven"));
}

VQ_SCREEN(ftUploadConnecting, "ft_upload_connecting", "upload progress popup, connecting")
{
    phoneNamed("Ana's phone");
    auto* popup = new ZRFileTransferUploadPopupWindow();
    // The popup gets no files here; the next screen goes on from this state.
    popup->setIsConnecting(true);
    return picture(popup);
}

VQ_SCREEN(ftUploadCopying, "ft_upload_copying", "upload progress popup, copying the second of two files")
{
    phoneNamed("Ana's phone");
    auto* popup = new ZRFileTransferUploadPopupWindow();
    popup->setIsConnecting(true);
    popup->startWithFiles(fttest::records({{"/home/ana/report.pdf", 800'000}, {"/home/ana/slides.odp", 2'400'000}}),
                          QStringLiteral("ana"));
    popup->didFileTransferFinished(false);
    // One call for each file: the first begins report.pdf, the second slides.odp. No bytes are
    // reported for either.
    popup->didStartDownloadingNextFile();
    popup->didStartDownloadingNextFile();
    return picture(popup);
}

VQ_SCREEN(ftDuplicateOne, "ft_duplicate_one", "duplicate-file popup, one colliding file")
{
    // The first argument is the number of colliding files, the second the name shown in the
    // question.
    auto* popup = new ZRFileTransferSelectOptionPopupController(1, QStringLiteral("holiday(1).jpg"));
    return picture(popup);
}

VQ_SCREEN(ftDuplicateThree, "ft_duplicate_three", "duplicate-file popup, three colliding files with apply to all")
{
    // With more than one file the popup also offers to apply the answer to all; the name is the
    // same as above, so the two pictures differ by the count alone.
    auto* popup = new ZRFileTransferSelectOptionPopupController(3, QStringLiteral("holiday(1).jpg"));
    return picture(popup);
}

VQ_SCREEN(ftStopOneLine, "ft_stop_one_line", "transfer stop popup, a one-line message")
{
    auto* popup = new ZRFileTransferStopPopupController();
    popup->setMessage(QStringLiteral("The file transfer stopped."));
    return picture(popup);
}

VQ_SCREEN(ftStopThreeLines, "ft_stop_three_lines", "transfer stop popup, a three-line message")
{
    auto* popup = new ZRFileTransferStopPopupController();
    // Long enough to wrap, so that the picture shows how the popup makes room for more lines than
    // the one above.
    popup->setMessage(QStringLiteral("3 of 7 files were sent. Files whose names are longer than 100 characters were "
                                     "left out: rename them and send them again."));
    return picture(popup);
}

VQ_SCREEN(ftSideBySide, "ft_side_by_side_refusal", "side-by-side transfer popup, files dropped in presentation mode")
{
    return picture(new ZRSideBySideTransferFilePopup());
}

VQ_SCREEN(ftDropHere, "ft_drop_here", "drop zone background, over the dashboard's grey")
{
    // 280 x 110 with 12 on each side gives 304 x 134. The darker colour replaces the default
    // backdrop.
    return onBackdrop(new DropHereView(QRectF(0, 0, 280, 110), nullptr), QSize(304, 134), QColor(120, 130, 140));
}

VQ_SCREEN(ftDropBox, "ft_drop_box", "drop-down panel, entries normal, hovered, pressed and disabled")
{
    auto* panel = new DropBoxView(QRectF(0, 0, 200, 140), nullptr);
    panel->setBorderWithImageFileName(QStringLiteral("dashboard_drop_bg"));
    const QStringList titles = {"Screen mirroring", "Keyboard and mouse", "Phone files", "Settings"};
    // Paired with the titles by index, in the order normal, hovered, pressed and disabled. Both
    // lists need four items, as the loop runs to 4.
    const int states[] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i) {
        auto* entry = new QLabel(panel);
        QImage image(180, 28, QImage::Format_ARGB32_Premultiplied);
        // A new image has undefined pixels, and whatever the cell leaves unpainted must let the
        // panel show through.
        image.fill(Qt::transparent);
        // The cell is a painter's helper and not a widget, so it is drawn into an image that a
        // label then shows. Each entry gets a fresh cell, so no state carries over.
        DropBoxButtonCell cell;
        cell.setTitle(titles[i]);
        cell.setButtonState(states[i]);
        QPainter painter(&image);
        cell.drawWithFrame(painter, QRectF(0, 0, 180, 28), nullptr);
        painter.end();
        entry->setPixmap(QPixmap::fromImage(image));
        // y falls by 30 for each entry, giving 104, 74, 44 and 14; at a height of 28 this leaves 2
        // between them. Across, 10 + 180 + 10 fills the panel's 200.
        platform::View::setFrameOf(entry, QRectF(10, 104 - i * 30, 180, 28));
    }
    return onBackdrop(panel, QSize(224, 164));
}

namespace {

// The slides move only when told.
class HeldTicker : public RepeatingTicker {
public:
    // The callback is dropped, so the slide show cannot move on by itself and the picture is the
    // same in every run.
    void start(int, std::function<void()>) override {}
    void stop() override {}
};

// The tip as the mirroring window lays it out over a 240 x 420 screen (ratio
// 0.6), upright or turned, at its second step.
std::unique_ptr<QWidget> tipAtSecondStep(bool turned)
{
    // Turning swaps width and height; the ratio stays 0.6.
    const QRectF screen = turned ? QRectF(0, 0, 420, 240) : QRectF(0, 0, 240, 420);
    auto* tip = new TipFileTransferPartsView(nullptr);
    tip->setFrame(screen);
    // The show owns the ticker and ends with this function, while the tip lives on in the holder.
    TipSlideShow show(std::make_unique<HeldTicker>());
    show.setParts(tip);
    // Parts and geometry have to be set before the first drawing.
    show.setGeometry(screen, 0.6, turned);
    show.drawTipForEachStep();
    // One change of stage between two drawings leads from the first step to the second, as the
    // ticker would have done over time.
    show.changeStageOfTip();
    show.drawTipForEachStep();
    // The holder adds 12 on each side, so it measures 264 x 444 upright and 444 x 264 turned.
    return onBackdrop(tip, screen.size().toSize() + QSize(24, 24), QColor(40, 120, 180));
}

} // namespace

VQ_SCREEN(ftTip, "ft_tip", "file transfer tip, upright, second step")
{
    return tipAtSecondStep(false);
}

VQ_SCREEN(ftTipTurned, "ft_tip_turned", "file transfer tip, turned, second step")
{
    return tipAtSecondStep(true);
}
