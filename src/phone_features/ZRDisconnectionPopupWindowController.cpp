// The disconnect popup's window, its question by role and state, and the
// connection controller's flags it keeps while it shows.
#include "phone_features/ZRDisconnectionPopupWindowController.h"

#include "common/LocalExtensions.h"
#include "common/ViewUtil.h"
#include "platform/NotificationCenter.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QLabel>
#include <QShortcut>

const QString ZRDisconnectionPopupWindowController::kConnectModeQuestionKey =
    QStringLiteral("디바이스와 PC간 연결 방법을 변경하기 위해 Veloquin를 종료 합니다. 계속 진행 하시겠습니까?");

namespace {

const QString kCloseDisconnectPopup = QStringLiteral("CLOSE_DISCONNECT_POPUP");
constexpr int kWidth = 320;
constexpr int kHeight = 130;
constexpr int kConnectModeExtra = 20;

bool ask(const std::function<bool()>& f) { return f && f(); }

}  // namespace

ZRDisconnectionPopupWindowController::ZRDisconnectionPopupWindowController(Services services, QObject* parent)
    : MLPopupWindowController(QStringLiteral("ZRDisconnectionPopupWindowController"), parent),
      m_services(std::move(services))
{
}

ZRDisconnectionPopupWindowController::~ZRDisconnectionPopupWindowController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

ZRDisconnectionPopupWindowController* ZRDisconnectionPopupWindowController::openInRole(const Services& services,
                                                                                      bool connectModeChanged)
{
    if (ask(services.isDisconnectPopup) || ask(services.isChangeModePopUp))
        return nullptr;
    auto* popup = new ZRDisconnectionPopupWindowController(services);
    popup->setIsConnectModeChanged(connectModeChanged);
    QWidget* window = popup->window();
    if (connectModeChanged)
        window->setWindowTitle(localizedString(QStringLiteral("NAS_UPDATE_TITLE")));
    return popup;
}

QString ZRDisconnectionPopupWindowController::findInformationString() const
{
    if (m_isConnectModeChanged)
        return localizedString(kConnectModeQuestionKey);
    const int state = m_services.mainState ? m_services.mainState() : 0;
    return localizedString(state == 2 ? QStringLiteral("NAS_QUIT_KMS") : QStringLiteral("NAS_QUIT_PSS"));
}

QWidget* ZRDisconnectionPopupWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(nibName());
    window->resize(kWidth, kHeight);
    window->setAutoFillBackground(true);
    QPalette white = window->palette();
    white.setColor(QPalette::Window, Qt::white);
    window->setPalette(white);

    m_popupInformationString = new QLabel(window);
    m_popupInformationString->setWordWrap(true);
    m_popupInformationString->setAlignment(Qt::AlignCenter);
    m_popupInformationString->setGeometry(20, 30, kWidth - 40, 50);

    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    m_closeButtonKMS = new ZRButton(window, std::move(closeCell));
    m_closeButtonKMS->setGeometry(kWidth - 28, 8, 20, 20);
    m_cancelButton = new ZRButton(window, std::make_unique<ZRGradientRectButton>());
    m_cancelButton->setGeometry(kWidth / 2 - 106, 90, 100, 28);
    m_okButton = new ZRButton(window, std::make_unique<ZRGradientRectButton>());
    m_okButton->setGeometry(kWidth / 2 + 6, 90, 100, 28);
    return window;
}

void ZRDisconnectionPopupWindowController::windowDidLoad()
{
    platform::NotificationCenter::defaultCenter().addObserver(this, kCloseDisconnectPopup,
                                                              [this](const platform::Notification&) { close(); });
    m_observing = true;
    if (m_services.setIsDisconnectPopup)
        m_services.setIsDisconnectPopup(true);

    m_popupInformationString->setText(findInformationString());
    m_okButton->setTitle(localizedString(QStringLiteral("NAS_Confirm")));
    m_cancelButton->setTitle(localizedString(QStringLiteral("NAS_CANCEL")));
    for (ZRButton* button : {m_okButton, m_cancelButton})
        static_cast<ZRGradientRectButton*>(button->cell())->setGradientRectType(1);

    if (m_isConnectModeChanged) {
        // The longer question gets the room: the text grows, the buttons move down.
        QWidget* own = window();
        own->resize(own->width(), own->height() + kConnectModeExtra);
        m_popupInformationString->resize(m_popupInformationString->width(),
                                         m_popupInformationString->height() + kConnectModeExtra);
        for (ZRButton* button : {m_okButton, m_cancelButton})
            button->move(button->x(), button->y() + kConnectModeExtra);
    }

    QWidget* own = window();
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), own);
    connect(enter, &QShortcut::activated, this, [this] { didClickOKButton(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), own);
    connect(escape, &QShortcut::activated, this, [this] { didClickCancelButton(); });
    connect(m_okButton, &ZRButton::clicked, this, [this] { didClickOKButton(); });
    connect(m_cancelButton, &ZRButton::clicked, this, [this] { didClickCancelButton(); });
    connect(m_closeButtonKMS, &ZRButton::clicked, this, [this] { close(); });
    ViewUtil::OnConnectionWorking(true);
    if (m_services.setIsConnectionModeExitPopup)
        m_services.setIsConnectionModeExitPopup(true);
    MLPopupWindowController::windowDidLoad();
}

void ZRDisconnectionPopupWindowController::didClickOKButton()
{
    const bool quits = m_isConnectModeChanged;
    if (m_services.setMainState)
        m_services.setMainState(3);
    if (m_services.closeIndicatorWindow)
        m_services.closeIndicatorWindow();
    close();
    // The question announced it: the connection method changes at the next start.
    if (quits && m_services.quitApplication)
        m_services.quitApplication();
}

void ZRDisconnectionPopupWindowController::windowWillClose()
{
    if (hasClosed())
        return;
    if (m_services.setIsConnectionModeExitPopup)
        m_services.setIsConnectionModeExitPopup(false);
    if (!ask(m_services.isVeloquinExitPopup))
        ViewUtil::OnConnectionWorking(false);
    if (ask(m_services.isTranferWorkingPopup)) {
        ViewUtil::OnFileTransferworking(true);
        if (m_services.setMirroringModeButtonEnabled)
            m_services.setMirroringModeButtonEnabled(false);
    }
    if (m_observing) {
        platform::NotificationCenter::defaultCenter().removeObserver(this, kCloseDisconnectPopup);
        m_observing = false;
    }
    if (m_services.setIsDisconnectPopup)
        m_services.setIsDisconnectPopup(false);
    MLPopupWindowController::windowWillClose();
}
