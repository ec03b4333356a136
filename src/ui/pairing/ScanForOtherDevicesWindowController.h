// The USB switch popup: a phone plugged in during a connection is offered as
// the next one, "via USB" for the phone already connected over Wi-Fi, by name
// for another. OK ends the connection and leaves the settings the next start
// reads; Cancel and the close icon change nothing.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QEventLoop;
class TextField;
class VQWindow;
class ZRButton;

class ScanForOtherDevicesWindowController : public QObject {
    Q_OBJECT
public:
    // The main channel's saved connection information, as far as the popup reads it.
    struct SavedConnection {
        bool overWifi = false;
        QString serialNumber; // hashed
    };

    // What the popup reads and what OK changes outside it.
    struct Services {
        std::function<SavedConnection()> savedConnection;
        std::function<void()> closeDashboard;
        std::function<void(bool)> setIsSwitchToUSB;
        std::function<void(int)> setChangeConnectionType;
        std::function<void(double)> gracefullyStopWithTimeout;
    };

    explicit ScanForOtherDevicesWindowController(Services services);
    ~ScanForOtherDevicesWindowController() override;

    void setUsbDeviceName(const QString& name) { m_usbDeviceName = name; }
    void setSerialNumber(const QString& serial) { m_serialNumber = serial; }
    void setModelName(const QString& model) { m_modelName = model; }
    void setLocationId(std::uint32_t locationId) { m_locationId = locationId; }
    QString usbDeviceName() const { return m_usbDeviceName; }
    std::uint32_t locationId() const { return m_locationId; }
    bool isShowWindow() const { return m_isShowWindow; }

    // Sets the question and shows the window; runModal then waits until it ends.
    void showWindow();
    void runModal();
    void closePopup();

    // 0 not over Wi-Fi, 1 the same phone from Wi-Fi to USB, 2 another phone.
    int changeKind() const;
    QString hashedSerialNumber() const;

    void didClickOkButton();
    void didClickCancelButton();
    void didClickCloseButton();

    VQWindow* window() const { return m_window.get(); }
    TextField* inforTextField = nullptr;
    ZRButton* okButton = nullptr;
    ZRButton* cancelButton = nullptr;
    ZRButton* closeButton = nullptr;

private:
    SavedConnection saved() const;
    bool isSamePhoneOverWifi() const;
    void updateQuestion();

    Services m_services;
    std::unique_ptr<VQWindow> m_window;
    QEventLoop* m_modalLoop = nullptr;
    QString m_usbDeviceName;
    QString m_serialNumber;
    QString m_modelName;
    std::uint32_t m_locationId = 0;
    bool m_isShowWindow = false;
};
