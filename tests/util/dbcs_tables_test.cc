// Double-byte tables and conversions, checked entry by entry against glibc iconv.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/util/iconv_ref.h"
#include "x_uc_str.h"

namespace {

// Three things are held against each other here: the four lookup tables, glibc's iconv as the
// reference, and the library's two converters. The parameterised tests first compare each table
// with iconv in both directions, then use the table as the expected answer for the converter that
// takes one 16-bit unit per character. The converter for packed text, where ASCII takes one byte
// and other characters mostly two, is compared with iconv directly. Hand-written rows and random
// bytes then pin what iconv cannot tell: blanks, zeros, truncated characters, capacity limits and
// refused arguments.
constexpr UTF16_T kBlank = 0x20;
// Put one element past the room a converter is given, so a write beyond it shows. It is also the
// code of a Hangul syllable, so it proves nothing inside the output.
constexpr UTF16_T kTableCanary = 0xCAFE;

// The tables are indexed by trail byte first and lead byte second, each less its lowest value. The
// type is the number the converters take to choose a character set.
struct TableCase {
    const char *name;
    const char *converter;  // glibc iconv name of the Windows superset
    uint32_t type;
    const UTF16_T (*rows)[128];
    uint8_t first_trail;
    uint32_t num_rows;
};

// The last trail byte is first_trail + num_rows - 1: 0xFE for gb2312, big5 and ks_x_1001, 0xFC for
// shift_jis. The spot checks further down pick rows by position, so the order counts.
const TableCase kTables[] = {
    {"gb2312", "CP936", 0, ac_gb_2312, 0x40, 191},
    {"big5", "CP950", 1, ac_big5, 0x40, 191},
    {"shift_jis", "CP932", 2, ac_shift_jis, 0x40, 189},
    {"ks_x_1001", "CP949", 3, ac_kr, 0x41, 190},
};

// The top byte is made unsigned before its shift, as a set high bit would otherwise land in the
// sign bit of an int.
uint32_t read_le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// What a table holds for two bytes: one BMP character outside the private-use
// area, or 0.
UTF16_T iconv_entry(IconvRef &dec, uint8_t lead, uint8_t trail) {
    // Two bytes that decode to two characters are no table entry. In CP932, 0xB1 0x41 is a
    // half-width katakana and an 'A', 8 bytes of UCS-4, so the size test turns it into 0.
    const uint8_t in[2] = {lead, trail};
    std::vector<uint8_t> out;
    if (!dec.convert(in, 2, &out) || out.size() != 4) return 0;
    const uint32_t cp = read_le32(out.data());
    // The range covers the surrogates (0xD800 to 0xDFFF) and the private-use area right after them
    // (0xE000 to 0xF8FF).
    if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xF8FF)) return 0;
    return static_cast<UTF16_T>(cp);
}

// Checks no bounds: the caller must pass a lead of at least 0x80 and a trail inside the rows. For
// big5, 0xA4 0x40 reads rows[0][0x24].
UTF16_T table_at(const TableCase &t, uint8_t lead, uint8_t trail) { return t.rows[trail - t.first_trail][lead - 0x80]; }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TableCase; a failing case is then shown by its name, not as raw bytes.
void PrintTo(const TableCase &t, std::ostream *os) { *os << t.name; }

class DbcsTable : public testing::TestWithParam<TableCase> {};

