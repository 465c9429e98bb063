// The chart of the teletext character sets: every position through the
// converter the teletext widget uses (compiled in beside the library, which
// keeps it to itself), drawn with the graphics library and written with the
// picture writer.
#include "ttx_charsets_picture.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gl_png.h"
#include "wgl/widgets/ttx/wgl_ttx_cdb.h"
#include "x_fe.h"
#include "x_gl.h"
#include "x_gl_draw.h"
#include "x_gl_str.h"

namespace {

// Draws tables of teletext characters into one ARGB surface and writes it as ttx-charsets.png. For
// each table position a character word is put together from kind, variant, designation and code,
// convert turns it into a UTF-16 unit, and Painter draws that unit in a framed cell. Tables come
// from kCharts, six to a row, with the letters combined with marks from kMarked below them. The
// drawing helpers return the library's result code, and the first failure stops the drawing and
// prevents the file, while the fonts, surface and converter are still released.
constexpr int kCellW = 34, kCellH = 18, kLabelW = 18, kTitleH = 20;
// A title line, a line of column digits and 16 rows: 222 x 326 pixels for six columns.
constexpr int kChartW = kLabelW + 6 * kCellW, kChartH = kTitleH + kCellH + 16 * kCellH;
constexpr int kGap = 14, kPerRow = 6;

GL_COLOR_T rgb(uint8_t r, uint8_t g, uint8_t b) {
    GL_COLOR_T c{};
    c.a = 255;
    c.u1.r = r;
    c.u2.g = g;
    c.u3.b = b;
    return c;
}

// One chart: a name and the character word of each code (kind, variant,
// designation, other bits: the separated flag of mosaics).
struct Chart {
    const char *name;
    // kind fills bits 0 and 1 of the word, variant bits 2 and 3, desig starts at bit 4; extra is
    // already in place and is only or-ed in.
    uint32_t kind, variant, desig, extra;
};

// One row per character of letters. There is no kind here, as marked leaves those bits 0.
struct Marked {
    const char *name;
    uint32_t variant, desig;
    const char *letters;
};

// Borrows the surface and font handles, which must outlive it; demo_ttx_charsets_picture_write
// makes and releases them.
class Painter {
public:
    Painter(HANDLE_T surf, HANDLE_T font, HANDLE_T fallback) : surf_(surf), font_(font), fallback_(fallback) {}
    // In the monospaced font, or for a letter it lacks (Hebrew) in the
    // proportional one.
    int32_t text(int x, int y, const std::u16string &s, const GL_COLOR_T &fg) {
        // A string is drawn in one font throughout, so only a single character can switch to the
        // fallback; titles and hex codes keep the monospaced one.
        const HANDLE_T f =
            s.size() == 1 && fallback_ != NULL_HANDLE && !x_fe_has_char_code(font_, s[0]) ? fallback_ : font_;
        return x_gl_surface_draw_ustring_ex(surf_, x, y, y, reinterpret_cast<const UTF16_T *>(s.data()),
                                            uint16_t(s.size()), nullptr, 0, f, &fg, nullptr, nullptr, 0, 0, 0, kCellH,
                                            0, GL_STR_BLEND_AUTO);
    }
    int32_t ascii(int x, int y, const char *s, const GL_COLOR_T &fg) {
        std::u16string w;
        // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a
        // 0xFFxx unit.
        for (; *s != '\0'; ++s) w.push_back(char16_t(static_cast<unsigned char>(*s)));
        return text(x, y, w, fg);
    }
    int32_t box(int x, int y, int w, int h, const GL_COLOR_T &c) {
        // The extra pixel lets neighbours share a grid line: a cell 34 wide at x = 100 is given as
        // 100 to 135, and the next begins at 134.
        const GL_RECT_T r{x, y, x + w + 1, y + h + 1};
        return x_gl_surface_draw_rect(surf_, &r, &c, 1, 0, 0);
    }
    // A code point in its cell: the glyph, or the private-use code in hex.
    int32_t cell(int x, int y, uint16_t u) {
        int32_t r = box(x, y, kCellW, kCellH, grid_);
        // A space keeps its empty frame. convert and marked also use 0x20 for a position that has
        // nothing to show.
        if (r != GLR_OK || u == 0x20) return r;
        // Private-use code points have no agreed glyph, so the number itself is shown, in a colour
        // of its own.
        if (u >= 0xE000 && u <= 0xF8FF) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", unsigned(u));
            return ascii(x + 3, y + 2, hex, pua_);
        }
        // Passed as a string of one unit, which is what allows text to choose the fallback font.
        return text(x + 13, y + 1, std::u16string(1, char16_t(u)), ink_);
    }

