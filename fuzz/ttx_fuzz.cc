// Teletext records from random bytes, as a host might hand them over: a
// page with its header, main and side-panel rows, CLUT and DRCS information,
// a header add-on, display information, a mix mode, an app panel and an app
// mask. What the checks accept is stored in a content database; then every
// row is parsed over a whole and a random range in every phase. The
// rendering engine over the same database finds the rectangles of every
// kind of change, paints (without a canvas) and runs six flash ticks: every
// rectangle it adds lies inside the widget. The raw bytes also go through
// the host's G0 utility. A border command (command 6) is packed from random
// lengths, inline values and null parameters, and what is accepted is
// rebuilt whole; a host's transparent rectangle is scaled after a random
// move of its widget. Commands 6 and 19 (a random transparent-area record,
// or none) also go the caller's way: checked and packed in this thread,
// posted to "ttx_thread", where a stand-in for the widget's procedure
// rebuilds each and compares it with what the caller gave; the area's row
// pairs go through the engine's row rectangles.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "handle_host.h"
#include "wgl/widgets/ttx/wgl_ttx_cdb.h"
#include "wgl/widgets/ttx/wgl_ttx_re.h"
#include "wgl/widgets/ttx/wgl_ttx_widget.h"
#include "x_os.h"
#include "x_wgl_ttx.h"

