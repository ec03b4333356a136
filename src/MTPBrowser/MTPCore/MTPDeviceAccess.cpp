// The core's MTP access: device list and descriptor through the SDK, the
// start-app message through the vendor channel, names through a wrapper.
#include "MTPBrowser/MTPCore/MTPDeviceAccess.h"

#include "MTPBrowser/MTPCore/MTPSDKWrapper.h"
#include "MTPBrowser/MTPCustomCommand/MTPExtAccessManager.h"

#include <algorithm>

namespace {

// Translates between the core's plain device records and the SDK's own nodes, so that callers hold
// only copies. mirror hands out one record per SDK node and sdkNode finds the way back by the
// record's address, both under one mutex; the list, descriptor, control and cancel calls go
// through this pair. The adapter does the same for a single wrapper, with one record for its
// current device. A record from one side is unknown to the other and turns into null there.
class WrapperAdapter final : public DeviceMTPAccess::SDKWrapper {
public:
    WrapperAdapter(const QString& locationID, const QString& rootPath) : m_wrapper(locationID, rootPath)
    {
        // Without a matching device the record keeps its defaults, and getCurrentDeviceNode below
        // answers null instead of handing it out.
        if (MTP_DEVICE_NODE* node = m_wrapper.getCurrentDeviceNode()) {
            m_node.id = node->Common.ID;
            m_node.signature = node->Common.Signature;
            m_node.locationId = node->Common.LocationID;
        }
    }
    const DeviceMTPAccess::DeviceNode* getCurrentDeviceNode() override
    {
        return m_wrapper.getCurrentDeviceNode() ? &m_node : nullptr;
    }
    std::uint32_t getMTPFriendlyName(const DeviceMTPAccess::DeviceNode* node, QString* name) override
    {
        return m_wrapper.getMTPFriendlyName(device(node), name);
    }
    std::uint32_t getMTPSerialNumber(const DeviceMTPAccess::DeviceNode* node, QString* name) override
    {
        return m_wrapper.getMTPSerialNumber(device(node), name);
    }
    std::uint32_t getMTPModelName(const DeviceMTPAccess::DeviceNode* node, QString* name) override
    {
        return m_wrapper.getMTPModelName(device(node), name);
    }

private:
    MTP_DEVICE_NODE* device(const DeviceMTPAccess::DeviceNode* node) const
    {
        // The address decides, not the contents: a copy with equal fields yields null, which the
        // wrapper's name readers answer with an unsuccessful status.
        return node == &m_node ? m_wrapper.getCurrentDeviceNode() : nullptr;
    }

    MTPSDKWrapper m_wrapper;
    DeviceMTPAccess::DeviceNode m_node;
};

} // namespace

void MTPDeviceAccess::install() { DeviceMTPAccess::setShared(std::make_shared<MTPDeviceAccess>()); }

const DeviceMTPAccess::DeviceNode* MTPDeviceAccess::mirror(MTP_DEVICE_NODE* node)
{
    if (!node)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    // A node seen for the first time gets an empty slot here. Later calls refresh the same record
    // in place, so pointers given out earlier stay valid and show the new values.
    std::unique_ptr<DeviceNode>& copy = m_mirrors[node];
    if (!copy)
        copy = std::make_unique<DeviceNode>();
    copy->id = node->Common.ID;
    copy->signature = node->Common.Signature;
    copy->locationId = node->Common.LocationID;
    copy->reserved = node->Reserved;
    return copy.get();
}

MTP_DEVICE_NODE* MTPDeviceAccess::sdkNode(const DeviceNode* node)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The map is keyed by the SDK node, so the way back is a search through its values. A null or
    // foreign record matches no entry and gives null.
    auto it = std::find_if(m_mirrors.begin(), m_mirrors.end(),
                           [&](const auto& entry) { return entry.second.get() == node; });
    return it == m_mirrors.end() ? nullptr : it->first;
}

std::uint32_t MTPDeviceAccess::mtpGetConnectedDeviceListHead(const DeviceNode** first)
{
    MTP_DEVICE_NODE* node = nullptr;
    // The global qualifier is needed because the method of the same name hides the SDK function.
    const std::uint32_t status = ::mtpGetConnectedDeviceListHead(&node);
    *first = mirror(node);
    return status;
}

std::uint32_t MTPDeviceAccess::mtpGetNextDevice(const DeviceNode* node, const DeviceNode** next)
{
    MTP_DEVICE_NODE* following = nullptr;
    const std::uint32_t status = ::mtpGetNextDevice(sdkNode(node), &following);
    *next = mirror(following);
    return status;
}

std::uint32_t MTPDeviceAccess::mtpGetDeviceInfoVendorExt(const DeviceNode* node, VendorExtInfo* info)
{
    MTP_DEVICE_INFO_VENDOR_EXT ext{};
    const std::uint32_t status = ::mtpGetDeviceInfoVendorExt(sdkNode(node), &ext);
    // On failure info keeps what it held, and a null info still gets the caller the status.
    if (status == QXSTATUS_SUCCESS && info) {
        info->id = ext.ID;
        info->version = ext.Version;
        // The whole array is copied, so the core's description must have room for at least as many
        // elements as the SDK's.
        std::copy(std::begin(ext.Description), std::end(ext.Description), info->description);
        info->length = ext.Length;
    }
    return status;
}

std::uint32_t MTPDeviceAccess::mtpReleaseDeviceList() { return ::mtpReleaseDeviceList(); }

std::uint32_t MTPDeviceAccess::mtpRefreshDeviceList() { return ::mtpRefreshDeviceList(); }

DeviceMTPAccess::ExtResponse MTPDeviceAccess::sendControlToDevice(const ExtRequest& request, const DeviceNode* node)
{
    MTPExtRequest ext;
    for (std::uint32_t param : request.opParams)
        ext.opParams.append(param);
    ext.info.messageID = request.messageID;
    // sdkNode lets go of m_lock before the exchange begins, so a slow device does not block the
    // list calls or a cancelControl from another thread.
    const MTPExtResponse response = MTPExtAccessManager::sendControlToDevice(ext, sdkNode(node));
    ExtResponse out;
    out.errorCode = response.errorCode;
    out.responseParams.assign(response.responseParams.begin(), response.responseParams.end());
    return out;
}

void MTPDeviceAccess::cancelControl(const DeviceNode* node)
{
    // An unknown record is dropped here, whereas the calls above pass the null on.
    if (MTP_DEVICE_NODE* device = sdkNode(node))
        ::mtpVendorExtCancel(device);
}

std::unique_ptr<DeviceMTPAccess::SDKWrapper> MTPDeviceAccess::initWithLocationIDRootPath(const QString& locationID,
                                                                                          const QString& rootPath)
{
    return std::make_unique<WrapperAdapter>(locationID, rootPath);
}
