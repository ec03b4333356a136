// A claimed libusb interface against a stack the test plays: what a close
// that gives up waiting leaves to the transfers that complete after it, and
// the handle they give back once the last of them has ended.
#include "modules/conn_daemon/connsvc_usb_libusb.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Keeps every submitted transfer until the test completes it; a cancel is
// only noted, as a stack that is slow to answer it.
struct PlayedStack {
    std::vector<libusb_transfer*> submitted;
    int cancels = 0;
    int releases = 0;
    // Jobs handed off the event thread, run when the test says.
    std::vector<std::function<void()>> deferred;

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
        c.Defer = [this](std::function<void()> job) { deferred.push_back(std::move(job)); };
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

TEST(ConnsvcLibusbInterface, TransfersThatOutliveATimedOutCloseCompleteSafelyAndThenGiveTheHandleBack)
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

        if (!lateBeforeDestruction)
            interface.reset();
        PlayedStack::complete(stack.submitted[0], LIBUSB_TRANSFER_CANCELLED);
        EXPECT_TRUE(stack.deferred.empty()) << "one transfer still uses the handle";
        PlayedStack::complete(stack.submitted[1], LIBUSB_TRANSFER_CANCELLED);
        ASSERT_EQ(stack.deferred.size(), 1u) << "the last one hands the release on";
        EXPECT_EQ(stack.releases, 0) << "not on the completion's own thread";
        stack.deferred.front()();
        EXPECT_EQ(stack.releases, 1) << "the handle is given back, so the phone can be opened again";
        if (interface) {
            interface->Close();
            interface.reset();
        }
        EXPECT_EQ(stack.releases, 1) << "and only once";
        EXPECT_EQ(completions,
                  (std::vector<ConnsvcUsbTransferStatus>{ConnsvcUsbTransferStatus::Cancelled,
                                                         ConnsvcUsbTransferStatus::Cancelled}));
    }
}
