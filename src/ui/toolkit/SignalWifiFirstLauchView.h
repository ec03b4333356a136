// The Wi-Fi signal icon of the first-launch view; resting the pointer on it
// opens a small popup with the signal strength in words.
#pragma once

#include "platform/View.h"

#include <QImage>
#include <QLabel>

#include <functional>

class SignalWifiFirstLauchView;

// The first-launch view: opens and closes the strength popup and tells
// whether the dashboard's icons are being reordered.
class SignalWifiFirstLauchViewDelegate {
public:
    virtual ~SignalWifiFirstLauchViewDelegate() = default;
    virtual bool isReorder() const { return false; }
    virtual void drawSignalWifi() = 0;
    virtual void hiddenSignalWifi() = 0;
};

class SignalWifiFirstLauchView : public platform::View {
    Q_OBJECT
public:
    explicit SignalWifiFirstLauchView(QWidget* parent = nullptr);

    void setDelegate(SignalWifiFirstLauchViewDelegate* delegate) { m_delegate = delegate; }
    // The icon ("app_bar_icon_wifi_00".."04"); an empty name shows none.
    void setImageName(const QString& name);
    QString imageName() const { return m_imageName; }
    // The name of the Wi-Fi network this computer is on, asked when the
    // pointer enters; empty (or no source) when none.
    void setNetworkNameSource(std::function<QString()> source) { m_networkName = std::move(source); }

    // The "NAS_" key describing a signal strength in dBm.
    static QString signalStrengthTextKey(int dBm);

protected:
    void drawContent(QPainter& painter) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    SignalWifiFirstLauchViewDelegate* m_delegate = nullptr;
    QString m_imageName;
    QImage m_image;
    std::function<QString()> m_networkName;
};

// The popup's content: the strength text with 9 points either side, 33 high.
class SignalWifiPopupContent : public QWidget {
    Q_OBJECT
public:
    explicit SignalWifiPopupContent(QWidget* parent = nullptr);
    // Shows the localised text for the strength and resizes to fit it.
    void showStrength(int dBm);
    QLabel* signalLabel() const { return m_label; }

private:
    QLabel* m_label;
};
