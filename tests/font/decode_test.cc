// String decoders of the handle encodings: the format table, the ends of
// strings (a zero byte inside a sequence ends the string), and counts
// against ICU (UTF-8) and iconv (Shift-JIS, GB18030) on valid text.
#include <gtest/gtest.h>

// Has to come before the ICU header, which reads it to choose the type behind UChar; the buffer
// handed to ICU then holds uint16_t, not char16_t.
#define UCHAR_TYPE uint16_t
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "font/fe_decode.h"
#include "util/iconv_ref.h"
#include "x_fe.h"

namespace {

struct DecodeCase {
    const char *name;
    std::vector<uint8_t> bytes;  // four zero bytes are appended
    uint32_t enc;
    // A code is the character's bytes packed with the first byte highest, not a code point: E4 B8
    // AD is expected as 0xE4B8AD, not 0x4E2D. The utf16 row is read low byte first, so 2D 4E gives
    // 0x4E2D.
    std::vector<uint32_t> codes;
};

// Whether a zero byte ends a string depends on where it stands. In the Shift-JIS and DBCS rows 41
// 00 42 goes on and yields 0x42, whereas a zero right after a lead byte (82 00) ends the string
// and drops the lead. GB18030 even takes 00 01 02 03 as one four-byte code.
const DecodeCase kCases[] = {
    {"byte", {0x41, 0xE4, 0x80}, FE_ENCODING_BYTE, {0x41, 0xE4, 0x80}},
    {"utf8_packed", {0x41, 0xE4, 0xB8, 0xAD}, FE_ENCODING_UTF8, {0x41, 0xE4B8AD}},
    {"utf8_two_and_four", {0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}, FE_ENCODING_UTF8, {0xC3A9, 0xF09F9880}},
    {"utf8_0x80_lead_ends", {0x41, 0x80, 0x42}, FE_ENCODING_UTF8, {0x41}},
    {"utf8_C1_lead_ends", {0x41, 0xC1, 0x81}, FE_ENCODING_UTF8, {0x41}},
    {"utf8_F5_lead_ends", {0x41, 0xF5, 0x81, 0x81, 0x81}, FE_ENCODING_UTF8, {0x41}},
    {"utf8_trail_taken_as_is", {0xE4, 0x41, 0x42}, FE_ENCODING_UTF8, {0xE44142}},
    {"utf8_zero_inside_ends", {0x41, 0xE4, 0x00, 0x42, 0x43}, FE_ENCODING_UTF8, {0x41}},
    {"utf8_zero_last_trail_ends", {0x41, 0xE4, 0xB8, 0x00, 0x42}, FE_ENCODING_UTF8, {0x41}},
    {"ucs4", {0, 0, 0, 0x41, 0, 0, 0x4E, 0x2D}, FE_ENCODING_UCS4, {0x41, 0x4E2D}},
    {"ucs4_zero_bytes_inside", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42}, FE_ENCODING_UCS4, {0x10000}},
    {"sjis_single_then_pair", {0xB1, 0x82, 0xA0}, FE_ENCODING_SJIS, {0xB1, 0x82A0}},
    {"sjis_zero_then_byte_is_a_char", {0x41, 0x00, 0x42, 0x43}, FE_ENCODING_SJIS, {0x41, 0x42, 0x43}},
    {"sjis_lead_then_zero_ends", {0x41, 0x82, 0x00, 0x42, 0x43}, FE_ENCODING_SJIS, {0x41}},
    {"dbcs_pair", {0xB0, 0xA1, 0x41}, FE_ENCODING_DBCS, {0xB0A1, 0x41}},
    {"dbcs_single_zero_does_not_end", {0x41, 0x00, 0x42}, FE_ENCODING_DBCS, {0x41, 0x42}},
    {"dbcs_lead_then_zero_ends", {0x41, 0xB0, 0x00, 0x41, 0x41}, FE_ENCODING_DBCS, {0x41}},
    {"dbcs_alt_as_dbcs", {0xB0, 0xA1, 0x41}, FE_ENCODING_DBCS_ALT, {0xB0A1, 0x41}},
    {"dbcs81_0x80_single", {0x80, 0x81, 0x40}, FE_ENCODING_DBCS_81, {0x80, 0x8140}},
    {"dbcs81_lead_then_zero_ends", {0x80, 0x81, 0x00, 0x40, 0x40}, FE_ENCODING_DBCS_81, {0x80}},
    {"gb18030_two_byte", {0xD6, 0xD0, 0x41}, FE_ENCODING_GB18030, {0xD6D0, 0x41}},
    {"gb18030_four_byte", {0x81, 0x30, 0x81, 0x30, 0x41}, FE_ENCODING_GB18030, {0x81308130, 0x41}},
    {"gb18030_zero_lead_four_byte", {0x00, 0x01, 0x02, 0x03, 0x41}, FE_ENCODING_GB18030, {0x00010203, 0x41}},
    {"gb18030_zero_inside_two_ends", {0x41, 0xD6, 0x00, 0x41, 0x41}, FE_ENCODING_GB18030, {0x41}},
    {"gb18030_zero_inside_four_ends", {0x41, 0x81, 0x30, 0x00, 0x30, 0x41}, FE_ENCODING_GB18030, {0x41}},
    {"utf16", {0x41, 0x00, 0x2D, 0x4E}, FE_ENCODING_UTF16, {0x41, 0x4E2D}},
};

