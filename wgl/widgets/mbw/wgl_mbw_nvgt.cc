// The grid browser's navigation rules. Arrow keys follow the grid's
// geometric neighbour (or an item's custom target) and pass over skipped
// items; page keys follow one of two page rules. All arithmetic is signed
// 64-bit: the rules step outside the list (negative or past N) and then
// wrap or give up.
#include "wgl/widgets/mbw/wgl_mbw_nvgt.h"

#include <algorithm>

namespace {

using i64 = int64_t;

struct Ctx {
    const WGL_MBW_NVGT_CFG_T &c;
    i64 C, R, P, N, F, L, Ln, M;
    bool b_col;
    uint32_t kind;

    explicit Ctx(const WGL_MBW_NVGT_CFG_T &cfg, uint32_t k)
        : c(cfg),
          C(cfg.ui4_col_num),
          R(cfg.ui4_row_num),
          P(C * R),
          N(cfg.ui4_item_num),
          F(cfg.ui4_first),
          L(cfg.ui4_last),
          Ln(0),
          M(cfg.ui4_scroll_margin),
          b_col((cfg.ui4_style & WGL_STL_MBW_ORDER_BY_COL) != 0),
          kind(k) {
        Ln = b_col ? R : C;
    }
    bool style(uint32_t b) const { return (c.ui4_style & b) != 0; }
    bool in_list(i64 t) const { return t >= 0 && t < N; }
    bool visible(i64 t) const { return t >= F && t <= L; }
    bool backward() const { return kind == WGL_MBW_NVGT_LEFT || kind == WGL_MBW_NVGT_UP; }

