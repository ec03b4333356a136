// Layout, texts and answers of the pass-key popup.
#include "ui/pairing/AuthenticationWindowController.h"

#include "common/LocalExtensions.h"
#include "platform/WindowLevels.h"
#include "ui/mainwindow/VQWindow.h"
#include "ui/pairing/PairingWidgets.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRTextField.h"

namespace {

constexpr double kWidth = 320;
constexpr double kHeight = 150;
// The message field of the interface; a short name makes it two thirds as high.
const QRectF kMessageFrame(18, 72, 284, 54);
const QRectF kPassKeyFrame(18, 50, 284, 20);

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

} // namespace

AuthenticationWindowController::AuthenticationWindowController(AuthenticationWindowControllerDelegate* delegate,
                                                               const QString& passKey, const QString& deviceName)
    : m_delegate(delegate)
    , m_window(std::make_unique<VQWindow>())
{
    m_window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_window->setObjectName(QStringLiteral("AuthenticationWindowController"));
    m_window->resize(int(kWidth), int(kHeight));
    auto* content = new VeloquinViewBase(m_window.get());
    content->setFrame(QRectF(0, 0, kWidth, kHeight));
    content->setBackgroundColor(Qt::white);
    content->setBorderWithImageFileName(QStringLiteral("dash_frame"));
    m_content = content;

    passKeyText = pairingui::textField(kMessageFrame, content, 12, pairingui::kText, Qt::AlignLeft | Qt::AlignTop);
    passkeyLabel = pairingui::textField(kPassKeyFrame, content, 13, pairingui::kText, Qt::AlignLeft | Qt::AlignVCenter, true);
    CancelButton = pairingui::gradientButton(text("NAS_CANCEL"), 0, QRectF(58, 12, 96, 28), content);
    okButton = pairingui::gradientButton(text("NAS_OK"), 1, QRectF(166, 12, 96, 28), content);
    closeIcon = pairingui::dashboardButton(3, QRectF(292, 122, 20, 20), content);
    connect(okButton, &ZRButton::clicked, this, [this] { okButtonPressed(); });
    connect(CancelButton, &ZRButton::clicked, this, [this] { cancelPressed(); });
    connect(closeIcon, &ZRButton::clicked, this, [this] { closeIconDidClick(); });
    windowDidLoad(passKey, deviceName);
}

AuthenticationWindowController::~AuthenticationWindowController() = default;

void AuthenticationWindowController::windowDidLoad(const QString& passKey, const QString& deviceName)
{
    QString prefix;
    if (deviceName.size() > kInlineNameLength) {
        prefix = QStringLiteral("\n");
    } else {
        const double height = kMessageFrame.height() + kMessageFrame.height() / -3;
        platform::View::setFrameOf(passKeyText, QRectF(18, 66, kMessageFrame.width(), height));
        platform::View::setFrameOf(passkeyLabel, QRectF(18, 49, kPassKeyFrame.width(), kPassKeyFrame.height()));
    }
    // The name is an argument, never part of the format.
    passKeyText->setText(text("NAS_CONFIRM_KEY_POPUP").arg(prefix + deviceName, QStringLiteral("30")));
    passkeyLabel->setText(text("NAS_PASS_KEY") + QStringLiteral(":") + passKey);
}

void AuthenticationWindowController::showWindow()
{
    platform::WindowLevels::sharedInstance().setLevel(m_window.get(), platform::WindowLevel::Status);
    m_window->show();
    platform::WindowLevels::sharedInstance().raise(m_window.get());
    m_window->activateWindow();
}

void AuthenticationWindowController::close()
{
    if (!m_window->isVisible())
        return;
    m_window->hide();
    // Nothing of the pass key outlives the popup.
    passkeyLabel->clear();
}

bool AuthenticationWindowController::isOpen() const { return m_window->isVisible(); }

void AuthenticationWindowController::okButtonPressed() { answer(kTagOK); }

void AuthenticationWindowController::cancelPressed() { answer(kTagCancel); }

void AuthenticationWindowController::closeIconDidClick() { close(); }

void AuthenticationWindowController::answer(int tag)
{
    // One answer per popup, however quickly the buttons are pressed.
    if (m_answered)
        return;
    m_answered = true;
    if (m_delegate)
        m_delegate->popUpDidCloseWithTag(tag);
    close();
}
