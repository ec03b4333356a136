// phonesim's USB cable: both buses and what hangs on them.
#include "PhonesimUsb.h"

#include "MtpBusServer.h"
#include "MtpResponder.h"
#include "SimUsbBus.h"
#include "UsbBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sstream>

namespace phonesim {
namespace {

// Where the phone sits: bus 1, port 4 of the hub on port 1. Its MTP
// interface is number 0 and the link interface number 1, as on the phone.
constexpr std::uint8_t kBus = 1;
// This hub path goes to both the link's bus and the MTP bus, so the two simulated devices report
// the same place.
const std::vector<std::uint8_t> kPorts{1, 4};
const char* const kModel = "NT-SIM";
// A storage is read into memory: a folder larger than this is cut short.
constexpr qint64 kStorageLimit = 256ll * 1024 * 1024;
// The storage's top is depth 0, so folders nest sixteen deep: files inside the sixteenth are still
// read, folders inside it are dropped.
constexpr int kDepthLimit = 16;

constexpr std::uint16_t kFolderFormat = 0x3001;
constexpr std::uint16_t kUndefinedFormat = 0x3000;

} // namespace

PhonesimUsb::PhonesimUsb(Say say) : m_say(std::move(say)) {}

// Each pointer is checked because start may have stopped halfway or had no storage to serve. The
// responder holds a reference to the MTP bus and so goes before it. The link is stopped here by
// hand because members die in reverse order: the tunnel maps and their lock, which the link's
// callback uses, would be gone before m_link.
PhonesimUsb::~PhonesimUsb()
{
    // The program's connection goes before the bus it reaches.
    if (m_mtpServer)
        m_mtpServer->stop();
    m_mtpServer.reset();
    if (m_mtpBus)
        m_mtpBus->stop();
    m_responder.reset();
    m_mtpBus.reset();
    if (m_link)
        m_link->stop();
}

// Brings up the link first and the MTP side only when a storage folder is given. error is written
// without a check and must not be null. After a failure the parts already made stay in place until
// the destructor takes them down, so a link that started keeps running even when the storage fails
// to load.
bool PhonesimUsb::start(const QString& folder, const std::map<std::uint32_t, std::uint16_t>& ports,
                        const QString& storageFolder, QString* error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make %1").arg(folder);
        return false;
    }
    const QString linkPath = QDir(folder).filePath(QStringLiteral("bus"));
    m_link = std::make_unique<UsbBus>(linkPath.toStdString(), [this](const std::string& line) {
        // Every line goes to the tunnel bookkeeping before the filter below, which reports only
        // three kinds of event.
        noteTunnel(line);
        // Of the link's events only its life is told; its messages and tunnels are the daemon's business.
        if (line.rfind("open ", 0) == 0)
            m_say(QStringLiteral("usb: the daemon claimed the link"));
        else if (line.rfind("setup ", 0) == 0)
            m_say(QStringLiteral("usb: the link is set up"));
        else if (line.rfind("close ", 0) == 0)
            m_say(QStringLiteral("usb: the link closed"));
    });
    if (!m_link->start()) {
        *error = QStringLiteral("cannot serve the USB bus on %1").arg(linkPath);
        return false;
    }
    UsbPhoneConfig phone;
    phone.Name = "phonesim";
    phone.Bus = kBus;
    phone.Ports = kPorts;
    phone.InterfaceNumber = 1;
    phone.Suid = "PHONESIM-USB-0001";
    phone.ModelName = kModel;
    phone.AppTag = "com.nortavo.veloquin";
    phone.PortMap = ports;
    m_link->plug(phone);
    m_say(QStringLiteral("on USB: the connection daemon's bus is %1 (VQ_CONN_SERVICE_USB_SIMBUS)").arg(linkPath));

    // With no storage folder m_responder stays null, and that is how storeFile knows to refuse.
    if (storageFolder.isEmpty())
        return true;
    m_mtpBus = std::make_unique<mtp::SimUsbBus>();
    mtp::SimMtpPhoneOptions options;
    auto device = mtp::makeMtpDevice(options);
    const std::uint32_t location = m_mtpBus->plug(device, kBus, kPorts);
    m_responder = std::make_unique<mtp::MtpResponder>(*m_mtpBus, location, device);
    m_responder->setModelName(kModel);
    // The hook is read only here, which is why it has to be set before start; it is in place
    // before the server opens.
    if (m_beforeMtpAnswer) {
        mtp::MtpResponder::Misbehaviour late;
        late.beforeAnswer = m_beforeMtpAnswer;
        m_responder->setMisbehaviour(late);
    }
    // The storage is filled before the server starts, so the program cannot list it half loaded.
    if (!loadStorage(storageFolder, error))
        return false;
    const QString mtpPath = QDir(folder).filePath(QStringLiteral("mtp"));
    m_mtpServer = std::make_unique<mtp::MtpBusServer>(*m_mtpBus, options.vendorId, mtpPath.toStdString(),
                                                      [this](const std::string& line) {
                                                          m_say(QString::fromStdString(line));
                                                      });
    std::string reason;
    if (!m_mtpServer->start(&reason)) {
        *error = QString::fromStdString(reason);
        return false;
    }
    m_say(QStringLiteral("on USB: the MTP storage's bus is %1 (VQ_MTP_USB_SIMBUS)").arg(mtpPath));
    return true;
}

