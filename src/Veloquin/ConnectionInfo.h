// One phone connection: how the phone is reached, what it can do, and where each
// channel connects or listens for a phone port. Over Wi-Fi that is the phone's
// address; over USB it is a forward that the USB device opens once per request,
// on the connection library's worker (opening waits for the phone's answer).
#pragma once

#include "Veloquin/USBDevice.h"
#include "common/DictionaryCompanion.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

extern const QString VeloquinConnectionTypeUSB;
extern const QString VeloquinConnectionTypeWifi;

// An endpoint: an address (a null text when there is none) and a port.
struct ServiceInfo {
    QString ipAddress;
    std::int32_t port = 0;

    QString description() const;
};

class ConnectionInfo : public DictionaryCompanion {
    VQ_DICTIONARY_CLASS(ConnectionInfo, DictionaryCompanion)
public:
    using Ptr = std::shared_ptr<ConnectionInfo>;

    // Every rule is optional; the form serves logs only.
    static DictionaryPrototypes dictionaryPrototypes();
    QVariant valueForKey(const QString& property) const override;
    void setValueForKey(const QString& property, const QVariant& value) override;

    // Where a channel reaches the phone's port (connect), where the phone reaches a
    // listener here (listening), or the pair of UDP ports (bidirectional). ready
    // gets the endpoint on the main thread: at once over Wi-Fi or without a USB
    // device, else once the library's worker has opened the forward (or found it
    // open), and then only while receiver lives. Without ready the forward is
    // only opened, for a channel that asks later.
    using EndpointReady = std::function<void(const ServiceInfo&)>;
    void connectionInfoForPort(int port, QObject* receiver = nullptr, EndpointReady ready = nullptr);
    void listeningInfoForPort(int port, QObject* receiver = nullptr, EndpointReady ready = nullptr);
    void bidirectionalUdpListeningInfoForPortClientPort(int port, int clientPort, QObject* receiver = nullptr,
                                                        EndpointReady ready = nullptr);

    // The phone is one of the two configured models.
    bool isH() const;

    // The object and its dictionary form, for logs.
    QString description() const;

