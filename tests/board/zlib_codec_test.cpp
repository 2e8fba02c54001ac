/*
 * Checks the real zlib codec alone, then inside text fragments, then under whole boards. Inflating
 * takes a size cap and gives nothing when the stream is damaged or the result would pass the cap.
 * Board decoding adds its own refusals on top, for an unknown version or text that is not JSON.
 */
#include <gtest/gtest.h>

#include <string>

#include "board/share_link.h"
#include "board/zlib_codec.h"

using namespace corvane::board;

TEST(ZlibCodecTest, RawDeflateRoundTripsAndHasNoWrapper) {
    // The cast is not checked at run time; it holds only while zlibCodec() returns a ZlibCodec.
    const ZlibCodec& codec = static_cast<const ZlibCodec&>(zlibCodec());
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "{\"id\":\"i" + std::to_string(i) + "\",\"kind\":\"unit\"},";
    const auto packed = codec.deflateRaw(text);
    ASSERT_TRUE(packed);
    EXPECT_LT(packed->size(), text.size() / 4);
    // A zlib header would start 0x78; a raw stream with a final fixed or dynamic block does not.
    EXPECT_NE(static_cast<unsigned char>((*packed)[0]), 0x78);
    EXPECT_EQ(codec.inflateRaw(*packed, text.size()), text);
    // The cap is inclusive: exactly the text's size passes, and one byte less gives nothing
    // instead of a shortened text.
    EXPECT_EQ(codec.inflateRaw(*packed, text.size() - 1), std::nullopt);
    EXPECT_EQ(codec.deflateRaw("").has_value(), true);
    // Empty text packs to a real stream that inflates to an empty string. Empty input, by
    // contrast, is no stream and gives nothing.
    EXPECT_EQ(codec.inflateRaw(*codec.deflateRaw(""), 10), std::string());
}

TEST(ZlibCodecTest, CorruptTruncatedOrTrailedStreamsGiveNothing) {
    const DeflateCodec& codec = zlibCodec();
    const std::string text(5000, 'x');
    const std::string packed = *codec.deflateRaw(text + "tail");
    // The text is 5004 bytes, far below the cap of 1 << 20, so the refusal comes from the missing
    // end of the stream and not from the size.
    EXPECT_EQ(codec.inflateRaw(packed.substr(0, packed.size() - 2), 1 << 20), std::nullopt);
    EXPECT_EQ(codec.inflateRaw(packed + "junk", 1 << 20), std::nullopt);
    // The low three bits of 0xff announce a final block of type 3, which deflate reserves.
    EXPECT_EQ(codec.inflateRaw("\xff\xff\xff\xff", 1 << 20), std::nullopt);
    EXPECT_EQ(codec.inflateRaw("", 1 << 20), std::nullopt);
}

TEST(ZlibCodecTest, ADeflateBombInALinkGivesNothing) {
    const DeflateCodec& codec = zlibCodec();
    // 40 MiB of spaces packs into some 40 KB: a short link that would inflate past the cap.
    const std::string bomb = *codec.deflateRaw(std::string(40u << 20, ' '));
    const std::string fragment = "board=z" + base64UrlEncode(bomb);
    // The fragment passes the length limit for links, so only the cap on inflated size is left to
    // stop it.
    EXPECT_LT(fragment.size(), kMaxLinkLength);
    EXPECT_EQ(decodeFragmentText(fragment, &codec), std::nullopt);
}

TEST(ZlibCodecTest, CompressedFragmentsRoundTrip) {
    const DeflateCodec& codec = zlibCodec();
    const std::string json = R"({"v":2,"items":[]})";
    const std::string payload = encodeFragmentText(json, &codec);
    ASSERT_EQ(payload.front(), 'z');
    EXPECT_EQ(decodeFragmentText("#board=" + payload, &codec), json);
    // Flipping bits in the stream breaks it; the reader gives nothing rather than garbage.
    std::string broken = payload;
    // Index 0 is the form letter, so this alters the second Base64 character. Choosing between A
    // and B makes sure it really changes.
    broken[2] = broken[2] == 'A' ? 'B' : 'A';
    const auto got = decodeFragmentText("board=" + broken, &codec);
    // Raw deflate has no checksum, so altered bits may still inflate to something; the check asks
    // only that it is not the original text.
    EXPECT_NE(got, std::optional<std::string>(json));
}

#include "board/board_file.h"
#include "board/board_link.h"

TEST(BoardLinkTest, CompressedAndPlainLinksDecodeToEqualBoardsAndBadOnesToNothing) {
    const Board board = parseBoard(std::string_view(
        R"({"v":2,"id":"b1","title":"Caf\u00e9 \u2192 plan","created":"2026-06-01T08:00:00.000Z","modified":"2026-06-01T08:00:00.000Z",)"
        R"("basemap":{"kind":"satellite","url":"x"},"darvs":[{"id":"t1","name":"Darv","on":true}],"active":"t1",)"
        R"("phases":[{"id":"p0","name":"Phase 0","note":""}],"items":[{"id":"c","kind":"circle","r":5}]})"));
    const std::string z = encodeBoardFragment(board, &zlibCodec());
    const std::string j = encodeBoardFragment(board, nullptr);
    ASSERT_EQ(z[0], 'z');
    ASSERT_EQ(j[0], 'j');
    const auto fromZ = decodeBoardFragment("board=" + z, &zlibCodec());
    // The plain fragment is read with a codec at hand: the payload's letter picks the way, not the
    // codec argument.
    const auto fromJ = decodeBoardFragment("#board=" + j, &zlibCodec());
    ASSERT_TRUE(fromZ && fromJ);
    EXPECT_EQ(*fromZ, *fromJ);
    EXPECT_EQ(serialiseBoard(*fromZ, 0), serialiseBoard(board, 0));
    EXPECT_EQ(boardLink("https://corvane.app/#x", board, &zlibCodec()), "https://corvane.app/#board=" + z);

    const std::string newer = R"({"v":3,"id":"b"})";
    const std::string notJson = "{\"v\":2,";
    // In order: fill characters, a stream cut in half, version 3, broken JSON, and bytes that are
    // not UTF-8. The last three unpack as text and have to be refused by the board reader.
    for (const std::string& fragment :
         {"board=" + z + "==", "board=" + z.substr(0, z.size() / 2), "board=" + encodeFragmentText(newer, &zlibCodec()),
          "board=" + encodeFragmentText(notJson, nullptr), "board=" + encodeFragmentText("\xff\xfe", nullptr)}) {
        EXPECT_EQ(decodeBoardFragment(fragment, &zlibCodec()), std::nullopt) << fragment.substr(0, 40);
    }
}
