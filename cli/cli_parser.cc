// Command tables, the line parser, the directory position with its prompt,
// aliases, and the mandatory commands that walk the tables.
//
// x_cli_parser runs on callers' threads beside "cli_thread", so every piece of
// shared state (categories, directory records, directory stack, prompt,
// aliases) is touched only under the parser lock. Arguments are per call.
// Handlers are called after the lock is dropped (a handler may parse again, or
// wait for a thread that does); records stay valid because tables are static
// and never detached.
#include <atomic>
#include <memory>

#include "cli/cli_internal.h"
#include "cli/cli_number.h"
#include "x_clib.h"
#include "x_mem.h"
#include "x_os.h"
#include "x_sema.h"

namespace tvmw::cli {
namespace {

constexpr uint32_t kMaxTables = 128;
constexpr uint32_t kMaxDepth = 7;
constexpr size_t kPromptSize = 256;
constexpr uint32_t kNumAliases = 64;
constexpr size_t kAliasNameMax = 15;
constexpr size_t kAliasTextMax = 255;
constexpr size_t kHelpColumn = 24;
constexpr size_t kHelpTextMax = 103;
constexpr size_t kHelpLineMax = 125;

struct Category {
    const CLI_CMD_REC_T *apt_tbl[kMaxTables];
    uint64_t aui8_mask[kMaxTables];
    uint32_t ui4_num;
};

struct Alias {
    char s_name[kAliasNameMax + 1];
    char s_text[kAliasTextMax + 1];
};

struct CatInfo {
    const char *ps_name;
    const char *ps_abbr;
    const char *ps_help;
};
constexpr CatInfo kCats[kNumCats] = {
    {"root", nullptr, nullptr}, {"basic", "b", "Basic"}, {"app", nullptr, "Application"}, {"mw", nullptr, "Middleware"},
    {"drv", nullptr, "Driver"}, {"test", "t", "Test"},   {"qortool", "0", "QOR tool"},
};

struct Group {
    const char *ps_name;
    uint64_t ui8_mask;
};
constexpr Group kGroups[] = {
    {"none", 0}, {"pipe", CLI_GRP_PIPE}, {"gui", CLI_GRP_GUI}, {"epg", CLI_GRP_EPG}, {"drv", CLI_GRP_DRV},
};

struct State {
    Category at_cat[kNumCats];
    CLI_CMD_REC_T at_dir[kNumCats][2];  // [c][0]: directory record of category c (c >= 1)
    const CLI_CMD_REC_T *apt_stack[kMaxDepth];
    uint32_t ui4_depth;
    char s_prompt[kPromptSize];
    Alias at_alias[kNumAliases];
};

State g_st = {};
std::atomic<HANDLE_T> g_h_lock{NULL_HANDLE};

// Where a search starts: a category (the root is category 0) or one table.
struct Pos {
    bool b_cat;
    uint32_t ui4_cat;
    const CLI_CMD_REC_T *pt_tbl;
};

bool same(const char *ps_a, size_t z_len, const char *ps_b) {
    return ps_b != nullptr && x_strncmp(ps_a, ps_b, z_len) == 0 && ps_b[z_len] == '\0';
}

bool matches(const CLI_CMD_REC_T &t_rec, const char *ps_comp, size_t z_len) {
    return same(ps_comp, z_len, t_rec.ps_cmd_str) || same(ps_comp, z_len, t_rec.ps_cmd_abbr_str);
}

// The category whose directory record this is, or 0.
uint32_t cat_of_dir(const CLI_CMD_REC_T *pt_rec) {
    for (uint32_t c = 1; c < kNumCats; ++c) {
        if (pt_rec == &g_st.at_dir[c][0]) return c;
    }
    return 0;
}

bool is_directory(const CLI_CMD_REC_T *pt_rec) { return pt_rec->pt_next_level != nullptr || cat_of_dir(pt_rec) != 0; }

Pos pos_of_dir(const CLI_CMD_REC_T *pt_rec) {
    uint32_t c = cat_of_dir(pt_rec);
    if (c != 0) return {true, c, nullptr};
    return {false, 0, pt_rec->pt_next_level};
}

Pos current_pos() {
    if (g_st.ui4_depth == 0) return {true, 0, nullptr};
    return pos_of_dir(g_st.apt_stack[g_st.ui4_depth - 1]);
}

template <typename F>
void for_each_record(const CLI_CMD_REC_T *pt_tbl, F f) {
    for (const CLI_CMD_REC_T *p = pt_tbl; p != nullptr && p->ps_cmd_str != nullptr; ++p) f(*p);
}

// The record named by the component, and the table that holds it.
const CLI_CMD_REC_T *find(const Pos &t_pos, const char *ps_comp, size_t z_len,
                          const CLI_CMD_REC_T **ppt_tbl = nullptr) {
    auto in = [&](const CLI_CMD_REC_T *pt_tbl) -> const CLI_CMD_REC_T * {
        for (const CLI_CMD_REC_T *p = pt_tbl; p != nullptr && p->ps_cmd_str != nullptr; ++p) {
            if (!matches(*p, ps_comp, z_len)) continue;
            if (ppt_tbl != nullptr) *ppt_tbl = pt_tbl;
            return p;
        }
        return nullptr;
    };
    if (!t_pos.b_cat) return in(t_pos.pt_tbl);
    const Category &t_cat = g_st.at_cat[t_pos.ui4_cat];
    for (uint32_t i = 0; i < t_cat.ui4_num; ++i) {
        if (const CLI_CMD_REC_T *p = in(t_cat.apt_tbl[i])) return p;
    }
    return nullptr;
}

// The name of the directory record that leads to a table ("" for the
// mandatory table, nullptr for a table attached directly): whose result
// codes the table's commands answer.
const char *dir_name_of(const CLI_CMD_REC_T *pt_tbl) {
    if (pt_tbl == kMandatoryTbl) return "";
    for (const Category &t_cat : g_st.at_cat) {
        for (uint32_t i = 0; i < t_cat.ui4_num; ++i) {
            for (const CLI_CMD_REC_T *p = t_cat.apt_tbl[i]; p->ps_cmd_str != nullptr; ++p) {
                if (p->pt_next_level == pt_tbl && cat_of_dir(p) == 0) return p->ps_cmd_str;
            }
        }
    }
    return nullptr;
}

// The directory of the handler run last on this thread (see dir_name_of).
thread_local const char *t_ps_last_dir = nullptr;

void print_help_line(const CLI_CMD_REC_T &t_rec, bool b_all) {
    const uint32_t ui4_right = cli_get_access_right();
    if (t_rec.ps_cmd_help_str == nullptr) return;
    if (!b_all && (t_rec.ui4_sub_level < ui4_right || t_rec.ui4_sub_level == CLI_ACCESS_HIDDEN)) return;
    const char *ps_abbr = t_rec.ps_cmd_abbr_str;
    size_t z_total = x_strlen(t_rec.ps_cmd_str) + (ps_abbr ? x_strlen(ps_abbr) : 0) + x_strlen(t_rec.ps_cmd_help_str);
    if (z_total > kHelpLineMax) return;
    char ac_line[kHelpLineMax + kHelpColumn + 8];
    int32_t n = ps_abbr ? x_snprintf(ac_line, sizeof ac_line, "%s(%s):", t_rec.ps_cmd_str, ps_abbr)
                        : x_snprintf(ac_line, sizeof ac_line, "%s:", t_rec.ps_cmd_str);
    size_t z = n < 0 ? 0 : static_cast<size_t>(n);
    while (z < kHelpColumn) ac_line[z++] = ' ';
    x_snprintf(ac_line + z, sizeof ac_line - z, "%.*s", static_cast<int>(kHelpTextMax), t_rec.ps_cmd_help_str);
    print("%s\n\r", ac_line);
}

// A listing leaves out the directory of a category that holds no table:
// entering it would only answer "Invalid command".
void list_record(const CLI_CMD_REC_T &t_rec) {
    const uint32_t ui4_cat = cat_of_dir(&t_rec);
    if (ui4_cat != 0 && g_st.at_cat[ui4_cat].ui4_num == 0) return;
    print_help_line(t_rec, false);
}

void list_table(const CLI_CMD_REC_T *pt_tbl) {
    print("[Help]\n\r");
    for_each_record(pt_tbl, list_record);
}

void list_category(uint32_t ui4_cat) {
    print("[Help]\n\r");
    const Category &t_cat = g_st.at_cat[ui4_cat];
    for (uint32_t i = 0; i < t_cat.ui4_num; ++i) for_each_record(t_cat.apt_tbl[i], list_record);
}

void list_pos(const Pos &t_pos) {
    if (t_pos.b_cat) {
        list_category(t_pos.ui4_cat);
    } else {
        list_table(t_pos.pt_tbl);
    }
}

void build_prompt() {
    size_t n = 0;
    auto add = [&](const char *ps) {
        while (*ps != '\0') g_st.s_prompt[n++] = *ps++;
    };
    add("DTV");
    for (uint32_t i = 0; i < g_st.ui4_depth; ++i) {
        const CLI_CMD_REC_T *p = g_st.apt_stack[i];
        const char *ps_lvl = p->ps_cmd_abbr_str != nullptr ? p->ps_cmd_abbr_str : p->ps_cmd_str;
        // '.', the level, then room for '>' and the NUL.
        if (n + 1 + x_strlen(ps_lvl) + 2 > kPromptSize) continue;
        add(".");
        add(ps_lvl);
    }
    add(">");
    g_st.s_prompt[n] = '\0';
}

int32_t attach_locked(const CLI_CMD_REC_T *pt_tbl, uint32_t ui4_cat, uint64_t ui8_mask) {
    if (pt_tbl == nullptr || pt_tbl->ps_cmd_str == nullptr || ui4_cat >= kNumCats) return CLIR_INV_ARG;
    Category &t_cat = g_st.at_cat[ui4_cat];
    auto eq = [](const char *a, const char *b) {
        return (a == nullptr && b == nullptr) || (a && b && x_strcmp(a, b) == 0);
    };
    for (uint32_t i = 0; i < t_cat.ui4_num; ++i) {
        const CLI_CMD_REC_T *p = t_cat.apt_tbl[i];
        if (eq(p->ps_cmd_str, pt_tbl->ps_cmd_str) && eq(p->ps_cmd_abbr_str, pt_tbl->ps_cmd_abbr_str)) {
            t_cat.apt_tbl[i] = pt_tbl;
            t_cat.aui8_mask[i] = ui8_mask;
            if (i == 0 && ui4_cat != 0) g_st.at_dir[ui4_cat][0].pt_next_level = pt_tbl;
            return CLIR_OK;
        }
    }
    if (t_cat.ui4_num >= kMaxTables) return CLIR_CAT_FULL;
    uint32_t ui4_at = t_cat.ui4_num;
    if (ui4_cat != 0) {
        for (uint32_t i = 0; i < t_cat.ui4_num; ++i) {
            if (x_strcmp(t_cat.apt_tbl[i]->ps_cmd_str, pt_tbl->ps_cmd_str) > 0) {
                ui4_at = i;
                break;
            }
        }
    }
    for (uint32_t i = t_cat.ui4_num; i > ui4_at; --i) {
        t_cat.apt_tbl[i] = t_cat.apt_tbl[i - 1];
        t_cat.aui8_mask[i] = t_cat.aui8_mask[i - 1];
    }
    t_cat.apt_tbl[ui4_at] = pt_tbl;
    t_cat.aui8_mask[ui4_at] = ui8_mask;
    ++t_cat.ui4_num;
    if (ui4_cat != 0) g_st.at_dir[ui4_cat][0].pt_next_level = t_cat.apt_tbl[0];
    return CLIR_OK;
}

// What resolving a path asks of the caller once the lock is dropped.
struct Action {
    CLI_CMD_FCT_T pf_call = nullptr;  // call this with the (rewritten) vector
    int32_t i4_ret = CLIR_OK;         // otherwise answer this
    const char *ps_dir = "";          // whose result codes the call answers (dir_name_of)
};

Action resolve_locked(Pos t_pos, int32_t i4_argc, const char **pps_argv) {
    for (;;) {
        const char *ps_comp = pps_argv[0];
        const char *ps_dot = x_strchr(ps_comp, '.');
        const size_t z_len = ps_dot ? static_cast<size_t>(ps_dot - ps_comp) : x_strlen(ps_comp);
        const CLI_CMD_REC_T *pt_tbl = nullptr;
        const CLI_CMD_REC_T *p = find(t_pos, ps_comp, z_len, &pt_tbl);
        if (p == nullptr || p->ui4_sub_level < cli_get_access_right()) return {nullptr, CLIR_INV_CMD};
        const uint32_t ui4_dir_cat = cat_of_dir(p);
        if (p->pt_next_level == nullptr) {
            if (p->pf_exec_fct != nullptr) return {p->pf_exec_fct, CLIR_OK, dir_name_of(pt_tbl)};
            return {nullptr, ui4_dir_cat != 0 ? CLIR_INV_CMD : CLIR_NO_HANDLER};
        }
        if (p->pf_exec_fct != nullptr && i4_argc > 1 && ps_dot == nullptr)
            return {p->pf_exec_fct, CLIR_OK, dir_name_of(pt_tbl)};
        if (ps_dot != nullptr) {
            pps_argv[0] = ps_dot + 1;
            t_pos = pos_of_dir(p);
            continue;
        }
        if (i4_argc > 1) return {nullptr, CLIR_INV_CMD};
        list_pos(pos_of_dir(p));
        return {nullptr, 1};
    }
}

// A plain command attached to the root (a host's "help" or "quit"), named
// without a path: it answers from every directory, after the directory's
// own records, so that leaving or asking for help never needs "cd /" first.
bool root_command(const char *ps_name) {
    if (x_strchr(ps_name, '.') != nullptr) return false;
    const CLI_CMD_REC_T *p = find({true, CLI_CAT_ROOT, nullptr}, ps_name, x_strlen(ps_name));
    return p != nullptr && p->pf_exec_fct != nullptr && p->pt_next_level == nullptr;
}

// The handler's answer, or the resolution's own; *pb_ran tells which.
int32_t resolve_and_run(const Pos &t_pos, int32_t i4_argc, const char **pps_argv, bool *pb_ran) {
    Action a;
    {
        ParserLock lock;
        a = resolve_locked(t_pos, i4_argc, pps_argv);
    }
    *pb_ran = a.pf_call != nullptr;
    // Set before the call: a command that parses again (do) passes on the
    // answer of the command it ran, whose directory is then the last one.
    t_ps_last_dir = a.ps_dir;
    return a.pf_call != nullptr ? a.pf_call(i4_argc, pps_argv) : a.i4_ret;
}

bool is_sep(unsigned char c) { return c == ' ' || c < 0x20 || c == 0x7F; }

// Enters the directory named by the next path component; false when it
// is not one (or not allowed).
bool enter(const char *ps_name, size_t z_len) {
    const CLI_CMD_REC_T *p = find(current_pos(), ps_name, z_len);
    if (p == nullptr || !is_directory(p) || p->ui4_sub_level < cli_get_access_right()) return false;
    if (g_st.ui4_depth >= kMaxDepth) {
        g_st.ui4_depth = 0;
    } else {
        g_st.apt_stack[g_st.ui4_depth++] = p;
    }
    return true;
}

// Walks every table of the categories the group commands cover, skipping the
// root's own tables (mandatory and category directories).
template <typename F>
void for_each_user_table(const uint32_t (&aui4_cats)[5], F f) {
    for (uint32_t c : aui4_cats) {
        const Category &t_cat = g_st.at_cat[c];
        for (uint32_t i = 0; i < t_cat.ui4_num; ++i) {
            const CLI_CMD_REC_T *pt = t_cat.apt_tbl[i];
            if (c == 0 && (pt == kMandatoryTbl || cat_of_dir(pt) != 0)) continue;
            f(pt, t_cat.aui8_mask[i]);
        }
    }
}

bool in_group(uint64_t ui8_mask, uint64_t ui8_group) { return (ui8_mask & ui8_group) != 0 || ui8_mask == ui8_group; }

const Group *find_group(const char *ps_name) {
    for (const Group &g : kGroups) {
        if (x_strcmp(g.ps_name, ps_name) == 0) return &g;
    }
    return nullptr;
}

const CLI_CMD_REC_T *find_command(const CLI_CMD_REC_T *pt_tbl, const char *ps_name) {
    for (const CLI_CMD_REC_T *p = pt_tbl; p != nullptr && p->ps_cmd_str != nullptr; ++p) {
        if (p->pf_exec_fct != nullptr && x_strcmp(p->ps_cmd_str, ps_name) == 0) return p;
    }
    return nullptr;
}

// A directory's level command found by "sgdl" or "gd_l", run once the lock is
// dropped: a level command is a handler like any other and may parse again
// or wait for another thread that does.
struct LevelCall {
    CLI_CMD_FCT_T pf_exec;
    const char *ps_dir;
};

struct MemFree {
    void operator()(LevelCall *p) const { x_mem_free(p); }
};

// Visits the command ps_name of every directory record of pt_tbl that has
// one, as the line "<directory>.<command>" would: a directory or command the
// caller's access right does not reach is left alone (*pb_all_reached
// cleared). Stores what it finds at pt_out[*pui4_n] when pt_out is given,
// and counts it in *pui4_n either way. Under the lock.
void find_level_cmds(const CLI_CMD_REC_T *pt_tbl, const char *ps_name, LevelCall *pt_out, uint32_t *pui4_n,
                     bool *pb_all_reached) {
    const uint32_t ui4_right = cli_get_access_right();
    for_each_record(pt_tbl, [&](const CLI_CMD_REC_T &r) {
        const CLI_CMD_REC_T *pt_cmd = find_command(r.pt_next_level, ps_name);
        if (pt_cmd == nullptr) return;
        if (r.ui4_sub_level < ui4_right || pt_cmd->ui4_sub_level < ui4_right) {
            *pb_all_reached = false;
            return;
        }
        if (pt_out != nullptr) pt_out[*pui4_n] = LevelCall{pt_cmd->pf_exec_fct, r.ps_cmd_str};
        ++*pui4_n;
    });
}

// Runs the level command ps_name of every directory in the tables walk
// visits (walk(f) calls f with each table, under the lock): found under the
// lock, run without it. Answers CLIR_INV_CMD when one was out of reach.
template <typename Walk>
int32_t run_level_cmds(Walk walk, const char *ps_name, const char *const (&aps_argv)[2]) {
    std::unique_ptr<LevelCall, MemFree> pt_calls;
    uint32_t ui4_n = 0;
    bool b_all_reached = true;
    {
        ParserLock lock;
        uint32_t ui4_count = 0;
        walk([&](const CLI_CMD_REC_T *pt) { find_level_cmds(pt, ps_name, nullptr, &ui4_count, &b_all_reached); });
        if (ui4_count > 0) {
            pt_calls.reset(static_cast<LevelCall *>(x_mem_alloc(ui4_count * sizeof(LevelCall))));
            if (pt_calls == nullptr) return CLIR_NO_MEM;
            bool b_unused = true;
            walk([&](const CLI_CMD_REC_T *pt) { find_level_cmds(pt, ps_name, pt_calls.get(), &ui4_n, &b_unused); });
        }
    }
    for (uint32_t i = 0; i < ui4_n; ++i) {
        const char *aps_args[] = {aps_argv[0], aps_argv[1]};
        if (pt_calls.get()[i].pf_exec(2, aps_args) != CLIR_OK) {
            print("Set %s debug level failed\n\r", pt_calls.get()[i].ps_dir);
        }
    }
    // A level the caller could not set is answered as its own command would.
    return b_all_reached ? CLIR_OK : CLIR_INV_CMD;
}

void print_groups_of(uint64_t ui8_mask) {
    if (ui8_mask == 0) {
        print("none");
        return;
    }
    for (const Group &g : kGroups) {
        if ((ui8_mask & g.ui8_mask) != 0) print("%s ", g.ps_name);
    }
}

}  // namespace

// ---------------------------------------------------------------------------

ParserLock::ParserLock() : h_(g_h_lock.load(std::memory_order_acquire)) {
    if (h_ != NULL_HANDLE) x_sema_lock(h_, X_SEMA_OPTION_WAIT);
}
ParserLock::~ParserLock() {
    if (h_ != NULL_HANDLE) x_sema_unlock(h_);
}

int32_t parser_lock_create() {
    if (g_h_lock.load() != NULL_HANDLE) return CLIR_OK;
    HANDLE_T h = NULL_HANDLE;
    if (x_sema_create(&h, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK) return CLIR_INIT_FAILED;
    g_h_lock.store(h, std::memory_order_release);
    return CLIR_OK;
}

void parser_lock_delete() {
    HANDLE_T h = g_h_lock.exchange(NULL_HANDLE);
    if (h != NULL_HANDLE) x_sema_delete(h);
}

void tokenize(const char *ps_line, Args &t_args) {
    const auto *p = reinterpret_cast<const unsigned char *>(ps_line);
    const unsigned char *ps_start = p;
    while (t_args.i4_argc < kMaxArgs) {
        while (*p != '\0' && is_sep(*p)) ++p;
        if (*p == '\0') return;
        // A comment only where a token would begin right after another one
        // or at the start; after a blank '#' is an ordinary character.
        if (*p == '#' && (p == ps_start || !is_sep(p[-1]))) return;
        char *ps_tok = t_args.aac_store[t_args.i4_argc];
        size_t n = 0;
        unsigned char c_quote = 0;
        bool b_closed = false;
        while (*p != '\0' && !b_closed) {
            unsigned char c = *p;
            if (c_quote != 0) {
                if (c == c_quote) {
                    b_closed = true;  // the closing quote ends the token
                    ++p;
                    break;
                }
            } else if (c == '\'' || c == '"') {
                c_quote = c;
                ++p;
                continue;
            } else if (is_sep(c)) {
                break;
            }
            if (n == kMaxArgLen) break;  // the rest continues as the next argument
            ps_tok[n++] = static_cast<char>(c);
            ++p;
        }
        ps_tok[n] = '\0';
        t_args.aps_argv[t_args.i4_argc++] = ps_tok;
    }
}

void list_current_dir() { list_pos(current_pos()); }

void copy_prompt(char *ps_buf, size_t z_size) {
    ParserLock lock;
    x_snprintf(ps_buf, z_size, "%s", g_st.s_prompt);
}

int32_t change_dir(const char *ps_path) {
    ParserLock lock;
    int32_t i4_ret = CLIR_OK;
    const char *p = ps_path;
    while (*p != '\0') {
        if (*p == '/') {
            g_st.ui4_depth = 0;
            ++p;
        } else if (p[0] == '.' && p[1] == '.') {
            if (g_st.ui4_depth > 0) --g_st.ui4_depth;
            p += 2;
        } else if (*p == '.') {
            i4_ret = CLIR_INV_DIR;
            break;
        } else {
            size_t n = 0;
            while (p[n] != '\0' && p[n] != '.' && p[n] != '/') ++n;
            if (!enter(p, n)) {
                i4_ret = CLIR_INV_DIR;
                break;
            }
            p += n;
        }
        // One '.' separates components; "mw.." is mw, then up.
        if (p[0] == '.' && p[1] != '.' && p[1] != '\0') ++p;
    }
    build_prompt();
    return i4_ret;
}

int32_t cmd_cd(int32_t i4_argc, const char **pps_argv) {
    if (i4_argc != 2) {
        ParserLock lock;
        list_current_dir();
        return 1;
    }
    return change_dir(pps_argv[1]);
}

int32_t cmd_ls(int32_t, const char **) {
    ParserLock lock;
    list_current_dir();
    return CLIR_OK;
}

int32_t cmd_alias(int32_t i4_argc, const char **pps_argv) {
    if (i4_argc == 1) {
        ParserLock lock;
        for (const Alias &a : g_st.at_alias) {
            if (a.s_name[0] != '\0') print("%s:\t%s\n\r", a.s_name, a.s_text);
        }
        return CLIR_OK;
    }
    char ac_text[kAliasTextMax + 2] = {};
    size_t n = 0;
    for (int32_t i = 2; i < i4_argc; ++i) {
        size_t z = x_strlen(pps_argv[i]);
        if (n + z + 1 > kAliasTextMax) return CLIR_ALIAS_TOO_LONG;
        x_memcpy(ac_text + n, pps_argv[i], z);
        n += z;
        ac_text[n++] = ' ';
    }
    ac_text[n] = '\0';
    return cli_alias_attach(pps_argv[1], ac_text);
}

int32_t cmd_sgdl(int32_t i4_argc, const char **pps_argv) {
    if (i4_argc != 3) {
        print("sgdl [group] [level] / sgdl all [level]\n\r");
        return 1;
    }
    const char *ps_level = pps_argv[2];
    bool b_n = false;
    for (const char *p = ps_level; *p != '\0'; ++p) {
        switch (*p) {
        case 'a':
        case 'A':
        case 'e':
        case 'E':
        case 'i':
        case 'I': break;
        case 'n':
        case 'N': b_n = true; break;
        default: return CLIR_INV_ARG;
        }
    }
    const bool b_all = x_strcmp(pps_argv[1], "all") == 0;
    const Group *pt_group = b_all ? nullptr : find_group(pps_argv[1]);
    if ((!b_all && pt_group == nullptr) || (b_n && x_strlen(ps_level) != 1)) {
        print("sgdl [group] [level] / sgdl all\n\r");
        return 1;
    }
    const char *const aps_argv[] = {"sdl", ps_level};
    auto walk = [&](auto f) {
        for_each_user_table({0, 1, 2, 3, 6}, [&](const CLI_CMD_REC_T *pt, uint64_t ui8_mask) {
            if (b_all || in_group(ui8_mask, pt_group->ui8_mask)) f(pt);
        });
    };
    return run_level_cmds(walk, "sdl", aps_argv);
}

int32_t cmd_gd_l(int32_t i4_argc, const char **pps_argv) {
    if (i4_argc != 2) {
        print("gd_l [level]\n\r");
        return 1;
    }
    int64_t i8 = 0;
    if (!read_number(pps_argv[1], &i8, 10) || i8 < 0 || i8 > 11) return CLIR_INV_ARG;
    const char *const aps_argv[] = {"d_l", pps_argv[1]};
    auto walk = [&](auto f) {
        const Category &t_cat = g_st.at_cat[CLI_CAT_DRV];
        for (uint32_t i = 0; i < t_cat.ui4_num; ++i) f(t_cat.apt_tbl[i]);
    };
    return run_level_cmds(walk, "debug_level", aps_argv);
}

int32_t cmd_group(int32_t i4_argc, const char **pps_argv) {
    const bool b_all = i4_argc == 2 && x_strcmp(pps_argv[1], "all") == 0;
    const Group *pt_one = i4_argc == 2 ? find_group(pps_argv[1]) : nullptr;
    if (!b_all && pt_one == nullptr) {
        print("group(g) [group] / group(g) all\n\r");
        return 1;
    }
    ParserLock lock;
    for (const Group &g : kGroups) {
        if (!b_all && &g != pt_one) continue;
        print("------ %s ------\n\r", g.ps_name);
        for (uint32_t c = 0; c < kNumCats; ++c) {
            print("[%s] ", kCats[c].ps_name);
            const Category &t_cat = g_st.at_cat[c];
            for (uint32_t i = 0; i < t_cat.ui4_num; ++i) {
                if (!in_group(t_cat.aui8_mask[i], g.ui8_mask)) continue;
                for_each_record(t_cat.apt_tbl[i], [](const CLI_CMD_REC_T &r) { print("%s ", r.ps_cmd_str); });
            }
            print("\n\r");
        }
    }
    return CLIR_OK;
}

int32_t cmd_module(int32_t i4_argc, const char **pps_argv) {
    const bool b_all = i4_argc == 2 && x_strcmp(pps_argv[1], "all") == 0;
    uint32_t ui4_cat = kNumCats;
    if (i4_argc == 3) {
        for (uint32_t c = 0; c < kNumCats; ++c) {
            if (x_strcmp(kCats[c].ps_name, pps_argv[1]) == 0) ui4_cat = c;
        }
    }
    ParserLock lock;
    bool b_found = false;
    for (uint32_t c = 0; c < kNumCats; ++c) {
        if (!b_all && c != ui4_cat) continue;
        bool b_header = false;
        auto header = [&] {
            if (!b_header) print("------ %s ------\n\r", kCats[c].ps_name);
            b_header = true;
        };
        if (b_all) header();
        const Category &t_cat = g_st.at_cat[c];
        for (uint32_t i = 0; i < t_cat.ui4_num; ++i) {
            for_each_record(t_cat.apt_tbl[i], [&](const CLI_CMD_REC_T &r) {
                if (!b_all && x_strcmp(r.ps_cmd_str, pps_argv[2]) != 0) return;
                header();
                b_found = true;
                print("%-10s", r.ps_cmd_str);
                print_groups_of(t_cat.aui8_mask[i]);
                print("\n\r");
            });
        }
    }
    if (!b_all && !b_found) {
        print("module(m) [category] [module] / module(m) all\n\r");
        return 1;
    }
    return CLIR_OK;
}

}  // namespace tvmw::cli

// ---------------------------------------------------------------------------

using tvmw::cli::g_st;
using tvmw::cli::ParserLock;

extern "C" int32_t x_cli_attach_cmd_tbl(const CLI_CMD_REC_T *pt_tbl, uint32_t ui4_category, uint32_t ui4_group_mask_lo,
                                        uint32_t ui4_group_mask_hi) {
    if (!tvmw::cli::inited()) return CLIR_NOT_INIT;
    ParserLock lock;
    return tvmw::cli::attach_locked(pt_tbl, ui4_category,
                                    (static_cast<uint64_t>(ui4_group_mask_hi) << 32) | ui4_group_mask_lo);
}

extern "C" int32_t cli_parser_clear_cmd_tbl(void) {
    using namespace tvmw::cli;
    ParserLock lock;
    for (uint32_t c = 0; c < kNumCats; ++c) {
        g_st.at_cat[c].ui4_num = 0;
        g_st.at_dir[c][0] = {kCats[c].ps_name, kCats[c].ps_abbr, nullptr, nullptr, kCats[c].ps_help, CLI_ACCESS_GUEST};
        g_st.at_dir[c][1] = {nullptr, nullptr, nullptr, nullptr, nullptr, 0};
    }
    int32_t i4_ret = attach_locked(kMandatoryTbl, CLI_CAT_ROOT, 0);
    for (uint32_t c = 1; c < kNumCats && i4_ret == CLIR_OK; ++c) {
        i4_ret = attach_locked(g_st.at_dir[c], CLI_CAT_ROOT, 0);
    }
    g_st.ui4_depth = 0;
    build_prompt();
    return i4_ret;
}

extern "C" int32_t cli_parser(const char *ps_cmd) {
    using namespace tvmw::cli;
    if (ps_cmd == nullptr) return CLIR_INV_ARG;
    Args t_line;
    tokenize(ps_cmd, t_line);
    // Aliases expand once: the tokens they produce are not looked up again.
    Args t_args;
    const bool b_alias_cmd =
        t_line.i4_argc > 0 && (x_strcmp(t_line.aps_argv[0], "alias") == 0 || x_strcmp(t_line.aps_argv[0], "a") == 0);
    {
        ParserLock lock;
        for (int32_t i = 0; i < t_line.i4_argc && t_args.i4_argc < kMaxArgs; ++i) {
            const char *ps_text = b_alias_cmd ? nullptr : cli_alias_search(t_line.aps_argv[i]);
            if (ps_text != nullptr) {
                tokenize(ps_text, t_args);
            } else {
                x_strcpy(t_args.aac_store[t_args.i4_argc], t_line.aps_argv[i]);
                t_args.aps_argv[t_args.i4_argc] = t_args.aac_store[t_args.i4_argc];
                ++t_args.i4_argc;
            }
        }
        if (t_args.i4_argc == 0) {
            list_current_dir();
            return CLIR_OK;
        }
    }
    const char *aps_saved[kMaxArgs];
    for (int32_t i = 0; i < t_args.i4_argc; ++i) aps_saved[i] = t_args.aps_argv[i];
    // A mandatory command that ran keeps its answer, -10 included: the root
    // holds the mandatory table too, so looking again would run it twice.
    bool b_ran = false;
    int32_t r = resolve_and_run({false, 0, kMandatoryTbl}, t_args.i4_argc, t_args.aps_argv, &b_ran);
    if (b_ran || r != CLIR_INV_CMD) return r;
    for (int32_t i = 0; i < t_args.i4_argc; ++i) t_args.aps_argv[i] = aps_saved[i];
    Pos t_cur;
    {
        ParserLock lock;
        t_cur = current_pos();
    }
    r = resolve_and_run(t_cur, t_args.i4_argc, t_args.aps_argv, &b_ran);
    if (b_ran || r != CLIR_INV_CMD || (t_cur.b_cat && t_cur.ui4_cat == CLI_CAT_ROOT)) return r;
    {
        ParserLock lock;
        if (!root_command(aps_saved[0])) return r;
    }
    for (int32_t i = 0; i < t_args.i4_argc; ++i) t_args.aps_argv[i] = aps_saved[i];
    return resolve_and_run({true, CLI_CAT_ROOT, nullptr}, t_args.i4_argc, t_args.aps_argv, &b_ran);
}

extern "C" int32_t x_cli_parser(const char *ps_cmd) {
    if (!tvmw::cli::inited()) return CLIR_NOT_INIT;
    return cli_parser(ps_cmd);
}

extern "C" int32_t x_cli_parser_arg(const char *ps_format, ...) {
    if (!tvmw::cli::inited()) return CLIR_NOT_INIT;
    if (ps_format == nullptr) return CLIR_INV_ARG;
    char ac_line[tvmw::cli::kLineLen];
    va_list ap;
    va_start(ap, ps_format);
    x_vsnprintf(ac_line, sizeof ac_line, ps_format, ap);
    va_end(ap);
    return cli_parser(ac_line);
}

extern "C" int32_t x_cli_attach_alias(const char *ps_name, const char *ps_text) {
    if (!tvmw::cli::inited()) return CLIR_NOT_INIT;
    if (ps_name == nullptr || ps_text == nullptr) return CLIR_INV_ARG;
    return cli_alias_attach(ps_name, ps_text);
}

extern "C" int32_t cli_alias_attach(const char *ps_name, const char *ps_text) {
    using namespace tvmw::cli;
    if (ps_name == nullptr || ps_text == nullptr) return CLIR_INV_ARG;
    if (x_strlen(ps_name) > kAliasNameMax) return CLIR_ALIAS_NAME_TOO_LONG;
    if (x_strlen(ps_text) > kAliasTextMax) return CLIR_ALIAS_TOO_LONG;
    ParserLock lock;
    Alias *pt_free = nullptr;
    for (Alias &a : g_st.at_alias) {
        if (a.s_name[0] != '\0' && x_strcmp(a.s_name, ps_name) == 0) {
            if (ps_text[0] == '\0') {
                a.s_name[0] = '\0';
                a.s_text[0] = '\0';
            } else {
                x_strcpy(a.s_text, ps_text);
            }
            return CLIR_OK;
        }
        if (a.s_name[0] == '\0' && pt_free == nullptr) pt_free = &a;
    }
    if (ps_text[0] == '\0' || ps_name[0] == '\0') return CLIR_OK;
    if (pt_free == nullptr) return CLIR_ALIAS_FULL;
    x_strcpy(pt_free->s_text, ps_text);
    x_strcpy(pt_free->s_name, ps_name);
    return CLIR_OK;
}

extern "C" const char *cli_alias_search(const char *ps_token) {
    if (ps_token == nullptr || ps_token[0] == '\0') return nullptr;
    ParserLock lock;
    for (const auto &a : g_st.at_alias) {
        if (a.s_name[0] != '\0' && x_strcmp(a.s_name, ps_token) == 0) return a.s_text;
    }
    return nullptr;
}

extern "C" void cli_alias_init(void) {
    ParserLock lock;
    for (auto &a : g_st.at_alias) {
        a.s_name[0] = '\0';
        a.s_text[0] = '\0';
    }
}

extern "C" void cli_parser_list_mandatory_tbl_cmd(void) {
    using namespace tvmw::cli;
    ParserLock lock;
    print("\n\r[Help]\n\r");
    for_each_record(kMandatoryTbl, [](const CLI_CMD_REC_T &r) { print_help_line(r, true); });
    build_prompt();
}

extern "C" const char *cli_get_prompt_str_buf(void) { return g_st.s_prompt; }

const char *tvmw::cli::last_result_name(int32_t i4_code) { return result_name(t_ps_last_dir, i4_code); }
