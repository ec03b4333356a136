// The skin profile: the reader's list and number rules, its bounds, the
// choice of a skin for a connection, and the profile the application ships.
#include "PSSWindow/SkinChoice.h"
#include "platform/ImageStore.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// EXPECT is used since ASSERT cannot return from a function with a value. If the file does not
// open, the test is marked failed and goes on with an empty array.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(VQ_PSSWINDOW_FIXTURES "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

TEST(SkinProfileReader, ReadsListsNumbersAndTheLastModelsSkin)
{
    const auto models = SkinProfile::parse(fixture("two_models.xml"));
    ASSERT_TRUE(models);
    ASSERT_EQ(models->size(), 2);
    // The skin name is looked up across the models; where it occurs more than once the later model
    // wins, hence second_picture below.
    const auto phone = SkinProfile::find(*models, QStringLiteral("Phone"));
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->image, QStringLiteral("second_picture"));
    // "64px" 64, " 660" 660, "x22" no digits 0, "-358" clamped to 0.
    EXPECT_EQ(phone->lcd, (SkinLCD{64, 660, 0, 0}));
    ASSERT_EQ(phone->buttons.size(), 1);
    // The numbers are x, y, width and height, in that order.
    EXPECT_EQ(phone->buttons[0], (SkinButton{QStringLiteral("Home"), 168, 691, 80, 40}));
    EXPECT_FALSE(SkinProfile::find(*models, QStringLiteral("phone"))); // case-sensitive
    EXPECT_TRUE(SkinProfile::find(*models, QStringLiteral("Other")));
}

TEST(SkinProfileReader, AnotherRootHoldsNoModels)
{
    const auto models = SkinProfile::parse(fixture("no_skins_root.xml"));
    // An unknown root is not an error: the result is present but holds an empty list, unlike a
    // refused document, which gives no result.
    ASSERT_TRUE(models);
    EXPECT_TRUE(models->isEmpty());
}

