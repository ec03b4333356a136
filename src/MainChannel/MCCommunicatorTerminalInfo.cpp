// The terminal information: this computer's description after the handshake,
// and everything the phone's answer fills in: the connection model, user
// defaults, other subsystems, the USB forwards of later channels and the
// started report one second later.
#include "MainChannel/CryptoppUtil.h"
#include "MainChannel/MCCommunicator.h"
#include "MainChannel/MCTerminalInfoMessages.h"
#include "common/DottedVersion.h"
#include "common/ZRSystemInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/UserDefaults.h"

#include "platform/ApplicationInfo.h"

#include <QCoreApplication>

using platform::RunLoop;

namespace {

constexpr const char* kTag = "MC";

// Underscores become dots, so a bundle version of "1_2_3" is reported as "1.2.3".
QString applicationVersion() { return platform::applicationVersion().replace(u'_', u'.'); }

} // namespace

// Tells whether the phone can move its audio path, from its platform version. The limit is
// inclusive: "7.0" passes because it is not before itself, while "6.0" fails.
bool MCCommunicator::checkPlatformVersion(const QString& platformVersion)
{
    // A phone that reported no version counts as supported. Only a null text takes this way out;
    // an empty one that is not null goes on to the comparison.
    if (platformVersion.isNull())
        return true;
    return !DottedVersion::isBefore(platformVersion, QStringLiteral("7.0"));
}

// Describes this computer to the phone; the phone's answer comes back through processTerminalInfo.
void MCCommunicator::postTerminalInfo()
{
    auto request = std::make_shared<MCTerminalInfoRequestMessage>();
    const QString ourIp = m_connectionInfo->ourIpAddress();
    request->setSinkType(QStringLiteral("PC"));
    // The hardware address leaves this computer only as a hash.
    request->setSinkMacAddress(CryptoppUtil::generateHashFromMacAddress(m_connectionInfo->ourMacAddress()));
    request->setSinkName(ZRSystemInfo::hostName());
    request->setSinkIPAddress(ourIp);
    request->setKmsVersion(QStringLiteral("KMS_3.0"));
    request->setPcType(QStringLiteral("MACOS"));
    // Over Wi-Fi this is the phone's address. On every other connection type our own address is
    // repeated, so it equals the sink address set above.
    request->setConnectedSourceIP(m_connectionInfo->connectionType() == VeloquinConnectionTypeWifi
                                      ? m_connectionInfo->peerIpAddress()
                                      : ourIp);
    // Sent as a number, while the phone's own call-forward version is kept as text and compared
    // with "40" in preOpenUSBForwards.
    request->setCallForwardVersion(40);
    request->setSinkEncryptVersion(1);
    request->setPcVersion(applicationVersion());
    postMessage(request);
}