    GL_COLOR_T ink_ = rgb(255, 255, 255), pua_ = rgb(255, 200, 80), grid_ = rgb(70, 80, 100),
               label_ = rgb(150, 200, 255);

private:
    HANDLE_T surf_, font_, fallback_;
};

uint16_t convert(const WGL_TTX_CSC_T &csc, uint32_t word) {
    const WGL_TTX_CELL_T cell{word, 0, 0};
    // Stands if the converter stores nothing; its result is not looked at, so such a position
    // becomes a blank cell and not an error.
    uint16_t u = 0x20;
    (void)wgl_ttx_csc_get_utf16(&csc, &cell, &u);
    return u;
}

// A chart's name and its columns' labels, count hexadecimal digits from first.
int32_t heading(Painter &p, const char *name, int x0, int y0, int count, unsigned first) {
    int32_t r = p.ascii(x0, y0, name, p.label_);
    for (int col = 0; col < count && r == GLR_OK; ++col) {
        char h[4];
        // Charts pass 6 and 2 for the digits 2 to 7, the marks 15 and 1 for 1 to F.
        std::snprintf(h, sizeof h, "%X", first + unsigned(col));
        // The 13 pixel offset is the one cell uses for a glyph, so the digit stands above its
        // column of characters.
        r = p.ascii(x0 + kLabelW + col * kCellW + 13, y0 + kTitleH, h, p.label_);
    }
    return r;
}

int32_t chart(Painter &p, const WGL_TTX_CSC_T &csc, const Chart &c, int x0, int y0) {
    int32_t r = heading(p, c.name, x0, y0, 6, 2);
    const int top = y0 + kTitleH;
    for (int row = 0; row < 16 && r == GLR_OK; ++row) {
        char h[4];
        std::snprintf(h, sizeof h, "%X", unsigned(row));
        // Row 0 is drawn one cell height down, as the first line under the title holds the column
        // digits.
        r = p.ascii(x0 + 4, top + kCellH * (row + 1), h, p.label_);
        for (int col = 0; col < 6 && r == GLR_OK; ++col) {
            // The column is the high hex digit and the row the low one: column 2, row 1 gives
            // 0x41, found under the label 4 beside the label 1. The 96 cells cover 0x20 to 0x7F.
            const uint32_t code = uint32_t(0x20 + col * 16 + row);
            // For kind 1, designation 0x37 and code 0x41 the word is 0x410371.
            const uint32_t w = c.kind | c.variant << 2 | c.desig << 4 | code << 16 | c.extra;
            r = p.cell(x0 + kLabelW + col * kCellW, top + kCellH * (row + 1), convert(csc, w));
        }
    }
    return r;
}

// Letters with marks: a column per mark 1..15, a row per letter.
int32_t marked(Painter &p, const WGL_TTX_CSC_T &csc, const Marked &m, int x0, int y0) {
    int32_t r = heading(p, m.name, x0, y0, 15, 1);
    const int top = y0 + kTitleH;
    for (int i = 0; m.letters[i] != '\0' && r == GLR_OK; ++i) {
        const uint32_t code = static_cast<unsigned char>(m.letters[i]);
        const char label[2] = {m.letters[i], '\0'};
        r = p.ascii(x0 + 4, top + kCellH * (i + 1), label, p.label_);
        for (uint32_t mark = 1; mark < 16 && r == GLR_OK; ++mark) {
            // The word of chart with kind 0, bit 11 set and the mark in bits 12 to 15: A with mark
            // 2 and designation 0 gives 0x412800. A mark above 15 would run into the code bits.
            const uint32_t w = m.variant << 2 | m.desig << 4 | 1u << 11 | mark << 12 | code << 16;
            const uint16_t u = convert(csc, w);
            // A letter the set has no entry for shows as the plain letter.
            r = p.cell(x0 + kLabelW + int(mark - 1) * kCellW, top + kCellH * (i + 1), u == code ? 0x20 : u);
        }
    }
    return r;
}

