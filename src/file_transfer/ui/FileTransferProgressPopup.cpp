// Window, growth and closing of the progress popups.
#include "file_transfer/ui/FileTransferProgressPopup.h"

#include "common/LocalExtensions.h"
#include "common/ViewUtil.h"
#include "file_transfer/ui/FileTransferUIServices.h"
#include "file_transfer/ui/TransferPopupLayout.h"
#include "platform/View.h"
#include "ui/dashboard/popups/PopupServices.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTextField.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QEvent>

namespace {
// Builds the progress window and runs its life from load to close for the popups derived from it.
// makeWindow creates the controls, windowDidLoad resets them, records the unstretched geometry and
// marks the popup open, and the derived class can then feed texts and bar values through the
// protected setters. applyGrowth and undoGrowth stretch and restore the window against that
// recorded geometry. The open flag steers both close and the event filter, so its place in the two
// sequences matters.
constexpr double kInformationFontSize = 13;
constexpr double kMargin = 24;

ZRTextField* makeText(QWidget* parent, double pointSize, const QRectF& frame)
{
    auto* field = new ZRTextField(QString(), parent);
    // Names and texts from the phone are shown as they are, never as markup.
    field->setTextFormat(Qt::PlainText);
    field->setFont(toolkit::systemFont(pointSize));
    field->setWordWrap(true);
    field->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    platform::View::setFrameOf(field, frame);
    return field;
}
} // namespace

FileTransferProgressPopup::FileTransferProgressPopup(const QString& nibName) : MLPopupWindowController(nibName) {}

FileTransferProgressPopup::~FileTransferProgressPopup() = default;

QWidget* FileTransferProgressPopup::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(nibName());
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(int(kWidth), int(kHeight));
    m_contentView = new VeloquinViewBase(QRectF(0, 0, kWidth, kHeight), window);
    m_contentView->setBorderWithImageFileName(QStringLiteral("call_popup_bg"));
    m_contentView->setBackgroundColor(Qt::white);

    const double fieldWidth = kWidth - 2 * kMargin;
    // Frames count y upwards from the bottom: the text at 112 stands above the bar at 74 and the
    // Cancel button at 12, and the close box at kHeight - 28 is at the top.
    m_information = makeText(m_contentView, kInformationFontSize, QRectF(kMargin, 112, fieldWidth, 20));
    m_fileName = makeText(m_contentView, 12, QRectF(kMargin, 88, fieldWidth, 18));
    m_fileName->setWordWrap(false);
    m_progressBar = new FileTransferProgressIndicator(m_contentView);
    platform::View::setFrameOf(m_progressBar, QRectF(kMargin, 74, fieldWidth, 6));
    m_remainingItems = makeText(m_contentView, 11, QRectF(kMargin, 50, fieldWidth, 18));
    // Shares its rectangle with the item line, so the two would overprint if both showed;
    // windowDidLoad hides this one.
    m_processingTime = makeText(m_contentView, 11, QRectF(kMargin, 50, fieldWidth, 18));

    auto cancelCell = std::make_unique<ZRGradientRectButton>();
    cancelCell->setGradientRectType(1);
    m_cancelButton = new ZRButton(m_contentView, std::move(cancelCell));
    m_cancelButton->setTitle(localizedString(QStringLiteral("MNU_CANCEL")));
    platform::View::setFrameOf(m_cancelButton, QRectF((kWidth - 100) / 2, 12, 100, 26));

    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    m_closeBox = new ZRButton(m_contentView, std::move(closeCell));
    platform::View::setFrameOf(m_closeBox, QRectF(kWidth - 28, kHeight - 28, 20, 20));
    return window;
}

void FileTransferProgressPopup::windowDidLoad()
{
    m_processingTime->hide();
    // The range goes in before the value, because setDoubleValue clamps to the range it finds.
    m_progressBar->setMinValue(0);
    m_progressBar->setMaxValue(1);
    m_progressBar->setDoubleValue(0);
    // Runs before the frame is recorded, so that whatever the derived class moves or resizes here
    // becomes part of the starting geometry.
    prepareLoadedWindow();
    // With the growth at zero the undoGrowth inside rememberOriginalFrame does nothing; a leftover
    // amount would put old rectangles back over the ones just loaded.
    m_increaseSize = 0;
    rememberOriginalFrame();
    if (const auto& set = filetransferui::services().setIsTranferWorkingPopup)
        set(true);
    m_isOpen = true;
    MLPopupWindowController::windowDidLoad();
}

// The getters answer with an empty value until makeWindow has created the controls. The setters
// further down have no such test and need a loaded window.
QString FileTransferProgressPopup::informationText() const { return m_information ? m_information->text() : QString(); }
QString FileTransferProgressPopup::fileNameText() const { return m_fileName ? m_fileName->text() : QString(); }
QString FileTransferProgressPopup::remainingItemsText() const
{
    return m_remainingItems ? m_remainingItems->text() : QString();
}
QString FileTransferProgressPopup::processingTimeText() const
{
    return m_processingTime ? m_processingTime->text() : QString();
}
bool FileTransferProgressPopup::isRemainingItemsVisible() const
{
    // isHidden tells whether the line itself was hidden; isVisible would also be false whenever
    // the window isn't shown.
    return m_remainingItems && !m_remainingItems->isHidden();
}
bool FileTransferProgressPopup::isCancelVisible() const { return m_cancelButton && !m_cancelButton->isHidden(); }
double FileTransferProgressPopup::barValue() const { return m_progressBar ? m_progressBar->doubleValue() : 0; }
QRectF FileTransferProgressPopup::informationFrame() const
{
    return m_information ? platform::View::frameOf(m_information) : QRectF();
}

