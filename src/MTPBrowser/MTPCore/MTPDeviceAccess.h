// The application core's MTP access over the MTP SDK, the wrapper and the
// vendor-extension channel; registered once at application start.
#pragma once

#include "Veloquin/DeviceMTPAccess.h"
#include "MTPBrowser/vqudmtpsdk/vqudmtpsdk.h"

#include <map>
#include <memory>
#include <mutex>

class MTPDeviceAccess final : public DeviceMTPAccess {
public:
    // Makes this access the process-wide one.
    static void install();

    std::uint32_t mtpGetConnectedDeviceListHead(const DeviceNode** first) override;
    std::uint32_t mtpGetNextDevice(const DeviceNode* node, const DeviceNode** next) override;
    std::uint32_t mtpGetDeviceInfoVendorExt(const DeviceNode* node, VendorExtInfo* info) override;
    std::uint32_t mtpReleaseDeviceList() override;
    std::uint32_t mtpRefreshDeviceList() override;
    ExtResponse sendControlToDevice(const ExtRequest& request, const DeviceNode* node) override;
    void cancelControl(const DeviceNode* node) override;
    std::unique_ptr<SDKWrapper> initWithLocationIDRootPath(const QString& locationID,
                                                           const QString& rootPath) override;

private:
    // The core's copy of an SDK device node; the SDK keeps its nodes for the
    // process's life, so each copy stays tied to one node.
    const DeviceNode* mirror(MTP_DEVICE_NODE* node);
    MTP_DEVICE_NODE* sdkNode(const DeviceNode* node);

    std::mutex m_lock;
    std::map<MTP_DEVICE_NODE*, std::unique_ptr<DeviceNode>> m_mirrors;
};
