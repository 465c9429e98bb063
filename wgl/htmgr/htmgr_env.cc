// Process-wide parts of the formatted-text document: the record partitions,
// the character tables and fill runs (constant data), record allocation,
// font heights and space widths, the font override and attribute equality.
#include <atomic>
#include <cstring>
#include <mutex>

#include "os/mem_lib.h"
#include "wgl/htmgr/htmgr_internal.h"
#include "x_fe.h"
#include "x_mem.h"
#include "x_thread.h"

using namespace tvmw::wgl::htmgr;

// The partitions: the blocks the caption widgets need in the common case.
// Each block also takes its partition's header, so the areas are sized for
// the counts with it.
static_assert(sizeof(void *) != 4 || (kParagBlock == 36 && kRowSecBlock == 60), "record blocks of the 32-bit set");

namespace {

// Room for 120 paragraph blocks, each with its header, and 16 bytes more. Leaving out the header
// would make the partition hold fewer blocks than counted.
constexpr size_t kParagArea = kParagBlocks * (kParagBlock + tvmw::os::mem::kFixHdr) + 16;
constexpr size_t kRowSecArea = kRowSecBlocks * (kRowSecBlock + tvmw::os::mem::kFixHdr) + 16;
// Static storage, because the partitions keep handing out blocks from these areas for as long as
// they exist.
alignas(16) unsigned char g_parag_area[kParagArea];
alignas(16) unsigned char g_rowsec_area[kRowSecArea];

// Serialises creation of the partitions. The handles are atomics because parag_part and
// rowsec_part read them without this lock.
std::mutex g_init_mu;
std::atomic<HANDLE_T> g_parag_part{NULL_HANDLE};
std::atomic<HANDLE_T> g_rowsec_part{NULL_HANDLE};
std::atomic<bool> g_init_done{false};

template <UTF16_T C>
struct Run {
    UTF16_T a[kFillRunLen];
    // Filled by a constexpr constructor, so the runs are constant data and need no set-up before
    // use.
    constexpr Run() : a() {
        for (UTF16_T &u : a) u = C;
    }
};
constexpr Run<0x0020> kSpaces;
constexpr Run<0xEA07> kTransp;
constexpr Run<0xEA06> kNullSp;

// The entries are matched to FontOps by position, so a member added or moved there has to be added
// or moved here as well.
constexpr FontOps kEngineOps = {x_fe_get_height,
                                x_fe_get_descender,
                                wgl_frlm_get_space_width,
                                wgl_msfs_get_font_reg_info,
                                wgl_msfs_get_max_char_in_box,
                                wgl_msfs_get_chars_width,
                                x_wgl_img_tpl_get_size};

#ifdef TVMW_TEST_SEAMS
std::atomic<const FontOps *> g_font_ops{nullptr};
std::atomic<long> g_rec_fail_at{-1};
std::atomic<long> g_rec_allocs{0};
std::atomic<void (*)(uint32_t)> g_delay{nullptr};

// Counts down to one failure. With g_rec_fail_at at 2, two calls pass while it drops to 1 and 0,
// the third fails and leaves -1, and later calls pass again.
bool rec_alloc_fails() {
    g_rec_allocs.fetch_add(1);
    long n = g_rec_fail_at.load();
    while (n >= 0) {
        // On a lost race the exchange reloads n and the loop tries again, so parallel allocations
        // each take a different count.
        if (g_rec_fail_at.compare_exchange_weak(n, n - 1)) return n == 0;
    }
    return false;
}
#endif

}  // namespace

namespace tvmw::wgl::htmgr {

// A test build can swap in its own table; the reference is taken anew at each call, so a swap
// takes effect at the next one.
const FontOps &font_ops() {
#ifdef TVMW_TEST_SEAMS
    if (const FontOps *p = g_font_ops.load()) return *p;
#endif
    return kEngineOps;
}

// The acquire load pairs with the release store in x_wgl_htmgr_init, so a thread that sees the
// handle also sees the partition set up.
HANDLE_T parag_part() { return g_parag_part.load(std::memory_order_acquire); }
HANDLE_T rowsec_part() { return g_rowsec_part.load(std::memory_order_acquire); }

void recover_delay(uint32_t ui4_ms) {
#ifdef TVMW_TEST_SEAMS
    if (auto pf = g_delay.load()) {
        pf(ui4_ms);
        return;
    }
#endif
    x_thread_delay(ui4_ms);
}

// The run has kFillRunLen units and no terminator, so a reader must bound its length itself. Fill
// types other than 4, 5 and 6 have no run and give nullptr.
const UTF16_T *fill_run(uint32_t ui4_fill_type) {
    switch (ui4_fill_type) {
    case 4: return kSpaces.a;
    case 5: return kTransp.a;
    case 6: return kNullSp.a;
    default: return nullptr;
    }
}

#ifdef TVMW_TEST_SEAMS
namespace seam {
void set_font_ops(const FontOps *pt_ops) { g_font_ops = pt_ops; }
void fail_rec_alloc(long n) { g_rec_fail_at = n; }
long rec_allocs() { return g_rec_allocs.load(); }
void set_delay(void (*pf_delay)(uint32_t)) { g_delay = pf_delay; }
// Returns to the state before initialisation, so the next x_wgl_htmgr_init builds both partitions
// again over the same areas. No record from them may still be in use.
void reset_partitions() {
    std::lock_guard<std::mutex> g(g_init_mu);
    g_init_done = false;
    if (g_rowsec_part.load() != NULL_HANDLE) x_mem_part_delete(g_rowsec_part.exchange(NULL_HANDLE));
    if (g_parag_part.load() != NULL_HANDLE) x_mem_part_delete(g_parag_part.exchange(NULL_HANDLE));
}
}  // namespace seam
#endif

}  // namespace tvmw::wgl::htmgr

