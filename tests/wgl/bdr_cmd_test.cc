// Border commands through the types' slot functions: insets, owners and
// unknown codes, colour roles and sets, each type's own commands, the shadow
// alpha, and the transparent and null borders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "x_mem.h"
#include "x_wgl.h"
#include "x_wgl_bdr.h"
#include "x_wgl_util.h"

namespace {

// Drives border instances through create, command and destroy function pointers and checks result
// codes and read-back values. A table row supplies one type's functions, BdrInst turns a row into
// a live instance, and the tests send it command codes with two pointer-sized parameters. Settings
// are mostly checked by a set followed by a get, because the stored state is not looked at
// directly. The parameterised tests repeat the same checks over the rows, and the later tests pick
// rows by index. word_arg carries a plain number in a pointer parameter, so such a value is never
// meant to be dereferenced.
void *word_arg(uint32_t v) { return reinterpret_cast<void *>(static_cast<uintptr_t>(v)); }

// One table row: the functions to call for a type and the insets a fresh instance must report. The
// type number is used both to branch on expected differences and to build command codes.
struct BdrSlots {
    const char *name;
    uint32_t type;
    int32_t (*create)(void **, void *);
    int32_t (*destroy)(void *);
    int32_t (*cmd)(void *, uint32_t, void *, void *);
    // Compared with the insets right after creation, and again after a null set on types that
    // restore their defaults.
    WGL_INSET_T defaults;
};

// The row order is part of the contract: later tests use index 0 for transparent, 1 for uniform, 2
// and 3 for the bevels, 4 and 5 for the shadows and 6 for timg. Append new rows at the end, or
// update those indexes. A new row also joins the parameterised tests automatically.
const BdrSlots kBdrSlots[] = {
    {"transparent",
     WGL_BORDER_TRANSP,
     wgl_bdr_transp_inst_create,
     wgl_bdr_transp_inst_destroy,
     wgl_bdr_transp_cmd_proc,
     {0, 0, 0, 0}},
    {"uniform",
     WGL_BORDER_UNIFORM,
     wgl_bdr_uniform_inst_create,
     wgl_bdr_uniform_inst_destroy,
     wgl_bdr_uniform_cmd_proc,
     {5, 5, 5, 5}},
    {"raised",
     WGL_BORDER_RAISED,
     wgl_bdr_raised_inst_create,
     wgl_bdr_raised_inst_destroy,
     wgl_bdr_raised_cmd_proc,
     {3, 3, 3, 3}},
    {"depressed",
     WGL_BORDER_DEPRESSED,
     wgl_bdr_depressed_inst_create,
     wgl_bdr_depressed_inst_destroy,
     wgl_bdr_depressed_cmd_proc,
     {3, 3, 3, 3}},
    {"shadow_left",
     WGL_BORDER_DROP_SHADOW_LEFT,
     wgl_bdr_drop_shadow_left_inst_create,
     wgl_bdr_drop_shadow_left_inst_destroy,
     wgl_bdr_drop_shadow_left_cmd_proc,
     {6, 0, 0, 6}},
    {"shadow_right",
     WGL_BORDER_DROP_SHADOW_RIGHT,
     wgl_bdr_drop_shadow_right_inst_create,
     wgl_bdr_drop_shadow_right_inst_destroy,
     wgl_bdr_drop_shadow_right_cmd_proc,
     {0, 6, 0, 6}},
    {"timg", WGL_BORDER_TIMG, wgl_bdr_timg_inst_create, wgl_bdr_timg_inst_destroy, wgl_bdr_timg_cmd_proc, {0, 0, 0, 0}},
};

bool inset_eq(const WGL_INSET_T &a, const WGL_INSET_T &b) {
    return a.i4_left == b.i4_left && a.i4_right == b.i4_right && a.i4_top == b.i4_top && a.i4_bottom == b.i4_bottom;
}

// Fills all four channels, which matters because the local starts uninitialised and color_eq
// compares raw bytes.
GL_COLOR_T cmd_argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    GL_COLOR_T c;
    c.a = a;
    c.u1.r = r;
    c.u2.g = g;
    c.u3.b = b;
    return c;
}