class Decoders : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoders, CodesAndCount) {
    const DecodeCase &c = GetParam();
    // Exactly the bytes and their terminator: ASan sees any read beyond it.
    std::vector<uint8_t> s(c.bytes);
    // A single zero byte would not end every encoding: UCS-4 needs a whole zero unit and reads 00
    // 01 00 00 as 0x10000.
    s.resize(s.size() + 4, 0);
    uint8_t *buf = new uint8_t[s.size()];
    std::copy(s.begin(), s.end(), buf);
    for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(x_fe_get_char(buf, i, c.enc), c.codes[i]) << i;
    if (c.enc != FE_ENCODING_BYTE && c.enc != FE_ENCODING_UTF16) {
        // Must also hold where the string ends inside a sequence: for 41 E4 00 42 43 in UTF-8,
        // index 1 answers 0 and not 0x42.
        EXPECT_EQ(x_fe_get_char(buf, c.codes.size(), c.enc), 0u);
    }
    EXPECT_EQ(x_fe_strlen(buf, c.enc, 0), c.codes.size());
    tvmw::fe::DecCursor cur(buf, c.enc);
    for (uint32_t code : c.codes) EXPECT_EQ(cur.next(), code);
    EXPECT_EQ(cur.next(), 0u);
    // The end is sticky: a second call must not step over the terminator to bytes behind it, such
    // as the 42 43 of utf8_zero_inside_ends.
    EXPECT_EQ(cur.next(), 0u);
    delete[] buf;
}

INSTANTIATE_TEST_SUITE_P(Table, Decoders, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DecodeCase> &i) { return std::string(i.param.name); });

TEST(DecoderLimits, LimitAndWholeLength) {
    const char *s = "ABCDE";
    // The limit caps the count: 3 stops early, 0 means no limit, and 9 still stops at the
    // terminator after five characters.
    EXPECT_EQ(x_fe_strlen(s, FE_ENCODING_UTF8, 3), 3u);
    EXPECT_EQ(x_fe_strlen(s, FE_ENCODING_UTF8, 0), 5u);
    EXPECT_EQ(x_fe_strlen(s, FE_ENCODING_UTF8, 9), 5u);
    EXPECT_EQ(x_fe_strlen(s, FE_ENCODING_BYTE, 0), 5u);
    EXPECT_EQ(x_fe_strlen(nullptr, FE_ENCODING_UTF8, 0), 0u);
    EXPECT_EQ(x_fe_get_char(nullptr, 0, FE_ENCODING_UTF8), 0u);
    EXPECT_EQ(x_fe_strlen(s, 9, 0), 0u);
    EXPECT_EQ(fe_get_char(s, 0, FE_ENCODING_BYTE), 0u);  // the internal form knows 1-7 only
    // Refused with a count of 0, although x_fe_strlen counts two characters in the table's utf16
    // row, so the two forms cannot be exchanged freely.
    EXPECT_EQ(fe_strlen(s, FE_ENCODING_UTF16), 0u);
    EXPECT_EQ(fe_strlen(s, FE_ENCODING_UTF8), 5u);
}

