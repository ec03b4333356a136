// The usage counters and the usage record file: its whole text, what a missing
// value leaves out, the device id, and the file replaced on every write.
#include "CRM/CRMLogController.h"
#include "DiskFaults.h"
#include "CRM/XMLPropertyList.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

namespace {

// Tests the usage log controller against fixed sources, so that the record it writes can be
// compared byte for byte. The tests build or save a record, read the file back through
// XMLPropertyList and check which keys, counts and log lines result. They share one usage file
// under XDG_DATA_HOME, which the fixture removes before each test. The later tests put an old
// file, a folder or a disk fault in the way of the save.
const QString kMac = QStringLiteral("02:00:5E:10:20:30");
// Base64 of the SHA-1 of "02:00:5e:10:20:30".
const QString kDeviceId = QStringLiteral("zmYegs8zd1d8DxRew1z3HBXasoo=");

// Fixes every input that would differ between machines or runs. The version is given with
// underscores and the date with single-digit parts, so the expected text also shows the change to
// "3.0.1" and the zero padding in "2024-05-06 07:08:09".
CRMLogController::Sources fixedSources()
{
    CRMLogController::Sources sources;
    sources.shortVersion = [] { return QStringLiteral("3_0_1"); };
    sources.macAddress = [] { return std::optional<QString>(kMac); };
    sources.countryCode = [] { return QStringLiteral("DE"); };
    sources.systemVersion = [] { return QStringLiteral("12"); };
    sources.now = [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); };
    return sources;
}

// A file that cannot be opened reads as empty, so a missing record shows up as a failed comparison
// in the caller.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order of the record, so comparing the result with a list checks the order of the keys
// as well as their presence.
QStringList keysOf(const XMLPropertyList::OrderedDictionary& record)
{
    QStringList keys;
    for (const auto& entry : record)
        keys << entry.first;
    return keys;
}

class CRMLogControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        crm.setSources(fixedSources());
        // The file outlives a test, so one left by an earlier test could otherwise pass for the
        // result of this one. Removing a file that does not exist just returns false, which is
        // fine here.
        QFile::remove(CRMLogController::usageFilePath());
    }
    CRMLogController crm;
};

// Checks the file twice: as raw text, which pins down the order, indentation and header, and then
// parsed, which shows that the reader gets the same values back.
TEST_F(CRMLogControllerTest, ARunWithoutConnectionsWritesTheWholeRecord)
{
    crm.didStartApp();
    ASSERT_TRUE(crm.saveCRMLogFile());
    const QString path = CRMLogController::usageFilePath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Veloquin/usageData.plist")));
    EXPECT_TRUE(path.startsWith(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))));

    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<plist version=\"1.0\">\n"
                                "\t<dict>\n"
                                "\t\t<key>pn</key>\n\t\t<string>Veloquin30</string>\n" // product code
                                "\t\t<key>pv</key>\n\t\t<string>3.0.1</string>\n" // version, "_" as "."
                                "\t\t<key>uq</key>\n\t\t<string>zmYegs8zd1d8DxRew1z3HBXasoo=</string>\n" // device id
                                "\t\t<key>co</key>\n\t\t<string>DE</string>\n" // country
                                "\t\t<key>uk</key>\n"
                                "\t\t<dict>\n"
                                "\t\t\t<key>device</key>\n\t\t\t<string>Mac</string>\n"
                                "\t\t\t<key>os</key>\n\t\t\t<string>12</string>\n" // system version
                                "\t\t</dict>\n"
                                "\t\t<key>dt</key>\n\t\t<string>2024-05-06 07:08:09</string>\n" // time of writing
                                "\t\t<key>rs</key>\n"
                                "\t\t<dict>\n"
                                "\t\t\t<key>Veloquin3-MAC</key>\n" // product key
                                "\t\t\t<dict>\n"
                                "\t\t\t\t<key>Run</key>\n" // category
                                "\t\t\t\t<dict>\n"
                                "\t\t\t\t\t<key>VeloquinRunCount</key>\n" // item
                                "\t\t\t\t\t<dict>\n"
                                "\t\t\t\t\t\t<key>ct</key>\n\t\t\t\t\t\t<integer>1</integer>\n" // runs
                                "\t\t\t\t\t\t<key>va</key>\n\t\t\t\t\t\t<string>3.0.1</string>\n" // version
                                "\t\t\t\t\t</dict>\n"
                                "\t\t\t\t</dict>\n"
                                "\t\t\t</dict>\n"
                                "\t\t</dict>\n"
                                "\t</dict>\n"
                                "</plist>\n";
    // Compared as std::string so that a mismatch is printed as readable text.
    EXPECT_EQ(readFile(path).toStdString(), expected.toStdString());

    // Read back, every key with its value.
    const std::optional<QVariant> value = XMLPropertyList::valueWithData(readFile(path));
    // Must stop the test on failure, since the value is dereferenced below.
    ASSERT_TRUE(value);
    // The count is a number and the version a string, matching the integer and string elements in
    // the text. Map comparison ignores key order, which the raw comparison above already covers.
    const QVariantMap runItem{{"ct", 1}, {"va", "3.0.1"}};
    EXPECT_EQ(value->toMap(),
              (QVariantMap{{"pn", "Veloquin30"},
                           {"pv", "3.0.1"},
                           {"uq", kDeviceId},
                           {"co", "DE"},
                           {"uk", QVariantMap{{"device", "Mac"}, {"os", "12"}}},
                           {"dt", "2024-05-06 07:08:09"},
                           {"rs", QVariantMap{{"Veloquin3-MAC",
                                               QVariantMap{{"Run", QVariantMap{{"VeloquinRunCount", runItem}}}}}}}}));
}