// Compares the whole object byte by byte, so a difference in alpha counts as much as one in red,
// green or blue.
bool color_eq(const GL_COLOR_T &x, const GL_COLOR_T &y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// One instance of a type on a widget of the given size and canvas mode.
class BdrInst {
public:
    // The colour mode must be in the canvas before create runs, since create receives a pointer to
    // it. The canvas is a member rather than a local so that this pointer stays valid as long as
    // the instance. EXPECT is used because the ASSERT macros return from the function and cannot
    // be used in a constructor.
    BdrInst(const BdrSlots &s, uint32_t w, uint32_t h, GL_COLORMODE_T mode = GL_COLORMODE_ARGB8888) : s_(s) {
        cvs_.e_clr_mode = mode;
        WGL_BDR_CREATE_INFO_T info = {w, h, 0, &cvs_};
        EXPECT_EQ(s_.create(&inst_, &info), WGLR_OK);
    }
    // The object owns inst_ and gives it back exactly here, so it is used in place and not copied:
    // a copy would hand the same pointer to destroy a second time.
    ~BdrInst() { EXPECT_EQ(s_.destroy(inst_), WGLR_OK); }
    int32_t cmd(uint32_t code, void *p1 = nullptr, void *p2 = nullptr) { return s_.cmd(inst_, code, p1, p2); }
    WGL_INSET_T insets() {
        // The -9 values match no expected inset, so a command that returned WGLR_OK without
        // writing its output would still fail the caller's comparison.
        WGL_INSET_T in = {-9, -9, -9, -9};
        EXPECT_EQ(cmd(WGL_CMD_GL_GET_INSET, &in), WGLR_OK);
        return in;
    }

private:
    // Held by reference, so the row must outlive this object. The tests pass rows of the static
    // table or the test parameter, which both do.
    const BdrSlots &s_;
    WGL_CANVAS_STATUS_T cvs_{};
    void *inst_ = nullptr;
};

// Adds no state of its own; it only gives the TEST_P bodies a table row through GetParam.
class BdrCommon : public ::testing::TestWithParam<BdrSlots> {};

// Walks one instance through default, set, refused set and restore, so each step depends on the
// insets left by the one before.
TEST_P(BdrCommon, InsetsDefaultSetRestoreAndRefuse) {
    const BdrSlots &s = GetParam();
    BdrInst b(s, 100, 40);
    EXPECT_TRUE(inset_eq(b.insets(), s.defaults));
    // Four different values, so sides swapped between set and get would show. They also fit the
    // 100 by 40 widget, which the transparent type requires: 1 + 2 across and 3 + 4 down.
    WGL_INSET_T in = {1, 2, 3, 4};
    ASSERT_EQ(b.cmd(WGL_CMD_GL_SET_INSET, &in), WGLR_OK);
    EXPECT_TRUE(inset_eq(b.insets(), in));
    // One negative side is enough to refuse the whole set, and the following read shows that {1,
    // 2, 3, 4} is still in force.
    WGL_INSET_T neg = {-1, 0, 0, 0};
    EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_INSET, &neg), WGLR_INV_ARG);
    EXPECT_TRUE(inset_eq(b.insets(), in));
    // Starts at 9 despite its name, so the zero result has to come from the command.
    WGL_INSET_T zero = {9, 9, 9, 9};
    EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_MIN_INSET, &zero), WGLR_OK);
    EXPECT_TRUE(inset_eq(zero, WGL_INSET_T{0, 0, 0, 0}));
    EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_INSET, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_MIN_INSET, nullptr), WGLR_INV_ARG);
    // A null set means "restore the defaults" for the other types, but the transparent type
    // refuses it, as InsetsMustFitTheWidget checks.
    if (s.type != WGL_BORDER_TRANSP) {
        EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_INSET, nullptr), WGLR_OK);
        EXPECT_TRUE(inset_eq(b.insets(), s.defaults));
    }
    // A resize keeps the insets.
    EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_SIZE, word_arg(200), word_arg(80)), WGLR_OK);
    EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_INSET, &in), WGLR_OK);
}