// Leading spaces and a plus sign are skipped, digits are read up to the first other character, and
// the value is held between 0 and 100000. So "3.9" gives 3 and "-5" gives 0. The twenty-digit case
// is too large for a 64-bit integer, so the cap must hold without the sum overflowing.
TEST(SkinProfileReader, IntegersTakeLeadingDigitsWithinBounds)
{
    const std::pair<const char*, int> cases[] = {{"12", 12},   {"  7 ", 7}, {"3.9", 3},           {"", 0},
                                                 {"abc", 0},   {"-5", 0},   {"+8", 8},            {"100000", 100000},
                                                 {"100001", 100000}, {"99999999999999999999", 100000}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(SkinProfile::integerValue(QString::fromLatin1(text)), value) << text;
}

// Builds a well-formed profile with exactly the given counts, so a refusal can only come from a
// bound. Skin names restart at S0 in each model, which means they repeat across models.
QByteArray skins(int models, int skinsPerModel, int buttons)
{
    QByteArray xml = "<Skins>";
    for (int m = 0; m < models; ++m) {
        xml += "<Model>";
        for (int s = 0; s < skinsPerModel; ++s) {
            xml += "<Skin name=\"S" + QByteArray::number(s) + "\"><Buttons>";
            for (int b = 0; b < buttons; ++b)
                xml += "<Button name=\"Home\" x=\"1\" y=\"1\" width=\"1\" height=\"1\"/>";
            xml += "</Buttons></Skin>";
        }
        xml += "</Model>";
    }
    return xml + "</Skins>";
}

TEST(SkinProfileReader, RefusesDocumentsBeyondItsBounds)
{
    // These two sit exactly on the limits and must pass; the 65 and 17 cases below are one past
    // them. The limit of 64 skins counts per model, as this document holds 64 x 64 = 4096 in all.
    EXPECT_TRUE(SkinProfile::parse(skins(64, 64, 0)));
    EXPECT_TRUE(SkinProfile::parse(skins(1, 1, 16)));
    struct Case {
        const char* what;
        QByteArray document;
    };
    // Each document breaks one rule and keeps the rest small. "deep" nests nine elements including
    // the root, "too large" exceeds the size by its 15 bytes of tags, and "garbage" needs its
    // explicit length because a zero byte comes first.
    const Case refused[] = {
        {"65 models", skins(65, 1, 0)},
        {"65 skins", skins(1, 65, 0)},
        {"17 buttons", skins(1, 1, 17)},
        {"deep", "<Skins><a><b><c><d><e><f><g><h></h></g></f></e></d></c></b></a></Skins>"},
        {"long attribute", "<Skins><Model><Skin name=\"" + QByteArray(257, 'a') + "\"/></Model></Skins>"},
        {"too large", "<Skins>" + QByteArray(SkinProfile::kMaxFileBytes, ' ') + "</Skins>"},
        {"entity", "<!DOCTYPE Skins [<!ENTITY a \"aaaa\">]><Skins><Model><Skin name=\"&a;\"/></Model></Skins>"},
        {"malformed", "<Skins><Model><Skin name=\"x\"></Model></Skins>"},
        {"garbage", QByteArray("\x00\xff<<>>", 6)},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(SkinProfile::parse(c.document)) << c.what;
}

// Tablets are chosen by orientation and ratio, phones by hardware keys and edge panel. An
// orientation or ratio without a match gives an empty name instead of a nearest guess.
TEST(SkinChoice, FollowsTheConnection)
{
    struct Case {
        bool tablet;
        const char* orientation;
        float ratio;
        // QVariant because the value may be unset or a string: the cases expect an unset one to
        // count as false, and the strings "true" and "false" to count as the matching bool.
        QVariant keys;
        QVariant edgePanel;
        QString expected;
    };
    const Case cases[] = {
        {true, "H", 0.0f, {}, {}, SkinProfile::kTabLandscape},
        {true, "V", 0.625f, {}, {}, SkinProfile::kTabPortrait},
        {true, "V", 0.75f, {}, {}, SkinProfile::kTabNewModel},
        {true, "V", 0.6f, {}, {}, QString()},
        {true, "", 0.625f, {}, {}, QString()},
        {false, "V", 0.5f, true, true, SkinProfile::kMobileTB},
        {false, "V", 0.5f, true, false, SkinProfile::kMobileNew},
        {false, "V", 0.5f, false, true, SkinProfile::kMobileQuill},
        {false, "V", 0.5f, {}, false, SkinProfile::kMobileQuill},
        {false, "V", 0.5f, QStringLiteral("true"), QStringLiteral("false"), SkinProfile::kMobileNew},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so no value carries over from the one before.
        ConnectionInfo info;
        info.setIsTabletMode(c.tablet);
        info.setOrientationType(QString::fromLatin1(c.orientation));
        info.setScreenRatio(c.ratio);
        info.setHasHardwareKeys(c.keys);
        info.setIsSupportBrimrail(c.edgePanel);
        EXPECT_EQ(SkinProfile::chooseSkinName(&info), c.expected) << c.orientation << " " << c.ratio;
    }
    // A null connection is allowed and gives an empty name.
    EXPECT_EQ(SkinProfile::chooseSkinName(nullptr), QString());
}

TEST(ShippedSkinProfile, HoldsEverySkinAndLandscapeWithItsPicture)
{
    for (const QString& name : {SkinProfile::kTabLandscape, SkinProfile::kTabPortrait, SkinProfile::kTabNewModel,
                                SkinProfile::kMobileTB, SkinProfile::kMobileNew, SkinProfile::kMobileQuill}) {
        // Each skin needs two entries, the plain name and the one with the landscape suffix, so
        // twelve are checked.
        for (const QString& entryName : {name, name + SkinProfile::kLandscapeSuffix}) {
            const auto entry = SkinProfile::load(entryName);
            // ASSERT, not EXPECT, because the entry is dereferenced right after.
            ASSERT_TRUE(entry) << entryName.toStdString();
            EXPECT_TRUE(platform::ImageStore::sharedInstance().contains(entry->image)) << entry->image.toStdString();
            // The screen lies inside the picture.
            const QSizeF picture = platform::ImageStore::sharedInstance().naturalSize(entry->image);
            // The rectangle is in pixels of the unscaled picture, with top and left as the smaller
            // values. It may touch the right and bottom edges of the picture but must not be
            // empty.
            EXPECT_LT(entry->lcd.left, entry->lcd.right);
            EXPECT_LE(entry->lcd.right, picture.width());
            EXPECT_LT(entry->lcd.top, entry->lcd.bottom);
            EXPECT_LE(entry->lcd.bottom, picture.height());
        }
    }
    // The phone pictures meet the window's base size at the base scale 0.9.
    EXPECT_EQ(platform::ImageStore::sharedInstance().naturalSize(QStringLiteral("skin_mobile_new")), QSizeF(380, 722));
    EXPECT_EQ(platform::ImageStore::sharedInstance().naturalSize(QStringLiteral("skin_mobile_quill")),
              QSizeF(380, 816));
    // The same 0.625 that chooses the portrait tablet skin, so the picture has the proportion of
    // the device it is chosen for; 0.75 below does the same for the new model.
    EXPECT_DOUBLE_EQ(platform::ImageStore::sharedInstance().naturalSize(QStringLiteral("skin_tab_portrait")).width() /
                         platform::ImageStore::sharedInstance().naturalSize(QStringLiteral("skin_tab_portrait")).height(),
                     0.625);
    EXPECT_DOUBLE_EQ(platform::ImageStore::sharedInstance().naturalSize(QStringLiteral("skin_tab_newmodel")).width() /
                         platform::ImageStore::sharedInstance().naturalSize(QStringLiteral("skin_tab_newmodel")).height(),
                     0.75);
}

} // namespace