// Keeps two maps in step, because an "untunnel" line names only the rule id. For example "tunnel
// phonesim 7 tcp 0 7246 40001" stores rule 7 as (false, 7246) and that pair as port 40001;
// "untunnel phonesim 7" then finds the pair through the rule and erases both entries.
void PhonesimUsb::noteTunnel(const std::string& line)
{
    // "tunnel NAME CFG tcp|udp OPERATION PORT BOUND", "untunnel NAME CFG", "close NAME".
    std::istringstream words(line);
    std::string event, name, protocol;
    std::uint32_t cfg = 0, operation = 0, port = 0, bound = 0;
    words >> event >> name;
    // The bus thread writes the maps while tunnelPort may read them from another thread.
    std::lock_guard<std::mutex> lock(m_tunnelLock);
    if (event == "close") {
        // The link went, and every tunnel with it.
        m_tunnelRules.clear();
        m_tunnelPorts.clear();
    } else if (event == "tunnel" && words >> cfg >> protocol >> operation >> port >> bound) {
        const std::pair<bool, std::uint32_t> key{protocol == "udp", port};
        m_tunnelRules[cfg] = key;
        m_tunnelPorts[key] = std::uint16_t(bound);
    } else if (event == "untunnel" && words >> cfg) {
        // A rule id that was never noted is ignored.
        const auto rule = m_tunnelRules.find(cfg);
        if (rule != m_tunnelRules.end()) {
            m_tunnelPorts.erase(rule->second);
            m_tunnelRules.erase(rule);
        }
    }
}

// The answer holds only for the moment of the call, since the forward may close right after;
// callers waiting for a forward have to ask again while they get 0.
std::uint16_t PhonesimUsb::tunnelPort(bool udp, std::uint32_t phonePort) const
{
    std::lock_guard<std::mutex> lock(m_tunnelLock);
    const auto found = m_tunnelPorts.find({udp, phonePort});
    return found == m_tunnelPorts.end() ? 0 : found->second;
}

// The file exists only in the responder's memory, as 4096 bytes of filler; nothing is written to
// the folder the storage was copied from.
bool PhonesimUsb::storeFile(const QString& name, QString* error)
{
    if (!m_responder) {
        *error = QStringLiteral("store needs --mtp-storage");
        return false;
    }
    // A slash is refused because the text becomes one object's name, not a path.
    if (name.isEmpty() || name.contains(u'/')) {
        *error = QStringLiteral("store needs a file name");
        return false;
    }
    mtp::MtpObject object;
    object.name = name.toStdString();
    object.format = kUndefinedFormat;
    object.data.assign(4096, 's');
    // The object is added before the event is posted, as the event carries its handle and the
    // computer may ask for it at once.
    const std::uint32_t handle = m_responder->addObject(std::move(object));
    m_responder->postEvent(0x4002, 0, {handle}); // ObjectAdded
    m_say(QStringLiteral("stored %1 as object %2").arg(name).arg(handle));
    return true;
}

// Copies the folder once, at start; later changes on disk do not show in the storage. Only a top
// that is not a folder fails the load, while entries that are skipped or unreadable leave it
// successful.
bool PhonesimUsb::loadStorage(const QString& storageFolder, QString* error)
{
    const QFileInfo top(storageFolder);
    if (!top.isDir()) {
        *error = QStringLiteral("--mtp-storage %1 is not a folder").arg(storageFolder);
        return false;
    }
    qint64 bytes = 0;
    int files = 0;
    bool cut = false;
    // Folders first, each with what it holds; links are left out, so no loop is followed.
    std::function<void(const QDir&, std::uint32_t, int)> add = [&](const QDir& dir, std::uint32_t parent, int depth) {
        const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                        QDir::DirsFirst | QDir::Name);
        for (const QFileInfo& entry : entries) {
            mtp::MtpObject object;
            object.parent = parent;
            object.name = entry.fileName().toStdString();
            if (entry.isDir()) {
                if (depth >= kDepthLimit) {
                    cut = true;
                    continue;
                }
                object.format = kFolderFormat;
                // The folder is added before its contents because its handle is the parent they
                // are filed under.
                const std::uint32_t handle = m_responder->addObject(std::move(object));
                add(QDir(entry.filePath()), handle, depth + 1);
                continue;
            }
            // The size is checked before reading, and only the file that does not fit is skipped.
            // With 200 MiB held, a 100 MiB file is left out but a 50 MiB one after it is still
            // taken.
            if (bytes + entry.size() > kStorageLimit) {
                cut = true;
                continue;
            }
            QFile file(entry.filePath());
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "phonesim: cannot read %s; left out of the storage\n", qPrintable(entry.filePath()));
                continue;
            }
            const QByteArray content = file.readAll();
            object.format = kUndefinedFormat;
            object.data.assign(content.begin(), content.end());
            bytes += content.size();
            ++files;
            m_responder->addObject(std::move(object));
        }
    };
    // Entries at the top get parent 0.
    add(QDir(top.absoluteFilePath()), 0, 0);
    if (cut)
        std::fprintf(stderr, "phonesim: the MTP storage holds only the first %lld bytes and %d levels of %s\n",
                     kStorageLimit, kDepthLimit, qPrintable(storageFolder));
    m_say(QStringLiteral("mtp storage \"Phone\" holds %1 files (%2 bytes) from %3")
              .arg(files)
              .arg(bytes)
              .arg(top.absoluteFilePath()));
    return true;
}

} // namespace phonesim
