// Text contents from random bytes: a style, then a sequence of commands on
// the content's slots (text, segments, line table size, first line,
// rectangle and inset, break characters, anchors, blanks, direction, bidi
// base, font size, the marquee's start, steps and stop) and the queries that
// lay the text out (line count, page lines, widest line, overflow, preferred
// size, cover). Texts mix Latin, soft hyphens, line feeds, Arabic, CJK and
// zeros. No display: nothing is painted. wgl_text_get_pref_height measures
// the last text too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_reader.h"
#include "handle_host.h"
#include "x_fe.h"
#include "x_os.h"
#include "x_wgl.h"
#include "x_wgl_font.h"
#include "x_wgl_text.h"

namespace {

// Filled once by start() and only read afterwards; font size changes are made on a copy, so one
// input cannot alter the font the next one begins with.
WGL_FONT_INFO_T g_font{};

// Runs once per process, through the static in the entry point. An already running font engine is
// accepted, but a failed engine start or font load returns false, and then every input returns at
// once.
bool start() {
    handle_lib_init(0);
    x_rtos_init();
    os_init(nullptr, 1);
    int32_t r = fe_init(72, 72);
    if (r != FER_OK && r != FER_ALREADY_INIT) return false;
    if (x_fe_add_file_font("fnt_Default", FONT_DEJAVU, 16, 20, 24) != FER_OK) return false;
    (void)wgl_font_init(0);                 // -1 when running already
    (void)wgl_init_default_sys_resource();  // the system colours and font name
    (void)x_wgl_get_system_font(&g_font);
    // Overrides whatever the system font query returned with the name registered above, and the
    // custom size mode makes ui1_custom_size the size that counts.
    std::strcpy(g_font.s_font_name, "fnt_Default");
    g_font.e_font_size = FE_FNT_SIZE_CUSTOM;
    g_font.ui1_custom_size = 16;
    return true;
}

using tvmw::fuzz::Reader;

// A text of up to max characters from a small repertoire that exercises
// breaking, soft hyphens, line feeds, Arabic reordering and wide glyphs.
std::vector<UTF16_T> text(Reader &r, uint32_t max) {
    // Exactly 16 entries, so the index b & 15 stays in range. The space appears twice and comes up
    // twice as often; the zero can put a terminator in mid-text.
    static const UTF16_T kChars[16] = {u'a',   u'W',   u'i',   u' ',   u' ',   u'-', 0xAD,   0x0A,
                                       0x0628, 0x0644, 0x0627, 0x4E2D, 0x6587, u'1', 0x0000, u'.'};
    const uint32_t n = r.u16() % (max + 1);
    std::vector<UTF16_T> t;
    // Leaves room for the terminator some callers append.
    t.reserve(n + 1);
    for (uint32_t i = 0; i < n && r.n > 0; ++i) {
        // One byte codes a whole run: the low four bits pick the character and the high four give
        // the length less one. 0x31 yields four times 'W'. The last run is cut at n, and the text
        // stays shorter than n when the input runs out.
        const uint32_t b = r.u8();
        // Mostly runs of one letter: a short input still fills lines.
        const uint32_t run = 1 + (b >> 4);
        for (uint32_t k = 0; k < run && t.size() < n; ++k) t.push_back(kChars[b & 15]);
    }
    return t;
}

// The command interface has only pointer arguments, so plain numbers travel inside them.
void *w(uint32_t v) { return reinterpret_cast<void *>(static_cast<uintptr_t>(v)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool up = start();
    if (!up || size < 4) return 0;
    Reader r{data, size};
    const uint32_t kStyles = WGL_STL_TEXT_MULTILINE | WGL_STL_TEXT_END_ELLIPSIS | WGL_STL_TEXT_MAX_128 |
                             WGL_STL_TEXT_MAX_512 | WGL_STL_TEXT_LINES_10 | WGL_STL_TEXT_LINES_RESIZABLE |
                             WGL_STL_TEXT_TRUNC_MARK | WGL_STL_TEXT_LF_ENDS | WGL_STL_TEXT_LF_PLAIN |
                             WGL_STL_TEXT_SEGMENTS | WGL_STL_BK_COLOR | 0x30u;
    // The mask drops random bits outside the listed styles.
    const uint32_t style = (r.u16() | r.u16() << 16) & kStyles;
    WGL_CANVAS_STATUS_T cv{};
    cv.e_clr_mode = GL_COLORMODE_ARGB8888;
    // Braced initialisers are evaluated left to right, so the order in which input bytes are
    // consumed is fixed. Either size may be 0.
    WGL_CONTENT_CREATE_INFO_T ci{{0, 0, static_cast<int32_t>(r.u8()), static_cast<int32_t>(r.u8())}, &cv, style};
    void *pv = nullptr;
    if (wgl_text_cnt_inst_create(&pv, &ci) != WGLR_OK) return 0;
    auto cmd = [&](uint32_t c, void *p1, void *p2 = nullptr) { return wgl_text_cnt_command_proc(pv, c, p1, p2); };
    (void)cmd(WGL_CMD_COMMON_SET_FONT, &g_font);
    // Copy of the latest set or added text, kept outside the content so it is still there after
    // the content is destroyed.
    std::vector<UTF16_T> last;
    for (int op = 0; op < 200 && r.n > 0; ++op) {
        // Values 0 to 28 have their own case; 29 lands in default.
        const uint32_t k = r.u8() % 30;
        // Read for every operation, even those that ignore it, so each one starts with the same
        // two bytes.
        const uint32_t st = (r.u8() & 1) != 0 ? WGL_PAINT_STATE_FOCUSED | 1u : 1u;
        uint16_t out16 = 0;
        switch (k) {
        case 0:
        case 1: {
            std::vector<UTF16_T> t = text(r, 600);
            // The count sent with the command is an unrelated 16-bit number that can exceed the
            // text, so the closing zero marks its end.
            t.push_back(0);
            (void)cmd(k == 0 ? WGL_CNT_TEXT_SET_TEXT : WGL_CNT_TEXT_ADD_TEXT, t.data(), w(r.u16()));
            last = t;
            break;
        }
        case 2:
        case 3: {
            // Exactly the given length, no terminator: a read past it shows.
            std::vector<UTF16_T> t = text(r, 300);
            // The extra byte keeps the size above zero for an empty text, yet is too small to hold
            // another character: three characters take 7 bytes, and reading a fourth would need 8.
            auto *b = static_cast<UTF16_T *>(std::malloc(t.size() * sizeof(UTF16_T) + 1));
            if (b == nullptr) break;
            if (!t.empty()) std::memcpy(b, t.data(), t.size() * sizeof(UTF16_T));
            (void)cmd(k == 2 ? WGL_CNT_TEXT_APPEND_SEG : WGL_CNT_TEXT_PREPEND_SEG, t.empty() ? nullptr : b,
                      w(static_cast<uint32_t>(t.size())));
            // Freed straight after the command, so a content that kept the pointer would touch
            // freed memory in a later operation.
            std::free(b);
            break;
        }
        case 4: (void)cmd(WGL_CNT_TEXT_DROP_FIRST_SEG, nullptr); break;
        case 5: (void)cmd(WGL_CNT_TEXT_DROP_LAST_SEG, nullptr); break;
        case 6: (void)cmd(WGL_CNT_TEXT_CLEAR_SEGS, nullptr); break;
        case 7: (void)cmd(WGL_CNT_TEXT_SET_LINE_MAX, w(r.u8() % 48)); break;
        case 8: (void)cmd(WGL_CNT_TEXT_SET_FIRST_LINE, w(r.u16() % 300)); break;
        case 9: {
            // The first two values are signed, so byte 200 becomes -56. The third can be smaller
            // than the first, which gives an inverted rectangle.
            GL_RECT_T rc{static_cast<int8_t>(r.u8()), static_cast<int8_t>(r.u8()), static_cast<int32_t>(r.u8()),
                         static_cast<int32_t>(r.u8())};
            (void)cmd(WGL_CNT_TEXT_SET_RECT, &rc);
            break;
        }
        case 10: {
            WGL_INSET_T in{static_cast<int32_t>(r.u8() % 40), static_cast<int32_t>(r.u8() % 40),
                           static_cast<int32_t>(r.u8() % 40), static_cast<int32_t>(r.u8() % 40)};
            (void)cmd(WGL_CNT_TEXT_SET_INSET, &in);
            break;
        }
        case 11: {
            std::vector<UTF16_T> t = text(r, 4);
            // Pads with zeros to four characters, so any count from 0 to 4 stays inside the
            // buffer.
            t.resize(4, 0);
            (void)cmd(WGL_CNT_TEXT_SET_BREAK_CHARS, t.data(), w(r.u8() % 5));
            break;
        }
        case 12: (void)cmd(WGL_CNT_TEXT_SET_ANCHOR_SEG, w(r.u16())); break;
        case 13: (void)cmd(WGL_CNT_TEXT_SET_ANCHOR_ROW, w(r.u16()), w(r.u8() & 1)); break;
        case 14: (void)cmd(WGL_CNT_TEXT_SET_SEG_BLANK, w(r.u8() % 4)); break;
        case 15: (void)cmd(WGL_CNT_TEXT_GET_LINE_COUNT, &out16, w(st)); break;
        case 16: (void)cmd(WGL_CNT_TEXT_GET_PAGE_LINES, &out16, w(st)); break;
        case 17: (void)cmd(WGL_CNT_TEXT_GET_MAX_LINE_WIDTH, &out16, w(st)); break;
        case 18: (void)cmd(WGL_CNT_TEXT_IS_OVERFLOW, nullptr, w(st)); break;
        case 19: {
            WGL_TEXT_SCRL_T s{10, static_cast<uint16_t>(r.u8() % 16), static_cast<uint16_t>(r.u8() % 3), 0};
            // The marquee starts only when the content says it can scroll in this state.
            if (cmd(WGL_CNT_TEXT_CAN_SCROLL, nullptr, w(st)) == WGLR_OK) (void)cmd(WGL_CNT_TEXT_SCRL_START, &s);
            break;
        }
        case 20:
            // Up to 64 steps, ended by the first one refused. Steps may also come with no start
            // before them.
            for (uint32_t i = 0, n = 1 + r.u8() % 64; i < n; ++i)
                if (cmd(WGL_CNT_TEXT_SCRL_STEP, nullptr, w(st)) != WGLR_OK) break;
            break;
        case 21: (void)cmd(WGL_CNT_TEXT_SCRL_STOP, nullptr); break;
        case 22: (void)cmd(WGL_CMD_COMMON_SET_TEXT_DIR, w(1 + (r.u8() & 1))); break;
        case 23: (void)cmd(WGL_CNT_TEXT_SET_ALIGN, w(r.u8())); break;
        case 24:
            (void)cmd(WGL_CNT_TEXT_SET_LINE_GAP, w(static_cast<uint32_t>(static_cast<int32_t>(r.u8() % 16) - 4)));
            break;
        case 25: {
            uint8_t level = static_cast<uint8_t>(r.u8() & 1);
            // The level pointer is either null or a local of this block, valid only during the
            // command.
            WGL_TEXT_BIDI_BASE_T b{0, (r.u8() & 1) != 0 ? &level : nullptr};
            (void)cmd(WGL_CMD_COMMON_SET_BIDI_BASE, &b);
            break;
        }
        case 26: {
            const uint32_t n = r.u16() % 700;
            // One element beyond the count passed, so the buffer exists even when n is 0.
            std::vector<UTF16_T> b(n + 1);
            (void)cmd(WGL_CNT_TEXT_GET_TEXT, b.data(), w(n));
            break;
        }
        case 27: {
            WGL_SIZE_T sz{};
            (void)cmd(WGL_CNT_TEXT_GET_PREF_SIZE, &sz);
            break;
        }
        case 28: {
            WGL_FONT_INFO_T f = g_font;
            f.ui1_custom_size = static_cast<uint8_t>(6 + r.u8() % 40);
            if ((r.u8() & 1) != 0) {
                (void)cmd(WGL_CMD_COMMON_SET_FONT, &f);
            } else {
                WGL_TEXT_FONT_WIDTH_T fw{0, static_cast<uint16_t>(r.u8() % 24)};
                (void)cmd(WGL_CNT_TEXT_SET_FONT_WIDTH, w(1 + (r.u8() & 1)), &fw);
            }
            break;
        }
        default: {
            uint8_t kind = 0;
            (void)cmd(WGL_CMD_COMMON_GET_BK_COVER, w(st), &kind);
            break;
        }
        }
    }
    (void)wgl_text_cnt_inst_destroy(pv);
    // Empty only if no text was set or added, since a stored text has at least its terminator. The
    // input may be used up by now, so the parameters come from its size: 7 sets the extra style
    // flag and gives 2, 0 and 7 for the numbers.
    if (!last.empty()) {
        uint16_t h = 0;
        const WGL_INSET_T in{2, 2, 2, 2};
        (void)wgl_text_get_pref_height(last.data(), &g_font, style | (size & 1 ? WGL_STL_TEXT_MAX_32768 : 0),
                                       static_cast<uint8_t>(1 + (size & 2) / 2), &in, size % 7,
                                       static_cast<uint32_t>(size % 400), &h);
    }
    return 0;
}
