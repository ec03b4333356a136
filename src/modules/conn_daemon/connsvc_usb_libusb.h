// One claimed interface of the libusb stack on its own, with the calls it
// makes on its handle given from outside, so that a test can play the stack.
#pragma once

#include "modules/conn_daemon/connsvc_usb_backend.h"

#include <libusb.h>

#include <chrono>
#include <functional>
#include <memory>

// Gives a claimed interface back and closes its handle.
void Connsvc_USB_LibusbRelease(libusb_device_handle* handle, uint8_t interfaceNumber);

// The stack's calls on a claimed interface; the real ones unless replaced.
struct ConnsvcLibusbCalls {
    std::function<int(libusb_transfer*)> Submit = libusb_submit_transfer;
    std::function<int(libusb_transfer*)> Cancel = libusb_cancel_transfer;
    std::function<void(libusb_device_handle*, uint8_t interfaceNumber)> Release = Connsvc_USB_LibusbRelease;
    // Runs a job off the stack's event thread; empty: at once, on the caller's thread.
    std::function<void(std::function<void()>)> Defer;
};

// Takes the claimed handle. Close waits up to closeTimeout for the cancelled
// transfers; when they do not all end, the handle stays open for them and is
// given back, through Defer, once the last of them has completed.
std::shared_ptr<ConnsvcUsbInterface> Connsvc_USB_LibusbInterfaceCreate(
    libusb_device_handle* handle, uint8_t interfaceNumber, uint8_t in, uint8_t out, ConnsvcLibusbCalls calls = {},
    std::chrono::milliseconds closeTimeout = std::chrono::milliseconds(5000));
