// The phone's instant hotspot: its answer to "ENABLE_INSTANCEHOTSPOT" with the
// network name, password and MAC enciphered for one computer (DES-ECB, PKCS#7,
// keyed by that computer's host name and MAC text), its status notice, the
// battery report, and the hotspot commands the computer sent.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace phonesim {

struct PhoneHotspot {
    QString ssid = QStringLiteral("Meadow hotspot");
    QString password = QStringLiteral("s3cret-Pass!");
    QString macAddress = QStringLiteral("0A:1B:2C:3D:4E:5F");
};

// Base64 of DES-ECB/PKCS#7 with the first 8 bytes of UTF-8(hostName + ourMac);
// empty when OpenSSL's legacy provider is missing.
QString hotspotEncrypt(const QString& plain, const QString& hostName, const QString& ourMacAddress);

// The response envelope to command 0 (RESULT true).
QVariantMap enableHotspotAnswer(const PhoneHotspot& hotspot, const QString& hostName, const QString& ourMacAddress);
// "STATUS_INSTANCEHOTSPOT_INFO" with HOTSPOT_STATUS and SIM_STATUS.
QVariantMap hotspotStatusNotice(int hotspotStatus, int simStatus);
// "Battery_Info" with the level.
QVariantMap batteryInfoNotice(int level);

// The hotspot requests the computer sent, in order.
class PhoneHotspotLog {
public:
    // Keeps the envelope's name when it is one of the hotspot requests.
    void record(const QVariantMap& envelope);
    const QStringList& commands() const { return m_commands; }

private:
    QStringList m_commands;
};

}  // namespace phonesim
