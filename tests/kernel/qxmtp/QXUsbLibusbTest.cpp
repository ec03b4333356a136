// The product's USB stack on whatever bus the test machine has; no phone is needed.
#include "kernel/qxmtp/driver/QXMTPMatcher.h"

#include <gtest/gtest.h>

namespace qxmtp {
namespace {

TEST(QXUsbLibusb, EnumeratesAndMatchesWithNoPhonePresent)
{
    std::unique_ptr<QXUsbBackend> backend = createLibusbBackend();
    if (backend->start() != kIOReturnSuccess)
        GTEST_SKIP() << "libusb cannot start here";
    for (const QXUsbInterfaceInfo& interface : backend->enumerate(0x3F7C))
        EXPECT_EQ(interface.vendorId, 0x3F7C);
    {
        QXMTPMatcher matcher(*backend, QXMTPConfig{0x3F7C, {0x4100}}, {});
        const std::uint64_t before = matcher.passes();
        ASSERT_EQ(matcher.start(), kIOReturnSuccess);
        EXPECT_TRUE(matcher.waitForPass(before, std::chrono::seconds(10)));
    }
    backend->stop();
}

} // namespace
} // namespace qxmtp