// Unmapped positions are compared too: where iconv gives no usable character, the table must hold
// 0.
TEST_P(DbcsTable, EveryEntryIsWhatIconvDecodes) {
    const TableCase &t = GetParam();
    IconvRef dec("UCS-4LE", t.converter);
    ASSERT_TRUE(dec.ok()) << t.converter;
    uint32_t mismatches = 0, characters = 0;
    for (uint32_t row = 0; row < t.num_rows; ++row) {
        for (uint32_t col = 0; col < 128; ++col) {
            const uint8_t lead = static_cast<uint8_t>(0x80 + col);
            const uint8_t trail = static_cast<uint8_t>(t.first_trail + row);
            const UTF16_T expected = iconv_entry(dec, lead, trail);
            characters += expected != 0;
            // The count goes up only on a mismatch, thanks to the short circuit, and only the
            // first ten are printed while the rest are still counted.
            if (t.rows[row][col] != expected && ++mismatches <= 10) {
                // The unary plus turns the bytes into ints; a uint8_t would be streamed as a
                // character.
                ADD_FAILURE() << std::hex << "lead " << +lead << " trail " << +trail << ": table " << t.rows[row][col]
                              << ", iconv " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // If conversion failed throughout and the table were all zeros, the comparison above would
    // still find no mismatch; this count rules that out.
    EXPECT_GT(characters, 7000u) << "the converter answered almost nothing";
}

// Unlike the decoding test, this one does not require the same two bytes back, only a position
// with the same character.
TEST_P(DbcsTable, EveryCharacterEncodesBackToAPositionOfTheSameCharacter) {
    const TableCase &t = GetParam();
    IconvRef enc(t.converter, "UCS-4LE");
    ASSERT_TRUE(enc.ok()) << t.converter;
    uint32_t failures = 0;
    for (uint32_t row = 0; row < t.num_rows; ++row) {
        for (uint32_t col = 0; col < 128; ++col) {
            const UTF16_T u = t.rows[row][col];
            if (u == 0) continue;
            // A table entry is a 16-bit code, so the upper two bytes of its little-endian UCS-4
            // form are zero.
            const uint8_t in[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), 0, 0};
            // In the condition below the size and range tests must stay ahead of table_at, which
            // would otherwise index outside the rows on an odd answer.
            std::vector<uint8_t> out;
            // Characters with duplicate codes encode to one of them; that one
            // must hold the same character.
            const bool ok = enc.convert(in, 4, &out) && out.size() == 2 && out[0] >= 0x80 && out[1] >= t.first_trail &&
                            out[1] - t.first_trail < static_cast<int>(t.num_rows) && table_at(t, out[0], out[1]) == u;
            if (!ok && ++failures <= 10) ADD_FAILURE() << std::hex << "U+" << u << " does not encode back";
        }
    }
    EXPECT_EQ(failures, 0u);
}

// Every lead 0x80-0xFF with every trail byte: looked up inside the rows,
// blank outside them (no read past the table).
TEST_P(DbcsTable, UnitConversionLooksUpInsideTheRowsAndBlanksOutside) {
    const TableCase &t = GetParam();
    // One output unit for each of the 128 * 256 byte pairs, plus the guard element.
    std::vector<UTF16_T> src, dst(128 * 256 + 1, kTableCanary);
    for (uint32_t lead = 0x80; lead <= 0xFF; ++lead) {
        for (uint32_t trail = 0; trail <= 0xFF; ++trail) {
            const uint8_t bytes[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
            UTF16_T unit;
            // Copied as memory, so the lead byte is the first byte of the unit whatever the byte
            // order of the machine.
            std::memcpy(&unit, bytes, 2);
            src.push_back(unit);
        }
    }
    ASSERT_EQ(x_multi_byte_to_unicode(src.data(), static_cast<uint32_t>(src.size()), t.type, dst.data()), 0);
    for (uint32_t i = 0; i < src.size(); ++i) {
        // Undoes the order of the loops above: index 9280 is 36 * 256 + 64, which gives lead 0xA4
        // and trail 0x40. Changing those loops means changing this line.
        const uint8_t lead = static_cast<uint8_t>(0x80 + i / 256), trail = static_cast<uint8_t>(i % 256);
        // The first comparison keeps the subtraction from going negative, which would pass as
        // smaller than the row count.
        const bool inside = trail >= t.first_trail && trail - t.first_trail < static_cast<int>(t.num_rows);
        ASSERT_EQ(dst[i], inside ? table_at(t, lead, trail) : kBlank) << std::hex << +lead << " " << +trail;
    }
    EXPECT_EQ(dst.back(), kTableCanary);
}

// A few KB of text mixing ASCII, every kind of double-byte character and (for
// Shift-JIS) half-width katakana decode as iconv decodes them.
TEST_P(DbcsTable, MixedTextConvertsAsIconvDecodesIt) {
    const TableCase &t = GetParam();
    // Collects the byte pair of each mapped position, so the random text holds no double-byte code
    // without a character.
    std::vector<std::pair<uint8_t, uint8_t>> chars;
    for (uint32_t row = 0; row < t.num_rows; ++row) {
        for (uint32_t col = 0; col < 128; ++col) {
            if (t.rows[row][col] != 0) chars.emplace_back(0x80 + col, t.first_trail + row);
        }
    }
    std::mt19937 rng(1234 + t.type);
    std::vector<uint8_t> text;
    // Whole characters are appended, so the text ends at 8192 or 8193 bytes and never on a lone
    // lead byte, which the converter would leave unconsumed.
    while (text.size() < 8192) {
        const uint32_t pick = rng() % 8;
        // Three picks in eight are printable ASCII, 0x20 to 0x7E. Pick 3 gives a katakana byte for
        // Shift-JIS only; for the other sets it falls through to a double-byte character.
        if (pick < 3) {
            text.push_back(static_cast<uint8_t>(0x20 + rng() % 0x5F));
        } else if (pick == 3 && t.type == 2) {
            text.push_back(static_cast<uint8_t>(0xA1 + rng() % (0xDF - 0xA1 + 1)));
        } else {
            const auto &c = chars[rng() % chars.size()];
            text.push_back(c.first);
            text.push_back(c.second);
        }
    }
    IconvRef dec("UCS-4LE", t.converter);
    ASSERT_TRUE(dec.ok());
    std::vector<uint8_t> ucs4;
    ASSERT_TRUE(dec.convert(text.data(), text.size(), &ucs4));
    std::vector<UTF16_T> expected;
    // Narrowing to 16 bits loses nothing, as the characters come from 16-bit table entries, ASCII
    // and the half-width katakana.
    for (size_t i = 0; i < ucs4.size(); i += 4) expected.push_back(static_cast<UTF16_T>(read_le32(&ucs4[i])));

    // No character takes less than one byte, so as many units as there are bytes is room enough.
    std::vector<UTF16_T> out(text.size() + 1, kTableCanary);
    // The count works both ways: it goes in as the capacity in units and comes back as the units
    // written.
    uint32_t used = 0, count = static_cast<uint32_t>(text.size());
    ASSERT_EQ(x_multi_byte_to_unicode_ex(reinterpret_cast<const char *>(text.data()),
                                         static_cast<uint32_t>(text.size()), &used, t.type, out.data(), &count),
              0);
    EXPECT_EQ(used, text.size());
    ASSERT_EQ(count, expected.size());
    out.resize(count);
    EXPECT_TRUE(out == expected);
}

// The third argument turns each row's name into the test's suffix; GoogleTest accepts only
// letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(AllSets, DbcsTable, testing::ValuesIn(kTables),
                         [](const testing::TestParamInfo<TableCase> &i) { return std::string(i.param.name); });

// A size is rows * 128 * 2 bytes: 191 rows give 48896, 189 give 48384 and 190 give 48640. The spot
// values do not depend on iconv.
TEST(DbcsTableShape, SizesAndSpotValues) {
    EXPECT_EQ(sizeof(ac_gb_2312), 48896u);
    EXPECT_EQ(sizeof(ac_big5), 48896u);
    EXPECT_EQ(sizeof(ac_shift_jis), 48384u);
    EXPECT_EQ(sizeof(ac_kr), 48640u);
    EXPECT_EQ(table_at(kTables[0], 0xB0, 0xA1), 0x554A);
    EXPECT_EQ(table_at(kTables[1], 0xA4, 0x40), 0x4E00);
    EXPECT_EQ(table_at(kTables[2], 0x82, 0xA0), 0x3042);
    EXPECT_EQ(table_at(kTables[3], 0xB0, 0xA1), 0xAC00);
}

// ---------------------------------------------------------------- unit conversion

UTF16_T unit_of(uint8_t lead, uint8_t trail) {
    const uint8_t bytes[2] = {lead, trail};
    UTF16_T u;
    std::memcpy(&u, bytes, 2);
    return u;
}

TEST(MultiByteToUnicode, ConvertsEachUnit) {
    struct Row {
        const char *name;
        uint32_t type;
        uint8_t lead, trail;
        UTF16_T out;
    };
    // Two kinds of miss are kept apart. A trail outside the rows gives a blank, as 0xFF does for
    // gb2312 (0xFF - 0x40 = 191, one past the last row), while an unmapped position inside them
    // gives the 0 the table holds.
    const Row rows[] = {
        {"big5_first_hanzi", 1, 0xA4, 0x40, 0x4E00},
        {"ks_first_hangul", 3, 0xB0, 0xA1, 0xAC00},
        {"sjis_hiragana_a", 2, 0x82, 0xA0, 0x3042},
        {"gb_ah", 0, 0xB0, 0xA1, 0x554A},
        {"ascii_is_copied", 0, 'A', 0, 'A'},
        {"del_is_copied", 1, 0x7F, 0, 0x7F},
        {"nul_is_copied", 2, 0, 0, 0},
        {"two_ascii_letters_give_blank", 1, 'A', 'B', kBlank},
        {"trail_below_first_trail_gives_blank", 3, 0xB0, 0x40, kBlank},
        {"trail_ff_past_last_row_gives_blank", 0, 0xB0, 0xFF, kBlank},
        {"sjis_trail_fd_past_last_row_gives_blank", 2, 0x81, 0xFD, kBlank},
        {"unmapped_position_gives_table_zero", 0, 0xA1, 0x40, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The second unit shows that conversion goes on after a blank or a NUL in the first.
        const UTF16_T src[2] = {unit_of(r.lead, r.trail), unit_of('x', 0)};
        UTF16_T dst[3] = {kTableCanary, kTableCanary, kTableCanary};
        EXPECT_EQ(x_multi_byte_to_unicode(src, 2, r.type, dst), 0);
        EXPECT_EQ(dst[0], r.out);
        EXPECT_EQ(dst[1], 'x');
        EXPECT_EQ(dst[2], kTableCanary);
    }
}

// Each call spoils one argument; 4 is the first type past the four known sets.
TEST(MultiByteToUnicode, RefusesBadArguments) {
    const UTF16_T src[1] = {'a'};
    UTF16_T dst[1];
    EXPECT_EQ(x_multi_byte_to_unicode(nullptr, 1, 0, dst), -1);
    EXPECT_EQ(x_multi_byte_to_unicode(src, 1, 0, nullptr), -1);
    EXPECT_EQ(x_multi_byte_to_unicode(src, 0, 0, dst), -1);
    EXPECT_EQ(x_multi_byte_to_unicode(src, 1, 4, dst), -1);
}

// ---------------------------------------------------------------- mixed text

TEST(MultiByteToUnicodeEx, EdgeBytes) {
    // The used field counts bytes consumed, while capacity and out are in 16-bit units, so a
    // double-byte character adds 2 to one and 1 to the other.
    struct Row {
        const char *name;
        uint32_t type;
        std::string src;
        uint32_t capacity;
        std::vector<UTF16_T> out;
        uint32_t used;
    };
    // Sources with a NUL need the explicit length, or the string would end there. Literals such as
    // "\xFF" "a" are split because a hex escape would swallow the letter as another digit. The NUL
    // rows differ by character set, and a NUL followed by a letter consumes both bytes for one
    // unit.
    const Row rows[] = {
        {"ks_hangul", 3, "\xB0\xA1", 8, {0xAC00}, 2},
        {"ascii_then_gb", 0, "A\xB0\xA1", 8, {'A', 0x554A}, 3},
        {"nul_then_ascii_gives_the_ascii", 1, std::string("\0A", 2), 8, {'A'}, 2},
        {"nul_then_nul_gives_nul", 3, std::string("\0\0", 2), 8, {0}, 2},
        {"nul_then_7f_gb_gives_zero", 0, std::string("\0\x7F", 2), 8, {0, 0x7F}, 2},
        {"nul_then_7f_big5_gives_blank", 1, std::string("\0\x7F", 2), 8, {kBlank, 0x7F}, 2},
        {"nul_at_end_gb_gives_zero", 0, std::string("\0", 1), 8, {0}, 1},
        {"nul_at_end_kr_gives_blank", 3, std::string("\0", 1), 8, {kBlank}, 1},
        {"byte_ff_gives_blank",
         0,
         "\xFF"
         "a",
         8,
         {kBlank, 'a'},
         2},
        {"lead_at_end_is_left_unconsumed", 0, "a\xB0", 8, {'a'}, 1},
        {"trail_below_28_gives_blank", 0, "\xB0\x27", 8, {kBlank}, 2},
        {"trail_ff_gives_blank", 1, "\xA4\xFF", 8, {kBlank}, 2},
        {"trail_below_first_trail_gives_blank", 0, "\xB0\x30", 8, {kBlank}, 2},
        {"kr_trail_40_below_first_trail", 3, "\xB0\x40", 8, {kBlank}, 2},
        {"sjis_trail_past_last_row", 2, "\x81\xFD\x81\xFE", 8, {kBlank, kBlank}, 4},
        {"sjis_half_width_kana_is_one_byte",
         2,
         "\xB1"
         "A",
         8,
         {0xFF71, 'A'},
         2},
        {"sjis_half_width_kana_edges", 2, "\xA1\xDF", 8, {0xFF61, 0xFF9F}, 2},
        {"sjis_kana_before_double_byte", 2, "\xB1\x82\xA0", 8, {0xFF71, 0x3042}, 3},
        {"sjis_kana_at_end", 2, "a\xDF", 8, {'a', 0xFF9F}, 2},
        {"gb_a1_is_a_lead", 0, "\xA1\xA1", 8, {0x3000}, 2},
        {"capacity_stops_conversion", 0, "ABC", 2, {'A', 'B'}, 2},
        {"capacity_stops_before_double_byte", 0, "A\xB0\xA1", 1, {'A'}, 1},
        {"capacity_zero", 0, "ABC", 0, {}, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The extra element gives the guard a place even when the capacity is 0.
        std::vector<UTF16_T> dst(r.capacity + 1, kTableCanary);
        // No row expects 99, so a call that leaves used unwritten fails.
        uint32_t used = 99, count = r.capacity;
        EXPECT_EQ(x_multi_byte_to_unicode_ex(r.src.data(), static_cast<uint32_t>(r.src.size()), &used, r.type,
                                             dst.data(), &count),
                  0);
        EXPECT_EQ(used, r.used);
        // Ends the test on a wrong count, before units the call never wrote are compared.
        ASSERT_EQ(count, r.out.size());
        EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), dst.begin()));
        EXPECT_EQ(dst[r.capacity], kTableCanary);
    }
}

// A text length of 0 is refused, whereas a capacity of 0 is accepted, as the capacity_zero row
// above shows.
TEST(MultiByteToUnicodeEx, RefusesBadArguments) {
    const char src[] = "a";
    UTF16_T dst[2];
    uint32_t used = 0, count = 2;
    EXPECT_EQ(x_multi_byte_to_unicode_ex(nullptr, 1, &used, 0, dst, &count), -1);
    EXPECT_EQ(x_multi_byte_to_unicode_ex(src, 1, nullptr, 0, dst, &count), -1);
    EXPECT_EQ(x_multi_byte_to_unicode_ex(src, 1, &used, 0, nullptr, &count), -1);
    EXPECT_EQ(x_multi_byte_to_unicode_ex(src, 1, &used, 0, dst, nullptr), -1);
    EXPECT_EQ(x_multi_byte_to_unicode_ex(src, 0, &used, 0, dst, &count), -1);
    EXPECT_EQ(x_multi_byte_to_unicode_ex(src, 1, &used, 4, dst, &count), -1);
}

// The text is read only up to its given length, with nothing after it.
TEST(MultiByteToUnicodeEx, ReadsNoFurtherThanTheLength) {
    for (const TableCase &t : kTables) {
        SCOPED_TRACE(t.name);
        for (uint32_t b = 0; b <= 0xFF; ++b) {
            std::vector<char> one(1, static_cast<char>(b));  // exact-size heap block for ASan
            UTF16_T dst[2] = {kTableCanary, kTableCanary};
            uint32_t used = 99, count = 2;
            ASSERT_EQ(x_multi_byte_to_unicode_ex(one.data(), 1, &used, t.type, dst, &count), 0);
            // A lone byte is either consumed and gives one unit, or is kept back as an unfinished
            // lead and gives none; hence the count must equal used.
            ASSERT_LE(used, 1u);
            ASSERT_EQ(count, used);
        }
    }
}

// Any byte stream: nothing read past the text or written past the capacity,
// and conversion stops early only at the capacity or at a lead byte that ends
// the text.
TEST(MultiByteToUnicodeEx, SurvivesRandomBytes) {
    std::mt19937 rng(7);
    for (const TableCase &t : kTables) {
        SCOPED_TRACE(t.name);
        for (int round = 0; round < 20000; ++round) {
            std::vector<char> src(1 + rng() % 16);  // exact-size heap block for ASan
            for (char &c : src) c = static_cast<char>(rng());
            // Capacities run from 0 to 19 and texts from 1 to 16 bytes, so either one can be what
            // stops the conversion.
            const uint32_t capacity = rng() % 20;
            std::vector<UTF16_T> dst(capacity + 1, kTableCanary);
            uint32_t used = 99, count = capacity;
            ASSERT_EQ(x_multi_byte_to_unicode_ex(src.data(), static_cast<uint32_t>(src.size()), &used, t.type,
                                                 dst.data(), &count),
                      0);
            ASSERT_LE(used, src.size());
            ASSERT_LE(count, capacity);
            ASSERT_EQ(dst[capacity], kTableCanary);
            // With room and text both left over, the one accepted reason is a final lead byte
            // waiting for its trail. 0xFF is not in the range below, as it is no lead and turns
            // into a blank.
            if (count < capacity && used < src.size()) {
                const auto last = static_cast<uint8_t>(src.back());
                ASSERT_EQ(used + 1, src.size());
                ASSERT_TRUE(last >= 0x80 && last <= 0xFE);
            }
        }
    }
}

}  // namespace