    int32_t state(i64 t, uint32_t *pui4) const { return c.pf_state(c.pv_tag, static_cast<uint32_t>(t), pui4); }
    // The custom target of item i for the kind: 1 with *pt set, 0 without,
    // or a look-up failure (negative).
    int32_t custom(i64 i, i64 *pt) const {
        WGL_MBW_ITEM_DATA_T d{};
        if (int32_t r = c.pf_data(c.pv_tag, static_cast<uint32_t>(i), &d); r < 0) return r;
        if ((d.ui4_flags & WGL_MBW_ITEM_FLAG_CUSTOM_NVGT) == 0 || (d.ui4_nvgt_mask & (1u << kind)) == 0) return 0;
        *pt = d.aui4_target[kind];
        return 1;
    }
};

i64 ceil_div(i64 a, i64 b) { return (a + b - 1) / b; }

// Geometric neighbour with row order.
i64 neighbour_rows(const Ctx &x, i64 i) {
    const i64 C = x.C, R = x.R, N = x.N, F = x.F, L = x.L;
    const bool b_wrap = x.style(WGL_STL_MBW_WRAP_HORZ);
    const uint32_t mode = x.c.t_attr.ui4_line_wrap;
    switch (x.kind) {
    case WGL_MBW_NVGT_LEFT:
        if (i % C != 0) return i - 1;
        if (!b_wrap) return i;
        if (mode == WGL_MBW_LINE_WRAP_SAME_LINE) return std::min(i + C, N) - 1;
        if (mode == WGL_MBW_LINE_WRAP_ADJACENT_PAGE) {
            if (F != 0) return i - 1 - C * (R - 1);
            return std::min(i + x.P * (ceil_div(N, x.P) - 1) + C - 1, N - 1);
        }
        return i - 1;
    case WGL_MBW_NVGT_RIGHT:
        if (i < N - 1 && i % C != C - 1) return i + 1;
        if (!b_wrap) return i;
        if (mode == WGL_MBW_LINE_WRAP_SAME_LINE) return i - i % C;
        if (mode == WGL_MBW_LINE_WRAP_ADJACENT_PAGE) {
            if (L != N - 1) {
                i64 t = i + C * (R - 1) + 1;
                while (t >= N) t -= C;
                return t;
            }
            if (i == N - 1) return static_cast<uint32_t>(i - C) <= static_cast<uint64_t>(F) ? 0 : i - i % C - 1;
            return i + 1 - C - F;
        }
        return i + 1;
    case WGL_MBW_NVGT_UP:
        if (x.c.t_attr.ui4_page_wrap == 1 && i == F + i % C) {
            i64 m = std::min<i64>(R - 1, (N - 1 - i) / C);
            return i + std::max<i64>(m, 0) * C;
        }
        return i - C;
    default:  // down
        if (x.c.t_attr.ui4_page_wrap == 1) {
            if (i == L + 1 - C + i % C && i + C < N) return i - C * (R - 1);
            if (i + C >= N) return i - C * ((i - F) / C);
        }
        if (i / C + 1 == (N - 1) / C && i % C > (N - 1) % C) return N - 1;
        return i + C;
    }
}

// Geometric neighbour with column order.
i64 neighbour_cols(const Ctx &x, i64 i) {
    const i64 R = x.R, N = x.N;
    const bool b_wrap = x.style(WGL_STL_MBW_WRAP_VERT);
    const uint32_t mode = x.c.t_attr.ui4_line_wrap;
    switch (x.kind) {
    case WGL_MBW_NVGT_LEFT: return i - R;
    case WGL_MBW_NVGT_RIGHT:
        if (i / R + 1 == (N - 1) / R && i % R > (N - 1) % R) return N - 1;
        return i + R;
    case WGL_MBW_NVGT_UP:
        if (i % R != 0) return i - 1;
        if (!b_wrap) return i;
        return mode == WGL_MBW_LINE_WRAP_SAME_LINE ? i + R - 1 : i - 1;
    default:  // down
        if (i < N - 1 && i % R != R - 1) return i + 1;
        if (!b_wrap) return i;
        return mode == WGL_MBW_LINE_WRAP_SAME_LINE ? i - i % R : i + 1;
    }
}

// Wraps a geometric target that left the list; *pb_jump set unless the
// rule says otherwise. The result may still be outside the list.
i64 wrap(const Ctx &x, i64 t, bool *pb_jump) {
    const i64 N = x.N;
    const i64 Ln = x.Ln;  // C with row order, R with column order
    if (t >= N) {
        switch (x.kind) {
        case WGL_MBW_NVGT_RIGHT: *pb_jump = true; return x.b_col ? t % Ln : t - N;
        case WGL_MBW_NVGT_DOWN: *pb_jump = true; return x.b_col ? t - N : t % Ln;
        case WGL_MBW_NVGT_LEFT:
            if (x.b_col) return t;
            return N - 1;
        default:  // up
            if (!x.b_col) return t;
            return N - 1;
        }
    }
    if (t < 0) {
        // Row order: left runs back over the list, up to the same column of
        // the last row. Column order: the other way round.
        const bool b_by_list = x.b_col ? x.kind == WGL_MBW_NVGT_UP : x.kind == WGL_MBW_NVGT_LEFT;
        const bool b_by_line = x.b_col ? x.kind == WGL_MBW_NVGT_LEFT : x.kind == WGL_MBW_NVGT_UP;
        if (b_by_list) {
            *pb_jump = true;
            return t + N;
        }
        if (b_by_line) {
            *pb_jump = true;
            i64 v = t + Ln * ceil_div(N, Ln);
            return v >= N ? v - Ln : v;
        }
    }
    return t;
}

void no_move(WGL_MBW_NVGT_INFO_T *o, uint32_t start) {
    o->b_move = 0;
    o->b_jump = 0;
    o->b_page_change = 0;
    o->ui4_target = start;
}

int32_t arrow(const Ctx &x, i64 start, WGL_MBW_NVGT_INFO_T *o) {
    i64 base = start;
    bool b_jump = false, b_page = false;
    // Every item seen once is enough: a longer walk is a cycle of skipped
    // items that never comes back to the start.
    for (i64 steps = 0; steps <= x.N; ++steps) {
        i64 t = 0;
        int32_t r = x.custom(base, &t);
        if (r < 0) return r;
        const bool b_custom = r == 1;
        if (!b_custom) t = x.b_col ? neighbour_cols(x, base) : neighbour_rows(x, base);
        if (!x.in_list(t)) {
            if (b_custom) break;
            const bool b_may = x.b_col ? x.style(WGL_STL_MBW_WRAP_HORZ) : x.style(WGL_STL_MBW_WRAP_VERT);
            if (!b_may) break;
            t = wrap(x, t, &b_jump);
            if (!x.in_list(t)) break;
        }
        if (t == start) break;
        uint32_t s = 0;
        if (!x.visible(t)) {
            b_page = true;
            if (b_custom && ((x.backward() && t > x.L) || (!x.backward() && t < x.F))) b_jump = true;
        } else {
            b_page = false;
        }
        if (r = x.state(t, &s); r < 0) return r;
        if ((s & WGL_MBW_ITEM_STATE_SKIP) == 0) {
            o->b_move = 1;
            o->b_jump = b_jump ? 1 : 0;
            o->b_page_change = b_page ? 1 : 0;
            o->ui4_target = static_cast<uint32_t>(t);
            // Line scrolling: a move into the scroll margin changes the view.
            if (!b_page && !x.style(WGL_STL_MBW_SCROLL_BY_PAGE)) {
                const uint64_t tl = static_cast<uint32_t>(t - x.F) / static_cast<uint64_t>(x.Ln);
                const uint64_t sl = static_cast<uint32_t>(start - x.F) / static_cast<uint64_t>(x.Ln);
                const uint64_t M = static_cast<uint64_t>(x.M);
                if (x.backward()) {
                    if (x.F != 0 && tl < M && sl >= M) o->b_page_change = 1;
                } else if (x.L != x.N - 1) {
                    const i64 e = (x.L - x.F) / x.Ln - x.M;
                    if (e >= 0 && tl > static_cast<uint64_t>(e) && sl <= static_cast<uint64_t>(e)) o->b_page_change = 1;
                }
            }
            return 0;
        }
        if (b_custom || t == base) break;
        base = t;
    }
    no_move(o, static_cast<uint32_t>(start));
    return 0;
}

// Rule A and rule B's first step: an item's custom page target. 1 when it
// decided the result, 0 when there is none, or a failure.
int32_t page_custom(const Ctx &x, i64 start, WGL_MBW_NVGT_INFO_T *o) {
    i64 t = 0;
    int32_t r = x.custom(start, &t);
    if (r <= 0) return r;
    if (!x.in_list(t)) {
        no_move(o, static_cast<uint32_t>(start));
        return 1;
    }
    const bool b_fwd = x.kind == WGL_MBW_NVGT_PAGE_FWD;
    if (!x.visible(t)) {
        o->b_page_change = 1;
        o->b_jump = ((b_fwd && t < x.F) || (!b_fwd && t > x.L)) ? 1 : 0;
    } else {
        o->b_page_change = 0;
        o->b_jump = 0;
    }
    uint32_t s = 0;
    if (r = x.state(t, &s); r < 0) return r;
    if ((s & WGL_MBW_ITEM_STATE_SKIP) != 0) {
        no_move(o, static_cast<uint32_t>(start));
    } else {
        o->b_move = 1;
        o->ui4_target = static_cast<uint32_t>(t);
    }
    return 1;
}

void rule_a(const Ctx &x, i64 start, WGL_MBW_NVGT_INFO_T *o) {
    if (x.kind == WGL_MBW_NVGT_PAGE_FWD) {
        if (x.L != x.N - 1) {
            o->ui4_target = static_cast<uint32_t>(x.L + 1);
            o->b_move = o->b_jump = o->b_page_change = 1;
        } else {
            o->ui4_target = static_cast<uint32_t>(x.L);
            o->b_jump = 1;
            o->b_page_change = 0;
            o->b_move = start != x.L ? 1 : 0;
        }
    } else if (x.F != 0) {
        // With line scrolling F may be below P: the page before starts at 0.
        o->ui4_target = static_cast<uint32_t>(std::max<i64>(x.F - x.P, 0));
        o->b_move = o->b_jump = o->b_page_change = 1;
    } else {
        o->ui4_target = 0;
        o->b_jump = 1;
        o->b_page_change = 0;
        o->b_move = start != 0 ? 1 : 0;
    }
}

// Rule B: the same position within the line, on the far line of this page
// or of the pages beyond. 1 found (*pt), 0 none, or a failure.
int32_t rule_b(const Ctx &x, i64 start, WGL_MBW_NVGT_INFO_T *o, i64 *pt) {
    const bool b_fwd = x.kind == WGL_MBW_NVGT_PAGE_FWD;
    const i64 Ln = x.Ln, c = start % Ln;
    // Scans position c on the lines of pf..pl, from the far end towards the
    // near one, keeping the candidates for which ok() holds.
    auto scan = [&](i64 pf, i64 pl, auto ok) -> int32_t {
        if (b_fwd) {
            i64 t = pl - pl % Ln + c;
            if (t > pl) t -= Ln;
            for (; t >= pf && ok(t); t -= Ln) {
                if (!x.in_list(t)) continue;
                uint32_t s = 0;
                if (int32_t r = x.state(t, &s); r < 0) return r;
                if ((s & WGL_MBW_ITEM_STATE_SKIP) == 0) {
                    *pt = t;
                    return 1;
                }
            }
        } else {
            i64 t = pf - pf % Ln + c;
            if (t < pf) t += Ln;
            for (; t <= pl && ok(t); t += Ln) {
                if (!x.in_list(t)) continue;
                uint32_t s = 0;
                if (int32_t r = x.state(t, &s); r < 0) return r;
                if ((s & WGL_MBW_ITEM_STATE_SKIP) == 0) {
                    *pt = t;
                    return 1;
                }
            }
        }
        return 0;
    };
    int32_t r = scan(x.F, x.L, [&](i64 t) { return b_fwd ? t > start : t < start; });
    if (r != 0) return r;
    o->b_page_change = 1;
    i64 pf = x.F, pl = x.L;
    bool b_wrapped = false;
    // Wrapping needs the bit of the direction in which lines cross pages.
    const bool b_may_wrap = x.b_col ? x.style(WGL_STL_MBW_WRAP_HORZ) : x.style(WGL_STL_MBW_WRAP_VERT);
    const auto any = [](i64) { return true; };
    for (;;) {
        if (b_fwd) {
            pf = pl + 1;
            pl = pl + x.P;
            if (pf > x.N - 1) {
                if (b_wrapped || !b_may_wrap) return 0;  // a second wrap: every item there is skipped
                pf = 0;
                pl = std::min(x.P - 1, x.N - 1);
                b_wrapped = true;
                o->b_jump = 1;
            } else if (!b_wrapped) {
                pl = std::min(pl, x.N - 1);
            }
        } else {
            pl = pf - 1;
            pf = std::max<i64>(pf - x.P, 0);
            if (pl < 0) {
                if (b_wrapped || !b_may_wrap) return 0;
                pf = x.P * ((x.N - 1) / x.P);
                pl = x.N - 1;
                b_wrapped = true;
                o->b_jump = 1;
            }
        }
        if (r = scan(pf, pl, any); r != 0) return r;
    }
}

int32_t page(const Ctx &x, i64 start, WGL_MBW_NVGT_INFO_T *o) {
    if (int32_t r = page_custom(x, start, o); r != 0) return r < 0 ? r : 0;
    if (x.c.t_attr.ui4_page_opt1 != 0 || x.c.t_attr.ui4_page_opt2 != 0) {
        rule_a(x, start, o);
    } else {
        i64 t = 0;
        int32_t r = rule_b(x, start, o, &t);
        if (r < 0) return r;
        if (r == 0) {
            no_move(o, static_cast<uint32_t>(start));
            return 0;
        }
        o->ui4_target = static_cast<uint32_t>(t);
        o->b_move = t != start ? 1 : 0;
    }
    // The page check.
    if (o->b_move == 0) {
        if (o->b_jump == 0) {
            o->b_page_change = 0;
        } else {
            const i64 pf = x.P * (static_cast<i64>(o->ui4_target) / x.P);
            const i64 pl = std::min(pf + x.P - 1, x.N - 1);
            o->b_page_change = (pf != x.F || pl != x.L) ? 1 : 0;
        }
    }
    return 0;
}

}  // namespace

extern "C" int32_t wgl_mbw_nvgt(const WGL_MBW_NVGT_CFG_T *pt_cfg, uint32_t ui4_start, uint32_t ui4_kind,
                                WGL_MBW_NVGT_INFO_T *pt_info) {
    if (pt_cfg == nullptr || pt_info == nullptr || ui4_kind > WGL_MBW_NVGT_PAGE_FWD || pt_cfg->ui4_item_num == 0 ||
        ui4_start >= pt_cfg->ui4_item_num || pt_cfg->ui4_col_num == 0 || pt_cfg->ui4_row_num == 0 ||
        pt_cfg->pf_state == nullptr || pt_cfg->pf_data == nullptr) {
        return -1;
    }
    const Ctx x(*pt_cfg, ui4_kind);
    WGL_MBW_NVGT_INFO_T o{};
    const int32_t r = ui4_kind <= WGL_MBW_NVGT_DOWN ? arrow(x, ui4_start, &o) : page(x, ui4_start, &o);
    if (r < 0) return r;
    o.ui1_ver = 1;
    o.ui1_kind = static_cast<uint8_t>(ui4_kind);
    o.ui4_cur = ui4_start;
    *pt_info = o;
    return 0;
}