void FileTransferProgressPopup::setInformationText(const QString& text) { m_information->setText(text); }
void FileTransferProgressPopup::setFileNameText(const QString& text) { m_fileName->setText(text); }
void FileTransferProgressPopup::setRemainingItemsText(const QString& text) { m_remainingItems->setText(text); }
void FileTransferProgressPopup::setProcessingTimeText(const QString& text) { m_processingTime->setText(text); }
void FileTransferProgressPopup::setRemainingItemsVisible(bool visible) { m_remainingItems->setVisible(visible); }
void FileTransferProgressPopup::setCancelVisible(bool visible) { m_cancelButton->setVisible(visible); }
void FileTransferProgressPopup::setBarValue(double value) { m_progressBar->setDoubleValue(value); }

void FileTransferProgressPopup::rememberOriginalFrame()
{
    // Growth is taken back first, or the stretched size would become the new base and the next
    // growth would add to it.
    undoGrowth();
    QWidget* own = window();
    m_originalWindowRect = own ? own->geometry() : QRect();
    m_originalInformationFrame = platform::View::frameOf(m_information);
    m_originalCloseBoxFrame = platform::View::frameOf(m_closeBox);
    m_increaseSize = 0;
}

void FileTransferProgressPopup::applyGrowth()
{
    const QString text = m_information->text();
    const QSizeF size = ViewUtil::findStringSize(text, kInformationFontSize, false);
    // The amount is counted from the recorded frame, not the present one, so a second call with
    // the same text gives the same height instead of a taller window.
    const double extra = TransferPopupLayout::informationGrowth(size.width(), size.height(),
                                                                m_originalInformationFrame.width());
    if (extra <= 0)
        return;
    m_increaseSize = extra;
    QWidget* own = window();
    // Taller with the bottom edge kept: the controls below stay, the text gains lines.
    const QRect grown(m_originalWindowRect.x(), m_originalWindowRect.y() - int(extra), m_originalWindowRect.width(),
                      m_originalWindowRect.height() + int(extra));
    own->setGeometry(grown);
    m_contentView->setFrame(QRectF(0, 0, grown.width(), grown.height()));
    const QRectF info = m_originalInformationFrame;
    platform::View::setFrameOf(m_information, QRectF(info.x(), info.y(), info.width(), info.height() + extra));
    platform::View::setFrameOf(m_closeBox, m_originalCloseBoxFrame.translated(0, extra));
    own->update();
}

void FileTransferProgressPopup::undoGrowth()
{
    // Without growth there may be no recorded geometry yet, and this test keeps empty rectangles
    // from being applied.
    if (m_increaseSize <= 0)
        return;
    QWidget* own = window();
    own->setGeometry(m_originalWindowRect);
    m_contentView->setFrame(QRectF(0, 0, m_originalWindowRect.width(), m_originalWindowRect.height()));
    platform::View::setFrameOf(m_information, m_originalInformationFrame);
    platform::View::setFrameOf(m_closeBox, m_originalCloseBoxFrame);
    m_increaseSize = 0;
}

QString FileTransferProgressPopup::deviceName()
{
    const auto& name = filetransferui::services().deviceName;
    return name ? name() : QString();
}

void FileTransferProgressPopup::disableModeSwitches()
{
    ViewUtil::OnFileTransferworking(true);
    if (const auto& setEnabled = popups::services().setMirroringModeButtonEnabled)
        setEnabled(false);
}

void FileTransferProgressPopup::enableModeSwitchesAfterTransfer()
{
    ViewUtil::OnFileTransferworking(false);
    const auto& s = filetransferui::services();
    const bool exitPopup = (s.isVeloquinExitPopup && s.isVeloquinExitPopup())
        || (s.isConnectionModeExitPopup && s.isConnectionModeExitPopup());
    // Only the mirroring mode button stays off on this path; OnFileTransferworking has been told
    // of the end in either case.
    if (exitPopup || ViewUtil::isCallHoldingModes())
        return;
    if (const auto& setEnabled = popups::services().setMirroringModeButtonEnabled)
        setEnabled(true);
}

bool FileTransferProgressPopup::eventFilter(QObject* watched, QEvent* event)
{
    // A close from outside would skip the closing steps and leave a running
    // set unseen: the window stays, and the popup's own answer runs from the
    // event loop, where its close can take the window down.
    if (event->type() == QEvent::Close && m_isOpen && isWindowLoaded() && watched == window()) {
        event->ignore();
        // The popup is the context object, so Qt drops the queued call if the popup is destroyed
        // first; the flag is tested again because the popup may have been closed in the meantime.
        QMetaObject::invokeMethod(this, [this] {
            if (m_isOpen)
                windowWillCloseByCloseButton();
        }, Qt::QueuedConnection);
        return true;
    }
    return MLPopupWindowController::eventFilter(watched, event);
}

void FileTransferProgressPopup::close()
{
    if (!m_isOpen) {
        // Never loaded: the registry still hears of the close.
        if (!isWindowLoaded())
            MLPopupWindowController::close();
        return;
    }
    // The derived class goes first, while the texts and the open flag are still as the transfer
    // left them.
    willRunClosingSteps();
    undoGrowth();
    m_information->clear();
    m_fileName->clear();
    m_processingTime->clear();
    m_remainingItems->clear();
    enableModeSwitchesAfterTransfer();
    if (const auto& set = filetransferui::services().setIsTranferWorkingPopup)
        set(false);
    // Cleared before the base class closes: the event filter would otherwise take the popup's own
    // close for one from outside, refuse it and queue another answer.
    m_isOpen = false;
    MLPopupWindowController::close();
}
