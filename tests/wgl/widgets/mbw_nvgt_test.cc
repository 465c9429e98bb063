// test-labels: directfb threads
// test-program: mbw  the grid browser family: navigation, widget, goldens
// The grid browser's navigation rules without widgets: a table of cases
// worked by hand (the edge cases of the rules among them), the faults the
// rules had (a skip search round a line of skipped items, rule B past the
// list's end, page back below 0), and a second walker written here over
// screen coordinates that must agree with the rules on random grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/loop_count.h"
#include "wgl/widgets/mbw/wgl_mbw_nvgt.h"

inline std::ostream &operator<<(std::ostream &os, const WGL_MBW_NVGT_INFO_T &o) {
    return os << "{move " << int{o.b_move} << " jump " << int{o.b_jump} << " page " << int{o.b_page_change}
              << " target " << o.ui4_target << "}";
}

namespace {

using tvmw::test::loop_count;

constexpr uint32_t kNvSkip = WGL_MBW_ITEM_STATE_SKIP;

// A list, its grid and visible range, with counted look-ups.
struct Model {
    uint32_t C = 4, R = 3, N = 10, F = 0, L = 9, M = 0, style = 0;
    WGL_MBW_NVGT_ATTR_T attr{1, 0, 0, 0, 0};
    std::vector<uint32_t> state;
    std::vector<WGL_MBW_ITEM_DATA_T> data;
    mutable uint32_t n_state = 0, n_data = 0;

