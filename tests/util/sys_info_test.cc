// System information: built-in texts, and the set-once model name and serial
// number with their copies carved from the host's area.
#include "x_sys_info.h"
#include "util/sys_info_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// "major.minor.patch", each a run of digits.
bool is_version(const std::string &v) {
    // digit_before is cleared at each dot, so an empty part fails: "1..2" is refused at its second
    // dot, and "1.2." passes the loop but fails the final check. "1.2.3" ends with two dots and a
    // digit last.
    int dots = 0;
    bool digit_before = false;
    for (char ch : v) {
        if (ch == '.') {
            if (!digit_before) return false;
            ++dots;
            digit_before = false;
        } else if (ch >= '0' && ch <= '9') {
            digit_before = true;
        } else {
            return false;
        }
    }
    return dots == 2 && digit_before;
}

// The model name and serial number outlive a test and can be set once only. Without a reset before
// and after, a value left by one test would make the next set return -2.
class SysInfo : public ::testing::Test {
protected:
    void SetUp() override { tvmw::util::sys_info_reset(); }
    void TearDown() override { tvmw::util::sys_info_reset(); }
};

TEST_F(SysInfo, BuiltInTextsAndTheirTwins) {
    // The build configuration chooses them ("tvmw", "reference" by default).
    ASSERT_NE(x_sys_get_build_name(), nullptr);
    // A null here must end the test, because the lines below build a std::string from the pointer,
    // which is undefined for null.
    ASSERT_NE(x_sys_get_customer(), nullptr);
    EXPECT_NE(std::string(x_sys_get_build_name()), "");
    EXPECT_NE(std::string(x_sys_get_customer()), "");
    EXPECT_TRUE(is_version(x_sys_get_version())) << x_sys_get_version();
    EXPECT_STREQ(x_sys_get_customer_version(), x_sys_get_version());
    EXPECT_STREQ(c_sys_get_build_name(), x_sys_get_build_name());
    EXPECT_STREQ(c_sys_get_customer(), x_sys_get_customer());
    EXPECT_STREQ(c_sys_get_version(), x_sys_get_version());
    EXPECT_STREQ(c_sys_get_customer_version(), x_sys_get_customer_version());
    EXPECT_EQ(start_reg_cli(), 0);
}

TEST_F(SysInfo, ValuesAreNullUntilSet) {
    EXPECT_EQ(x_sys_get_serial_number(), nullptr);
    EXPECT_EQ(x_sys_get_model_name(), nullptr);
    EXPECT_EQ(c_sys_get_serial_number(), nullptr);
    EXPECT_EQ(c_sys_get_model_name(), nullptr);
}

// Carving the copy out of the host's area. `misalign` is the area address
// mod 4; `left` the size afterwards; `advance` how far the address moves.
struct Carve {
    const char *what;
    const char *text;
    uint32_t misalign;
    uint32_t size;
    int32_t result;
    uint32_t left;
    uint32_t advance;
};

// The rows fit a copy size of the text length rounded up to a multiple of 4, plus 4: 7 characters
// take 12 bytes, 3 or 4 take 8, none takes 4. Padding to the next word comes first, and the rest
// must exceed the copy, not just equal it. With address 1 mod 4 and 16 bytes, 3 go to padding, 13
// remain, 12 are used and 1 is left, so the address moves 15. A failing row keeps size and
// address, padding included.
const Carve kCarves[] = {
    {"SevenCharsNeed12AndTheAreaMustBeLarger", "1234567", 0, 12, -4, 12, 0},
    {"SevenCharsIn13BytesLeave1", "1234567", 0, 13, 0, 1, 12},
    {"ThreeCharsNeed8", "abc", 0, 9, 0, 1, 8},
    {"FourCharsNeed8", "abcd", 0, 9, 0, 1, 8},
    {"NullTextTakesOneWord", nullptr, 0, 5, 0, 1, 4},
    {"EmptyTextTakesOneWord", "", 0, 5, 0, 1, 4},
    {"AddressOneMod4Pads3", "1234567", 1, 16, 0, 1, 15},
    {"AddressThreeMod4Pads1", "1234567", 3, 14, 0, 1, 13},
    {"PaddingLeavesExactlyTheCopy", "1234567", 3, 13, -4, 13, 0},
    {"AreaSmallerThanItsPadding", "ab", 1, 2, -4, 2, 0},
    {"AreaAsLargeAsItsPadding", "ab", 1, 3, -4, 3, 0},
    {"SizeZero", "ab", 0, 0, -3, 0, 0},
};

