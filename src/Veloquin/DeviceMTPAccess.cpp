#include "Veloquin/DeviceMTPAccess.h"
#include "platform/Wiring.h"

#include <mutex>

namespace {
// Until the file-transfer area registers its access there is no MTP device.
class NoMTPAccess final : public DeviceMTPAccess {
public:
    static constexpr std::uint32_t kNoDevice = 0x10000001;

    std::uint32_t mtpGetConnectedDeviceListHead(const DeviceNode** first) override
    {
        *first = nullptr;
        return kNoDevice;
    }
    std::uint32_t mtpGetNextDevice(const DeviceNode*, const DeviceNode** next) override
    {
        *next = nullptr;
        return kNoDevice;
    }
    std::uint32_t mtpGetDeviceInfoVendorExt(const DeviceNode*, VendorExtInfo*) override { return kNoDevice; }
    std::uint32_t mtpReleaseDeviceList() override { return 0; }
    std::uint32_t mtpRefreshDeviceList() override { return 0; }
    ExtResponse sendControlToDevice(const ExtRequest&, const DeviceNode*) override
    {
        return {static_cast<std::int32_t>(kNoDevice), {}};
    }
    void cancelControl(const DeviceNode*) override {}
    std::unique_ptr<SDKWrapper> initWithLocationIDRootPath(const QString&, const QString&) override
    {
        return nullptr;
    }
};

std::mutex g_mutex;
std::shared_ptr<DeviceMTPAccess> g_shared;
} // namespace

std::shared_ptr<DeviceMTPAccess> DeviceMTPAccess::shared()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_shared)
        g_shared = std::make_shared<NoMTPAccess>();
    return g_shared;
}

void DeviceMTPAccess::setShared(std::shared_ptr<DeviceMTPAccess> access)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_shared = std::move(access);
}

VQ_WIRED_SLOT("DeviceMTPAccess::shared", !std::dynamic_pointer_cast<NoMTPAccess>(DeviceMTPAccess::shared()));