    void size(uint32_t n, uint32_t f, uint32_t l) {
        N = n;
        F = f;
        L = l;
        state.assign(n, 0);
        data.assign(n, WGL_MBW_ITEM_DATA_T{1, 0, 1, 0, {}});
    }
    void skip(std::initializer_list<uint32_t> items) {
        for (uint32_t i : items) state[i] |= kNvSkip;
    }
    void custom(uint32_t i, uint32_t kind, uint32_t t) {
        data[i].ui4_flags |= WGL_MBW_ITEM_FLAG_CUSTOM_NVGT;
        data[i].ui4_nvgt_mask |= 1u << kind;
        data[i].aui4_target[kind] = t;
    }
    static int32_t st(void *pv, uint32_t i, uint32_t *ps) {
        auto *m = static_cast<const Model *>(pv);
        ++m->n_state;
        if (i >= m->N) return -1;  // as the browser's look-up answers for an item past the list
        *ps = m->state[i];
        return 0;
    }
    static int32_t dt(void *pv, uint32_t i, WGL_MBW_ITEM_DATA_T *pd) {
        auto *m = static_cast<const Model *>(pv);
        ++m->n_data;
        if (i >= m->N) return -1;
        *pd = m->data[i];
        return 0;
    }
    int32_t run(uint32_t start, uint32_t kind, WGL_MBW_NVGT_INFO_T *o) const {
        WGL_MBW_NVGT_CFG_T c{style, C, R, N, F, L, M, attr, st, dt, const_cast<Model *>(this)};
        *o = WGL_MBW_NVGT_INFO_T{1, 9, 9, 9, 9, 0xDEAD, 0xDEAD};
        return wgl_mbw_nvgt(&c, start, kind, o);
    }
};

struct Want {
    uint8_t move, jump, page;
    uint32_t target;
};

struct Case {
    const char *name;
    void (*setup)(Model &);
    uint32_t start, kind;
    Want want;
};

constexpr uint32_t kL = WGL_MBW_NVGT_LEFT, kR = WGL_MBW_NVGT_RIGHT, kU = WGL_MBW_NVGT_UP, kD = WGL_MBW_NVGT_DOWN,
                   kPB = WGL_MBW_NVGT_PAGE_BACK, kPF = WGL_MBW_NVGT_PAGE_FWD;

void ten(Model &m) { m.size(10, 0, 9); }
void same_line(Model &m) {
    ten(m);
    m.style = WGL_STL_MBW_WRAP_HORZ;
    m.attr.ui4_line_wrap = WGL_MBW_LINE_WRAP_SAME_LINE;
}
void vert(Model &m) {
    ten(m);
    m.style = WGL_STL_MBW_WRAP_VERT;
}
void forty(Model &m) { m.size(40, 0, 11); }

const Case kCases[] = {
    // The rules' own examples.
    {"right from the last column stays", ten, 3, kR, {0, 0, 0, 3}},
    {"down into a last row that has the column", ten, 5, kD, {1, 0, 0, 9}},
    {"down into a last row too short for the column", ten, 7, kD, {1, 0, 0, 9}},
    {"same-line wrap: right from the row end", same_line, 3, kR, {1, 0, 0, 0}},
    {"same-line wrap: left from a short row's start", same_line, 8, kL, {1, 0, 0, 9}},
    {"vertical wrap: up from the first row", vert, 1, kU, {1, 1, 0, 9}},
    {"vertical wrap: down from the last row", vert, 9, kD, {1, 1, 0, 1}},
    {"skipped items are passed over into the next row",
     [](Model &m) {
         ten(m);
         m.style = WGL_STL_MBW_WRAP_HORZ;
         m.skip({4, 5});
     },
     3,
     kR,
     {1, 0, 0, 6}},
    {"a custom target off the page moves there and changes the page",
     [](Model &m) {
         m.size(30, 0, 11);
         m.custom(3, kR, 20);
     },
     3,
     kR,
     {1, 0, 1, 20}},
    {"a skipped custom target gives no move",
     [](Model &m) {
         m.size(30, 0, 11);
         m.custom(3, kD, 2);
         m.skip({2});
     },
     3,
     kD,
     {0, 0, 0, 3}},
    {"rule A: page forward from the last item of the last page",
     [](Model &m) {
         m.size(30, 24, 29);
         m.attr.ui4_page_opt1 = 1;
     },
     29,
     kPF,
     {0, 1, 0, 29}},
    {"rule B: page forward to the page's last line", forty, 5, kPF, {1, 0, 0, 9}},
    {"rule B: again, to the next page's last line", forty, 9, kPF, {1, 0, 1, 21}},
    {"scroll by page: a visible arrow target keeps the page",
     [](Model &m) {
         forty(m);
         m.M = 1;
         m.style = WGL_STL_MBW_SCROLL_BY_PAGE;
     },
     5,
     kD,
     {1, 0, 0, 9}},
    {"scroll margin: into the margin changes the view",
     [](Model &m) {
         forty(m);
         m.M = 1;
     },
     5,
     kD,
     {1, 0, 1, 9}},
    {"scroll margin: above the margin keeps it",
     [](Model &m) {
         forty(m);
         m.M = 1;
     },
     1,
     kD,
     {1, 0, 0, 5}},
    {"adjacent page, single row: right from the last item leaves the list",
     [](Model &m) {
         m.size(3, 0, 2);
         m.style = WGL_STL_MBW_WRAP_HORZ;
         m.attr.ui4_line_wrap = WGL_MBW_LINE_WRAP_ADJACENT_PAGE;
     },
     2,
     kR,
     {0, 0, 0, 2}},
    {"adjacent page, single row, with vertical wrap too",
     [](Model &m) {
         m.size(3, 0, 2);
         m.style = WGL_STL_MBW_WRAP_HORZ | WGL_STL_MBW_WRAP_VERT;
         m.attr.ui4_line_wrap = WGL_MBW_LINE_WRAP_ADJACENT_PAGE;
     },
     2,
     kR,
     {0, 0, 0, 2}},
    // Column order.
    {"column order: right into a short last column",
     [](Model &m) {
         ten(m);
         m.style = WGL_STL_MBW_ORDER_BY_COL;
     },
     7,
     kR,
     {1, 0, 0, 9}},
    {"column order: up wraps in the column",
     [](Model &m) {
         ten(m);
         m.style = WGL_STL_MBW_ORDER_BY_COL | WGL_STL_MBW_WRAP_VERT;
         m.attr.ui4_line_wrap = WGL_MBW_LINE_WRAP_SAME_LINE;
     },
     3,
     kU,
     {1, 0, 0, 5}},
    {"column order: left off the list wraps to the last column with horizontal wrap",
     [](Model &m) {
         ten(m);
         m.style = WGL_STL_MBW_ORDER_BY_COL | WGL_STL_MBW_WRAP_HORZ;
     },
     1,
     kL,
     {1, 1, 0, 7}},
    // Page keys.
    {"rule A: page forward to the next page's first item",
     [](Model &m) {
         m.size(30, 0, 11);
         m.attr.ui4_page_opt2 = 1;
     },
     5,
     kPF,
     {1, 1, 1, 12}},
    {"rule A: page back from line scrolling below one page starts at 0",
     [](Model &m) {
         m.size(30, 4, 15);
         m.attr.ui4_page_opt1 = 1;
     },
     9,
     kPB,
     {1, 1, 1, 0}},
    {"rule B: page back from the last page wraps to it with vertical wrap",
     [](Model &m) {
         m.size(30, 0, 11);
         m.style = WGL_STL_MBW_WRAP_VERT;
     },
     1,
     kPB,
     {1, 1, 1, 25}},
    {"rule B: no wrap bit, no page before: no move", [](Model &m) { m.size(30, 0, 11); }, 1, kPB, {0, 0, 0, 1}},
    {"rule B: every item at the position skipped, the start too: no move",
     [](Model &m) {
         m.R = 1;
         m.size(10, 0, 3);
         m.style = WGL_STL_MBW_WRAP_VERT;
         m.skip({1, 5, 9});
     },
     1,
     kPF,
     {0, 0, 0, 1}},
    // The fault: the skip search ran for ever round the visible page's
    // column when the start lies outside the page.
    {"page wrap: a column of skipped items above an off-page start ends",
     [](Model &m) {
         forty(m);
         m.attr.ui4_page_wrap = 1;
         m.skip({1, 5, 9});
     },
     13,
     kU,
     {0, 0, 0, 13}},
};

TEST(MbwNvgt, Cases) {
    for (const Case &c : kCases) {
        Model m;
        c.setup(m);
        WGL_MBW_NVGT_INFO_T o{};
        ASSERT_EQ(m.run(c.start, c.kind, &o), 0) << c.name;
        EXPECT_EQ(o.ui1_ver, 1) << c.name;
        EXPECT_EQ(o.ui1_kind, c.kind) << c.name;
        EXPECT_EQ(o.ui4_cur, c.start) << c.name;
        EXPECT_TRUE(o.b_move == c.want.move && o.b_jump == c.want.jump && o.b_page_change == c.want.page &&
                    o.ui4_target == c.want.target)
            << c.name << ": " << o;
    }
}

TEST(MbwNvgt, RefusedArguments) {
    Model m;
    ten(m);
    WGL_MBW_NVGT_INFO_T o{};
    EXPECT_EQ(m.run(10, kR, &o), -1) << "a start not below N";
    EXPECT_EQ(m.run(0, 6, &o), -1) << "a kind above 5";
    WGL_MBW_NVGT_CFG_T c{0, 4, 3, 0, 0, 0, 0, m.attr, Model::st, Model::dt, &m};
    EXPECT_EQ(wgl_mbw_nvgt(&c, 0, kR, &o), -1) << "an empty list";
    EXPECT_EQ(wgl_mbw_nvgt(nullptr, 0, kR, &o), -1);
}

// Rule B asks for each candidate's state once, and page keys never look
// past the list.
TEST(MbwNvgt, RuleBLooksUpEachCandidateOnce) {
    Model m;
    m.size(40, 0, 11);
    m.style = WGL_STL_MBW_WRAP_VERT;
    m.skip({9, 5, 21, 17, 13, 33, 29, 25, 37});  // position 1 skipped from 5 on
    WGL_MBW_NVGT_INFO_T o{};
    ASSERT_EQ(m.run(1, kPF, &o), 0);
    // Candidates: 9, 5 on this page; 21, 17, 13; 33, 29, 25; 37; then the
    // first page after the wrap: 9, 5, 1 (the start, not skipped).
    EXPECT_EQ(o.ui4_target, 1u);
    EXPECT_EQ(o.b_move, 0);
    EXPECT_EQ(o.b_jump, 1);
    EXPECT_EQ(m.n_state, 12u);
}

// Every layout whose items are all skipped ends with no move for the arrow
// kinds and rule B, whatever the grid, wrap bits, modes and start.
TEST(MbwNvgt, AllSkippedEnds) {
    std::mt19937 rng(7);
    for (int n = 0; n < loop_count(3000); ++n) {
        Model m;
        m.C = 1 + rng() % 5;
        m.R = 1 + rng() % 5;
        const uint32_t P = m.C * m.R;
        const uint32_t N = 1 + rng() % 60;
        m.style = rng() % 16;
        m.attr.ui4_line_wrap = rng() % 4;
        m.attr.ui4_page_wrap = rng() % 2;
        const uint32_t Ln = (m.style & 1) != 0 ? m.R : m.C;
        const uint32_t F = (rng() % N) / Ln * Ln;
        m.size(N, F, std::min(F + P - 1, N - 1));
        for (uint32_t &s : m.state) s = kNvSkip;
        for (uint32_t kind = 0; kind <= kPF; ++kind) {
            const uint32_t start = rng() % N;
            WGL_MBW_NVGT_INFO_T o{};
            ASSERT_EQ(m.run(start, kind, &o), 0);
            EXPECT_EQ(o.b_move, 0) << "kind " << kind;
            EXPECT_EQ(o.ui4_target, start);
        }
    }
}

// ---- The second walker -------------------------------------------------

// Items on the screen: with row order item i sits on row i / C, column
// i % C of one tall grid of all pages; with column order on column i / R,
// row i % R. Moves are steps on that grid; leaving it follows the wrap
// and line modes. The walk keeps the items it has seen instead of
// counting steps.
struct Walker {
    const Model &m;
    using ll = long long;
    ll C, R, N, F, L, P;
    bool col;
    uint32_t kind;