// The order here is the order on the picture, left to right and then down. The two G1 entries
// differ only in bit 26.
const Chart kCharts[] = {
    {"G0 English 00", 0, 0, 0x00, 0},
    {"G0 German 01", 0, 0, 0x01, 0},
    {"G0 Swedish/Fin/Hun 02", 0, 0, 0x02, 0},
    {"G0 Italian 03", 0, 0, 0x03, 0},
    {"G0 French 04", 0, 0, 0x04, 0},
    {"G0 Port/Spanish 05", 0, 0, 0x05, 0},
    {"G0 Czech/Slovak 06", 0, 0, 0x06, 0},
    {"G0 Polish 08", 0, 0, 0x08, 0},
    {"G0 Turkish 16", 0, 0, 0x16, 0},
    {"G0 Serb/Cro/Slo 1D", 0, 0, 0x1D, 0},
    {"G0 Romanian 1F", 0, 0, 0x1F, 0},
    {"G0 Estonian 22", 0, 0, 0x22, 0},
    {"G0 Lett/Lith 23", 0, 0, 0x23, 0},
    {"G0 Cyrillic 1 20", 0, 0, 0x20, 0},
    {"G0 Cyrillic 2 24", 0, 0, 0x24, 0},
    {"G0 Cyrillic 3 25", 0, 0, 0x25, 0},
    {"G0 Greek 37", 0, 0, 0x37, 0},
    {"G0 Arabic 47", 0, 0, 0x47, 0},
    {"G0 Hebrew 55", 0, 0, 0x55, 0},
    {"G0 set 4F", 0, 0, 0x4F, 0},
    {"G0 primary", 0, 2, 0x00, 0},
    {"G2 Latin", 1, 0, 0x00, 0},
    {"G2 Cyrillic 20", 1, 0, 0x20, 0},
    {"G2 Cyrillic 24", 1, 0, 0x24, 0},
    {"G2 Greek 37", 1, 0, 0x37, 0},
    {"G2 Arabic 47", 1, 0, 0x47, 0},
    {"G2 set 4F", 1, 0, 0x4F, 0},
    {"G1 contiguous", 2, 1, 0x00, 0},
    {"G1 separated", 2, 1, 0x00, 1u << 26},
    {"G3 smooth", 2, 0, 0x00, 0},
};

// Each entry needs a position in the table at, and its letters must fit the block heights worked
// out below: 19 for the Latin blocks, 6 for the Cyrillic ones.
const Marked kMarked[] = {
    {"Marks, Latin: capitals", 0, 0x00, "ACDEGHIJKLNORSTUWYZ"},
    {"Marks, Latin: small", 0, 0x00, "acdeghijklnorstuwyz"},
    {"Marks, Cyrillic A 20", 0, 0x20, "EeUu"},
    {"Marks, Cyrillic B 25", 0, 0x25, "EeGgUu"},
    {"Marks, Cyrillic C 24 (variant 2)", 2, 0x24, "EeUu"},
};

}  // namespace