// Applies the phone's answer in numbered steps whose order matters: step 1 fills the connection
// model, and later steps read the serial number, resolution, model name, peer address and
// call-forward version back from it.
void MCCommunicator::processTerminalInfo(const std::shared_ptr<MCTerminalInfoResponseMessage>& info)
{
    ConnectionInfo& model = *m_connectionInfo;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Both flags can be false for another connection type; step 11 then leaves the stored device
    // identity alone and step 18 opens no forwards.
    const bool overUSB = model.connectionType() == VeloquinConnectionTypeUSB;
    const bool overWifi = model.connectionType() == VeloquinConnectionTypeWifi;

    // 1
    model.setModelName(info->modelName());
    model.setUserFriendlyDisplayName(info->userFriendlyDisplayName());
    model.setHasHardwareMenuKey(info->hasHardwareMenuKey());
    model.setIsSupportBrimrail(info->isSupportBrimrail());
    model.setHasHardwareKeys(info->hasHardwareKeys());
    model.setSimState(info->simState());
    model.setIsSupportSymmetric(info->isSupportSymmetric());
    model.setSerialNumber(info->serialNumber());
    model.setCallForwardVersion(info->callForwardVersion());
    model.setPeerMacAddress(info->wifiMacAddress());
    const QVariantMap resolution = info->deviceResolution();
    model.setWidthRes(std::int32_t(mcIntegerValue(resolution.value(QStringLiteral("Width")))));
    model.setHeightRes(std::int32_t(mcIntegerValue(resolution.value(QStringLiteral("Height")))));
    model.setPlatformVersion(info->platformVersion());

    // 2
    m_isSupportAudioPathChange = checkPlatformVersion(info->platformVersion());
    // The preference is only ever switched off here. A phone that supports the change leaves the
    // user's stored choice as it was.
    if (!m_isSupportAudioPathChange)
        defaults.setBool(QStringLiteral("AUDIO_PATH_CHANGE_TO_DEVICE"), false);

    // 3
    if (m_services.notificationsAndCalls)
        m_services.notificationsAndCalls->setCallVersion(info->callForwardVersion());

    // 4
    if (info->isVideo().isValid())
        model.setIsVideo(info->isVideo());
    // An absent value is skipped so that it does not overwrite what the model already holds.
    if (info->nbrowser().isValid())
        model.setNbrowser(info->nbrowser());

    // 5
    model.setSrcWfdSupport(info->srcWfdSupport());
    model.setSrcSwmSupport(info->SrcSwmSupport());
    // The first match wins: if both flags are 1 the type is 1, if only the second is 1 it is 2,
    // and with neither it is 0.
    if (mcIntegerValue(info->srcWfdSupport()) == 1)
        model.setPssType(1);
    else if (mcIntegerValue(info->SrcSwmSupport()) == 1)
        model.setPssType(2);
    else
        model.setPssType(0);

    // 6
    model.setSourceEncryptVersion(info->sourceEncryptVersion());

    // 7
    const int deviceType = int(mcIntegerValue(info->deviceType()));
    // Only the value 1 marks the model as a tablet, and any other leaves the model's flag
    // untouched. The delegate below is told the device type in either case.
    if (deviceType == 1) {
        VQ_LOG_INFO(kTag) << "DeviceType is Tablet!!";
        model.setIsTabletMode(true);
    }
    if (m_delegate)
        m_delegate->setIsTabletMode(deviceType);

    // 8
    if (m_services.mainWindow) {
        m_services.mainWindow->stopWlanDiscovery();
        m_services.mainWindow->setHasDeviceNode(false);
    }
    if (m_services.connectionController)
        m_services.connectionController->setIsSwitchToUSB(false);

    // 9
    RunLoop::cancelPerforms(this, ListAppRequestSelector);
    // Both delayed requests are cancelled before being scheduled again, so a second answer from
    // the phone restarts the delays instead of sending each request twice.
    RunLoop::cancelPerforms(this, MusicSupportSelector);
    // The selector is the handle by which a pending call is cancelled. The lambda captures a bare
    // this, so it must not run after the communicator is destroyed.
    RunLoop::performAfter(this, ListAppRequestSelector, m_timing.listAppRequestDelay,
                          [this] { postRequestListAppMessage(); });
    RunLoop::performAfter(this, MusicSupportSelector, m_timing.musicSupportDelay, [this] { postSupportMusic(); });

    // 10
    if (m_services.mainWindow)
        m_services.mainWindow->setIgnoresMouseEvents(false);

    // 11
    defaults.setBool(QStringLiteral("ScanForOtherDevices"), false);
    if (overUSB) {
        // Without a USB device object there is no location to store, and the key keeps its earlier
        // value.
        if (model.usbDevice())
            defaults.setInteger(QStringLiteral("CurrentDeviceLocationID"), model.usbDevice()->locationId());
    } else if (overWifi) {
        // A Wi-Fi phone has no USB location, so a leftover one is removed and the phone is
        // remembered by the serial number that step 1 stored.
        defaults.removeObject(QStringLiteral("CurrentDeviceLocationID"));
        defaults.setObject(QStringLiteral("CurrentDeviceSerialNumber"), model.serialNumber());
    }
    defaults.removeObject(QStringLiteral("SCANNING_OTHER_DEVICES"));
    defaults.removeObject(QStringLiteral("DEVICE_WILL_BE_IGNORE"));

    // 12
    model.setIsVerticalTablet(QStringLiteral("1"));
    // The orientation starts as "V" without a look at the resolution, even when the width is
    // larger than the height.
    model.setOrientationType(QStringLiteral("V"));
    // Width over height, so 1080 by 1920 gives 0.5625. A height of 0 would divide by zero; the
    // earlier ratio then stays.
    if (model.heightRes() != 0)
        model.setScreenRatio(float(double(model.widthRes()) / double(model.heightRes())));

    // 13
    const QString apkVersion = info->apkVersion();
    // The result is not used here; the popup decision below makes its own comparison.
    if (m_services.mirroringWindow)
        m_services.mirroringWindow->checkApkVersion(apkVersion);
    if (m_services.mainWindow)
        m_services.mainWindow->checkPlatformVersion(info->platformVersion());
    if (apkVersion.isNull() || !DottedVersion::isBefore(apkVersion, QStringLiteral("3.2.0.8")))
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("SetSelectionPopup"));

    // 14
    if (m_delegate)
        m_delegate->connectingToDeviceVia(info, model.connectionType());

    // 15
    RunLoop::cancelPerforms(this, DidStartSelector);
    // Because the report is delayed, the remaining steps, including the USB forwards and the saved
    // connection, are finished before didStart runs. A repeated answer restarts the wait.
    RunLoop::performAfter(this, DidStartSelector, m_timing.didStartDelay, [this] { didStart(); });

    // 16
    if (defaults.boolForKey(QStringLiteral("RegisterAutoConnectDevice"))) {
        // Kept only if the user asked for automatic connection; otherwise both keys are erased so
        // that no earlier phone stays remembered.
        defaults.setObject(QStringLiteral("DeviceName"), model.modelName());
        defaults.setObject(QStringLiteral("DeviceMacAddress"), model.peerMacAddress());
    } else {
        defaults.removeObject(QStringLiteral("DeviceName"));
        defaults.removeObject(QStringLiteral("DeviceMacAddress"));
    }

    // 17
    if (m_services.connectionController)
        m_services.connectionController->setStartAtLogin(defaults.boolForKey(QStringLiteral("StartAtLogIn")));

    // 18
    if (overUSB)
        preOpenUSBForwards();

    // 19
    m_saveConnectionInfo = m_connectionInfo;

    // 20
    defaults.setBool(QStringLiteral("SwitchToUSBDevice"), false);
    defaults.setBool(QStringLiteral("SHOW_CHANGE_MODE_POPUP"), true);
    defaults.setBool(QStringLiteral("SHOW_CHANGE_MODE_POPUP_KMS_MODE"), true);
}

// Asks the model for each endpoint and drops the results, since the request itself is what opens
// the forward. It runs only over USB, and after step 1, because the last block depends on the
// call-forward version stored there.
void MCCommunicator::preOpenUSBForwards()
{
    // Later channels find their forwards open; the endpoints are asked for again then.
    ConnectionInfo& model = *m_connectionInfo;
    model.listeningInfoForPort(38001);
    model.connectionInfoForPort(7246);
    model.connectionInfoForPort(7236);
    model.connectionInfoForPort(6006);
    // The first number is the port and the second the client port; the two pairs, 19000 with 18000
    // and 19001 with 18001, must be kept matched.
    model.bidirectionalUdpListeningInfoForPortClientPort(19000, 18000);
    model.bidirectionalUdpListeningInfoForPortClientPort(19001, 18001);
    model.connectionInfoForPort(30830);
    model.connectionInfoForPort(30831);
    // An exact text match, not a minimum: "40" opens the three call endpoints, while "41" or an
    // absent version opens none of them.
    if (model.callForwardVersion() == QLatin1String("40")) {
        model.bidirectionalUdpListeningInfoForPortClientPort(13700, 13600);
        model.listeningInfoForPort(13601);
        model.connectionInfoForPort(13701);
    }
}