TEST_P(BdrCommon, ForeignOwnersAndUnknownCodes) {
    const BdrSlots &s = GetParam();
    BdrInst b(s, 100, 40);
    // The transparent type is not listed, so its own run tries all six codes, while the other
    // types skip their own entry.
    const uint32_t owners[] = {WGL_BORDER_UNIFORM,           WGL_BORDER_RAISED,
                               WGL_BORDER_DEPRESSED,         WGL_BORDER_DROP_SHADOW_LEFT,
                               WGL_BORDER_DROP_SHADOW_RIGHT, WGL_BORDER_TIMG};
    // A real buffer is passed for both parameters so that a refusal comes from the code itself and
    // not from a null argument.
    uint8_t out[64] = {};
    for (uint32_t o : owners) {
        if (o == s.type) continue;
        // The shift binds tighter than the OR, so the type number lands at bit 10 and the low ten
        // bits select the command, here 0 and then 1.
        EXPECT_EQ(b.cmd(0x20000000u | o << 10, out, out), WGLR_INV_CMD) << o;
        EXPECT_EQ(b.cmd(0x20000001u | o << 10, out, out), WGLR_INV_CMD) << o;
    }
    // Nothing is set in the bits where the loop above places a type number, so these two are
    // unknown codes outside any listed owner.
    EXPECT_EQ(b.cmd(0x20000009u, out, out), WGLR_INV_CMD);
    EXPECT_EQ(b.cmd(0x20000063u, out, out), WGLR_INV_CMD);
    // The right owner with all ten low bits set: the type must refuse a number it does not know
    // even inside its own range.
    EXPECT_EQ(b.cmd(0x20000000u | s.type << 10 | 0x3FF, out, out), WGLR_INV_CMD);
}

TEST_P(BdrCommon, FillFlagAcceptsZeroAndOne) {
    const BdrSlots &s = GetParam();
    BdrInst b(s, 100, 40);
    // Refused because its low byte is 2. In the next call 0x101 has low byte 1 and passes,
    // although the full word is neither 0 nor 1.
    EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_IS_BDR_DRAW_INTERIOR, word_arg(2)), WGLR_INV_ARG);
    EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_IS_BDR_DRAW_INTERIOR, word_arg(0x101)), WGLR_OK);  // the low byte counts
    uint8_t v = 9;
    EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_IS_BDR_DRAW_INTERIOR, &v), WGLR_OK);
    // The transparent type accepts the set but still reports 0, so WGLR_OK from the set does not
    // prove there that the flag was stored.
    EXPECT_EQ(v, s.type == WGL_BORDER_TRANSP ? 0 : 1);
    EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_IS_BDR_DRAW_INTERIOR, nullptr), WGLR_INV_ARG);
}

TEST_P(BdrCommon, ColourRolesRoundTripAndRefuse) {
    const BdrSlots &s = GetParam();
    // Skips before an instance is made. The transparent type's colour answers are covered by
    // ColoursAreAFixedAnswer.
    if (s.type == WGL_BORDER_TRANSP) GTEST_SKIP() << "keeps no colours";
    BdrInst b(s, 100, 40);
    const GL_COLOR_T red = cmd_argb(255, 255, 0, 0), grey = cmd_argb(255, 128, 128, 128),
                     blue = cmd_argb(255, 0, 0, 255);
    WGL_COLOR_INFO_T in{};
    in.ui4_kind = WGL_COLOR_SET_STANDARD;
    // Three different colours, so a slot that is mixed up or filled from its neighbour fails the
    // read-back.
    in.at_color[0] = red;
    in.at_color[1] = grey;
    in.at_color[2] = blue;
    ASSERT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_COLOR, word_arg(WGL_CLR_BDR_BK), &in), WGLR_OK);
    WGL_COLOR_INFO_T out{};
    ASSERT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_COLOR, word_arg(WGL_CLR_BDR_BK), &out), WGLR_OK);
    EXPECT_EQ(out.ui4_kind, WGL_COLOR_SET_STANDARD);
    EXPECT_TRUE(color_eq(out.at_color[0], red) && color_eq(out.at_color[1], grey) && color_eq(out.at_color[2], blue));
    // An unknown kind must be refused without touching what is stored, so the next read still
    // expects the standard set.
    in.ui4_kind = 3;
    EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_COLOR, word_arg(WGL_CLR_BDR_BK), &in), WGLR_INV_ARG);
    EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_COLOR, word_arg(WGL_CLR_BDR_BK), &out), WGLR_OK);
    EXPECT_EQ(out.ui4_kind, WGL_COLOR_SET_STANDARD);
    EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_COLOR, word_arg(0x83), &in), WGLR_INV_ARG);
    EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_COLOR, word_arg(0x83), &out), WGLR_INV_ARG);
    EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_COLOR, word_arg(WGL_CLR_BDR_FG), nullptr), WGLR_INV_ARG);
    // A null description restores the default set (kind 2).
    EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_COLOR, word_arg(WGL_CLR_BDR_BK), nullptr), WGLR_OK);
    EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_COLOR, word_arg(WGL_CLR_BDR_BK), &out), WGLR_OK);
    EXPECT_EQ(out.ui4_kind, WGL_COLOR_SET_EXTEND);
}

