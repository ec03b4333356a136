// What identifies one phone interface to the daemon: its device name, the
// location id built from the USB topology, the interface match and the serial
// number taken from a raw string descriptor.
#pragma once

#include <cstdint>
#include <string>

// The phone's vendor-specific link interface.
constexpr uint8_t CONN_USB_INTERFACE_CLASS = 255;
constexpr uint8_t CONN_USB_INTERFACE_SUBCLASS = 0x40;
constexpr uint8_t CONN_USB_INTERFACE_PROTOCOL = 1;

// Device names are at most 255 characters; the buffer that holds one has 256 bytes.
constexpr uint32_t CONN_USB_DEVNAME_SIZE = 256;
// A raw string descriptor: bLength, bDescriptorType, then UTF-16LE code units.
constexpr uint32_t CONN_USB_STRING_DESCRIPTOR_SIZE = 259;

// The interface a device name stands for.
struct ConnsvcUsbInterfaceKey {
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    uint32_t LocationId = 0;
    uint8_t InterfaceNumber = 0;
};

// One interface as a USB stack reports it, before the daemon matches it.
struct ConnsvcUsbInterfaceEntry {
    ConnsvcUsbInterfaceKey Key;
    uint8_t InterfaceClass = 0;
    uint8_t InterfaceSubClass = 0;
    uint8_t InterfaceProtocol = 0;
};

// Bus number in the top byte, then one nibble per port from the root hub, at
// most six levels: the same rule as the application's USB attach watcher.
uint32_t Connsvc_USB_Util_LocationId(uint8_t bus, const uint8_t* ports, int portCount);

// "\\?\USB#VID_%04x&PID_%04x&LID_0x%08x&INB_0x%02x&".
std::string Connsvc_USB_Util_DevName(const ConnsvcUsbInterfaceKey& key);
// Reads a name back; false when it does not have the form above.
bool Connsvc_USB_Util_ParseDevName(const char* name, ConnsvcUsbInterfaceKey* key);

// The vendor-specific interface with the configured vendor id.
bool Connsvc_USB_Util_IsLinkInterface(const ConnsvcUsbInterfaceEntry& entry, uint16_t vendorId);

// The text of a serial-number string descriptor: the low byte of each code
// unit, (bLength - 2) / 2 characters, at most 63, then a zero byte in text[63]
// or earlier. A descriptor shorter than its bLength gives what it holds.
void Connsvc_USB_Util_SerialFromDescriptor(const uint8_t* descriptor, uint32_t received, char* text,
                                           uint32_t textSize);