TEST(DecoderUnicode, Utf8CursorGivesCodePointsAndReplacement) {
    const uint8_t s[] = {0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87, 0xC0, 0x80, 0xE4, 0x41, 0x41, 0xED, 0xA0, 0x80, 0};
    // The third argument switches the cursor from packed bytes to code points, so E4 B8 AD now
    // gives 0x4E2D.
    tvmw::fe::DecCursor cur(s, FE_ENCODING_UTF8, true);
    EXPECT_EQ(cur.next(), 0x4E2Du);
    EXPECT_EQ(cur.next(), 0x6587u);
    // C0 ends the string as a lead byte.
    EXPECT_EQ(cur.next(), 0u);
    // A malformed sequence is consumed at the full length its lead byte announces and gives one
    // replacement: E4 41 41 yields a single 0xFFFD and neither 0x41. ED A0 80 would be 0xD800, and
    // F4 90 80 80 would be 0x110000.
    const uint8_t bad[] = {0xE4, 0x41, 0x41, 0xED, 0xA0, 0x80, 0xE0, 0x80, 0x80, 0xF4, 0x90, 0x80, 0x80, 0x41, 0};
    tvmw::fe::DecCursor c2(bad, FE_ENCODING_UTF8, true);
    EXPECT_EQ(c2.next(), 0xFFFDu);  // a trail that is no trail
    EXPECT_EQ(c2.next(), 0xFFFDu);  // a surrogate
    EXPECT_EQ(c2.next(), 0xFFFDu);  // overlong
    EXPECT_EQ(c2.next(), 0xFFFDu);  // above U+10FFFF
    EXPECT_EQ(c2.next(), 0x41u);
    EXPECT_EQ(c2.next(), 0u);
}

TEST(DecoderReference, Utf8CountEqualsIcu) {
    const char *texts[] = {"plain ascii", "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80!",
                           "\xE0\xB8\x9B\xE0\xB8\xA5\xE0\xB8\xB2", ""};
    for (const char *t : texts) {
        UChar buf[128];
        int32_t len = 0;
        UErrorCode err = U_ZERO_ERROR;
        u_strFromUTF8(buf, 128, &len, t, -1, &err);
        ASSERT_TRUE(U_SUCCESS(err));
        // ICU's len counts UTF-16 units, so surrogate pairs must be counted once: the second text
        // has 11 units but 10 characters.
        EXPECT_EQ(x_fe_strlen(t, FE_ENCODING_UTF8, 0), static_cast<uint32_t>(u_countChar32(buf, len))) << t;
    }
}

// Counts of valid text against iconv: every character converts to one UCS-4 unit.
void expect_iconv_count(const char *charset, const std::string &utf8, uint32_t enc) {
    IconvRef to(charset, "UTF-8");
    ASSERT_TRUE(to.ok()) << charset;
    std::vector<uint8_t> text;
    ASSERT_TRUE(to.convert(utf8.data(), utf8.size(), &text));
    IconvRef back("UCS-4BE", charset);
    std::vector<uint8_t> ucs;
    ASSERT_TRUE(back.convert(text.data(), text.size(), &ucs));
    // Appended only after the conversion back, or iconv would count the zero bytes as characters
    // too.
    text.resize(text.size() + 4, 0);
    EXPECT_EQ(x_fe_strlen(text.data(), enc, 0), ucs.size() / 4) << charset;
}

TEST(DecoderReference, ShiftJisAndGb18030CountsEqualIconv) {
    const std::string ja = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ABC \xEF\xBD\xB1\xEF\xBD\xB2 \xE3\x81\x8B\xE3\x81\xAA";
    expect_iconv_count("SHIFT_JIS", ja, FE_ENCODING_SJIS);
    // Twelve characters of mixed width: the letters take one byte in GB18030, the two ideographs
    // two each, and U+1F600 four.
    const std::string zh = "\xE4\xB8\xAD\xE6\x96\x87 ABC \xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9";
    expect_iconv_count("GB18030", zh, FE_ENCODING_GB18030);
}

}  // namespace