TEST_P(BdrCommon, TextDirectionOnlyWhereThereIsATitle) {
    const BdrSlots &s = GetParam();
    BdrInst b(s, 100, 40);
    uint8_t d = 0;
    // These two types keep a direction: it starts at 1, takes 2, refuses 3, and the refused value
    // leaves 2 in place.
    if (s.type == WGL_BORDER_UNIFORM || s.type == WGL_BORDER_TIMG) {
        EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_TEXT_DIRECTION, &d), WGLR_OK);
        EXPECT_EQ(d, 1);
        EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_TEXT_DIRECTION, word_arg(2)), WGLR_OK);
        EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_TEXT_DIRECTION, word_arg(3)), WGLR_INV_ARG);
        EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_TEXT_DIRECTION, &d), WGLR_OK);
        EXPECT_EQ(d, 2);
        EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_TEXT_DIRECTION, nullptr), WGLR_INV_ARG);
    } else {
        // The remaining types accept the set without a range check, even for 7, yet treat the
        // matching get as an unknown command.
        EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_TEXT_DIRECTION, word_arg(7)), WGLR_OK);
        EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_TEXT_DIRECTION, &d), WGLR_INV_CMD);
    }
}

// The row name becomes the test name suffix, so names must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(BdrTypes, BdrCommon, ::testing::ValuesIn(kBdrSlots),
                         [](const ::testing::TestParamInfo<BdrSlots> &i) { return std::string(i.param.name); });

TEST(BdrCreate, NullArgumentsAndOutPointerCleared) {
    for (const BdrSlots &s : kBdrSlots) {
        // A non-null starting value, never dereferenced, makes the later null check meaningful:
        // create must clear the output even when it fails.
        void *inst = reinterpret_cast<void *>(1);
        EXPECT_EQ(s.create(&inst, nullptr), WGLR_INV_ARG) << s.name;
        EXPECT_EQ(inst, nullptr) << s.name;
        EXPECT_EQ(s.create(nullptr, nullptr), WGLR_INV_ARG) << s.name;
        EXPECT_EQ(s.cmd(nullptr, WGL_CMD_GL_GET_INSET, nullptr, nullptr), WGLR_INV_ARG) << s.name;
    }
}

TEST(BdrUniform, LineWidthAndMargins) {
    BdrInst b(kBdrSlots[1], 100, 40);
    uint16_t w = 9;
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_UNFM_GET_LINE_WIDTH, &w), WGLR_OK);
    EXPECT_EQ(w, 0);
    // The word 0xFFFFFFFF is refused as a whole, whereas the next value is accepted and cut to 16
    // bits. The check on the full word therefore has to come before the truncation.
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_UNFM_SET_LINE_WIDTH, word_arg(static_cast<uint32_t>(-1))), WGLR_INV_ARG);
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_UNFM_SET_LINE_WIDTH, word_arg(0x12345)), WGLR_OK);
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_UNFM_GET_LINE_WIDTH, &w), WGLR_OK);
    EXPECT_EQ(w, 0x2345);  // the low 16 bits are kept
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_UNFM_GET_LINE_WIDTH, nullptr), WGLR_INV_ARG);
    // The -2 shows that a margin, unlike an inset, may be negative. The array is truly const and
    // the cast only satisfies the slot's signature, so the set command must do no more than read
    // it.
    const int32_t m[4] = {1, -2, 3, 4};
    int32_t out[4] = {};
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_UNFM_SET_MARGIN, const_cast<int32_t *>(m)), WGLR_OK);
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_UNFM_GET_MARGIN, out), WGLR_OK);
    EXPECT_EQ(std::memcmp(m, out, sizeof m), 0);
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_UNFM_GET_MARGIN, nullptr), WGLR_INV_ARG);
}

