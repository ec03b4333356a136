/*
 * Checks how DeviceConfig is filled from UserDefaults, using a settings file in a temporary
 * directory. Registered defaults must read back equal to a default-constructed DeviceConfig, and
 * stored values must win over them after the file is reopened, with unusable entries ignored.
 */
#include "Veloquin/DeviceConfig.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(DeviceConfig, RegisteredDefaultsReadBackAsTheDocumentedValues)
{
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath("config.conf"));
    DeviceConfig::registerDefaults(defaults);
    const DeviceConfig read = DeviceConfig::fromUserDefaults(defaults);
    // The default-constructed object is the reference, so a default changed in one place but not
    // in registerDefaults fails here.
    const DeviceConfig documented;
    EXPECT_EQ(read.vendorId, documented.vendorId);
    EXPECT_EQ(read.productIdFirst, documented.productIdFirst);
    EXPECT_EQ(read.productIdLast, documented.productIdLast);
    EXPECT_EQ(read.ptpProductIds, documented.ptpProductIds);
    EXPECT_EQ(read.productMarkers, documented.productMarkers);
    EXPECT_EQ(read.hModelNames, documented.hModelNames);
    EXPECT_EQ(read.productPageUrl, documented.productPageUrl);
}

TEST(DeviceConfig, StoredValuesOverrideTheDefaultsEvenAfterAReload)
{
    QTemporaryDir dir;
    {
        platform::UserDefaults defaults(dir.filePath("config.conf"));
        defaults.setObject("USBVendorID", "0x1234");
        defaults.setObject("USBProductIDFirst", "4096");
        // 0x70000 is 458752, above the 65535 a 16-bit id can hold.
        defaults.setObject("USBProductIDLast", "0x70000"); // out of range: the default stays
        defaults.setObject("USBPTPProductIDs", QVariantList{0x1001, "0x1002", "junk"});
        defaults.setObject("DeviceAppProductMarkers", "one.marker"); // a single text
        defaults.setObject("HModelNames", QStringList{"A", "B"});
        defaults.synchronize();
    }
    platform::UserDefaults defaults(dir.filePath("config.conf"));
    // Registered after the values were stored, which must not overwrite them.
    DeviceConfig::registerDefaults(defaults);
    const DeviceConfig read = DeviceConfig::fromUserDefaults(defaults);
    EXPECT_EQ(read.vendorId, 0x1234);
    // Decimal text is accepted as well as hexadecimal; 4096 is 0x1000.
    EXPECT_EQ(read.productIdFirst, 4096);
    EXPECT_EQ(read.productIdLast, DeviceConfig().productIdLast);
    // The number and the hexadecimal text both convert, and the junk entry is dropped without
    // losing its neighbours.
    EXPECT_EQ(read.ptpProductIds, (std::vector<std::uint16_t>{0x1001, 0x1002}));
    EXPECT_EQ(read.productMarkers, QStringList{"one.marker"});
    EXPECT_EQ(read.hModelNames, (QStringList{"A", "B"}));
    EXPECT_TRUE(read.isMakerPhone(0x1234, 0x1001));
    // Same product id with a vendor one higher, so the vendor has to match too.
    EXPECT_FALSE(read.isMakerPhone(0x1235, 0x1001));
    EXPECT_TRUE(read.isPtpProduct(0x1002));
}
