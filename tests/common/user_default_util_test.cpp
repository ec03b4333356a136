/*
 * Checks how UserDefaultUtil keeps its data in a platform::UserDefaults store: the list of sharing
 * options per phone, archived app lists and the window rotation. The fixture gives each test its
 * own file in a temporary folder. Tests write through the utility or straight into the defaults,
 * then read back through the other side. To prove that data reached the disk they call
 * waitUntilWritten first and open a second UserDefaults on the same path; without that wait the
 * second object could read an older file.
 */
#include "common/UserDefaultUtil.h"

#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The members depend on each other in the order they are declared: the path needs the folder, the
// defaults need the path and the store refers to the defaults. Destruction runs backwards, so the
// folder goes last.
class UserDefaultUtilTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("defaults.conf");
    std::unique_ptr<platform::UserDefaults> defaults = std::make_unique<platform::UserDefaults>(path);
    UserDefaultUtil store{*defaults};

    static QVariantMap entry(const QString& name, const QString& mode)
    {
        return {{UserDefaultUtil::kDisplayNameKey, name}, {UserDefaultUtil::kStartModeKey, mode}};
    }
    // Reads the raw list and not the store's lookup, so that order and duplicates become visible.
    QStringList storedNames() const
    {
        QStringList names;
        for (const QVariant& item : defaults->arrayForKey(UserDefaultUtil::kStartModeListKey))
            names << item.toMap().value(UserDefaultUtil::kDisplayNameKey).toString();
        return names;
    }
    // Fills the list directly, with phone0 in front as the newest, so a test can start at the
    // limit without hundreds of saves.
    void storeList(int count)
    {
        QVariantList list;
        for (int i = 0; i < count; ++i)
            list << entry(QStringLiteral("phone%1").arg(i), "PSS");
        defaults->setObject(UserDefaultUtil::kStartModeListKey, list);
    }
};

TEST_F(UserDefaultUtilTest, SavedPhoneMovesToTheFrontOnce)
{
    EXPECT_EQ(store.savedSharingOptionWithUserFrendlyDisplayName("A"), std::nullopt);
    store.saveSharingOption(entry("A", "PSS"));
    store.saveSharingOption(entry("B", "PSS"));
    store.saveSharingOption(entry("C", "KMS"));
    store.saveSharingOption(entry("A", "KMS"));
    // After three saves the order is C, B, A. Saving A again takes out its old entry and puts the
    // new one in front, giving A, C, B with the new mode.
    EXPECT_EQ(storedNames(), QStringList({"A", "C", "B"}));
    EXPECT_EQ(store.savedSharingOptionWithUserFrendlyDisplayName("A"), entry("A", "KMS"));
    EXPECT_EQ(store.savedSharingOptionWithUserFrendlyDisplayName("a"), std::nullopt); // exact text

    // Handed to the disk at once.
    defaults->waitUntilWritten();
    platform::UserDefaults reread(path);
    EXPECT_EQ(UserDefaultUtil(reread).savedSharingOptionWithUserFrendlyDisplayName("C"), entry("C", "KMS"));
}

TEST_F(UserDefaultUtilTest, PhonesWithTheSameDisplayNameShareOneEntry)
{
    // The display name is the only key, so a second phone of that name replaces the first one's
    // mode.
    store.saveSharingOption(entry("My Phone", "PSS")); // first phone
    store.saveSharingOption(entry("My Phone", "KMS")); // another phone, same name
    EXPECT_EQ(storedNames(), QStringList({"My Phone"}));
    EXPECT_EQ(store.savedSharingOptionWithUserFrendlyDisplayName("My Phone"), entry("My Phone", "KMS"));
}