extern "C" {

int32_t wgl_htmgr_cli_init(void) { return 0; }

// Creates both partitions once; later calls return 0 without doing anything. The handles are
// published after both creations succeeded, so a failure leaves none visible and a later call can
// start over.
int32_t x_wgl_htmgr_init(void) {
    std::lock_guard<std::mutex> g(g_init_mu);
    if (g_init_done.load()) return 0;
    int32_t i4 = wgl_htmgr_cli_init();
    if (i4 < 0) return i4;
    HANDLE_T h_parag = NULL_HANDLE;
    i4 = x_mem_part_create(&h_parag, "htmgr_parag", g_parag_area, sizeof g_parag_area, kParagBlock);
    if (i4 != 0) return i4;
    HANDLE_T h_rowsec = NULL_HANDLE;
    i4 = x_mem_part_create(&h_rowsec, "htmgr_rowsec", g_rowsec_area, sizeof g_rowsec_area, kRowSecBlock);
    if (i4 != 0) {
        // The first partition is deleted again, because its area is needed when initialisation is
        // retried.
        x_mem_part_delete(h_parag);
        return i4;
    }
    g_parag_part.store(h_parag, std::memory_order_release);
    g_rowsec_part.store(h_rowsec, std::memory_order_release);
    g_init_done = true;
    return 0;
}

// Tries the partition first and falls back to the heap, so a full partition does not limit a
// document. Callers release the block with x_mem_free in either case, and must clear it
// themselves.
int32_t _htmgr_alloc_rec(HANDLE_T h_part, size_t z_size, void **ppv_rec) {
    *ppv_rec = nullptr;
#ifdef TVMW_TEST_SEAMS
    // Placed before both sources, so an injected fault is not hidden by the heap fallback.
    if (rec_alloc_fails()) return HTMGRR_OUT_OF_MEM;
#endif
    void *pv = x_mem_part_alloc(h_part, z_size);
    if (pv == nullptr) pv = x_mem_alloc(z_size);
    if (pv == nullptr) return HTMGRR_OUT_OF_MEM;
    *ppv_rec = pv;
    return HTMGRR_OK;
}

// Takes the engine's height, or 38 when the engine fails, and subtracts the font's top and bottom
// trims if asked. A height of 40 with trims 3 and 2 gives 35; a height of 4 with the same trims
// would be -1 and becomes 0.
uint16_t _htmgr_font_height(HANDLE_T h_font, BOOL_T b_trims) {
    const FontOps &ops = font_ops();
    int16_t i2 = 0;
    int32_t i4_h = ops.pf_get_height(h_font, &i2) == 0 ? i2 : 38;
    if (b_trims) {
        const WGL_MSFS_FONT_REG_INFO_T *pt_reg = nullptr;
        if (ops.pf_get_font_reg_info(h_font, &pt_reg) == 0 && pt_reg != nullptr) {
            i4_h -= static_cast<int32_t>(pt_reg->ui2_trim_top) + pt_reg->ui2_trim_bottom;
        }
    }
    return static_cast<uint16_t>(i4_h < 0 ? 0 : i4_h > 0xFFFF ? 0xFFFF : i4_h);
}

// Falls back to 24 when the width cannot be read, so an indent can still be worked out.
int32_t wgl_htmgr_tool_get_std_space_w(const WGL_FRLM_T *pt_frlm, HANDLE_T h_font) {
    int32_t i4_w = 0;
    return font_ops().pf_get_space_width(pt_frlm, h_font, &i4_w) == 0 ? i4_w : 24;
}

// The edge type indexes the table, whose entry 0 is a filler. Type 1 turns style 0x2 into 0x202;
// types outside 1..6 leave the style as it is.
uint32_t wgl_htmgr_tool_turn_on_edge_effect(uint32_t ui4_style, uint8_t ui1_edge_type) {
    static constexpr uint32_t kBits[] = {0, 0x200, 0x100, 0x400, 0x80, 0x40, 0x20};
    return ui1_edge_type >= 1 && ui1_edge_type <= 6 ? ui4_style | kBits[ui1_edge_type] : ui4_style;
}

// Builds a font description from the override where its mask says so and from h_font elsewhere,
// then looks it up in the font list. Every failure on the way returns h_font, so the caller keeps
// the font it came with.
HANDLE_T _htmgr_resolve_font(WGL_FRLM_T *pt_frlm, HANDLE_T h_font, const WGL_HTMGR_OVERRIDE_FONT_T *pt_ovrd) {
    if (pt_ovrd == nullptr || pt_ovrd->ui4_mask == 0) return h_font;
    const uint32_t m = pt_ovrd->ui4_mask;
    // Bit 0x1 stands for all attributes at once, so it satisfies each test for a single one.
    auto has = [m](uint32_t bit) { return (m & 0x1u) != 0 || (m & bit) != 0; };
    WGL_FONT_INFO_T info;
    // The names are copied below without a terminator, so the zeroes set here end them.
    std::memset(&info, 0, sizeof info);
    uint32_t ui4 = 0;
    if (has(0x4)) {
        info.e_font_size = pt_ovrd->ui4_size;
    } else {
        if (x_fe_get_size(h_font, &ui4) != 0) return h_font;
        info.e_font_size = ui4;
    }
    if (x_fe_get_cmap(h_font, &ui4) != 0) return h_font;
    info.e_cmap = ui4;
    if (has(0x2)) {
        // The name may fill all 32 bytes without a terminator.
        std::memcpy(info.s_font_name, pt_ovrd->s_name, strnlen(pt_ovrd->s_name, WGL_HTMGR_OVRD_NAME_LEN));
    } else {
        char name[WGL_MAX_FONT_NAME + 1] = {};
        if (x_fe_get_name(h_font, name, sizeof name) != 0) return h_font;
        std::memcpy(info.s_font_name, name, strnlen(name, WGL_MAX_FONT_NAME));
    }
    uint32_t ui4_style = 0;
    if (x_fe_get_style(h_font, &ui4_style) != 0) return h_font;
    if ((m & (0x1u | 0x8u | 0x10u)) != 0) {
        // The low five bits are the base style and the rest holds the edge. For a font of style
        // 0x202, overriding the edge with type 2 gives 0x102, without the old edge. Overriding the
        // base with 0x1 gives 0x201, with the old edge kept.
        uint32_t base = has(0x8) ? pt_ovrd->ui4_style : (ui4_style & 0x1Fu);
        info.e_font_style =
            has(0x10) ? wgl_htmgr_tool_turn_on_edge_effect(base, pt_ovrd->ui1_edge_type) : base | (ui4_style & ~0x1Fu);
    } else {
        info.e_font_style = ui4_style;
    }
    HANDLE_T h = NULL_HANDLE;
    // Without a font list, a match or a usable handle, the original font is kept.
    if (pt_frlm == nullptr || wgl_frlm_get_handle_by_info(pt_frlm, &info, &h) != 0 || h == NULL_HANDLE) return h_font;
    return h;
}

// What counts as equal depends on the colour mode. The first group compares the palette index
// alone, modes 3, 4 and 9 compare red, green and blue, and the others compare alpha too. In mode
// 3, equal colours with alpha 0 and 255 are the same.
BOOL_T _htmgr_color_equal(GL_COLORMODE_T e_mode, const GL_COLOR_T *pt_a, const GL_COLOR_T *pt_b) {
    switch (e_mode) {
    case 0:
    case 1:
    case 2:
    case 6:
    case 7:
    case 8: return pt_a->u3.index == pt_b->u3.index;
    default: break;
    }
    if (pt_a->u1.r != pt_b->u1.r || pt_a->u2.g != pt_b->u2.g || pt_a->u3.b != pt_b->u3.b) return FALSE;
    return e_mode == 3 || e_mode == 4 || e_mode == 9 || pt_a->a == pt_b->a;
}

// Fonts are compared by handle, and colours by the rules of the given mode, so two attributes can
// be equal although unused colour fields differ.
BOOL_T _htmgr_text_attr_equal(GL_COLORMODE_T e_mode, const WGL_HTMGR_TEXT_ATTR_T *pt_a,
                              const WGL_HTMGR_TEXT_ATTR_T *pt_b) {
    return pt_a->h_font == pt_b->h_font && pt_a->ui4_v_anchor == pt_b->ui4_v_anchor &&
           pt_a->ui1_font_attr == pt_b->ui1_font_attr && pt_a->ui1_clr_flag1 == pt_b->ui1_clr_flag1 &&
           pt_a->ui1_clr_flag2 == pt_b->ui1_clr_flag2 &&
           _htmgr_color_equal(e_mode, &pt_a->t_clr_text, &pt_b->t_clr_text) &&
           _htmgr_color_equal(e_mode, &pt_a->t_clr_bk, &pt_b->t_clr_bk) &&
           _htmgr_color_equal(e_mode, &pt_a->t_clr_edge, &pt_b->t_clr_edge);
}

}  // extern "C"
