// Question, answers and modal run of the USB switch popup.
#include "ui/pairing/ScanForOtherDevicesWindowController.h"

#include "MainChannel/CryptoppUtil.h"
#include "common/LocalExtensions.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/VQWindow.h"
#include "ui/pairing/PairingWidgets.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QEventLoop>

namespace {

// Asks whether to move the connection to a plugged-in phone and carries out the answer. The caller
// sets the phone's details, then calls showWindow, which picks the question, and runModal, which
// waits in a nested event loop. Each of the three buttons ends in closePopup, which hides the
// window and quits that loop; OK first writes the settings and stops the connection through the
// services.
constexpr double kWidth = 320;
constexpr double kHeight = 140;

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

} // namespace

ScanForOtherDevicesWindowController::ScanForOtherDevicesWindowController(Services services)
    : m_services(std::move(services))
    , m_window(std::make_unique<VQWindow>())
{
    m_window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_window->setObjectName(QStringLiteral("ScanForOtherDevicesWindowController"));
    m_window->resize(int(kWidth), int(kHeight));
    auto* content = new VeloquinViewBase(m_window.get());
    content->setFrame(QRectF(0, 0, kWidth, kHeight));
    content->setBackgroundColor(Qt::white);
    content->setBorderWithImageFileName(QStringLiteral("dash_frame"));
    inforTextField = pairingui::textField(QRectF(18, 52, 284, 58), content, 12, pairingui::kText,
                                          Qt::AlignLeft | Qt::AlignVCenter);
    // The two buttons are centred: 58 + 96 + 12 + 96 + 58 = 320.
    cancelButton = pairingui::gradientButton(text("NAS_CANCEL"), 1, QRectF(58, 12, 96, 28), content);
    okButton = pairingui::gradientButton(text("NAS_OK"), 1, QRectF(166, 12, 96, 28), content);
    closeButton = pairingui::dashboardButton(3, QRectF(292, 112, 20, 20), content);
    connect(okButton, &ZRButton::clicked, this, [this] { didClickOkButton(); });
    connect(cancelButton, &ZRButton::clicked, this, [this] { didClickCancelButton(); });
    connect(closeButton, &ZRButton::clicked, this, [this] { didClickCloseButton(); });
}

ScanForOtherDevicesWindowController::~ScanForOtherDevicesWindowController() { closePopup(); }

// m_serialNumber is kept as given and hashed on each call, because the saved connection holds the
// hashed form and the two are compared.
QString ScanForOtherDevicesWindowController::hashedSerialNumber() const
{
    return CryptoppUtil::generateHashFromMacAddress(m_serialNumber);
}

// Without the service this is a default SavedConnection, which counts as not over Wi-Fi, so
// changeKind gives 0.
ScanForOtherDevicesWindowController::SavedConnection ScanForOtherDevicesWindowController::saved() const
{
    return m_services.savedConnection ? m_services.savedConnection() : SavedConnection{};
}

bool ScanForOtherDevicesWindowController::isSamePhoneOverWifi() const
{
    const SavedConnection connection = saved();
    return connection.overWifi && connection.serialNumber == hashedSerialNumber();
}

int ScanForOtherDevicesWindowController::changeKind() const
{
    if (!saved().overWifi)
        return 0;
    return isSamePhoneOverWifi() ? 1 : 2;
}

// Kind 0 shares the by-name question with kind 2; the "via USB" text needs a Wi-Fi connection with
// an equal serial hash.
void ScanForOtherDevicesWindowController::updateQuestion()
{
    // The phone's name is an argument of the text, never its format.
    inforTextField->setText(isSamePhoneOverWifi()
                                ? text("NAS_SWITCH_CONNECTION_VIA_USB")
                                : text("NAS_SWITCH_CONNECTION_TO_OTHER_DEVICE").arg(m_usbDeviceName));
}

void ScanForOtherDevicesWindowController::showWindow()
{
    updateQuestion();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_isShowWindow = true;
}

void ScanForOtherDevicesWindowController::runModal()
{
    // A popup closed before this call returns at once, since nothing would be left to quit the
    // loop. A second call during a run returns as well.
    if (!m_isShowWindow || m_modalLoop)
        return;
    QEventLoop loop;
    // The loop lives on this stack frame, so the pointer is valid just while exec runs and is
    // cleared right after it.
    m_modalLoop = &loop;
    loop.exec();
    m_modalLoop = nullptr;
}

void ScanForOtherDevicesWindowController::closePopup()
{
    m_window->hide();
    m_isShowWindow = false;
    if (m_modalLoop)
        m_modalLoop->quit();
}

void ScanForOtherDevicesWindowController::didClickOkButton()
{
    if (m_services.closeDashboard)
        m_services.closeDashboard();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(QStringLiteral("SwitchToUSBDevice"), true);
    if (m_services.setIsSwitchToUSB)
        m_services.setIsSwitchToUSB(true);
    // changeKind reads the saved connection, so it is asked before the stop below ends that
    // connection.
    if (m_services.setChangeConnectionType)
        m_services.setChangeConnectionType(changeKind());
    defaults.setObject(QStringLiteral("CurrentDeviceInfo"),
                       QVariantMap{{QStringLiteral("DeviceName"), m_usbDeviceName},
                                   {QStringLiteral("SerialNumber"), hashedSerialNumber()},
                                   {QStringLiteral("ModelName"), m_modelName}});
    if (m_services.gracefullyStopWithTimeout)
        m_services.gracefullyStopWithTimeout(1.0);
    // Closed last, so that the settings are written and the stop is requested before runModal
    // returns to its caller.
    closePopup();
}

void ScanForOtherDevicesWindowController::didClickCancelButton() { closePopup(); }

void ScanForOtherDevicesWindowController::didClickCloseButton() { closePopup(); }