namespace {

constexpr HANDLE_T kWidget = 0x7100;

// What the caller posted last, read by the stand-in on "ttx_thread" after
// the queue handed the message over.
struct Posted {
    WGL_TTX_BDR_CMD_T t_bdr;
    const uint8_t *apui1_src[2];
    WGL_TTX_ROW_TRANSP_T t_transp;
};
Posted g_posted;
std::atomic<uint32_t> g_ran{0};

// The widget's procedure as far as these two commands go: rebuilt, every
// value, byte and length is the caller's.
int32_t rebuild(const WGL_TTX_MSG_T *m) {
    const Posted &p = g_posted;
    if (m->h_widget != kWidget) __builtin_trap();
    if (m->ui4_cmd == WGL_CMD_TTX_ROW_TRANSP) {
        if (m->ui2_len != sizeof p.t_transp || std::memcmp(m->aui1_data, &p.t_transp, sizeof p.t_transp) != 0)
            __builtin_trap();
    } else if (m->ui4_cmd == WGL_CMD_TTX_BORDER_CMD) {
        uint32_t cmd = 0;
        void *pv[2] = {};
        if (wgl_ttx_bdr_cmd_unpack(m, &cmd, &pv[0], &pv[1]) != 0 || cmd != p.t_bdr.ui4_cmd) __builtin_trap();
        const void *const given[2] = {p.t_bdr.pv_param1, p.t_bdr.pv_param2};
        const uint8_t value[2] = {p.t_bdr.b_param1_is_value, p.t_bdr.b_param2_is_value};
        const uint32_t len[2] = {p.t_bdr.ui4_param1_len, p.t_bdr.ui4_param2_len};
        for (int k = 0; k < 2; ++k) {
            if (value[k] != 0) {
                if (reinterpret_cast<uintptr_t>(pv[k]) != static_cast<uint32_t>(reinterpret_cast<uintptr_t>(given[k])))
                    __builtin_trap();
            } else if (given[k] == nullptr || len[k] == 0) {
                if (pv[k] != nullptr) __builtin_trap();
            } else if (pv[k] < m->aui1_data ||
                       static_cast<const uint8_t *>(pv[k]) + len[k] > m->aui1_data + m->ui2_len ||
                       std::memcmp(pv[k], p.apui1_src[k], len[k]) != 0) {
                __builtin_trap();
            }
        }
    } else {
        __builtin_trap();
    }
    ++g_ran;
    return 0;
}

bool start() {
    handle_lib_init(0);
    x_rtos_init();
    if (os_init(nullptr, 1) != 0) return false;
    WGL_TTX_INIT_T init{};
    init.ui1_brightness = 100;
    if (wgl_ttx_core_sys_init(&init) != 0) return false;
    wgl_ttx_core_set_procs(rebuild, nullptr);
    return true;
}

// Bytes in order; zeros once they run out.
struct Reader {
    const uint8_t *p;
    size_t n;
    uint8_t u8() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    uint32_t u32() { return u8() | uint32_t(u8()) << 8 | uint32_t(u8()) << 16 | uint32_t(u8()) << 24; }
    void bytes(void *dst, size_t len) {
        auto *d = static_cast<uint8_t *>(dst);
        for (size_t i = 0; i < len; ++i) d[i] = u8();
    }
};

template <typename Row>
void read_row(Reader &r, Row &row) {
    row.ui1_flags = r.u8();
    row.ui1_row = r.u8();
    row.ui1_row_color = r.u8();
    for (WGL_TTX_CELL_T &c : row.at_cells) c = WGL_TTX_CELL_T{r.u32(), r.u32(), r.u32()};
}

// Every rectangle of the manager inside {0, 0, w, h} and not empty.
void check_inside(const WGL_TTX_PUM_T &pum, int32_t w, int32_t h) {
    for (const WGL_TTX_PUR_NODE_T *n = pum.pt_first; n != nullptr; n = n->pt_next)
        if (n->i4_left < 0 || n->i4_top < 0 || n->i4_right > w || n->i4_bottom > h || n->i4_left >= n->i4_right ||
            n->i4_top >= n->i4_bottom)
            __builtin_trap();
}

void engine(Reader &r, WGL_TTX_CDB_T &cdb, const WGL_CANVAS_STATUS_T &cvsst, const WGL_TTX_INSET_T &inset,
            const WGL_TTX_PAGE_INFO_T &page, const WGL_TTX_ADDON_INFO_T &addon, const WGL_TTX_ROW_TRANSP_T &transp) {
    WGL_TTX_FONT_SET_T set{};
    set.t_cell.ui4_cell_w = 12;
    set.t_cell.ui4_cell_h = 20;
    static WGL_TTX_RE_T re;
    WGL_TTX_PUM_T pum{};
    if (wgl_ttx_re_init(&re, &cdb, &cvsst, 1, &set) != 0) return;
    if (wgl_ttx_pum_init(&pum, 8, 8) != 0) {
        (void)wgl_ttx_re_deinit(&re);
        return;
    }
    const int32_t w = 720, h = 576;
    wgl_ttx_re_update_size(&re, w, h);
    wgl_ttx_re_update_inset_bdr(&re, &inset);
    wgl_ttx_re_update_scrn_coord(&re, r.u8(), r.u8());
    (void)wgl_ttx_re_tool_find_pur_by_bdr_area(&re, &pum);
    (void)wgl_ttx_re_tool_find_pur_by_app_layer(&re, &pum);
    (void)wgl_ttx_re_tool_find_pur_by_ttx_layer(&re, &pum);
    for (uint8_t row = 0; row < 30; ++row) {
        (void)wgl_ttx_re_tool_find_pur_by_app_pnl(&re, row, &pum);
        (void)wgl_ttx_re_tool_find_pur_by_ttx_row(&re, row, &pum);
    }
    (void)wgl_ttx_re_tool_find_pur_by_hdr_pnl_diff(&re, &addon, &addon, &pum);
    (void)wgl_ttx_re_tool_find_pur_by_full_hdr_pnl(&re, &pum);
    (void)wgl_ttx_re_tool_find_pur_by_cur_page(&re, &pum);
    if (wgl_ttx_check_page_info(&page) == 0) (void)wgl_ttx_re_tool_find_pur_by_diff_new_page(&re, &page, &pum);
    check_inside(pum, w, h);
    wgl_ttx_pum_clear(&pum);
    BOOL_T b = 0;
    for (int i = 0; i < 6; ++i) (void)wgl_ttx_re_exec_flash_tick(&re, &b, &pum);
    check_inside(pum, w, h);
    const GL_RECT_T upd{int32_t(r.u8()) * 3, int32_t(r.u8()) * 3, int32_t(r.u8()) * 3 + 40, int32_t(r.u8()) * 3 + 40};
    (void)wgl_ttx_re_render(&re, NULL_HANDLE, &upd, &b);
    for (uint8_t a = 0; a < 26; a += 3) {
        GL_RECT_T out{};
        if (wgl_ttx_re_get_rect_by_row_inf(&re, a, static_cast<uint8_t>(a + r.u8() % 4), &out) == 0 &&
            (out.i4_left < 0 || out.i4_top < 0 || out.i4_right > w || out.i4_bottom > h))
            __builtin_trap();
    }
    // The area record's row pairs as the core takes them (at most two).
    for (uint32_t i = 0; i < transp.ui1_pairs && i < 2; ++i) {
        GL_RECT_T out{};
        if (wgl_ttx_re_get_rect_by_row_inf(&re, transp.aui1_rows[i][0], transp.aui1_rows[i][1], &out) == 0 &&
            (out.i4_left < 0 || out.i4_top < 0 || out.i4_right > w || out.i4_bottom > h))
            __builtin_trap();
    }
    (void)wgl_ttx_pum_deinit(&pum);
    (void)wgl_ttx_re_deinit(&re);
}

// Command 6 packed and rebuilt: a value comes back as itself, a pointer's
// bytes at their offset inside the message; a refused record writes nothing
// past the message. Then a mode-1 area scaled by a random move.
void bdr_cmd_and_area(const uint8_t *data, size_t size, const WGL_TTX_ROW_TRANSP_T *pt_transp) {
    Reader r{data, size};
    static uint8_t src[2][WGL_TTX_MSG_DATA_MAX];
    for (size_t i = 0; i < sizeof src[0]; ++i)
        src[0][i] = static_cast<uint8_t>(i), src[1][i] = static_cast<uint8_t>(~i);
    WGL_TTX_BDR_CMD_T b{};
    b.ui4_cmd = r.u32();
    void **params[2] = {&b.pv_param1, &b.pv_param2};
    uint8_t *values[2] = {&b.b_param1_is_value, &b.b_param2_is_value};
    uint32_t *lens[2] = {&b.ui4_param1_len, &b.ui4_param2_len};
    for (int k = 0; k < 2; ++k) {
        const uint8_t how = r.u8();
        *values[k] = how & 1;
        // A length the buffer holds, or any 32-bit length (refused unless the sum fits).
        *lens[k] = (how & 2) ? r.u32() : r.u32() % (WGL_TTX_MSG_DATA_MAX + 1);
        *params[k] = (how & 1)   ? reinterpret_cast<void *>(static_cast<uintptr_t>(r.u32()))
                     : (how & 4) ? nullptr
                                 : src[k];
    }
    WGL_TTX_MSG_T m{};
    uint32_t len = 0;
    if (wgl_ttx_bdr_cmd_pack(&b, m.aui1_data, &len) == 0) {
        if (len > WGL_TTX_MSG_DATA_MAX) __builtin_trap();
        m.ui2_len = static_cast<uint16_t>(len);
        uint32_t cmd = 0;
        void *p[2] = {};
        if (wgl_ttx_bdr_cmd_unpack(&m, &cmd, &p[0], &p[1]) != 0 || cmd != b.ui4_cmd) __builtin_trap();
        for (int k = 0; k < 2; ++k) {
            if (*values[k]) {
                if (p[k] != reinterpret_cast<void *>(
                                static_cast<uintptr_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*params[k])))))
                    __builtin_trap();
            } else if (*params[k] == nullptr || *lens[k] == 0) {
                if (p[k] != nullptr) __builtin_trap();
            } else if (std::memcmp(p[k], src[k], *lens[k]) != 0) {
                __builtin_trap();
            }
        }
    }
    // The caller's way: the same answer as the packing, then the rebuilt
    // message on "ttx_thread"; the area record copied whole, none refused.
    const int32_t packed = wgl_ttx_bdr_cmd_pack(&b, m.aui1_data, &len);
    g_posted.t_bdr = b;
    g_posted.apui1_src[0] = src[0];
    g_posted.apui1_src[1] = src[1];
    const uint32_t ran = g_ran.load();
    uint32_t posted = 0;
    if (wgl_ttx_post_cmd(kWidget, WGL_CMD_TTX_BORDER_CMD, &b, nullptr) != packed) __builtin_trap();
    posted += packed == 0 ? 1 : 0;
    if (wgl_ttx_core_sync(10000) != 0 || g_ran.load() != ran + posted) __builtin_trap();
    if (pt_transp != nullptr) g_posted.t_transp = *pt_transp;
    const int32_t want = pt_transp != nullptr ? 0 : WGLR_INV_ARG;
    if (wgl_ttx_post_cmd(kWidget, WGL_CMD_TTX_ROW_TRANSP, const_cast<WGL_TTX_ROW_TRANSP_T *>(pt_transp), nullptr) !=
        want)
        __builtin_trap();
    posted += pt_transp != nullptr ? 1 : 0;
    if (wgl_ttx_core_sync(10000) != 0 || g_ran.load() != ran + posted) __builtin_trap();
    GL_RECT_T rect, kept, cur, out;
    for (GL_RECT_T *x : {&rect, &kept, &cur}) {
        x->i4_left = static_cast<int32_t>(r.u32());
        x->i4_top = static_cast<int32_t>(r.u32());
        x->i4_right = static_cast<int32_t>(r.u32());
        x->i4_bottom = static_cast<int32_t>(r.u32());
    }
    wgl_ttx_transp_scale(&rect, &kept, &cur, &out);
    (void)wgl_ttx_transp_needs_move(&kept, &cur, &rect, &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool up = start();
    if (!up || size < 8) return 0;
    Reader r{data, size};

    // The page and what it points to.
    static WGL_TTX_ROW_T rows[26], hdr;
    static WGL_TTX_SP_ROW_T sp_rows[26];
    static uint8_t patterns[384 * 28], desc[96];
    static uint16_t clut[32];
    const WGL_TTX_ROW_T *hdr_ptr = &hdr;
    WGL_TTX_MAIN_ROWS_T main_rows{};
    WGL_TTX_SIDE_PNL_T side{};
    WGL_TTX_DRCS_INFO_T drcs{};
    WGL_TTX_PAGE_INFO_T page{};
    page.ui4_flags = r.u32() & 0xFFFF;
    page.ui4_presentation = r.u8() & 7;
    page.ui2_page = static_cast<uint16_t>(0x100 + (r.u8() << 3));
    page.ui2_subcode = static_cast<uint16_t>(r.u8() | r.u8() << 8);
    page.ui1_screen_color = r.u8();
    page.ui1_row_color = r.u8();
    page.ui1_black_subst = r.u8() & 1;
    const uint8_t picks = r.u8();  // which pointers are null
    for (uint16_t &v : clut) v = static_cast<uint16_t>(r.u8() | (r.u8() & 0x0F) << 8);
    r.bytes(drcs.aui1_clr_map, sizeof drcs.aui1_clr_map);
    for (uint8_t &b : drcs.aui1_clr_map) b &= 31;
    drcs.ui2_mode = static_cast<uint16_t>(r.u8());
    drcs.pui1_patterns = (picks & 1) ? patterns : nullptr;
    drcs.pui1_ptn_desc = desc;
    read_row(r, hdr);
    main_rows.ui1_count = r.u8() % 26;
    for (uint8_t i = 0; i < main_rows.ui1_count; ++i) read_row(r, rows[i]);
    main_rows.pt_rows = main_rows.ui1_count != 0 ? rows : nullptr;
    side.ui1_left_on = r.u8() & 1;
    side.ui1_right_on = r.u8() & 1;
    side.ui1_left_cols = r.u8() % 18;
    side.ui1_count = r.u8() % 27;
    for (uint8_t i = 0; i < side.ui1_count; ++i) read_row(r, sp_rows[i]);
    side.pt_rows = side.ui1_count != 0 ? sp_rows : nullptr;
    page.pui2_clut = (picks & 2) ? clut : nullptr;
    page.pt_drcs = (picks & 4) ? &drcs : nullptr;
    page.ppt_hdr_row = (picks & 8) ? &hdr_ptr : nullptr;
    page.pt_main_rows = (picks & 16) ? &main_rows : nullptr;
    page.pt_side_pnl = (picks & 32) ? &side : nullptr;

    // The widget's records.
    WGL_TTX_DISP_INFO_T disp{};
    r.bytes(&disp, sizeof disp);
    WGL_TTX_MIX_MODE_T mix{};
    r.bytes(&mix, sizeof mix);
    static WGL_TTX_APP_PNL_T pnl;
    static WGL_TTX_APP_MASK_T mask;
    r.bytes(&pnl, sizeof pnl);
    r.bytes(&mask, sizeof mask);
    WGL_TTX_ADDON_INFO_T addon{};
    addon.ui4_flags = r.u8();
    addon.ui4_presentation = r.u8() & 3;
    addon.ui1_first_col = r.u8();
    addon.ui1_last_col = r.u8();
    addon.pui2_clut = (picks & 64) ? clut : nullptr;
    addon.ppt_hdr_row = (picks & 128) ? &hdr_ptr : nullptr;

    WGL_CANVAS_STATUS_T cvsst{};
    cvsst.e_clr_mode = GL_COLORMODE_ARGB8888;
    WGL_TTX_INIT_T init{};
    init.ui4_flags = r.u8() & (WGL_TTX_INIT_FLAG_NO_HW_SCALER | WGL_TTX_INIT_FLAG_BRIGHTNESS);
    init.ui1_brightness = static_cast<uint8_t>(50 + r.u8() % 51);
    static WGL_TTX_CDB_T cdb;
    const GL_COLOR_T black{255, {0}, {0}, {0}};
    if (wgl_ttx_cdb_init(&cdb, &init, r.u8(), &disp, &black, &black, 0, &cvsst, nullptr) != 0) return 0;
    wgl_ttx_cdb_set_widget_size(&cdb, 720, 576);
    const WGL_TTX_INSET_T inset{int32_t(r.u8()), int32_t(r.u8()), int32_t(r.u8()), int32_t(r.u8())};
    wgl_ttx_cdb_set_bdr_inset(&cdb, &inset);
    if (wgl_ttx_check_page_info(&page) == 0) wgl_ttx_cdb_main_page_set_info(&cdb, 1, &page);
    if (wgl_ttx_check_addon_info(&addon) == 0) (void)wgl_ttx_cdb_hp_set_addon_info(&cdb, 2, &addon);
    if (mix.ui4_mode < 16) (void)wgl_ttx_cdb_set_mix_mode(&cdb, &mix);
    (void)wgl_ttx_cdb_app_pnl_set(&cdb, r.u8() % 30, &pnl);
    (void)wgl_ttx_cdb_app_pnl_set_visb(&cdb, r.u8() % 30, 1);
    (void)wgl_ttx_cdb_app_mask_set(&cdb, r.u8() % 27, &mask);
    wgl_ttx_cdb_set_revealed(&cdb, r.u8() & 1);
    (void)wgl_ttx_cdb_set_box_show_type(&cdb, r.u8() % 18);

    // Every row, a whole and a random range, every phase.
    static WGL_TTX_DISP_ITEM_T items[56];
    GL_COLOR_T dft{};
    BOOL_T flash = 0;
    uint8_t ptn[WGL_TTX_FLASH_PTN_SIZE];
    const uint8_t a = r.u8() % 56, b = r.u8() % 56;
    const uint8_t lo = a < b ? a : b, hi = a < b ? b : a;
    for (uint8_t phase = 0; phase <= 6; ++phase) {
        for (int k = 0; k < 2; ++k) {
            const uint8_t first = k == 0 ? 0 : lo, last = k == 0 ? 55 : hi;
            const uint8_t last40 = last < 40 ? last : 39;
            (void)wgl_ttx_cdb_hp_parse_row(&cdb, phase, &dft, items, &flash, first, last40);
            (void)wgl_ttx_cdb_hp_parse_row_flash_ptn(&cdb, first, last40, ptn, &flash);
            for (uint8_t row = 1; row <= 23; ++row) {
                (void)wgl_ttx_cdb_mp_extr_parse_row(&cdb, phase, &dft, items, &flash, row, first, last);
                (void)wgl_ttx_cdb_mp_extr_parse_row_flash_ptn(&cdb, row, first, last, ptn, &flash);
            }
            for (uint8_t slot = 0; slot < 2; ++slot) {
                (void)wgl_ttx_cdb_mp_tr_parse_row(&cdb, phase, &dft, items, &flash, slot, first, last40);
                (void)wgl_ttx_cdb_mp_tr_parse_row_flash_ptn(&cdb, slot, first, last40, ptn, &flash);
            }
            for (uint8_t row = 0; row <= 25; ++row)
                for (uint8_t s = 1; s <= 3; ++s)
                    (void)wgl_ttx_cdb_sp_parse_row(&cdb, phase, &dft, items, &flash, row, first, last, s);
            for (uint8_t i = 0; i < wgl_ttx_cdb_app_pnl_get_num(&cdb); ++i) {
                WGL_TTX_APL_NODE_T *node = nullptr;
                if (wgl_ttx_cdb_app_pnl_get_by_idx(&cdb, i, &node) == 0)
                    (void)wgl_ttx_cdb_app_pnl_parse_row(&cdb, phase, &dft, items, &flash, node, first, last);
            }
        }
    }
    WGL_TTX_ROW_TRANSP_T transp{};
    r.bytes(&transp, sizeof transp);
    const bool b_transp = (transp.ui1_reserved & 1) == 0;  // else posted as none
    engine(r, cdb, cvsst, inset, page, addon, transp);
    int32_t c0, c1, t, bt;
    for (uint8_t row = 0; row <= 25; ++row)
        (void)wgl_ttx_cdb_mp_extr_get_ttx_row_grid_rect(&cdb, row, &c0, &c1, &t, &bt);
    for (uint8_t row = 24; row <= 25; ++row)
        (void)wgl_ttx_cdb_mp_tr_get_ttx_row_grid_rect(&cdb, row, &c0, &c1, &t, &bt);
    wgl_ttx_cdb_hp_get_grid_rect(&cdb, &c0, &c1, &t, &bt);
    wgl_ttx_cdb_clear_ttx_layer(&cdb);
    (void)wgl_ttx_cdb_deinit(&cdb);

    bdr_cmd_and_area(data, size, b_transp ? &transp : nullptr);

    // The raw bytes through the G0 utility.
    std::vector<uint16_t> out(size);
    (void)x_wgl_ttx_util_g0_dft_chs_to_w2s(data[0], data + 1, static_cast<uint32_t>(size - 1), out.data());
    return 0;
}
