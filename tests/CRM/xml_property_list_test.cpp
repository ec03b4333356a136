// The property-list text: every value kind both ways, and documents that are
// not property lists.
#include "CRM/XMLPropertyList.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSize>

namespace {

// The tests turn QVariant values into property-list text and read the text back, then feed the
// reader documents it has to refuse. Both directions report failure through an empty optional, so
// each test asserts that a result exists before it looks inside. The round trip runs writer and
// reader against each other, while the refusal tests exercise one side at a time.
TEST(XMLPropertyList, EveryValueKindReadsBackAsWritten)
{
    // The byte array is given its length of 3 because its first byte is zero and would otherwise
    // end the literal. The big number is the highest unsigned 64-bit value, one that a signed
    // reader could not hold.
    const QVariantMap value{
        {"text", "a < b & \"c\""},
        {"empty", ""},
        {"negative", -42},
        {"big", QVariant::fromValue<qulonglong>(18446744073709551615ull)},
        {"real", 0.5},
        {"yes", true},
        {"no", false},
        {"date", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC)},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"list", QVariantList{1, "two", QVariantList{}, QVariantMap{}}},
        {"nested", QVariantMap{{"k", QVariantMap{{"deeper", 1}}}}},
    };
    const std::optional<QByteArray> data = XMLPropertyList::dataWithValue(value);
    ASSERT_TRUE(data);
    const std::optional<QVariant> read = XMLPropertyList::valueWithData(*data);
    ASSERT_TRUE(read);
    QVariantMap expected = value;
    // Integers that went in as int are expected as qlonglong, at the top level as well as inside
    // the list and the nested maps.
    expected.insert("negative", qlonglong(-42));
    expected.insert("list", QVariantList{qlonglong(1), "two", QVariantList{}, QVariantMap{}});
    expected.insert("nested", QVariantMap{{"k", QVariantMap{{"deeper", qlonglong(1)}}}});
    EXPECT_EQ(read->toMap(), expected);
}

TEST(XMLPropertyList, KeysOfAnOrderedDictionaryKeepTheirOrder)
{
    // The keys are given in reverse alphabetical order, since a QVariantMap would sort them and
    // put a before z.
    const std::optional<QByteArray> data = XMLPropertyList::dataWithDictionary({{"z", 1}, {"a", 2}});
    ASSERT_TRUE(data);
    EXPECT_LT(data->indexOf("<key>z</key>"), data->indexOf("<key>a</key>"));
}

TEST(XMLPropertyList, ValuesWithoutAPropertyListFormAreRefused)
{
    EXPECT_FALSE(XMLPropertyList::dataWithValue(QVariant::fromValue(QSize(1, 2))));
    // One value without a form refuses the whole dictionary; the key is not dropped silently.
    EXPECT_FALSE(XMLPropertyList::dataWithValue(QVariantMap{{"k", QVariant()}}));
}

TEST(XMLPropertyList, DocumentsThatAreNoPropertyListsAreRefused)
{
    // The tags balance and an empty array is a legal value, so the hundred levels of nesting are
    // what sets this document apart.
    QByteArray deep = "<plist>";
    for (int i = 0; i < 100; ++i)
        deep += "<array>";
    for (int i = 0; i < 100; ++i)
        deep += "</array>";
    deep += "</plist>";
    const char* const documents[] = {
        "",
        "not xml",
        "<dict><key>a</key><string>b</string></dict>", // no plist element
        "<plist version=\"1.0\"></plist>", // no value
        "<plist><dict><key>a</key></dict></plist>", // a key without a value
        "<plist><dict><string>a</string></dict></plist>", // a value without a key
        "<plist><integer>12x</integer></plist>",
        "<plist><real>x</real></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><data>!!!</data></plist>",
        "<plist><unknown/></plist>",
        "<plist><string>a</string><string>b</string></plist>", // two values
        "<plist><dict><key>a</key><string>b</string></dict>", // cut short
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        EXPECT_FALSE(XMLPropertyList::valueWithData(document));
    }
    EXPECT_FALSE(XMLPropertyList::valueWithData(deep));
    // The accepted counterpart: without it, a reader that refused everything would pass this test.
    EXPECT_TRUE(XMLPropertyList::valueWithData("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><true/></plist>"));
}

} // namespace
