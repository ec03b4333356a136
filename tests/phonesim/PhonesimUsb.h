// phonesim as a phone on a USB cable: the link interface on the connection
// daemon's simulated bus, whose tunnel carries the phone's main channel, and
// beside it on the same place of a second bus the phone's MTP interface with
// a storage holding a copy of a folder's files, served to the program.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace phonesim {

class UsbBus;
namespace mtp {
class MtpBusServer;
class MtpResponder;
class SimUsbBus;
} // namespace mtp

class PhonesimUsb {
public:
    using Say = std::function<void(const QString& line)>;

    explicit PhonesimUsb(Say say);
    ~PhonesimUsb();
    PhonesimUsb(const PhonesimUsb&) = delete;
    PhonesimUsb& operator=(const PhonesimUsb&) = delete;

    // Serves folder/bus (the daemon's) with the phone plugged in, its link's
    // tunnels reaching each phone port at the loopback port the map gives;
    // with a storage folder also folder/mtp (the program's). False with the reason.
    bool start(const QString& folder, const std::map<std::uint32_t, std::uint16_t>& ports, const QString& storageFolder,
               QString* error);

private:
    bool loadStorage(const QString& storageFolder, QString* error);

    Say m_say;
    std::unique_ptr<UsbBus> m_link;
    std::unique_ptr<mtp::SimUsbBus> m_mtpBus;
    std::unique_ptr<mtp::MtpResponder> m_responder;
    std::unique_ptr<mtp::MtpBusServer> m_mtpServer;
};

} // namespace phonesim