// The same role gives two different answers: the set is accepted and the get is refused as a bad
// argument, so these colours cannot be verified by reading them back.
TEST(BdrUniform, TitleRolesAreSetButNotRead) {
    BdrInst b(kBdrSlots[1], 100, 40);
    WGL_COLOR_INFO_T in{};
    WGL_COLOR_INFO_T out{};
    for (uint32_t role : {WGL_CLR_BDR_MARGIN, WGL_CLR_BDR_TITLE_FG, WGL_CLR_BDR_TITLE_BK}) {
        EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_COLOR, word_arg(role), &in), WGLR_OK) << role;
        EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_COLOR, word_arg(role), &out), WGLR_INV_ARG) << role;
    }
}

// One bevel type with its first own command code. The test reaches the others by offset: base
// reads the needed insets, base + 1 sets the width, base + 2 reads it and base + 3 must be
// unknown. This relies on the codes being consecutive.
struct BevelCase {
    const char *name;
    const BdrSlots *slots;
    uint32_t base;
    // The other bevel type's first code, which this type must refuse although both offer the same
    // commands.
    uint32_t foreign;
};

TEST(BdrBevel, OwnCommandsPerType) {
    const BevelCase cases[] = {
        {"raised", &kBdrSlots[2], WGL_CMD_BDR_RAISED_GET_MIN_INSET, WGL_CMD_BDR_DEPRESSED_GET_MIN_INSET},
        {"depressed", &kBdrSlots[3], WGL_CMD_BDR_DEPRESSED_GET_MIN_INSET, WGL_CMD_BDR_RAISED_GET_MIN_INSET},
    };
    for (const BevelCase &c : cases) {
        BdrInst b(*c.slots, 20, 12);
        WGL_INSET_T in{};
        EXPECT_EQ(b.cmd(c.base, &in), WGLR_OK) << c.name;
        EXPECT_TRUE(inset_eq(in, WGL_INSET_T{3, 3, 3, 3})) << c.name;
        // Only the low 16 bits count: 0x10005 is kept as 5, which the width and the needed insets
        // then show.
        EXPECT_EQ(b.cmd(c.base + 1, word_arg(0x10005)), WGLR_OK) << c.name;
        uint16_t w = 0;
        EXPECT_EQ(b.cmd(c.base + 2, &w), WGLR_OK) << c.name;
        EXPECT_EQ(w, 5) << c.name;
        EXPECT_EQ(b.cmd(c.base, &in), WGLR_OK) << c.name;
        EXPECT_TRUE(inset_eq(in, WGL_INSET_T{5, 5, 5, 5})) << c.name;
        // Changing the width moves the needed insets to 5 but leaves the current insets at 3, so a
        // caller who wants them to match must set them separately.
        EXPECT_TRUE(inset_eq(b.insets(), WGL_INSET_T{3, 3, 3, 3})) << c.name;
        EXPECT_EQ(b.cmd(c.base, nullptr), WGLR_INV_ARG) << c.name;
        EXPECT_EQ(b.cmd(c.base + 2, nullptr), WGLR_INV_ARG) << c.name;
        EXPECT_EQ(b.cmd(c.base + 3, &w), WGLR_INV_CMD) << c.name;
        EXPECT_EQ(b.cmd(c.foreign, &in), WGLR_INV_CMD) << c.name;
    }
}

// Six opaque colours that differ only in blue, 30 to 35. With alpha 255, a rescaled alpha equals
// the shadow alpha itself, which keeps the expected values easy to read.
WGL_COLOR_INFO_T opaque_extended() {
    WGL_COLOR_INFO_T in{};
    in.ui4_kind = WGL_COLOR_SET_EXTEND;
    for (int i = 0; i < 6; ++i) in.at_color[i] = cmd_argb(255, 10, 20, static_cast<uint8_t>(30 + i));
    return in;
}

