/*
 * Checks the text layer of share links: URL-safe Base64, finding a fragment in an address or in
 * pasted text, packing text into a payload and back, and the notices. A payload's first letter
 * tells how it was packed, j for plain text and z for compressed. The codec passed here is null,
 * so the round trip runs on the j form and z is refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "board/share_link.h"

using namespace corvane::board;

TEST(ShareLinkText, Base64UrlRoundTripsEveryTailLengthWithoutFill) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    // One byte left over after the groups of three gives two characters and two bytes give three,
    // so these lengths cover each remainder; 256 also takes in every byte value, zero included.
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 256u}) {
        const std::string in = bytes.substr(0, n);
        const std::string text = base64UrlEncode(in);
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
        EXPECT_EQ(base64UrlDecode(text), in) << n;
    }
    // The sixteen bits split into 111110, 111111 and 1111 filled up with two zeros: 62, 63 and 60,
    // which are -, _ and 8.
    EXPECT_EQ(base64UrlEncode("\xfb\xff"), "-_8");
    EXPECT_EQ(base64UrlDecode("-_8"), std::string("\xfb\xff"));
    EXPECT_EQ(base64UrlDecode("QQ=="), std::nullopt);  // the fill is outside the alphabet
    EXPECT_EQ(base64UrlDecode("Q+=="), std::nullopt);
    EXPECT_EQ(base64UrlDecode("QUJDR"), std::nullopt);  // no byte count gives 5 characters
}

TEST(ShareLinkText, FragmentPattern) {
    struct Case {
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"#board=zAbC-_9", true}, {"board=jQQ", true},
        {"board=zQQ==", false},   {"board=z", false},
        {"board=xQQ", false},     {"##board=zQQ", false},
        {"board=zQQ ", false},    {" board=zQQ", false},
        {"boards=zQQ", false},    {"https://a/#board=zQQ", false},
    };
    for (const Case& c : cases) EXPECT_EQ(matchBoardFragment(c.text).has_value(), c.matches) << c.text;
}

TEST(ShareLinkText, PastedTextMustEndWithTheLink) {
    struct Case {
        const char* text;
        const char* found;  // nullptr: pastes normally
    };
    // Words before the link are accepted when whitespace sets them off from it, so board= behind
    // an & in a query pastes normally.
    const Case cases[] = {
        {"https://corvane.app/#board=zAbc", "board=zAbc"},
        {"  #board=jQQ \n", "board=jQQ"},
        {"board=jQQ", "board=jQQ"},
        {"Here is the plan: https://corvane.app/#board=zAbc", "board=zAbc"},
        {"Here is the plan:\tboard=zAbc", "board=zAbc"},
        {"Here is the plan: https://corvane.app/#board=zAbc thanks", nullptr},
        {"https://corvane.app/?x=1&board=zAbc", nullptr},
        {"board=zAbc==", nullptr},
        {"board=z", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto got = findPastedFragment(c.text);
        if (c.found) {
            EXPECT_EQ(got, std::optional<std::string_view>(c.found)) << c.text;
        } else {
            EXPECT_EQ(got, std::nullopt) << c.text;
        }
    }
}

TEST(ShareLinkText, PlainPayloadWithoutCodecAndItsLimits) {
    const std::string json = R"({"v":2,"title":"Caf\u00e9"})";
    const std::string payload = encodeFragmentText(json, nullptr);
    ASSERT_EQ(payload.front(), 'j');
    EXPECT_EQ(decodeFragmentText("board=" + payload, nullptr), json);
    EXPECT_EQ(decodeFragmentText("#board=" + payload, nullptr), json);
    // The cap counts decoded bytes and is inclusive: one byte less than the text needs is enough
    // to refuse it.
    EXPECT_EQ(decodeFragmentText("board=" + payload, nullptr, json.size() - 1), std::nullopt);
    EXPECT_EQ(decodeFragmentText("board=z" + payload.substr(1), nullptr), std::nullopt);  // cannot inflate
    EXPECT_EQ(linkFromPayload("https://corvane.app/#old", "jQQ"), "https://corvane.app/#board=jQQ");
}

TEST(ShareLinkText, LengthLimitAndNotices) {
    EXPECT_TRUE(linkFits(std::string(100000, 'a')));
    EXPECT_FALSE(linkFits(std::string(100001, 'a')));
    // 3500 / 1024 is 3.418 and shows as 3.4, while an even 12 carries no decimal. Below, 1075
    // bytes are 1.0498 KB and round to 1, and 1076 are 1.0508 and round to 1.1.
    EXPECT_EQ(linkCopiedNotice(3500), "Link copied \u00b7 3.4 KB, the board travels inside it");
    EXPECT_EQ(linkCopiedNotice(12288), "Link copied \u00b7 12 KB, the board travels inside it");
    EXPECT_EQ(linkCopiedNotice(1024 + 51), "Link copied \u00b7 1 KB, the board travels inside it");
    EXPECT_EQ(linkCopiedNotice(1024 + 52), "Link copied \u00b7 1.1 KB, the board travels inside it");
    EXPECT_EQ(openedFromLinkNotice("Exercise KESTREL"), "Opened Exercise KESTREL from a link");
}
