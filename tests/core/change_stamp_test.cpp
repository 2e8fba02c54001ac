#include "core/change_stamp.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::board {
namespace {

struct StampCase {
    std::string bytes;
    const char* stamp;
};

TEST(ChangeStamp, KnownVectors) {
    // FNV-1a 32 reference values; the length part is lower-case hex without padding.
    const StampCase cases[] = {
        {"", "0-811c9dc5"},
        {"a", "1-e40c292c"},
        {"abc", "3-1a47e90b"},
        {"foobar", "6-bf9cf968"},
        {std::string(1, '\0'), "1-050c5d1f"},
        {std::string(16, 'x'), "10-4d221c05"},  // length 16 is "10" in hex
        // Bytes above 0x7f must enter the hash unsigned (a sign-extended char gives other digits).
        {"\xff\xfe", "2-d01ebb10"},
        {"\xe2\x9c\x93", "3-debc2cb8"},  // U+2713 in UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(changeStamp(c.bytes), c.stamp) << c.bytes.size() << " bytes";
    }
}

TEST(ChangeStamp, LengthIsHexadecimal) {
    EXPECT_EQ(changeStamp(std::string(255, 'a')).substr(0, 3), "ff-");
    EXPECT_EQ(changeStamp(std::string(4096, 'a')).substr(0, 5), "1000-");
}

}  // namespace
}  // namespace corvane::board
