// The phones' MTP interfaces for the application: the USB stack and the
// matcher that publishes a driver for each of the maker's phones, and the
// core's MTP access over them (the app launcher's and the connectivity
// operator's). Without USB access the access stays and finds no phone.
// The developer variable VQ_MTP_USB_SIMBUS names a simulated bus's socket
// to use in place of the machine's USB (the simulated phone serves one).
#pragma once

#include <QString>

#include <memory>

namespace qxmtp {
class QXMTPMatcher;
class QXUsbBackend;
} // namespace qxmtp

class AppMTPDevices {
public:
    AppMTPDevices();
    ~AppMTPDevices();
    AppMTPDevices(const AppMTPDevices&) = delete;
    AppMTPDevices& operator=(const AppMTPDevices&) = delete;

    static constexpr const char* kSimulatedBusVariable = "VQ_MTP_USB_SIMBUS";
    // The simulated bus's socket, empty when the machine's USB is used.
    static QString simulatedBusPath();

private:
    std::unique_ptr<qxmtp::QXUsbBackend> m_usb;
    std::unique_ptr<qxmtp::QXMTPMatcher> m_matcher;
};