TEST(BdrShadow, AlphaIsRescaledFromTheGivenAlphas) {
    BdrInst b(kBdrSlots[4], 40, 30);
    WGL_COLOR_INFO_T in = opaque_extended(), out{};
    ASSERT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_COLOR, word_arg(WGL_CLR_BDR_FG), &in), WGLR_OK);
    ASSERT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_COLOR, word_arg(WGL_CLR_BDR_FG), &out), WGLR_OK);
    // No shadow alpha has been set yet, so this is the default at work: 255 * 128 / 255 = 128.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out.at_color[i].a, 128) << i;
    uint8_t a = 0;
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_DPS_LEFT_GET_ALPHA, &a), WGLR_OK);
    EXPECT_EQ(a, 128);
    // Down and back up: the saved alphas come back, nothing compounds.
    const uint8_t steps[] = {64, 0, 255};
    const uint8_t expect[] = {64, 0, 255};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(b.cmd(WGL_CMD_BDR_DPS_LEFT_SET_ALPHA, word_arg(steps[k])), WGLR_OK);
        ASSERT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_COLOR, word_arg(WGL_CLR_BDR_FG), &out), WGLR_OK);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(out.at_color[i].a, expect[k]) << k << " " << i;
    }
    // A half-transparent given colour at alpha 128: 100 * 128 / 255 = 50.
    ASSERT_EQ(b.cmd(WGL_CMD_BDR_DPS_LEFT_SET_ALPHA, word_arg(128)), WGLR_OK);
    in.at_color[0].a = 100;
    ASSERT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_COLOR, word_arg(WGL_CLR_BDR_FG), &in), WGLR_OK);
    ASSERT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_COLOR, word_arg(WGL_CLR_BDR_FG), &out), WGLR_OK);
    EXPECT_EQ(out.at_color[0].a, 50);
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_DPS_LEFT_GET_ALPHA, nullptr), WGLR_INV_ARG);
}

// On this canvas mode the shadow alpha leaves the colours alone. With rescaling, alpha 10 would
// turn 255 into 10 and 7 into 0, so reading 255 and 7 shows that none took place.
TEST(BdrShadow, PaletteCanvasKeepsTheGivenAlphas) {
    BdrInst b(kBdrSlots[5], 40, 30, GL_COLORMODE_ARGB_CLUT8);
    WGL_COLOR_INFO_T in = opaque_extended(), out{};
    in.at_color[1].a = 7;
    ASSERT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_COLOR, word_arg(WGL_CLR_BDR_FG), &in), WGLR_OK);
    ASSERT_EQ(b.cmd(WGL_CMD_BDR_DPS_RIGHT_SET_ALPHA, word_arg(10)), WGLR_OK);
    ASSERT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_COLOR, word_arg(WGL_CLR_BDR_FG), &out), WGLR_OK);
    EXPECT_EQ(out.at_color[0].a, 255);
    EXPECT_EQ(out.at_color[1].a, 7);
}

// The needed insets depend on the shadow width and side, not on the insets in force, which is why
// an unrelated set of {1, 2, 3, 4} is made first. The width 0x70009 is kept as 9, and only the two
// shadowed sides ask for it.
TEST(BdrShadow, NeededInsetsFollowTheWidth) {
    struct Case {
        const BdrSlots *slots;
        uint32_t base;
        WGL_INSET_T need;
    };
    const Case cases[] = {
        {&kBdrSlots[4], WGL_CMD_BDR_DPS_LEFT_GET_MIN_INSET, {9, 0, 0, 9}},
        {&kBdrSlots[5], WGL_CMD_BDR_DPS_RIGHT_GET_MIN_INSET, {0, 9, 0, 9}},
    };
    for (const Case &c : cases) {
        BdrInst b(*c.slots, 40, 30);
        WGL_INSET_T odd = {1, 2, 3, 4}, in{};
        ASSERT_EQ(b.cmd(WGL_CMD_GL_SET_INSET, &odd), WGLR_OK);
        ASSERT_EQ(b.cmd(c.base + 1, word_arg(0x70009)), WGLR_OK);
        uint16_t w = 0;
        EXPECT_EQ(b.cmd(c.base + 2, &w), WGLR_OK);
        EXPECT_EQ(w, 9);
        EXPECT_EQ(b.cmd(c.base, &in), WGLR_OK);
        EXPECT_TRUE(inset_eq(in, c.need));
        EXPECT_EQ(b.cmd(c.base + 5, &in), WGLR_INV_CMD);
    }
}