    QString connectionType() const { return m_connectionType; }
    void setConnectionType(const QString& v) { m_connectionType = v; }
    QString modelName() const { return m_modelName; }
    void setModelName(const QString& v) { m_modelName = v; }
    QString userFriendlyDisplayName() const { return m_userFriendlyDisplayName; }
    void setUserFriendlyDisplayName(const QString& v) { m_userFriendlyDisplayName = v; }
    QString peerIpAddress() const { return m_peerIpAddress; }
    void setPeerIpAddress(const QString& v) { m_peerIpAddress = v; }
    QString peerMacAddress() const { return m_peerMacAddress; }
    void setPeerMacAddress(const QString& v) { m_peerMacAddress = v; }
    QString ourIpAddress() const { return m_ourIpAddress; }
    void setOurIpAddress(const QString& v) { m_ourIpAddress = v; }
    QString ourMacAddress() const { return m_ourMacAddress; }
    void setOurMacAddress(const QString& v) { m_ourMacAddress = v; }
    QVariant hasHardwareMenuKey() const { return m_hasHardwareMenuKey; }
    void setHasHardwareMenuKey(const QVariant& v) { m_hasHardwareMenuKey = v; }
    QVariant hasHardwareKeys() const { return m_hasHardwareKeys; }
    void setHasHardwareKeys(const QVariant& v) { m_hasHardwareKeys = v; }
    USBDevice::Ptr usbDevice() const { return m_usbDevice; }
    void setUsbDevice(const USBDevice::Ptr& v) { m_usbDevice = v; }
    QVariant isSupportBrimrail() const { return m_isSupportBrimrail; }
    void setIsSupportBrimrail(const QVariant& v) { m_isSupportBrimrail = v; }
    QVariant isSupportSymmetric() const { return m_isSupportSymmetric; }
    void setIsSupportSymmetric(const QVariant& v) { m_isSupportSymmetric = v; }
    QVariant simState() const { return m_simState; }
    void setSimState(const QVariant& v) { m_simState = v; }
    QString isVerticalTablet() const { return m_isVerticalTablet; }
    void setIsVerticalTablet(const QString& v) { m_isVerticalTablet = v; }
    bool isTabletMode() const { return m_isTabletMode; }
    void setIsTabletMode(bool v) { m_isTabletMode = v; }
    QString orientationType() const { return m_orientationType; }
    void setOrientationType(const QString& v) { m_orientationType = v; }
    float screenRatio() const { return m_screenRatio; }
    void setScreenRatio(float v) { m_screenRatio = v; }
    QString serialNumber() const { return m_serialNumber; }
    void setSerialNumber(const QString& v) { m_serialNumber = v; }
    QString callForwardVersion() const { return m_callForwardVersion; }
    void setCallForwardVersion(const QString& v) { m_callForwardVersion = v; }
    QVariant srcWfdSupport() const { return m_srcWfdSupport; }
    void setSrcWfdSupport(const QVariant& v) { m_srcWfdSupport = v; }
    QVariant SrcSwmSupport() const { return m_SrcSwmSupport; }
    void setSrcSwmSupport(const QVariant& v) { m_SrcSwmSupport = v; }
    QVariant sourceEncryptVersion() const { return m_sourceEncryptVersion; }
    void setSourceEncryptVersion(const QVariant& v) { m_sourceEncryptVersion = v; }
    QVariant isVideo() const { return m_isVideo; }
    void setIsVideo(const QVariant& v) { m_isVideo = v; }
    QVariant nbrowser() const { return m_nbrowser; }
    void setNbrowser(const QVariant& v) { m_nbrowser = v; }
    std::int32_t pssType() const { return m_pssType; }
    void setPssType(std::int32_t v) { m_pssType = v; }
    std::int32_t widthRes() const { return m_widthRes; }
    void setWidthRes(std::int32_t v) { m_widthRes = v; }
    std::int32_t heightRes() const { return m_heightRes; }
    void setHeightRes(std::int32_t v) { m_heightRes = v; }
    QString platformVersion() const { return m_platformVersion; }
    void setPlatformVersion(const QString& v) { m_platformVersion = v; }

private:
    // Over Wi-Fi: the phone's address and the port itself, at once.
    void answer(const ServiceInfo& endpoint, const EndpointReady& ready) const;
    // noAddress: the address answered when no forward gives one.
    void endpointOverUSB(USBConnection request, const QString& noAddress, QObject* receiver, EndpointReady ready);
    static QString ConnectionInfo::*textMember(const QString& property);
    static QVariant ConnectionInfo::*numberMember(const QString& property);

    QString m_connectionType;
    QString m_modelName;
    QString m_userFriendlyDisplayName;
    QString m_peerIpAddress;
    QString m_peerMacAddress;
    QString m_ourIpAddress;
    QString m_ourMacAddress;
    QVariant m_hasHardwareMenuKey;
    QVariant m_hasHardwareKeys;
    USBDevice::Ptr m_usbDevice;
    QVariant m_isSupportBrimrail;
    QVariant m_isSupportSymmetric;
    QVariant m_simState;
    QString m_isVerticalTablet;
    bool m_isTabletMode = false;
    QString m_orientationType;
    float m_screenRatio = 0;
    QString m_serialNumber;
    QString m_callForwardVersion;
    QVariant m_srcWfdSupport;
    QVariant m_SrcSwmSupport;
    QVariant m_sourceEncryptVersion;
    QVariant m_isVideo;
    QVariant m_nbrowser;
    std::int32_t m_pssType = 0;
    std::int32_t m_widthRes = 0;
    std::int32_t m_heightRes = 0;
    QString m_platformVersion;
};
