// This computer's Wi-Fi as the instant hotspot uses it: the current network,
// the power switch, scans and the two ways of joining. Every call answers later
// on the main thread; nothing here blocks.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class WifiBackend {
public:
    struct CurrentNetwork {
        bool powered = false;
        // Empty while the Wi-Fi is associated with no network.
        QString ssid;
        // The saved profile behind the active connection when the user may read
        // it (open networks too); rejoining activates it, so no secret is read.
        std::optional<QString> profile;
        // The system refused reading that profile.
        bool denied = false;
    };

    using Done = std::function<void(bool ok)>;

    virtual ~WifiBackend() = default;

    virtual void currentNetwork(std::function<void(const CurrentNetwork&)> done) = 0;
    virtual void setWirelessEnabled(bool enabled, Done done) = 0;
    // Asks for a scan and answers whether an access point with this name is listed.
    virtual void scanForNetwork(const QString& ssid, std::function<void(bool found)> done) = 0;
    // Joins through a profile that lives only as long as its connection.
    virtual void joinWithPassword(const QString& ssid, const QString& password, Done done) = 0;
    // Joins through a saved profile.
    virtual void activateProfile(const QString& profile, Done done) = 0;
};