int demo_ttx_charsets_picture_write(const char *ps_dir, const char *ps_mono_font, const char *ps_font) {
    static const char *const k_name = "demo_ttx_chart";
    static const char *const k_fallback = "demo_ttx_chart_sans";
    // Rounds up, so a last row that is not full still gets its height: 30 charts make 5 rows, 31
    // would make 6.
    const int rows = (int(sizeof kCharts / sizeof kCharts[0]) + kPerRow - 1) / kPerRow;
    // The heights count one line of column digits and one per letter, 19 + 1 for Latin and 6 + 1
    // for Cyrillic.
    const int marks_w = kLabelW + 15 * kCellW, latin_h = kTitleH + kCellH * 20, cyr_h = kTitleH + kCellH * 7;
    const int marks_top = kGap + rows * (kChartH + kGap);
    const int w = kGap + kPerRow * (kChartW + kGap), h = marks_top + latin_h + 2 * (cyr_h + kGap) + kGap;
    GL_SURFACE_DESC_T d{};
    d.ui4_width = uint32_t(w);
    d.ui4_height = uint32_t(h);
    d.e_clrmode = GL_COLORMODE_ARGB8888;
    HANDLE_T surf = NULL_HANDLE, font = NULL_HANDLE;
    int32_t r = x_gl_surface_create(&d, &surf);
    if (r == GLR_OK) r = x_fe_add_file_font(k_name, ps_mono_font, 13, 13, 13);
    // Remembered apart from r, which later steps may change, so that the end removes the name only
    // if this call added it.
    const bool added = r == GLR_OK;
    if (r == GLR_OK) r = x_fe_create_font(k_name, FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &font);
    HANDLE_T fallback = NULL_HANDLE;
    // The second font is optional: its failure is kept out of r, and text then draws everything in
    // the first font.
    const bool added_fallback = r == GLR_OK && x_fe_add_file_font(k_fallback, ps_font, 13, 13, 13) == FER_OK;
    if (added_fallback &&
        x_fe_create_font(k_fallback, FE_FNT_SIZE_SMALL, FE_STYLE_REGULAR, FE_CMAP_ENC_UNICODE, &fallback) != FER_OK)
        fallback = NULL_HANDLE;
    const GL_COLOR_T bg = rgb(16, 24, 40);
    if (r == GLR_OK) r = x_gl_surface_fill(surf, &bg, GL_SYNC);
    WGL_TTX_CSC_T csc{};
    (void)wgl_ttx_csc_init(&csc);
    Painter p(surf, font, fallback);
    for (size_t i = 0; i < sizeof kCharts / sizeof kCharts[0] && r == GLR_OK; ++i) {
        // Chart 8 stands in column 2 of row 1, at x = 14 + 2 * 236 = 486 and y = 14 + 340 = 354.
        const int x = kGap + int(i % kPerRow) * (kChartW + kGap), y = kGap + int(i / kPerRow) * (kChartH + kGap);
        r = chart(p, csc, kCharts[i], x, y);
    }
    // Latin capitals and small letters side by side, the Cyrillic sets below.
    const int at[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}};
    for (size_t i = 0; i < sizeof kMarked / sizeof kMarked[0] && r == GLR_OK; ++i) {
        const int x = kGap + at[i][0] * (marks_w + kGap);
        // Band 0 starts at marks_top, band 1 one Latin block lower and band 2 a further Cyrillic
        // block lower: 1714, 2108 and 2268.
        const int y = marks_top + (at[i][1] > 0 ? latin_h + kGap : 0) + (at[i][1] > 1 ? cyr_h + kGap : 0);
        r = marked(p, csc, kMarked[i], x, y);
    }
    char path[512];
    std::snprintf(path, sizeof path, "%s/ttx-charsets.png", ps_dir);
    // Only a fully drawn surface is written, and an earlier error code is kept.
    if (r == GLR_OK && gl_png_write_surface(surf, NULL_HANDLE, path) != GL_PNG_OK) r = GLR_IO_ERROR;
    // The handles are deleted before the font names they were created from are removed. Each
    // release has its own test, as a failure above may have left any of them unmade.
    if (font != NULL_HANDLE) (void)x_fe_delete_font(font);  // the picture's own handle
    if (fallback != NULL_HANDLE) (void)x_fe_delete_font(fallback);
    if (added) (void)x_fe_remove_font(k_name, FE_REMOVE_FORCE);
    if (added_fallback) (void)x_fe_remove_font(k_fallback, FE_REMOVE_FORCE);
    if (surf != NULL_HANDLE) (void)x_gl_obj_free(surf);  // the picture's own surface
    (void)wgl_ttx_csc_deinit(&csc);
    return r == GLR_OK ? 0 : -1;
}