TEST_F(UserDefaultUtilTest, ListStaysAtTwoHundred)
{
    storeList(200); // phone0 newest ... phone199 oldest
    // The new entry would make 201, so the oldest, phone199, is dropped and phone198 becomes the
    // last.
    store.saveSharingOption(entry("new", "PSS"));
    QStringList names = storedNames();
    EXPECT_EQ(names.size(), 200);
    EXPECT_EQ(names.first(), "new");
    EXPECT_EQ(names.last(), "phone198");

    // A listed phone is removed before the limit is checked: nothing else goes.
    store.saveSharingOption(entry("phone198", "KMS"));
    names = storedNames();
    EXPECT_EQ(names.size(), 200);
    EXPECT_EQ(names.first(), "phone198");
    EXPECT_EQ(names.last(), "phone197");
    EXPECT_EQ(names.count("phone198"), 1);
}

TEST_F(UserDefaultUtilTest, AppListsFromArchives)
{
    EXPECT_EQ(store.getListFavoritesAppByDeviceCode("SN0001"), std::nullopt);
    EXPECT_EQ(store.getListFavoritesAppByDeviceCode(""), std::nullopt);
    // The two getters differ. The favourites take a bare device code and give nullopt when nothing
    // is stored; the blocked list takes the finished key, prefix included, and gives an empty
    // list.
    EXPECT_TRUE(store.getListBlockedNotificationFromAppByDeviceCode("BLOCKED_SN0001").isEmpty());

    // A map with a number beside a plain string shows that the archive keeps nesting and value
    // types.
    const QVariantList favourites = {QVariantMap{{"package", "com.example.mail"}, {"order", 2}}, "com.example.maps"};
    defaults->setObject(UserDefaultUtil::favoriteAppsKey("SN0001"), UserDefaultUtil::archivedDataWithList(favourites));
    defaults->setObject(UserDefaultUtil::blockedNotificationKey("SN0001"),
                        UserDefaultUtil::archivedDataWithList({"com.example.chat"}));
    defaults->waitUntilWritten();

    platform::UserDefaults reread(path); // the archive survives the INI file
    UserDefaultUtil rereadStore(reread);
    EXPECT_EQ(rereadStore.getListFavoritesAppByDeviceCode("SN0001"), favourites);
    EXPECT_EQ(rereadStore.getListBlockedNotificationFromAppByDeviceCode("BLOCKED_SN0001"),
              QVariantList{"com.example.chat"});
}

TEST_F(UserDefaultUtilTest, UnreadableArchivesReadAsNothingStored)
{
    const QByteArray whole = UserDefaultUtil::archivedDataWithList({"a", "b"});
    // An array announcing 2^32 elements in nine bytes must not be taken at its word.
    const QByteArray hugeCount = QByteArray::fromHex("9b0000000100000000");
    // Besides plain text, an archive one byte short and one with a byte too many are refused: the
    // data must be complete and end exactly where the list ends.
    for (const QByteArray& bad : {QByteArray("not an archive"), whole.left(whole.size() - 1), whole + "x", hugeCount}) {
        defaults->setObject(UserDefaultUtil::favoriteAppsKey("S1"), bad);
        defaults->setObject("BLOCKED_S1", bad);
        EXPECT_EQ(store.getListFavoritesAppByDeviceCode("S1"), std::nullopt);
        EXPECT_TRUE(store.getListBlockedNotificationFromAppByDeviceCode("BLOCKED_S1").isEmpty());
    }
}

TEST_F(UserDefaultUtilTest, WindowRotationIsWrittenAtOnce)
{
    store.saveWindowRotateDegree(270);
    defaults->waitUntilWritten();
    platform::UserDefaults reread(path);
    EXPECT_EQ(reread.integerForKey("windowRotateDegree"), 270);
}

TEST(UserDefaultUtilShared, WorksOnTheStandardDefaults)
{
    auto& standard = platform::UserDefaults::standardUserDefaults();
    UserDefaultUtil::sharedInstance().saveWindowRotateDegree(90);
    EXPECT_EQ(standard.integerForKey("windowRotateDegree"), 90);
    EXPECT_EQ(&UserDefaultUtil::sharedInstance(), &UserDefaultUtil::sharedInstance());
    // The standard defaults outlive this test, so the key is removed again for whatever uses them
    // next.
    standard.removeObject("windowRotateDegree");
}

} // namespace