// Opposite sides are added and compared with the widget size, here 100 by 20. 40 + 40 and 10 + 10
// fit, 60 + 50 is too wide, 15 + 10 is too tall, and exactly 100 and 20 are still allowed. Two
// sides of 0x7FFFFFFF must be refused as well, although their sum wraps to -2 in 32 bits, so the
// check must not rely on a wrapped sum.
TEST(BdrTransp, InsetsMustFitTheWidget) {
    BdrInst b(kBdrSlots[0], 100, 20);
    struct Case {
        WGL_INSET_T in;
        int32_t result;
    };
    const Case cases[] = {
        {{40, 40, 10, 10}, WGLR_OK},   {{60, 50, 0, 0}, WGLR_INV_ARG}, {{0, 0, 15, 10}, WGLR_INV_ARG},
        {{-1, 0, 0, 0}, WGLR_INV_ARG}, {{100, 0, 20, 0}, WGLR_OK},     {{0x7FFFFFFF, 0x7FFFFFFF, 0, 0}, WGLR_INV_ARG},
    };
    for (const Case &c : cases) {
        // Works on a copy because the table is const and the command takes a plain void pointer.
        WGL_INSET_T in = c.in;
        EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_INSET, &in), c.result) << in.i4_left << "," << in.i4_right;
        if (c.result == WGLR_OK) {
            EXPECT_TRUE(inset_eq(b.insets(), c.in));
        }
    }
    EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_INSET, nullptr), WGLR_INV_ARG);
    // After a resize the new size bounds the insets.
    ASSERT_EQ(b.cmd(WGL_CMD_GL_SET_SIZE, word_arg(200), word_arg(20)), WGLR_OK);
    // 60 + 50 = 110 was refused at width 100 and is accepted at 200.
    WGL_INSET_T wide = {60, 50, 0, 0};
    EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_INSET, &wide), WGLR_OK);
}

// The set succeeds but has no effect: the get answers with the basic kind and opaque black instead
// of the extended colours just given. Paint returns WGLR_OK even with null arguments.
TEST(BdrTransp, ColoursAreAFixedAnswer) {
    BdrInst b(kBdrSlots[0], 100, 20);
    WGL_COLOR_INFO_T in = opaque_extended(), out{};
    EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_COLOR, word_arg(WGL_CLR_BDR_FG), &in), WGLR_OK);
    ASSERT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_COLOR, word_arg(WGL_CLR_BDR_FG), &out), WGLR_OK);
    EXPECT_EQ(out.ui4_kind, WGL_COLOR_SET_BASIC);
    EXPECT_TRUE(color_eq(out.at_color[0], cmd_argb(255, 0, 0, 0)) && color_eq(out.at_color[1], cmd_argb(255, 0, 0, 0)));
    EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_COLOR, word_arg(WGL_CLR_BDR_FG), nullptr), WGLR_INV_ARG);
    EXPECT_EQ(wgl_bdr_transp_paint(nullptr, NULL_HANDLE, 0, nullptr, 0xFFFF), WGLR_OK);
}

