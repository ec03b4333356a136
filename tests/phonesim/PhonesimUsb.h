// phonesim as a phone on a USB cable: the link interface on the connection
// daemon's simulated bus, whose tunnels carry every channel of the phone, and
// beside it on the same place of a second bus the phone's MTP interface with
// a storage holding a copy of a folder's files, served to the program.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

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

    // Called with each MTP command's operation code before the phone answers
    // it, on the storage's own thread; set before start.
    void setBeforeMtpAnswer(std::function<void(std::uint16_t code)> hook) { m_beforeMtpAnswer = std::move(hook); }

    // Where the phone's own programs reach one of the link's forwards: the
    // loopback port its tunnel took on the phone's side for a phone port (the
    // computer's listener a program connects to, or the datagram pair a
    // program sends through); 0 while the daemon has not opened that forward.
    // Any thread.
    std::uint16_t tunnelPort(bool udp, std::uint32_t phonePort) const;

    // A file the phone's user makes (a photo taken): it lands at the top of
    // the storage and the phone tells the computer with an ObjectAdded
    // event. False with the reason. Any thread.
    bool storeFile(const QString& name, QString* error);

private:
    bool loadStorage(const QString& storageFolder, QString* error);
    // The link's events on the bus thread: its tunnels as they open and close.
    void noteTunnel(const std::string& line);

    Say m_say;
    std::unique_ptr<UsbBus> m_link;
    mutable std::mutex m_tunnelLock;
    std::map<std::uint32_t, std::pair<bool, std::uint32_t>> m_tunnelRules;        // rule id -> (udp, phone port)
    std::map<std::pair<bool, std::uint32_t>, std::uint16_t> m_tunnelPorts;        // (udp, phone port) -> loopback port
    std::unique_ptr<mtp::SimUsbBus> m_mtpBus;
    std::unique_ptr<mtp::MtpResponder> m_responder;
    std::unique_ptr<mtp::MtpBusServer> m_mtpServer;
    std::function<void(std::uint16_t code)> m_beforeMtpAnswer;
};

} // namespace phonesim
