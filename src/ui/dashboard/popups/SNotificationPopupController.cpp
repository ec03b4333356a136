// The modal notice's window and its two ways out.
#include "ui/dashboard/popups/SNotificationPopupController.h"

#include "common/LocalExtensions.h"
#include "platform/View.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTextField.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <utility>

namespace {
// Doubles, so that the halves taken in the frames below are not cut to whole numbers.
constexpr double kWidth = 320;
constexpr double kHeight = 130;

// Escape and the window system's close end the run as the close icon does.
class NoticeWindow : public QDialog {
public:
    using QDialog::QDialog;
    // QDialog's own reject() would end with 0. Escape and a close of the visible dialog both
    // arrive here, so the callback gets 1 from them too.
    void reject() override { done(1); }
};
}  // namespace

SNotificationPopupController::SNotificationPopupController(QObject* parent)
    : QObject(parent)
{
    // The window has no parent widget, so the destructor has to delete it. The label and buttons
    // are children of its content view and go with it; the raw pointers to them are good only
    // while the window lives.
    m_window = new NoticeWindow(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    m_window->setObjectName(QStringLiteral("ExceptionReportingWindow"));
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    m_window->setFixedSize(int(kWidth), int(kHeight));
    m_contentView = new VeloquinViewBase(QRectF(0, 0, kWidth, kHeight), m_window);
    m_contentView->setBorderWithImageFileName(QStringLiteral("call_popup_bg"));
    m_contentView->setBackgroundColor(Qt::white);

    m_notifyLabel = new ZRTextField(QString(), m_contentView);
    // Text is shown literally, so characters that look like markup are not interpreted.
    m_notifyLabel->setTextFormat(Qt::PlainText);
    m_notifyLabel->setWordWrap(true);
    m_notifyLabel->setAlignment(Qt::AlignCenter);
    m_notifyLabel->setFont(toolkit::systemFont(13));
    platform::View::setFrameOf(m_notifyLabel, QRectF(24, 52, kWidth - 48, 44));

    // The cell is set up before the move, since the button takes ownership and closeCell is null
    // afterwards.
    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    m_closeButton = new ZRButton(m_contentView, std::move(closeCell));
    platform::View::setFrameOf(m_closeButton, QRectF(kWidth - 28, kHeight - 28, 20, 20));

    auto okCell = std::make_unique<ZRGradientRectButton>();
    okCell->setGradientRectType(1);
    m_okButton = new ZRButton(m_contentView, std::move(okCell));
    m_okButton->setTitle(localizedString(QStringLiteral("NAS_Confirm")));
    // OK spans x 166 to 266 and Cancel 54 to 154, which leaves a gap of 12 around the middle at
    // 160.
    platform::View::setFrameOf(m_okButton, QRectF(kWidth / 2 + 6, 14, 100, 26));

    m_cancelButton = new ZRButton(m_contentView, std::make_unique<ZRGradientRectButton>());
    m_cancelButton->setTitle(localizedString(QStringLiteral("NAS_CANCEL")));
    platform::View::setFrameOf(m_cancelButton, QRectF(kWidth / 2 - 106, 14, 100, 26));

    connect(m_okButton, &ZRButton::clicked, this, [this] { clickedOKButton(); });
    connect(m_closeButton, &ZRButton::clicked, this, [this] { closePopup(); });
    // The callback is taken out of m_finished before it runs, so it runs once for each open(), and
    // a new one set by an open() from inside it is not wiped.
    connect(m_window, &QDialog::finished, this, [this](int code) {
        if (const auto finished = std::exchange(m_finished, {}))
            finished(code);
    });
}

SNotificationPopupController::~SNotificationPopupController() { delete m_window.data(); }

void SNotificationPopupController::open(std::function<void(int)> finished)
{
    // A second open() before the run ends replaces the first callback, which is then never called.
    m_finished = std::move(finished);
    // Qt applies a change of modality only when the window is next shown, so this must precede
    // show().
    m_window->setWindowModality(Qt::ApplicationModal);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void SNotificationPopupController::endRun()
{
    // done() emits finished, which runs the callback. The check keeps a call on a notice that is
    // not showing from emitting it again.
    if (m_window->isVisible())
        m_window->done(1);
}

SExceptionReportingController::SExceptionReportingController(int typeException, QObject* parent)
    : SNotificationPopupController(parent)
    , m_typeException(typeException)
{
    // The notice has one answer: OK alone stays, centred.
    cancelButton()->hide();
    // Centred on the width: (320 - 100) / 2 = 110, so the button spans 110 to 210. Cancel is only
    // hidden, so cancelButton() still returns a live button.
    platform::View::setFrameOf(okButton(), QRectF((kWidth - 100) / 2, 14, 100, 26));
    if (typeException == UnsupportedAudioCodec)
        notifyLabel()->setText(localizedString(QStringLiteral("NAS_UNSUPPORTED_AUDIO_CODEC")));
}

void SExceptionReportingController::setExceptionType(int type)
{
    // The type is stored even when no branch below matches, and the label then keeps its previous
    // text. The window is neither shown nor closed here, so the text can also change during a run.
    m_typeException = type;
    if (type == AudioOutputNotFound)
        notifyLabel()->setText(localizedString(QStringLiteral("NAS_AUDIO_OUTPUT_NOT_FOUND")));
    else if (type == UnsupportedAudioCodec)
        notifyLabel()->setText(localizedString(QStringLiteral("NAS_UNSUPPORTED_AUDIO_CODEC")));
}
