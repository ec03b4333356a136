// The daemon's location ids and the application's attach watcher's come from
// the same rule; the device path a client reads must match what the
// application watches.
#include "Veloquin/LibusbAttachSource.h"
#include "modules/conn_daemon/connsvc_usb_util.h"

#include <gtest/gtest.h>

TEST(UsbLocationId, TheDaemonAndTheApplicationAgree)
{
    const uint8_t ports[][7] = {{2, 3, 1}, {1}, {4, 15, 16, 7, 1, 2, 9}, {}};
    const int counts[] = {3, 1, 7, 0};
    for (int i = 0; i < 4; ++i) {
        for (uint8_t bus : {uint8_t(1), uint8_t(0x14), uint8_t(255)})
            EXPECT_EQ(Connsvc_USB_Util_LocationId(bus, ports[i], counts[i]), usbLocationId(bus, ports[i], counts[i]))
                << int(bus) << " case " << i;
    }
}
