// Device names, location ids, the interface match and serial-number texts.
#include "modules/conn_daemon/connsvc_usb_util.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Turns a USB interface into the number and text the daemon knows it by, and back. The location id
// packs bus and port path into 32 bits, the device name carries that id with the other key values,
// and the parser reads the same name into a key again, so this format and the scan pattern must
// change together. The functions keep no state of their own.
constexpr const char* kDevNameFormat = "\\\\?\\USB#VID_%04x&PID_%04x&LID_0x%08x&INB_0x%02x&";
constexpr int kMaxPortLevels = 6;

} // namespace

uint32_t Connsvc_USB_Util_LocationId(uint8_t bus, const uint8_t* ports, int portCount)
{
    uint32_t id = uint32_t(bus) << 24;
    // Each port takes four bits below the bus byte: bus 1 with ports 2 and 3 gives 0x01230000. The
    // sixth level lands at shift 0, so a seventh would need a negative shift.
    for (int i = 0; ports && i < portCount && i < kMaxPortLevels; ++i)
        id |= uint32_t(ports[i] & 0x0F) << (20 - 4 * i);
    return id;
}

std::string Connsvc_USB_Util_DevName(const ConnsvcUsbInterfaceKey& key)
{
    char name[CONN_USB_DEVNAME_SIZE];
    std::snprintf(name, sizeof name, kDevNameFormat, unsigned(key.VendorId), unsigned(key.ProductId),
                  unsigned(key.LocationId), unsigned(key.InterfaceNumber));
    return name;
}

bool Connsvc_USB_Util_ParseDevName(const char* name, ConnsvcUsbInterfaceKey* key)
{
    if (!name || !key)
        return false;
    unsigned vendor = 0;
    unsigned product = 0;
    unsigned location = 0;
    unsigned interface = 0;
    int consumed = 0;
    // %n after the last field proves the trailing '&' was there too.
    const int fields = std::sscanf(name, "\\\\?\\USB#VID_%4x&PID_%4x&LID_0x%8x&INB_0x%2x&%n", &vendor, &product,
                                   &location, &interface, &consumed);
    // Text after the last '&' fails too. The key is written only below, so a failed parse leaves
    // it as it was.
    if (fields != 4 || consumed == 0 || name[consumed] != '\0')
        return false;
    key->VendorId = static_cast<uint16_t>(vendor);
    key->ProductId = static_cast<uint16_t>(product);
    key->LocationId = location;
    key->InterfaceNumber = static_cast<uint8_t>(interface);
    return true;
}

bool Connsvc_USB_Util_IsLinkInterface(const ConnsvcUsbInterfaceEntry& entry, uint16_t vendorId)
{
    return entry.Key.VendorId == vendorId && entry.InterfaceClass == CONN_USB_INTERFACE_CLASS
        && entry.InterfaceSubClass == CONN_USB_INTERFACE_SUBCLASS
        && entry.InterfaceProtocol == CONN_USB_INTERFACE_PROTOCOL;
}

void Connsvc_USB_Util_SerialFromDescriptor(const uint8_t* descriptor, uint32_t received, char* text,
                                           uint32_t textSize)
{
    if (!text || textSize == 0)
        return;
    // Zeroing the whole buffer ends the text and makes it empty on each early return below.
    std::memset(text, 0, textSize);
    if (!descriptor || received < 2)
        return;
    // Only the bytes that arrived and that bLength claims are read.
    const uint32_t length = descriptor[0] < received ? descriptor[0] : received;
    if (length < 2)
        return;
    // The two header bytes are not text: bLength 10 with only 6 bytes received leaves (6 - 2) / 2
    // = 2 characters.
    uint32_t characters = (length - 2) / 2;
    const uint32_t most = textSize - 1 < 63 ? textSize - 1 : 63;
    if (characters > most)
        characters = most;
    for (uint32_t i = 0; i < characters; ++i)
        text[i] = static_cast<char>(descriptor[2 + 2 * i]);
}
