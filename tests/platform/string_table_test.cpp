#include "platform/StringTable.h"

#include <gtest/gtest.h>

using platform::StringTable;

TEST(StringTable, ParsesEntriesEscapesAndComments)
{
    const auto table = StringTable::parse(QStringLiteral(
        "/* header */\n"
        "\"NAS_OK\" = \"OK\";\n"
        "// line comment\n"
        "\"NAS_QUOTE\"=\"say \\\"hi\\\"\\nnext\";\n"
        "garbage line without quotes\n"
        "\"NAS_BROKEN\" = missing quotes;\n"
        "\"NAS_UNI\" = \"\\U00e9t\\u00e9\";"));
    EXPECT_EQ(table.value("NAS_OK"), "OK");
    EXPECT_EQ(table.value("NAS_QUOTE"), "say \"hi\"\nnext");
    EXPECT_EQ(table.value("NAS_UNI"), QString::fromUtf8("été"));
    EXPECT_FALSE(table.contains("NAS_BROKEN"));
    EXPECT_EQ(table.size(), 3);
}