// Goes through the combinations of a missing address and a missing country. Each row lists the
// keys that must remain, and its run count varies too, so the rs entry is checked for two runs,
// one run and none.
TEST_F(CRMLogControllerTest, AMissingValueLeavesOutItsOwnKeyOnly)
{
    struct Case {
        const char* name;
        bool mac;
        bool country;
        int runs;
        QStringList keys;
    };
    const Case cases[] = {
        {"everything", true, true, 2, {"pn", "pv", "uq", "co", "uk", "dt", "rs"}},
        {"no identifying interface", false, true, 1, {"pn", "pv", "co", "uk", "dt", "rs"}},
        {"no country", true, false, 1, {"pn", "pv", "uq", "uk", "dt", "rs"}},
        {"neither", false, false, 0, {"pn", "pv", "uk", "dt", "rs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRMLogController::Sources sources = fixedSources();
        // The two sources report a missing value differently: the address as an empty optional,
        // the country as an empty string.
        if (!c.mac)
            sources.macAddress = [] { return std::optional<QString>(); };
        if (!c.country)
            sources.countryCode = [] { return QString(); };
        // A new controller for each row starts its run count from zero; a shared one would carry
        // the first row's two runs into the second, giving 3 instead of 1.
        CRMLogController controller;
        controller.setSources(sources);
        for (int i = 0; i < c.runs; ++i)
            controller.didStartApp();
        const XMLPropertyList::OrderedDictionary record = controller.buildCRMLog();
        EXPECT_EQ(keysOf(record), c.keys);
        // rs is the last key in every expected list, so the last entry is the one to look into.
        const QVariantMap results = record.back().second.toMap();
        // Without a run, rs itself stays in the record but holds an empty map.
        if (c.runs == 0) {
            EXPECT_TRUE(results.isEmpty());
        } else {
            const QVariantMap item = results.value("Veloquin3-MAC").toMap().value("Run").toMap()
                                         .value("VeloquinRunCount").toMap();
            EXPECT_EQ(item.value("ct").toInt(), c.runs);
        }
    }
}

// Covers both sides of the device id: it must be stable for one address, and it must not reach the
// log, either when a record is built or when a save fails.
TEST_F(CRMLogControllerTest, TheDeviceIdIsTheSameForOneAddressAndNeverLogged)
{
    EXPECT_EQ(CRMLogController::deviceIdWithMacAddress(kMac), kDeviceId);
    // Upper and lower case spellings of one address must give the same id, while the changed last
    // digit below must give another.
    EXPECT_EQ(CRMLogController::deviceIdWithMacAddress(kMac.toLower()), kDeviceId);
    // A SHA-1 digest has 20 bytes; Base64 writes them as 7 groups of 4 characters, 28 in all
    // including the padding.
    EXPECT_EQ(kDeviceId.size(), 28);
    EXPECT_NE(CRMLogController::deviceIdWithMacAddress(QStringLiteral("02:00:5E:10:20:31")), kDeviceId);

    std::string logged;
    // The sink holds a reference to logged, so it has to be taken out again before that string
    // goes out of scope.
    platform::log::setSink([&](platform::log::Level, std::string_view, std::string_view message) {
        logged.append(message).append("\n");
    });
    crm.didStartApp();
    crm.buildCRMLog();
    // A write that fails logs the record too: a folder that cannot be made.
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    // A plain file stands where a parent folder would be needed, so no folder can be created below
    // it. The process id in the name keeps test runs going on at the same time apart.
    const QString blocker = QDir::tempPath() + QStringLiteral("/vq_crm_blocker_%1").arg(QCoreApplication::applicationPid());
    QFile(blocker).open(QIODevice::WriteOnly);
    qputenv("XDG_DATA_HOME", blocker.toLocal8Bit() + "/data");
    EXPECT_FALSE(crm.saveCRMLogFile());
    // The environment belongs to the whole process, so later tests would look for their files
    // below the blocker if this were not put back.
    qputenv("XDG_DATA_HOME", home);
    QFile::remove(blocker);
    platform::log::setSink({});
    // These two checks show that the record and the failure really were logged; without them an
    // empty log would satisfy the check for the id.
    EXPECT_NE(logged.find("Veloquin30"), std::string::npos);
    EXPECT_NE(logged.find("Fail to write CRMLog"), std::string::npos);
    EXPECT_EQ(logged.find(kDeviceId.toStdString()), std::string::npos);
}

TEST_F(CRMLogControllerTest, CountersCountByTypeAndKind)
{
    crm.didUseFunctionWithType(CRMFunctionTypePSS);
    crm.didUseFunctionWithType(CRMFunctionTypeKMS);
    crm.didUseFunctionWithType(CRMFunctionTypePSS);
    // Three uses of two types make two entries, PSS with 2 and KMS with 1. The list comparison
    // also fixes their order.
    EXPECT_EQ(crm.usages(), (QVariantList{QVariantMap{{"va", "PSS"}, {"ct", 2}}, QVariantMap{{"va", "KMS"}, {"ct", 1}}}));

    auto info = std::make_shared<ConnectionInfo>();
    info->setConnectionType(VeloquinConnectionTypeUSB);
    info->setModelName("PHONESIM-P1");
    crm.didConnectWithInfo(info);
    info = std::make_shared<ConnectionInfo>();
    info->setConnectionType(VeloquinConnectionTypeWifi);
    crm.didConnectWithInfo(info);
    info = std::make_shared<ConnectionInfo>();
    // A type that is neither USB nor Wifi: the expected list below has no entry for it.
    info->setConnectionType("Bluetooth");
    crm.didConnectWithInfo(info);
    EXPECT_EQ(crm.connections(), (QVariantList{QVariantMap{{"va", "USB"}, {"ct", 1}}, QVariantMap{{"va", "WIFI"}, {"ct", 1}}}));
    EXPECT_EQ(crm.deviceModelName(), "PHONESIM-P1") << "a connection without a model name keeps the last one";

    // The saved record carries the run count only; saving keeps the counters.
    crm.didStartApp();
    crm.saveAndReset();
    // Counts the types used, not the uses: still PSS and KMS after the save.
    EXPECT_EQ(crm.usages().size(), 2);
    EXPECT_EQ(crm.runCounter(), 1u);
}

TEST_F(CRMLogControllerTest, AnEarlierFileIsReplacedNotMerged)
{
    const QString path = CRMLogController::usageFilePath();
    // The fixture removes only the file, so the folder may not exist yet when this test runs first
    // or alone.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        // The inner block closes the old file, and so flushes it to disk, before the save replaces
        // it.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("<plist version=\"1.0\"><dict><key>old</key><string>x</string></dict></plist>");
    }
    ASSERT_TRUE(crm.saveCRMLogFile());
    const std::optional<QVariant> value = XMLPropertyList::valueWithData(readFile(path));
    ASSERT_TRUE(value);
    EXPECT_FALSE(value->toMap().contains("old"));
    EXPECT_TRUE(value->toMap().value("rs").toMap().isEmpty()) << "no run counted";

    // A folder where the file belongs gives way as well.
    QFile::remove(path);
    // The inner folder makes the one at the file's path non-empty, so the save has to clear a
    // whole tree and not just an empty folder.
    ASSERT_TRUE(QDir().mkpath(path + "/inner"));
    ASSERT_TRUE(crm.saveCRMLogFile());
    EXPECT_TRUE(QFileInfo(path).isFile());
}

// A disk that is full, refuses the folder or fails at any write, sync or
// close: the save reports the new record whole, or a failure with the earlier
// record left as it was.
TEST_F(CRMLogControllerTest, AFailingDiskKeepsTheEarlierRecordAndSaysSo)
{
    VQ_SKIP_WITHOUT_DISK_FAULTS();
    const QString path = CRMLogController::usageFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray earlier = "<plist version=\"1.0\"><dict><key>old</key><string>x</string></dict></plist>";
    int refused = 0;
    disk_faults::everyDiskFailure([&](const disk_faults::Fault& fault) {
        SCOPED_TRACE(disk_faults::describe(fault));
        {
            // Written anew for each fault, because a round whose save succeeded has replaced it.
            // This happens outside the fault's scope, so the fault cannot hit the preparation.
            QFile old(path);
            // EXPECT is used because ASSERT returns without a value, which does not compile in a
            // lambda that returns bool.
            EXPECT_TRUE(old.open(QIODevice::WriteOnly) && old.write(earlier) == earlier.size());
        }
        bool saved, struck;
        {
            disk_faults::Scope scope(fault);
            saved = crm.saveCRMLogFile();
            // Has to be asked while the scope still exists; the file is read only after the scope
            // has ended, so the reading is not disturbed.
            struck = scope.struck();
        }
        const QByteArray now = readFile(path);
        if (saved) {
            const std::optional<QVariant> value = XMLPropertyList::valueWithData(now);
            // The earlier record has only the key old, so finding rs proves that the new one is in
            // place and can be parsed.
            EXPECT_TRUE(value && value->toMap().contains("rs")) << now.constData();
        } else {
            ++refused;
            // Compared byte for byte, so a truncated or partly overwritten file fails too.
            EXPECT_EQ(now, earlier);
        }
        return struck;
    });
    // Makes sure that at least one fault led to a refused save; otherwise the check on the earlier
    // record would never have run.
    EXPECT_GT(refused, 0);
}

} // namespace
