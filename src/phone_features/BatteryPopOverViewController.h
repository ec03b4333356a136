// The battery popover's content: the phone's name, its battery level as text
// and picture, and the kind and quality of the connection, filled from the
// dashboard's "BatteryInfo" notice and laid out for a long name.
#pragma once

#include "platform/View.h"

#include <QString>
#include <QVariantMap>

#include <optional>

class QLabel;
class VQImageView;

class BatteryPopOverViewController : public platform::View {
    Q_OBJECT
public:
    static constexpr double kWidth = 250;
    static constexpr double kHeight = 78;
    // A name wider than this widens the popover.
    static constexpr double kNameWidth = 154;

    explicit BatteryPopOverViewController(QWidget* parent = nullptr);
    ~BatteryPopOverViewController() override;

    // Fills and lays out the popover from the notice's user info.
    void showInfo(const QVariantMap& info);

    // The battery picture's suffix ("01" for 0, "_02" .. "_08"); none outside 0..100.
    static std::optional<QString> levelSuffix(int percent);
    // The connection text's key; none for a Wi-Fi quality outside 0..2.
    static std::optional<QString> connectionTextKey(bool overUSB, int wifiQuality);

    QLabel* pinPercent() const { return m_pinPercent; }
    QLabel* connectionType() const { return m_connectionType; }
    QWidget* imageViewPercent() const { return m_imageViewPercent; }
    QLabel* fullyTextLabel() const { return m_fullyTextLabel; }
    QLabel* deviceName() const { return m_deviceName; }
    VQImageView* batteryCharging() const { return m_batteryCharging; }
    VQImageView* batteryIc() const { return m_batteryIc; }
    QString batteryImageName() const { return m_batteryImageName; }
    QString chargingImageName() const { return m_chargingImageName; }

private:
    void layoutForName();

    QLabel* m_pinPercent = nullptr;
    QLabel* m_connectionType = nullptr;
    QWidget* m_imageViewPercent = nullptr;
    QLabel* m_fullyTextLabel = nullptr;
    QLabel* m_deviceName = nullptr;
    VQImageView* m_batteryCharging = nullptr;
    VQImageView* m_batteryIc = nullptr;
    QString m_batteryImageName;
    QString m_chargingImageName;
};