// Inheriting from SysInfo gives each row its own reset; without it, the first row that succeeds
// would make the later ones fail with -2.
class SysInfoCarve : public SysInfo, public ::testing::WithParamInterface<Carve> {};

TEST_P(SysInfoCarve, SerialNumberFromTheArea) {
    const Carve &c = GetParam();
    // The array starts on a 16-byte boundary, so adding misalign gives exactly that remainder mod
    // 4.
    alignas(16) char area[64];
    // A non-zero fill lets the tail check below prove that the zeros after the text were written
    // by the call.
    std::memset(area, 0xAA, sizeof area);
    void *addr = area + c.misalign;
    uint32_t size = c.size;
    // Both addr and size are in-out: a successful call moves the address past the copy and lowers
    // the size by the same amount.
    EXPECT_EQ(start_set_serial_number(c.text, &addr, &size), c.result);
    EXPECT_EQ(size, c.left);
    EXPECT_EQ(static_cast<char *>(addr), area + c.misalign + c.advance);
    const char *got = x_sys_get_serial_number();
    // A refused set must leave the value unset, and there is then no copy to inspect.
    if (c.result != 0) {
        EXPECT_EQ(got, nullptr);
        return;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(got) % 4, 0u) << "copy is word-aligned";
    // Null text reads back as an empty string, so a value set from null still differs from one
    // never set, which reads as null.
    EXPECT_STREQ(got, c.text != nullptr ? c.text : "");
    // The copy is zero-filled to its end, which is where the address moved.
    for (const char *p = got + std::strlen(got); p < static_cast<char *>(addr); ++p) EXPECT_EQ(*p, 0);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// a new row's what must follow that.
INSTANTIATE_TEST_SUITE_P(Cases, SysInfoCarve, ::testing::ValuesIn(kCarves),
                         [](const ::testing::TestParamInfo<Carve> &row) { return std::string(row.param.what); });

TEST_F(SysInfo, CopyFromTheSystemAllocatorLeavesTheAreaAlone) {
    void *addr = nullptr;
    uint32_t size = 12;
    // The size is checked even though nothing is taken from the area. The refusal does not use up
    // the single set, as the next call with 13 succeeds.
    EXPECT_EQ(start_set_model_name("QOR-55X", &addr, &size), -4);  // 12 must still be exceeded
    size = 13;
    EXPECT_EQ(start_set_model_name("QOR-55X", &addr, &size), 0);
    EXPECT_EQ(addr, nullptr);
    EXPECT_EQ(size, 13u);
    EXPECT_STREQ(x_sys_get_model_name(), "QOR-55X");
    EXPECT_STREQ(c_sys_get_model_name(), "QOR-55X");
}

TEST_F(SysInfo, SecondSetIsRefusedAndKeepsTheFirst) {
    void *addr = nullptr;
    uint32_t size = 100;
    ASSERT_EQ(start_set_model_name("first", &addr, &size), 0);
    EXPECT_EQ(start_set_model_name("second", &addr, &size), -2);
    // The check for an earlier set comes before the argument checks: two null pointers would
    // otherwise give -3.
    EXPECT_EQ(start_set_model_name("second", nullptr, nullptr), -2);
    EXPECT_STREQ(x_sys_get_model_name(), "first");
    // The serial number is set apart from the model name.
    EXPECT_EQ(start_set_serial_number("123", &addr, &size), 0);
}

TEST_F(SysInfo, MissingAddressOrSizeArgument) {
    void *addr = nullptr;
    // The size must not be zero here, since a zero size gives -3 by itself and would hide the
    // cause under test.
    uint32_t size = 100;
    EXPECT_EQ(start_set_serial_number("1", nullptr, &size), -3);
    EXPECT_EQ(start_set_serial_number("1", &addr, nullptr), -3);
    EXPECT_EQ(x_sys_get_serial_number(), nullptr);
}

}  // namespace
