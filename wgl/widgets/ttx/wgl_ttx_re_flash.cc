// The teletext rendering engine's flash tick: the next of six phases, and
// the areas whose flashing cells look different in it.
#include "wgl/widgets/ttx/wgl_ttx_re_internal.h"

using namespace tvmw::wgl::ttx;

namespace {

// A pattern byte has one bit for each phase, so this count is tied to the shift by 5 - p in
// changes().
constexpr uint8_t kPhases = 6;

// A pattern as the parsers record it: the range asked for in its last two
// bytes. Anything else ends the tick.
bool pattern_ok(const uint8_t *ptn, uint8_t first, uint8_t last) {
    // Bytes 0 to 55 hold one pattern per column, so a last column above 55 would run into the
    // range bytes.
    return ptn[56] == first && ptn[57] == last && last <= 55;
}

// Bit 5 - p tells how the cell looks in phase p. For 111000 in binary, the step from 2 to 3
// compares bit 3 with bit 2 and reports a change, while the step from 0 to 1 does not.
bool changes(uint8_t v, uint8_t p, uint8_t q) { return (((v >> (5 - p)) ^ (v >> (5 - q))) & 1) != 0; }

// Carries out one step from phase p_ to q_ without storing it in the engine. The four area methods
// share ptn_, which each parse overwrites, so a pattern has to be used before the next parse. It
// needs a usable layout and must live inside the caller's read state.
class Tick {
public:
    Tick(WGL_TTX_RE_T *e, WGL_TTX_PUM_T *pum, const Layout &l)
        : e_(e), c_(e->pt_cdb), pum_(pum), l_(l), p_(e->ui1_flash_phase % kPhases), q_((p_ + 1) % kPhases) {}

    // Each area: false when the tick must end.
    bool app_panels();
    bool header();
    bool page_rows();
    bool side_panels();
    bool still() const { return still_; }

private:
    // The pattern of first..last from parse(ptn, &flash): 1 parsed, 0
    // skipped (the parser failed), -1 unusable.
    template <typename F>
    int parse(uint8_t first, uint8_t last, F fn) {
        BOOL_T fl = 0;
        if (fn(ptn_, &fl) != WGLR_OK) return 0;
        if (!pattern_ok(ptn_, first, last)) return -1;
        // Set for any flashing cell, even one that looks the same in both phases, so the caller
        // learns that later ticks are still needed.
        still_ |= fl != 0;
        return 1;
    }
    bool any_change(uint8_t first, uint8_t last) const {
        for (uint16_t j = first; j <= last; ++j)
            if (changes(ptn_[j], p_, q_)) return true;
        return false;
    }

