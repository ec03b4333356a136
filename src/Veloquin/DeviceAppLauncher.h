// Asks a freshly plugged phone, over the MTP vendor-extension channel, to start
// its companion app, and tells from the phone's descriptor whether it carries
// the app and whether it runs Kelvra. One start-app walk runs at a time.
// Walks that nobody waits for run on the launcher's own thread; stop() ends
// them all before the launcher's owner goes.
#pragma once

#include "Veloquin/DeviceConfig.h"
#include "Veloquin/DeviceMTPAccess.h"
#include "platform/SerialQueue.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class DeviceAppLauncher : public std::enable_shared_from_this<DeviceAppLauncher> {
public:
    using Node = DeviceMTPAccess::DeviceNode;

    enum class Alert {
        AppNotInstalled, // offers the product page
        DeviceNotSupported,
    };
    // Runs on the main thread; the walk does not wait for it.
    using AlertPresenter = std::function<void(Alert)>;
    // Whether the phone at a location has already announced its app.
    using AutoConnectedQuery = std::function<bool(std::uint32_t locationId)>;

    explicit DeviceAppLauncher(std::shared_ptr<DeviceMTPAccess> mtp = DeviceMTPAccess::shared(),
                               DeviceConfig config = DeviceConfig::current());
    // Stops the launcher and gives the SDK's device list back.
    ~DeviceAppLauncher();

    void setAutoConnectedQuery(AutoConnectedQuery query);
    void setAlertPresenter(AlertPresenter presenter);

    // Asks every connected phone, on the launcher's thread.
    void startSearchConnectedDevice();
    // No location: every connected phone; a location: only the phone there,
    // unless its app has announced itself or it was asked too often. Runs on
    // the caller's thread.
    void sendAutoConnectCmdWithLocationID(std::optional<std::uint32_t> locationId);
    // The same walk on the launcher's thread, after the walks asked for
    // before it; the caller does not wait.
    void queueAutoConnectCmdWithLocationID(std::optional<std::uint32_t> locationId);

    // Ends every walk before the caller goes on: queued walks are dropped, a
    // walk under way on any thread sends nothing more, reads no settings and
    // shows no alert, a start-app exchange under way is cancelled, and the
    // launcher's thread has ended. Walks asked for afterwards do nothing.
    // Not from a walk.
    void stop();
    bool isStopped() const { return m_stopped.load(); }

    // The MTP device list read again on the launcher's thread, after the
    // walks asked for before it: it waits for a thread opening a phone, and
    // opens a phone not yet opened itself.
    void queueDeviceListRefresh();

    bool checkKelvraDeviceWithLocationID(std::optional<std::uint32_t> locationId);
    // The same on the launcher's thread, after the walks asked for before it:
    // the device list may wait for another thread opening a phone. The
    // answer comes on that thread.
    void queueKelvraCheck(std::uint32_t locationId, std::function<void(bool kelvra)> answer);
    bool checkKelvraDeviceWithDeviceNode(const Node* node);
    std::optional<QString> getVendorExtInfoWithDeviceNode(const Node* node);
    bool checkSupportVeloquin(const QString& descriptor) const;
    static bool checkKelvraDevice(const QString& descriptor);

    void launchDeviceAppWithDevNodeLocationId(const Node* node, std::uint32_t locationId);
    // Sends the start-app control message; answers the response's error code.
    std::int32_t sendMTPExtCommandForAutoConnect(const Node* node);

    // Start-app commands sent to a location in this run.
    int sendCountForLocation(std::uint32_t locationId) const;

    // Opens the product page in the default browser (the "not installed" alert's OK).
    void openProductPage() const;

    static constexpr int kMaxSendsPerLocation = 5;
    static constexpr int kDescriptorAttempts = 5;
    static constexpr std::uint32_t kStartDeviceAppMessageID = 7;

private:
    void presentAlert(Alert alert);
    bool scanForOtherDevices() const;
    // Registers the exchange about to start with a phone; false once stopped.
    bool beginExchange(const Node* node);
    void endExchange();

    std::shared_ptr<DeviceMTPAccess> m_mtp;
    DeviceConfig m_config;

    mutable std::mutex m_walkMutex; // one start-app walk at a time; guards the counts
    std::map<std::uint32_t, int> m_sendCommandLocations;

    mutable std::mutex m_hooksMutex;
    AutoConnectedQuery m_autoConnectedQuery;
    AlertPresenter m_alertPresenter;

    std::mutex m_exchangeMutex; // the stop and the exchange's start and end
    std::condition_variable m_exchangeEnded;
    std::atomic<bool> m_stopped{false};
    const Node* m_exchangeNode = nullptr;

    // Its stop is the launcher's; declared last, so its thread ends first.
    platform::SerialQueue m_walks{"DeviceAppLaunch"};
};
