// A claimed libusb interface against a stack the test plays: what a close
// that gives up waiting leaves to the transfers that complete after it.
#include "modules/conn_daemon/connsvc_usb_libusb.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps every submitted transfer until the test completes it; a cancel is
// only noted, as a stack that is slow to answer it.
struct PlayedStack {
    std::vector<libusb_transfer*> submitted;
    int cancels = 0;
    int releases = 0;

    ConnsvcLibusbCalls calls()
    {
        ConnsvcLibusbCalls c;
        c.Submit = [this](libusb_transfer* t) {
            submitted.push_back(t);
            return 0;
        };
        c.Cancel = [this](libusb_transfer*) {
            ++cancels;
            return 0;
        };
        c.Release = [this](libusb_device_handle*, uint8_t) { ++releases; };
        return c;
    }
    static void complete(libusb_transfer* t, libusb_transfer_status status)
    {
        t->status = status;
        t->actual_length = 0;
        t->callback(t);
    }
};

} // namespace

TEST(ConnsvcLibusbInterface, TransfersThatOutliveATimedOutCloseCompleteSafely)
{
    for (const bool lateBeforeDestruction : {false, true}) {
        SCOPED_TRACE(lateBeforeDestruction ? "completed before the interface goes" : "completed after it went");
        PlayedStack stack;
        auto interface = Connsvc_USB_LibusbInterfaceCreate(nullptr, 0, 0x81, 0x01, stack.calls(),
                                                           std::chrono::milliseconds(20));
        uint8_t in[64];
        uint8_t out[16] = {};
        std::vector<ConnsvcUsbTransferStatus> completions;
        auto note = [&](ConnsvcUsbTransferStatus status, uint32_t) { completions.push_back(status); };
        ASSERT_EQ(interface->ReadPipeAsync(in, sizeof in, note), 0);
        ASSERT_EQ(interface->WritePipeAsync(out, sizeof out, note), 0);
        ASSERT_EQ(stack.submitted.size(), 2u);

        interface->Close(); // the stack does not answer the cancels in time
        EXPECT_EQ(stack.cancels, 2);
        EXPECT_EQ(stack.releases, 0) << "the handle stays while transfers use it";
        EXPECT_LT(interface->ReadPipeAsync(in, sizeof in, note), 0) << "no submission after a close";

        if (lateBeforeDestruction) {
            for (libusb_transfer* t : stack.submitted)
                PlayedStack::complete(t, LIBUSB_TRANSFER_CANCELLED);
            interface.reset();
            EXPECT_EQ(stack.releases, 1) << "given back once its transfers ended";
        } else {
            interface.reset();
            for (libusb_transfer* t : stack.submitted)
                PlayedStack::complete(t, LIBUSB_TRANSFER_CANCELLED);
            EXPECT_EQ(stack.releases, 0);
        }
        EXPECT_EQ(completions,
                  (std::vector<ConnsvcUsbTransferStatus>{ConnsvcUsbTransferStatus::Cancelled,
                                                         ConnsvcUsbTransferStatus::Cancelled}));
    }
}