    WGL_TTX_RE_T *e_;
    WGL_TTX_CDB_T *c_;
    WGL_TTX_PUM_T *pum_;
    Layout l_;
    // p_ must stay declared before q_, whose initial value is computed from it.
    uint8_t p_, q_;
    bool still_ = false;
    uint8_t ptn_[WGL_TTX_FLASH_PTN_SIZE] = {};
};

// Adds each changed cell on its own, where the other areas add a union; a failed addition here
// ends the tick.
bool Tick::app_panels() {
    const uint8_t n = wgl_ttx_cdb_app_pnl_get_num(c_);
    for (uint8_t i = 0; i < n; ++i) {
        AppPanel ap;
        if (!shown_app_panel(c_, i, &ap)) continue;
        const WGL_TTX_APL_NODE_T *node = ap.node;
        const int32_t pw = ap.pw, ph = ap.ph, c0 = ap.c0, r0 = ap.r0;
        // A panel of 70 cells is followed only up to column 55, the last one a pattern has room
        // for.
        const uint8_t last = static_cast<uint8_t>(std::min<uint32_t>(ap.count, 56) - 1);
        const int r = parse(0, last, [&](uint8_t *ptn, BOOL_T *fl) {
            return wgl_ttx_cdb_app_pnl_parse_row_flash_ptn(c_, node, 0, last, ptn, fl);
        });
        if (r < 0) return false;
        if (r == 0) continue;
        const int64_t x = l_.page.i4_left + int64_t{c0} * l_.cw, y = l_.page.i4_top + int64_t{r0} * l_.ch;
        for (uint16_t j = 0; j <= last; ++j) {
            if (!changes(ptn_[j], p_, q_)) continue;
            // Panels have their own cell size, so pw is used and not the grid's cw. Each cell but
            // the last gets one extra pixel on the right: with pw 12, cell 3 covers x + 36 to x +
            // 49.
            const int64_t right = x + (j + 1) * int64_t{pw} + (j < last ? 1 : 0);
            if (add_rect(e_, pum_, rect64(x + j * int64_t{pw}, y, right, y + ph)) < 0) return false;
        }
    }
    return true;
}

bool Tick::header() {
    int32_t hw = 0, hh = 0;
    wgl_ttx_cdb_hp_get_physical_cell_size(c_, &hw, &hh);
    const GL_RECT_T h = hdr_rect(c_, l_.cw, l_.ch, l_.page.i4_left, l_.page.i4_top);
    // A header without a size has nothing to flash, but the tick goes on to the page rows.
    if (hw <= 0 || hh <= 0 || rect_empty(h)) return true;
    const int r =
        parse(0, 39, [&](uint8_t *ptn, BOOL_T *fl) { return wgl_ttx_cdb_hp_parse_row_flash_ptn(c_, 0, 39, ptn, fl); });
    // A failed parse (0) skips the header and returns true; an unusable pattern (-1) ends the
    // tick.
    if (r <= 0) return r == 0;
    // Changes in columns 2 and 30 give one rectangle over 2..30.
    GL_RECT_T u{0, 0, 0, 0};
    for (uint16_t j = 0; j < 40; ++j)
        if (changes(ptn_[j], p_, q_))
            rect_union(&u, rect64(h.i4_left + j * int64_t{hw}, h.i4_top,
                                  h.i4_left + (j + 1) * int64_t{hw} + (j < 39 ? 1 : 0), int64_t{h.i4_top} + hh));
    if (!rect_empty(u)) (void)add_rect(e_, pum_, u);
    return true;
}

// Gathers main and bottom rows into one union as wide as the 40 text columns, so a single changed
// cell repaints its whole row. The union is added only at the end, and an unusable pattern returns
// before that.
bool Tick::page_rows() {
    const int64_t x0 = l_.page.i4_left + int64_t{wgl_ttx_cdb_sp_get_left_cell_num(c_)} * l_.cw;
    const int64_t x1 = x0 + 40 * int64_t{l_.cw};
    GL_RECT_T u{0, 0, 0, 0};
    if (!wgl_ttx_cdb_mp_extr_check_suppressed(c_)) {
        const int32_t start = wgl_ttx_cdb_mp_extr_get_ttx_row_start(c_), end = wgl_ttx_cdb_mp_extr_get_ttx_row_end(c_);
        const int64_t h = wgl_ttx_cdb_mp_extr_check_double_h(c_) ? 2 * int64_t{l_.ch} : l_.ch;
        const int64_t y0 = l_.page.i4_top + int64_t{wgl_ttx_cdb_mp_get_vgrid_top(c_)} * l_.ch;
        // Row 0 belongs to header() and rows from 24 on to the bottom block. The position is still
        // counted from start, so a start of 0 leaves the first row's height free.
        for (int32_t row = std::max(start, 1); row <= end && row <= 23; ++row) {
            const int r = parse(0, 39, [&](uint8_t *ptn, BOOL_T *fl) {
                return wgl_ttx_cdb_mp_extr_parse_row_flash_ptn(c_, static_cast<uint8_t>(row), 0, 39, ptn, fl);
            });
            if (r < 0) return false;
            const int64_t y = y0 + (row - start) * h;
            if (r > 0 && any_change(0, 39)) rect_union(&u, rect64(x0, y, x1, y + h));
        }
    }
    if (wgl_ttx_cdb_mp_tr_check_visible(c_)) {
        const int64_t h = wgl_ttx_cdb_mp_tr_check_double_h(c_) ? 2 * int64_t{l_.ch} : l_.ch;
        const int64_t y0 = l_.page.i4_top + int64_t{wgl_ttx_cdb_mp_tr_get_vgrid_top(c_)} * l_.ch;
        const uint8_t slots = std::min<uint8_t>(wgl_ttx_cdb_mp_tr_get_eff_num_slot(c_), 2);
        for (uint8_t i = 0; i < slots; ++i) {
            const int r = parse(0, 39, [&](uint8_t *ptn, BOOL_T *fl) {
                return wgl_ttx_cdb_mp_tr_parse_row_flash_ptn(c_, i, 0, 39, ptn, fl);
            });
            if (r < 0) return false;
            const int64_t y = y0 + i * h;
            if (r > 0 && any_change(0, 39)) rect_union(&u, rect64(x0, y, x1, y + h));
        }
    }
    if (!rect_empty(u)) (void)add_rect(e_, pum_, u);
    return true;
}

// The side panels as the paint places them: the left one in columns
// 0 .. L - 1, the right one in L + 40 .. 55.
bool Tick::side_panels() {
    uint32_t ref = 0;
    const WGL_TTX_PAGE_INFO_T *page = nullptr;
    wgl_ttx_cdb_main_page_get_info(c_, &ref, &page);
    // The reference is tested before the page is read, because the page is used only when one is
    // displayed.
    if (!wgl_ttx_cdb_sp_check_visible(c_) || ref == 0 || !(page->ui4_flags & WGL_TTX_PAGE_FLAG_SIDE_PANELS) ||
        page->pt_side_pnl == nullptr || wgl_ttx_cdb_mp_extr_check_suppressed(c_))
        return true;
    // The two panels share 16 columns: L = 8 puts the left one in 0..7 and the right one in
    // 48..55. L = 16 leaves no room on the right and L = 0 none on the left.
    const uint8_t L = std::min<uint8_t>(wgl_ttx_cdb_sp_get_left_cell_num(c_), 16);
    const WGL_TTX_SIDE_PNL_T &sp = *page->pt_side_pnl;
    struct Panel {
        bool on;
        uint8_t first, last, side;
    } const panels[2] = {{sp.ui1_right_on != 0 && L < 16, static_cast<uint8_t>(L + 40), 55, 2},
                         {sp.ui1_left_on != 0 && L > 0, 0, static_cast<uint8_t>(L - 1), 3}};
    // Panel row 0 lies one grid row above the first main row, and all 25 rows are single height.
    const int64_t ytop = l_.page.i4_top + (int64_t{wgl_ttx_cdb_mp_get_vgrid_top(c_)} - 1) * l_.ch;
    // One union for each side, as a common one would also repaint the 40 text columns between
    // them.
    GL_RECT_T u[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    for (uint8_t k = 0; k < 25; ++k)
        for (int i = 0; i < 2; ++i) {
            const Panel &p = panels[i];
            if (!p.on) continue;
            const int r = parse(p.first, p.last, [&](uint8_t *ptn, BOOL_T *fl) {
                return wgl_ttx_cdb_sp_row_flash_ptn(c_, k, p.first, p.last, p.side, ptn, fl);
            });
            if (r < 0) return false;
            const int64_t y = ytop + int64_t{k} * l_.ch;
            if (r > 0 && any_change(p.first, p.last))
                rect_union(&u[i], rect64(l_.page.i4_left + int64_t{p.first} * l_.cw, y,
                                         l_.page.i4_left + (int64_t{p.last} + 1) * l_.cw, y + l_.ch));
        }
    // The left union, then the right one.
    if (!rect_empty(u[1])) (void)add_rect(e_, pum_, u[1]);
    if (!rect_empty(u[0])) (void)add_rect(e_, pum_, u[0]);
    return true;
}

}  // namespace

int32_t wgl_ttx_re_exec_flash_tick(WGL_TTX_RE_T *pt_re, BOOL_T *pb_still, WGL_TTX_PUM_T *pt_pum) {
    if (pb_still != nullptr) *pb_still = 0;
    if (pt_re == nullptr || pt_re->pt_cdb == nullptr) return WGLR_OK;
    // Worked out from the same stored phase that Tick starts from, so both agree on the step.
    const uint8_t q = static_cast<uint8_t>((pt_re->ui1_flash_phase % kPhases + 1) % kPhases);
    bool still = false;
    {
        // The inner block ends the read state before the new phase is stored.
        ReadState rs(pt_re->pt_cdb);
        const Layout l = get_layout(pt_re);
        if (l.usable() && pt_pum != nullptr) {
            Tick t(pt_re, pt_pum, l);
            (void)(t.app_panels() && t.header() && t.page_rows() && t.side_panels());
            still = t.still();
        }
    }
    // The phase moves on even when the page cannot be laid out, there is no manager, or an area
    // ended the tick early, so the rhythm does not depend on what was repainted.
    pt_re->ui1_flash_phase = q;
    if (pb_still != nullptr) *pb_still = still ? 1 : 0;
    return WGLR_OK;
}
