// The phone's place-naming texts: the folder-name rule, the shared-address
// rewrite, and the assembly of file lists over one or several messages.
#include "PSSSession/IDCFileListAssembly.h"
#include "PSSSession/IDCPhoneAddresses.h"

#include "IDC/IDCFileShareMessages.h"
#include "IDCPhoneCodec.h"
#include "IDCPhoneMirroring.h"

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using phonesim::IDCPhoneMirroring;

const QString kServer = QStringLiteral("192.168.0.7:6006");

QString description(const QString& path, const QString& name, qint64 size = 10)
{
    return IDCPhoneMirroring::fileDescription(kServer, path, name, size);
}

std::shared_ptr<IDCFileListShareMessage> listMessage(const QStringList& descriptions, const QString& root = {})
{
    QStringList pieces = descriptions;
    if (!root.isNull())
        pieces.prepend(QStringLiteral("!@#$%/") + root);
    auto message = std::make_shared<IDCFileListShareMessage>();
    message->initWithData(phonesim::IDCPhoneCodec::text(QStringLiteral("FILE_SHR"), QStringLiteral("FILELIST_SHR"),
                                                        QStringLiteral("EVENT"), pieces.join(QStringLiteral("/&%/&%"))));
    return message;
}

QStringList names(const IDCFileListAssembly::FileInfos& infos)
{
    QStringList list;
    for (const auto& info : infos)
        list << info->fileName();
    return list;
}

TEST(IDCPhoneAddresses, TheFolderNameRuleNamesEachFileBelowTheRoot)
{
    const QString prefix = IDCPhoneAddresses::fileServerPrefix(QStringLiteral("192.168.0.7"), 6006);
    EXPECT_EQ(prefix, "192.168.0.7:6006/");
    struct Case {
        const char* name;
        QString parameter;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"paths below the root, sub-folders kept, escapes undone",
         QStringLiteral("!@#$%/Trip/&%/&%") + description("DCIM/Trip/a.jpg", "a.jpg") + QStringLiteral("/&%/&%")
             + description("DCIM/Trip/day 2/b c.jpg", "b c.jpg"),
         {"a.jpg", "day 2/b c.jpg"}},
        {"outside the root: the name between fn and size",
         QStringLiteral("!@#$%/Trip/&%/&%") + description("Other/x.png", "x.png"), {"x.png"}},
        {"another server address: the fn name",
         QStringLiteral("!@#$%/Trip/&%/&%")
             + IDCPhoneMirroring::fileDescription(QStringLiteral("10.0.0.1:6006"), "DCIM/Trip/a.jpg", "a.jpg", 1),
         {"a.jpg"}},
        {"no root, no markers: unnamed",
         QStringLiteral("!@#$%/&%/&%image/pnghttp://192.168.0.7:6006/DCIM/a.png"), {QString()}},
        {"pieces without an address are no files", QStringLiteral("!@#$%/Trip/&%/&%junk/&%/&%"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IDCPhoneAddresses::getListOfFullPathFiles(c.parameter, prefix), c.expected);
    }
}

TEST(IDCPhoneAddresses, SharedAddressesLoseTheirMobileLabels)
{
    struct Case {
        const char* address;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"https://mobile.example.com/news?id=1", "https://example.com/news?id=1"},
        {"http://m.example.com/", "http://example.com/"},
        {"http://www.m.example.com/m/page", "http://www.example.com/m/page"},
        {"http://mobiles.example.com/", "http://mobiles.example.com/"},
        {"http://mobile-news.example.com/", "http://mobile-news.example.com/"},
        {"http://example.com/a/mobile.example.com", "http://example.com/a/mobile.example.com"},
        {"no url", "http://about:blank"},
        {"", ""},
        {"nohost", "nohost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(IDCPhoneAddresses::desktopAddressForSharedUrl(QString::fromUtf8(c.address)), QString::fromUtf8(c.expected));
    }
}

TEST(IDCFileListAssembly, ShortListsComeWholeAndFolderListsAreNamed)
{
    IDCFileListAssembly lists;
    lists.announce(2, false);
    const auto plain = lists.addMessage(*listMessage({description("DCIM/a.jpg", "a.jpg"), description("DCIM/b.jpg", "b.jpg")}),
                                        kServer + u'/');
    ASSERT_TRUE(plain);
    EXPECT_EQ(names(*plain), (QStringList{"a.jpg", "b.jpg"}));

    const auto folder = lists.addMessage(
        *listMessage({description("DCIM/Trip/a.jpg", "a.jpg"), description("DCIM/Trip/sub/b.jpg", "b.jpg")},
                     QStringLiteral("Trip")),
        kServer + u'/');
    ASSERT_TRUE(folder);
    EXPECT_EQ(names(*folder), (QStringList{"a.jpg", "sub/b.jpg"}));
}

TEST(IDCFileListAssembly, ALongListIsHandedOnOnceWhenItsCountIsReached)
{
    QStringList descriptions;
    for (int i = 0; i < 250; ++i)
        descriptions << description(QStringLiteral("DCIM/Trip/f%1.jpg").arg(i), QStringLiteral("f%1.jpg").arg(i));
    IDCFileListAssembly lists;
    lists.announce(250, true);
    EXPECT_TRUE(lists.isDowloadWithdDragDrop());
    EXPECT_FALSE(lists.addMessage(*listMessage(descriptions.mid(0, 100), QStringLiteral("Trip")), kServer + u'/'));
    EXPECT_FALSE(lists.addMessage(*listMessage(descriptions.mid(100, 100), QStringLiteral("Trip")), kServer + u'/'));
    const auto all = lists.addMessage(*listMessage(descriptions.mid(200), QStringLiteral("Trip")), kServer + u'/');
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 250);
    EXPECT_EQ(all->at(0)->fileName(), "f0.jpg");
    EXPECT_EQ(all->at(249)->fileName(), "f249.jpg");
    EXPECT_EQ(all->at(249)->fileSize(), 10);
}

TEST(IDCFileListAssembly, AnOvershootingListIsDroppedAndNeverLeaksIntoTheNext)
{
    QStringList descriptions;
    for (int i = 0; i < 160; ++i)
        descriptions << description(QStringLiteral("DCIM/f%1.jpg").arg(i), QStringLiteral("f%1.jpg").arg(i));
    IDCFileListAssembly lists;
    lists.announce(150, false);
    EXPECT_FALSE(lists.addMessage(*listMessage(descriptions.mid(0, 100)), kServer + u'/'));
    EXPECT_FALSE(lists.addMessage(*listMessage(descriptions.mid(100, 60)), kServer + u'/')) << "160 of 150";
    EXPECT_FALSE(lists.addMessage(*listMessage(descriptions.mid(0, 1)), kServer + u'/')) << "past the count";

    lists.announce(120, false);
    EXPECT_FALSE(lists.addMessage(*listMessage(descriptions.mid(0, 100)), kServer + u'/'));
    const auto next = lists.addMessage(*listMessage(descriptions.mid(100, 20)), kServer + u'/');
    ASSERT_TRUE(next);
    EXPECT_EQ(next->size(), 120);
}

} // namespace