    Walker(const Model &mm, uint32_t k)
        : m(mm), C(mm.C), R(mm.R), N(mm.N), F(mm.F), L(mm.L), P(ll{mm.C} * mm.R), col((mm.style & 1) != 0), kind(k) {}
    bool bit(uint32_t b) const { return (m.style & b) != 0; }
    ll idx_rc(ll r, ll c) const { return col ? c * R + r : r * C + c; }  // screen row, column
    ll row(ll i) const { return col ? i % R : i / C; }
    ll colm(ll i) const { return col ? i / R : i % C; }
    // The item on the screen one step away, or where the modes send it.
    ll step(ll i) const {
        const ll r = row(i), c = colm(i);
        const uint32_t mode = m.attr.ui4_line_wrap;
        if (!col) {
            switch (kind) {
            case kL:
                if (c > 0) return i - 1;
                if (!bit(WGL_STL_MBW_WRAP_HORZ)) return i;
                if (mode == 1) return std::min(idx_rc(r, C - 1), N - 1);
                if (mode == 2) {
                    if (F != 0) return idx_rc(r - R, C - 1);
                    const ll pages = (N + P - 1) / P;
                    return std::min(idx_rc(r + R * (pages - 1), C - 1), N - 1);
                }
                return i - 1;
            case kR:
                if (c < C - 1 && i < N - 1) return i + 1;
                if (!bit(WGL_STL_MBW_WRAP_HORZ)) return i;
                if (mode == 1) return idx_rc(r, 0);
                if (mode == 2) {
                    if (L != N - 1) {
                        ll t = idx_rc(r + R - 1, c) + 1;
                        while (t >= N) t -= C;
                        return t;
                    }
                    if (i == N - 1)
                        return static_cast<uint32_t>(i - C) <= static_cast<unsigned long long>(F) ? 0
                                                                                                  : idx_rc(r, 0) - 1;
                    return i + 1 - C - F;
                }
                return i + 1;
            case kU:
                if (m.attr.ui4_page_wrap == 1 && r == F / C && F % C == 0) {
                    ll rr = r;
                    while (rr + 1 <= r + R - 1 && idx_rc(rr + 1, c) <= N - 1) ++rr;
                    return idx_rc(rr, c);
                }
                return i - C;
            default:
                if (m.attr.ui4_page_wrap == 1) {
                    if (i == L + 1 - C + c && i + C < N) return idx_rc(r - (R - 1), c);
                    if (i + C >= N) return i - C * ((i - F) / C);
                }
                if (r + 1 == (N - 1) / C && c > (N - 1) % C) return N - 1;
                return idx_rc(r + 1, c);
            }
        }
        switch (kind) {
        case kL: return idx_rc(r, c - 1);
        case kR:
            if (c + 1 == (N - 1) / R && r > (N - 1) % R) return N - 1;
            return idx_rc(r, c + 1);
        case kU:
            if (r > 0) return i - 1;
            if (!bit(WGL_STL_MBW_WRAP_VERT)) return i;
            return mode == 1 ? idx_rc(R - 1, c) : i - 1;
        default:
            if (r < R - 1 && i < N - 1) return i + 1;
            if (!bit(WGL_STL_MBW_WRAP_VERT)) return i;
            return mode == 1 ? idx_rc(0, c) : i + 1;
        }
    }
    // The same screen position on the other side of the list.
    ll wrap(ll t, bool *jump) const {
        const ll Ln = col ? R : C;
        if (t >= N) {
            if (kind == (col ? kU : kL)) return N - 1;
            if (kind == kR || kind == kD) {
                *jump = true;
                // The move that runs along lines starts the list again; the
                // one across lines lands on the first line.
                return (kind == kR) != col ? t - N : t % Ln;
            }
            return t;
        }
        if (t < 0) {
            if (kind == (col ? kU : kL)) {
                *jump = true;
                return t + N;
            }
            if (kind == (col ? kL : kU)) {
                *jump = true;
                ll pos = ((t % Ln) + Ln) % Ln;
                ll line = (N - 1) / Ln;
                if (pos > (N - 1) % Ln) --line;
                return line * Ln + pos;
            }
        }
        return t;
    }
    Want walk(ll start) const {
        std::set<ll> seen{start};
        ll base = start;
        bool jump = false;
        for (;;) {
            const WGL_MBW_ITEM_DATA_T &d = m.data[base];
            const bool custom = (d.ui4_flags & 1) != 0 && (d.ui4_nvgt_mask & (1u << kind)) != 0;
            ll t = custom ? ll{d.aui4_target[kind]} : step(base);
            if (t < 0 || t >= N) {
                if (custom) break;
                if (!(col ? bit(WGL_STL_MBW_WRAP_HORZ) : bit(WGL_STL_MBW_WRAP_VERT))) break;
                t = wrap(t, &jump);
                if (t < 0 || t >= N) break;
            }
            if (t == start) break;
            const bool off = t < F || t > L;
            const bool back = kind == kL || kind == kU;
            if (off && custom && ((back && t > L) || (!back && t < F))) jump = true;
            if ((m.state[t] & kNvSkip) == 0) {
                Want w{1, static_cast<uint8_t>(jump), static_cast<uint8_t>(off), static_cast<uint32_t>(t)};
                if (!off && !bit(WGL_STL_MBW_SCROLL_BY_PAGE)) {
                    const ll Ln = col ? R : C;
                    const ll tl = (t - F) / Ln;
                    const ll sl = start < F ? (1ll << 40) : (start - F) / Ln;
                    const ll lines_shown = (L - F) / Ln + 1;
                    if (back) {
                        w.page = F != 0 && tl < ll{m.M} && sl >= ll{m.M};
                    } else if (L != N - 1) {
                        const ll last_ok = lines_shown - 1 - m.M;  // the last line outside the margin
                        w.page = last_ok >= 0 && tl > last_ok && sl <= last_ok;
                    }
                }
                return w;
            }
            if (custom || t == base || !seen.insert(t).second) break;
            base = t;
        }
        return Want{0, 0, 0, static_cast<uint32_t>(start)};
    }
};

TEST(MbwNvgt, ArrowKindsAgreeWithTheScreenWalker) {
    std::mt19937 rng(20261215);
    for (int n = 0; n < loop_count(100000); ++n) {
        Model m;
        m.C = 1 + rng() % 5;
        m.R = 1 + rng() % 5;
        const uint32_t P = m.C * m.R;
        const uint32_t N = 1 + rng() % 70;
        m.style = rng() % 16;
        m.attr.ui4_line_wrap = rng() % 4;
        m.attr.ui4_page_wrap = rng() % 2;
        const uint32_t Ln = (m.style & 1) != 0 ? m.R : m.C;
        m.M = rng() % ((m.style & 1) != 0 ? m.C : m.R);
        const uint32_t F = (rng() % N) / Ln * Ln;
        m.size(N, F, std::min(F + P - 1, N - 1));
        const uint32_t skip_in_8 = rng() % 6;
        for (uint32_t &s : m.state) s = rng() % 8 < skip_in_8 ? kNvSkip : 0;
        for (uint32_t i = 0; i < N; ++i) {
            if (rng() % 12 == 0) m.custom(i, rng() % 4, rng() % (N + 4));
        }
        const uint32_t kind = rng() % 4;
        const uint32_t start = rng() % 4 != 0 ? F + rng() % (m.L - F + 1) : rng() % N;
        WGL_MBW_NVGT_INFO_T o{};
        ASSERT_EQ(m.run(start, kind, &o), 0);
        const Want w = Walker(m, kind).walk(start);
        if (o.b_move != w.move || o.b_jump != w.jump || o.b_page_change != w.page || o.ui4_target != w.target) {
            ADD_FAILURE() << "C " << m.C << " R " << m.R << " N " << N << " F " << F << " L " << m.L << " M " << m.M
                          << " style " << m.style << " line " << m.attr.ui4_line_wrap << " page wrap "
                          << m.attr.ui4_page_wrap << " start " << start << " kind " << kind << ": rules " << o
                          << ", walker {move " << int{w.move} << " jump " << int{w.jump} << " page " << int{w.page}
                          << " target " << w.target << "}";
            return;
        }
    }
}

}  // namespace
