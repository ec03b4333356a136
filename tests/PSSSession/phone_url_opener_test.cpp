// The phone-URL opener: allowed schemes reach the desktop's handler, all
// others are refused before any handler sees them.
#include "platform/PhoneUrlOpener.h"

#include "UrlRecorder.h"

#include <gtest/gtest.h>

using platform::PhoneUrlOpener;

TEST(PhoneUrlOpener, OpensOnlyTheAllowedSchemes)
{
    // allowed is a reference, so a row holds no list of its own and the scheme lists have to
    // outlive the table.
    struct Case {
        const char* address;
        const QStringList& allowed;
        bool opens;
    };
    // The same rtsp address stands under both lists with opposite results, so the list passed in
    // decides, not the address alone. The upper-case HTTPS row shows that the scheme's case does
    // not matter, and the last two rows have no scheme at all.
    const std::vector<Case> cases = {
        {"http://example.com/page", PhoneUrlOpener::webSchemes, true},
        {"HTTPS://example.com/", PhoneUrlOpener::webSchemes, true},
        {"rtsp://192.168.1.5:8554/live", PhoneUrlOpener::webSchemes, false},
        {"rtsp://192.168.1.5:8554/live", PhoneUrlOpener::mediaSchemes, true},
        {"http://192.168.1.5:6006/Movies/a.mp4", PhoneUrlOpener::mediaSchemes, true},
        {"file:///etc/passwd", PhoneUrlOpener::webSchemes, false},
        {"file:///etc/passwd", PhoneUrlOpener::mediaSchemes, false},
        {"javascript:alert(1)", PhoneUrlOpener::webSchemes, false},
        {"mailto:someone@example.com", PhoneUrlOpener::webSchemes, false},
        {"/home/user/file.txt", PhoneUrlOpener::webSchemes, false},
        {"", PhoneUrlOpener::webSchemes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // A fresh recorder for this row keeps the count at 0 or 1 however many rows ran before.
        vqtest::UrlRecorder recorder;
        EXPECT_EQ(PhoneUrlOpener::open(QString::fromUtf8(c.address), c.allowed), c.opens);
        // Settling before the count gives a wrongly forwarded address time to show up as 1.
        vqtest::UrlRecorder::settle();
        EXPECT_EQ(recorder.opened().size(), c.opens ? 1 : 0);
    }
}

TEST(PhoneUrlOpener, AnAddressThatIsNoValidUrlIsRefused)
{
    vqtest::UrlRecorder recorder;
    // "about:blank" reads as host "about" with the port "blank".
    EXPECT_FALSE(PhoneUrlOpener::open(QStringLiteral("http://about:blank"), PhoneUrlOpener::webSchemes));
    // The scheme is allowed here, but the bracket of the IPv6 host is not closed, so the parse has
    // to fail.
    EXPECT_FALSE(PhoneUrlOpener::open(QStringLiteral("http://[::1"), PhoneUrlOpener::webSchemes));
    vqtest::UrlRecorder::settle();
    EXPECT_TRUE(recorder.opened().isEmpty());
}