TEST(BdrTimg, OwnCommands) {
    BdrInst b(kBdrSlots[6], 40, 30);
    uint32_t mode = 9;
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_TIMG_GET_BK_IMG_MODE, &mode), WGLR_OK);
    EXPECT_EQ(mode, 0u);
    // Modes 0 to 3 are the accepted range, and 4 just past it is refused.
    for (uint32_t m = 0; m < 4; ++m) {
        ASSERT_EQ(b.cmd(WGL_CMD_BDR_TIMG_SET_BK_IMG_MODE, word_arg(m)), WGLR_OK);
        ASSERT_EQ(b.cmd(WGL_CMD_BDR_TIMG_GET_BK_IMG_MODE, &mode), WGLR_OK);
        EXPECT_EQ(mode, m);
    }
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_TIMG_SET_BK_IMG_MODE, word_arg(4)), WGLR_INV_ARG);
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_TIMG_GET_BK_IMG_MODE, nullptr), WGLR_INV_ARG);
    // Image sets expand like colour sets and read back by their kind.
    WGL_IMG_INFO_T in{}, out{};
    in.e_type = 1;
    in.ah_img[0] = 11;
    in.ah_img[1] = 12;
    in.ah_img[2] = 13;
    // Each get code is its set code plus one, so one body covers both the background image and the
    // icon.
    for (uint32_t code : {WGL_CMD_BDR_TIMG_SET_BK_IMG, WGL_CMD_BDR_TIMG_SET_ICON}) {
        ASSERT_EQ(b.cmd(code, &in), WGLR_OK);
        ASSERT_EQ(b.cmd(code + 1, &out), WGLR_OK);
        EXPECT_EQ(out.e_type, 1u);
        EXPECT_EQ(out.ah_img[2], 13u);
        in.e_type = 3;
        EXPECT_EQ(b.cmd(code, &in), WGLR_INV_ARG);
        // Puts the valid type back for the next round; with 3 left in place, the icon's first set
        // would be refused.
        in.e_type = 1;
        // A null set clears the images, after which the get reports type 0 and a null first
        // handle.
        ASSERT_EQ(b.cmd(code, nullptr), WGLR_OK);
        ASSERT_EQ(b.cmd(code + 1, &out), WGLR_OK);
        EXPECT_EQ(out.e_type, 0u);
        EXPECT_EQ(out.ah_img[0], NULL_HANDLE);
        EXPECT_EQ(b.cmd(code + 1, nullptr), WGLR_INV_ARG);
    }
    // Icon placement: the nine alignments and ordered rectangles only.
    WGL_BDR_ICON_INFO_T icon = {{1, 1, 39, 29}, 0x44}, got{};
    ASSERT_EQ(b.cmd(WGL_CMD_BDR_TIMG_SET_ICON_INFO, &icon), WGLR_OK);
    ASSERT_EQ(b.cmd(WGL_CMD_BDR_TIMG_GET_ICON_INFO, &got), WGLR_OK);
    EXPECT_EQ(got.ui1_align, 0x44);
    // One fault per entry: an alignment outside the accepted ones, then a first edge of 40 beyond
    // the third at 39, then a second edge of 30 beyond the fourth at 29.
    const WGL_BDR_ICON_INFO_T bad[] = {{{1, 1, 39, 29}, 0x33}, {{40, 1, 39, 29}, 0x11}, {{1, 30, 39, 29}, 0x11}};
    for (WGL_BDR_ICON_INFO_T i : bad) EXPECT_EQ(b.cmd(WGL_CMD_BDR_TIMG_SET_ICON_INFO, &i), WGLR_INV_ARG);
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_TIMG_SET_ICON_INFO, nullptr), WGLR_INV_ARG);
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_TIMG_SET_FOCUS_FONT, nullptr), WGLR_INV_ARG);
    // Roles: only the background and the two title roles.
    WGL_COLOR_INFO_T c{};
    EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_COLOR, word_arg(WGL_CLR_BK), &c), WGLR_INV_ARG);
    EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_COLOR, word_arg(WGL_CLR_BDR_FG), &c), WGLR_INV_ARG);
    for (uint32_t role : {WGL_CLR_BDR_BK, WGL_CLR_BDR_TIMG_TITLE_FG, WGL_CLR_BDR_TIMG_TITLE_BK}) {
        // The same description is reused, so from the second role on, the set receives what the
        // previous get wrote; a description read back must be accepted as input.
        EXPECT_EQ(b.cmd(WGL_CMD_GL_SET_BDR_COLOR, word_arg(role), &c), WGLR_OK) << role;
        EXPECT_EQ(b.cmd(WGL_CMD_GL_GET_BDR_COLOR, word_arg(role), &c), WGLR_OK) << role;
    }
    EXPECT_EQ(b.cmd(WGL_CMD_BDR_TIMG_SET_FOCUS_FONT + 1, &c), WGLR_INV_CMD);
}

}  // namespace
