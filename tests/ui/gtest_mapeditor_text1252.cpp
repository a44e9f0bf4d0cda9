// The byte-to-character mapping the map labels and the dialogs show text through.

#include <gtest/gtest.h>

#include "ui/text1252.h"

using namespace kestrel;

TEST(Text1252, EveryByteSurvivesTheRoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const QString shown = fromBytes(all);
    ASSERT_EQ(shown.size(), 256);
    EXPECT_EQ(toBytes(shown), all);
}

TEST(Text1252, CodePageCharactersAndTheUndefinedBytes)
{
    struct Case {
        unsigned char byte;
        char16_t shown;
    };
    const Case cases[] = {
        {0x41, u'A'},    {0x80, 0x20AC}, {0x8A, 0x0160}, {0x92, 0x2019}, {0x9F, 0x0178},
        {0x81, 0x0081},  {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D},
        {0xA0, 0x00A0},  {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const Case& c : cases) {
        const std::string bytes(1, static_cast<char>(c.byte));
        EXPECT_EQ(fromBytes(bytes), QString(QChar(c.shown))) << int(c.byte);
        EXPECT_EQ(toBytes(QString(QChar(c.shown))), bytes) << int(c.byte);
    }
    // Characters the code page cannot hold become its replacement character.
    EXPECT_EQ(toBytes(QStringLiteral("a\u4E2Db")), "a?b");
}
