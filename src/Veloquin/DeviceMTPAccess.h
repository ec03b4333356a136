// What the application core needs of the phone's MTP interface: walk the
// connected MTP devices, read a device's vendor-extension descriptor, send one
// vendor control message, and read a device's names through a short-lived
// wrapper. The file-transfer area supplies the implementation over the MTP SDK;
// without one, no MTP device is seen.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class DeviceMTPAccess {
public:
    // A device node of the SDK's list; valid until the list is refreshed or released.
    struct DeviceNode {
        std::uint32_t id = 0;
        std::int32_t signature = 0;
        std::uint32_t locationId = 0; // USB location id
        std::uint32_t reserved = 0;
    };

    // The vendor-extension descriptor; description holds length UTF-16LE units.
    struct VendorExtInfo {
        std::uint32_t id = 0;
        std::uint16_t version = 0;
        char16_t description[255] = {};
        std::uint8_t length = 0;
    };

    // One vendor control message (control message id) with its operation parameters.
    struct ExtRequest {
        std::vector<std::uint32_t> opParams; // at most five are used
        std::uint32_t messageID = 0;
    };

    struct ExtResponse {
        std::int32_t errorCode = 0;
        std::vector<std::uint32_t> responseParams;
    };

    // Bound to the MTP device at one USB location; names are read once and kept.
    class SDKWrapper {
    public:
        virtual ~SDKWrapper() = default;
        // None when no device is listed at that location.
        virtual const DeviceNode* getCurrentDeviceNode() = 0;
        // 0 and the text, or an SDK status (0x10000001 without a node).
        virtual std::uint32_t getMTPFriendlyName(const DeviceNode* node, QString* name) = 0;
        virtual std::uint32_t getMTPSerialNumber(const DeviceNode* node, QString* name) = 0;
        virtual std::uint32_t getMTPModelName(const DeviceNode* node, QString* name) = 0;
    };

    virtual ~DeviceMTPAccess() = default;

    virtual std::uint32_t mtpGetConnectedDeviceListHead(const DeviceNode** first) = 0;
    // The walk ends at none or when next is the node itself.
    virtual std::uint32_t mtpGetNextDevice(const DeviceNode* node, const DeviceNode** next) = 0;
    virtual std::uint32_t mtpGetDeviceInfoVendorExt(const DeviceNode* node, VendorExtInfo* info) = 0;
    virtual std::uint32_t mtpReleaseDeviceList() = 0;
    virtual std::uint32_t mtpRefreshDeviceList() = 0;

    // One-shot control exchange (10 s time-out); errorCode 0 is success.
    virtual ExtResponse sendControlToDevice(const ExtRequest& request, const DeviceNode* node) = 0;
    // Any thread: ends the exchange under way with the device now, as its time-out would.
    virtual void cancelControl(const DeviceNode* node) = 0;

    // locationID is decimal text, rootPath the phone's root ("/" and the model name, or the model name).
    virtual std::unique_ptr<SDKWrapper> initWithLocationIDRootPath(const QString& locationID,
                                                                   const QString& rootPath) = 0;

    // The process-wide access; never null (an empty stand-in until one is set).
    static std::shared_ptr<DeviceMTPAccess> shared();
    static void setShared(std::shared_ptr<DeviceMTPAccess> access);
};
