// Layout, texts and answers of the pass-key popup.
#include "ui/pairing/AuthenticationWindowController.h"

#include "common/LocalExtensions.h"
#include "platform/WindowLevels.h"
#include "ui/mainwindow/VQWindow.h"
#include "ui/pairing/PairingWidgets.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

// Builds the small pass-key popup in code, fills in its texts and sends the user's choice to the
// delegate. The constructor lays out the views, connects the buttons and ends with windowDidLoad,
// so the texts stand before showWindow picks a place and shows the window. OK and Cancel go
// through answer(), which reports one tag and then closes; the close icon goes straight to close()
// and reports nothing. An object serves a single question, because the answered flag is not reset.
constexpr double kWidth = 320;
constexpr double kHeight = 150;
// The message field of the interface; a short name makes it two thirds as high.
const QRectF kMessageFrame(18, 72, 284, 54);
const QRectF kPassKeyFrame(18, 50, 284, 20);

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

} // namespace

// The delegate is held as a plain pointer and is not owned, so it must live until the popup can no
// longer be answered. Null is accepted: the buttons then just close the window.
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
    // Comes last because it moves and fills the two labels created above.
    windowDidLoad(passKey, deviceName);
}

AuthenticationWindowController::~AuthenticationWindowController() = default;

void AuthenticationWindowController::windowDidLoad(const QString& passKey, const QString& deviceName)
{
    QString prefix;
    // A name of 15 units stays inline and takes the smaller layout; one of 16 starts on its own
    // line and keeps the full message height.
    if (deviceName.size() > kInlineNameLength) {
        prefix = QStringLiteral("\n");
    } else {
        // 54 + 54 / -3 gives 36, so the field spans 66 to 102 instead of 72 to 126.
        const double height = kMessageFrame.height() + kMessageFrame.height() / -3;
        platform::View::setFrameOf(passKeyText, QRectF(18, 66, kMessageFrame.width(), height));
        platform::View::setFrameOf(passkeyLabel, QRectF(18, 49, kPassKeyFrame.width(), kPassKeyFrame.height()));
    }
    // The name is an argument, never part of the format.
    passKeyText->setText(text("NAS_CONFIRM_KEY_POPUP").arg(prefix + deviceName, QStringLiteral("30")));
    passkeyLabel->setText(text("NAS_PASS_KEY") + QStringLiteral(":") + passKey);
}

QPoint AuthenticationWindowController::centredOrigin(const QSize& size, const QRect& over, const QRect& screen)
{
    // A 320 x 150 window over an 800 x 600 frame at (100, 100) gets (340, 325). Over a smaller
    // frame the offset is negative, and the window juts out evenly on both sides.
    QPoint origin = over.topLeft() + QPoint((over.width() - size.width()) / 2, (over.height() - size.height()) / 2);
    if (screen.isValid()) {
        // QRect::right() is left + width - 1, hence the + 1: on a screen from 0 with width 1920, a
        // window 320 wide may start at 1600 at most. The inner max keeps the upper bound from
        // falling below the lower one, which std::clamp requires; a window too wide for the screen
        // lines up with its left edge.
        origin.setX(std::clamp(origin.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())));
        origin.setY(std::clamp(origin.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
    }
    return origin;
}

void AuthenticationWindowController::showWindow(const QWidget* over)
{
    // A frameless window shown without a place lands in the screen's corner.
    QRect anchor;
    QScreen* screen = nullptr;
    if (over && over->isVisible()) {
        anchor = over->frameGeometry();
        screen = over->screen();
    } else {
        screen = QGuiApplication::screenAt(QCursor::pos());
        // screenAt() gives null when the pointer's position lies on no screen.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            anchor = screen->availableGeometry();
    }
    // With no screen found the anchor stays invalid, and the window is shown without being moved.
    if (anchor.isValid())
        m_window->move(centredOrigin(m_window->size(), anchor, screen ? screen->availableGeometry() : QRect()));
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
    // Set before the delegate is called, so a second press arriving during that call is already
    // dropped.
    m_answered = true;
    // The delegate runs while the popup is still open, and close() follows on this same object, so
    // the delegate must not delete the controller inside the call.
    if (m_delegate)
        m_delegate->popUpDidCloseWithTag(tag);
    close();
}
