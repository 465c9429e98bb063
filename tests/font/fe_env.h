// Shared by the font engine's tests: the once-per-process start-up (an
// allocator that can be told to fail, the OS layer, the engine), the test
// fonts, a fixture that removes what a test registered, and FreeType called
// directly as the reference.
#ifndef TVMW_TESTS_FONT_FE_ENV_H
#define TVMW_TESTS_FONT_FE_ENV_H

#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os/os_env.h"
#include "support/fail_alloc.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_fe.h"
#include "x_mem.h"

namespace tvmw::test {

// With b_dbg_output the debug output is started too, for tests of messages.
class FontEnv : public OsEnv {
public:
    explicit FontEnv(bool b_dbg_output = false) : OsEnv(true), dbg_(b_dbg_output) {}
    void SetUp() override {
        if (first_set_up<FontEnv>()) {
            // Installed before x_rtos_init: the first allocator set stays.
            ASSERT_EQ(os_init_def_part_ops(test_malloc, test_realloc, test_calloc, std::free), 0);
            OsEnv::SetUp();
            ASSERT_EQ(fe_init(72, 72), FER_OK);
        }
        // The debug output, for the program's files that read messages.
        struct DbgLayer;
        if (dbg_ && first_set_up<DbgLayer>()) {
            ASSERT_EQ(cli_init(nullptr), 0);
            ASSERT_EQ(dbg_output_init(), 0);
        }
    }

private:
    bool dbg_;
};

inline std::string fixture(const char *name) { return std::string(FONT_FIXTURES) + "/" + name; }

inline std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Removes, at the end of a test, every name it registered.
class FontTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string &n : names_) (void)x_fe_remove_font(n.c_str(), FE_REMOVE_FORCE);
        for (HANDLE_T h : handles_) (void)x_fe_delete_font(h);
    }
    // A name unique to this test.
    std::string name(const char *base) {
        std::string n = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + base;
        names_.push_back(n);
        return n;
    }
    int32_t add_file(const std::string &n, const std::string &path, uint8_t s, uint8_t m, uint8_t l) {
        return x_fe_add_file_font(n.c_str(), path.c_str(), s, m, l);
    }
    // The file's face at px pixels in every size, under a name of this test,
    // opened.
    HANDLE_T open_file(const char *base, const std::string &path, uint8_t px) {
        const std::string n = name(base);
        EXPECT_EQ(add_file(n, path, px, px, px), FER_OK);
        return open(n);
    }
    HANDLE_T open(const std::string &n, uint32_t size = FE_FNT_SIZE_SMALL, uint32_t style = FE_STYLE_REGULAR,
                  uint32_t cmap = FE_CMAP_ENC_UNICODE) {
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_fe_create_font(n.c_str(), size, style, cmap, &h), FER_OK) << n;
        if (h != NULL_HANDLE) handles_.push_back(h);
        return h;
    }
    std::vector<std::string> names_;
    std::vector<HANDLE_T> handles_;
};

// A glyph as FreeType gives it.
struct RefGlyph {
    int32_t left = 0, top = 0, rows = 0, width = 0, pitch = 0, mode = 0, adv_x = 0, adv_y = 0;
    std::vector<uint8_t> bits;
};

inline bool same_glyph(const RefGlyph &r, const FE_GLYPH_T &g) {
    if (r.left != g.i4_left || r.top != g.i4_top || r.rows != g.i4_rows || r.width != g.i4_width ||
        r.pitch != g.i4_pitch || r.adv_x != g.i4_advance_x || r.adv_y != g.i4_advance_y) {
        return false;
    }
    const size_t n = static_cast<size_t>(r.rows) * static_cast<size_t>(std::abs(r.pitch));
    return n == r.bits.size() &&
           (n == 0 || (g.pui1_buffer != nullptr && std::equal(r.bits.begin(), r.bits.end(), g.pui1_buffer)));
}

// The advance rules: ink extent for narrow advances, 'w' and 'W' trimmed,
// negative bearings added.
inline int32_t rule_advance(uint32_t code, const RefGlyph &g) {
    int32_t x = g.adv_x >> 6;
    const int32_t e = g.left + g.width;
    bool widened = false;
    if (code == 'w') {
        if (13 * x >= 14 * e) x = e;
    } else {
        if (x < e) {
            x = e;
            widened = true;
        }
        if (code == 'W' && !widened && 13 * x >= 14 * e) x = e;
    }
    if (g.left < 0 && x != 0) x -= g.left;
    return x;
}

// FreeType called directly on a font file.
class FtRef {
public:
    explicit FtRef(const std::string &path, long face = 0) {
        EXPECT_EQ(FT_Init_FreeType(&lib_), 0);
        EXPECT_EQ(FT_New_Face(lib_, path.c_str(), face, &face_), 0) << path;
    }
    ~FtRef() {
        if (face_ != nullptr) FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    FtRef(const FtRef &) = delete;
    FtRef &operator=(const FtRef &) = delete;
    FT_Face face() const { return face_; }

    void size(uint32_t px, uint32_t hdpi = 72, uint32_t vdpi = 72) {
        if (FT_IS_SCALABLE(face_)) {
            ASSERT_EQ(FT_Set_Char_Size(face_, px * 64, px * 64, hdpi, vdpi), 0);
        } else {
            for (int i = 0; i < face_->num_fixed_sizes; ++i) {
                if (face_->available_sizes[i].height == static_cast<FT_Short>(px)) {
                    ASSERT_EQ(FT_Select_Size(face_, i), 0);
                    return;
                }
            }
            FAIL() << "no strike of " << px;
        }
    }
    // style: FE_STYLE_BOLD / FE_STYLE_ITALIC as the engine synthesises them.
    RefGlyph load(uint32_t code, bool mono = false, uint32_t style = 0) {
        FT_Matrix shear{0x10000, 13107, 0, 0x10000};
        const bool italic = (style & FE_STYLE_ITALIC) && FT_IS_SCALABLE(face_);
        FT_Set_Transform(face_, italic ? &shear : nullptr, nullptr);
        RefGlyph r;
        EXPECT_EQ(FT_Load_Char(face_, code, FT_LOAD_RENDER | (mono ? FT_LOAD_MONOCHROME : 0)), 0);
        FT_GlyphSlot s = face_->glyph;
        if (style & FE_STYLE_BOLD) FT_GlyphSlot_Embolden(s);
        FT_Set_Transform(face_, nullptr, nullptr);
        r.left = s->bitmap_left;
        r.top = s->bitmap_top;
        r.rows = static_cast<int32_t>(s->bitmap.rows);
        r.width = static_cast<int32_t>(s->bitmap.width);
        r.pitch = s->bitmap.pitch;
        r.mode = s->bitmap.pixel_mode;
        r.adv_x = static_cast<int32_t>(s->advance.x);
        r.adv_y = static_cast<int32_t>(s->advance.y);
        const size_t n = static_cast<size_t>(r.rows) * static_cast<size_t>(std::abs(r.pitch));
        r.bits.assign(s->bitmap.buffer, s->bitmap.buffer + n);
        return r;
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace tvmw::test

#endif  // TVMW_TESTS_FONT_FE_ENV_H
