// test-labels: threads
// Command tables, path resolution, access rights, directories and the
// prompt, aliases, the tokenizer and the mandatory commands, through
// x_cli_parser on the test's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_env.h"
#include "cli/cli_internal.h"
#include "dbg/dbg_output.h"
#include "support/capture_fd.h"
#include "x_cli.h"

namespace {

// Feeds command lines to the parser and checks the answer code, the printed text and the argument
// vectors that reached the handlers. rec_fct and its siblings log their arguments in g_rec; run()
// sends a line, and a test then empties the log with take(). The parser's directory, access right,
// aliases and attached tables are shared by the whole process, so the fixture resets the first two
// and the common debug level after each test, while tests that add aliases remove them again.
// Attached tables stay behind, so the tables and the names in them have static storage.
const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::CliEnv);

using Call = std::vector<std::string>;

// Handlers record what they were called with.
struct Recorder {
    // Guards calls, because ConcurrentCallersAndAttachers runs rec_fct on several threads at once.
    std::mutex mu;
    std::vector<Call> calls;
    // Copies the arguments into strings before taking the lock, so the log does not depend on how
    // long argv stays valid and the lock covers just the push.
    void add(int32_t argc, const char **argv) {
        Call c;
        for (int32_t i = 0; i < argc; ++i) c.emplace_back(argv[i]);
        std::lock_guard<std::mutex> lock(mu);
        calls.push_back(c);
    }
    // Swaps the log with an empty vector under the lock: the caller gets the calls logged since
    // the last take, and the next check starts from nothing. Unlike a waiting queue it returns at
    // once, which suits handlers that have finished by the time x_cli_parser returns.
    std::vector<Call> take() {
        std::lock_guard<std::mutex> lock(mu);
        std::vector<Call> out;
        out.swap(calls);
        return out;
    }
};
Recorder g_rec;

int32_t rec_fct(int32_t argc, const char **argv) {
    g_rec.add(argc, argv);
    return 0;
}
// Answers -3 after logging, so a test can tell a handler's own failure from the parser's codes and
// see it passed through unchanged.
int32_t fail_fct(int32_t argc, const char **argv) {
    g_rec.add(argc, argv);
    return -3;
}
// Sends the key from inside the handler, on the same thread, so the interrupt is certain to arrive
// after the round began and before it ended. No timing is involved.
int32_t ctrl_b_fct(int32_t argc, const char **argv) {
    g_rec.add(argc, argv);
    _pf_ext_rec(0x02, 0);  // the operator presses Ctrl-B while the command runs
    return 0;
}

// Attached to the root itself, so these names need no path. As in the other tables here, a record
// with a null name ends the list.
const CLI_CMD_REC_T kRootTbl[] = {
    {"rec", nullptr, rec_fct, nullptr, nullptr, CLI_ACCESS_GUEST},
    {"fail", nullptr, fail_fct, nullptr, nullptr, CLI_ACCESS_GUEST},
    {"ctrlb", nullptr, ctrl_b_fct, nullptr, nullptr, CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Shared by "both", "sub" and the end of the chain, so "deep" can be reached by several paths.
const CLI_CMD_REC_T kTstSub[] = {
    {"deep", nullptr, rec_fct, nullptr, "Deep command", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};
// One record for each rule of lookup and listing: abbreviation, access right, missing help,
// missing handler and an overlong name. ListingsShowWhatTheRightAllows compares the guest's
// listing as a whole, so a new record with help text that a guest may see changes that expected
// text.
const CLI_CMD_REC_T kTstCmds[] = {
    {"guestcmd", "gc", rec_fct, nullptr, "For everyone", CLI_ACCESS_GUEST},
    {"admincmd", nullptr, rec_fct, nullptr, "For admins", CLI_ACCESS_ADMIN},
    {"supcmd", nullptr, rec_fct, nullptr, "For supervisors", CLI_ACCESS_SUPERVISOR},
    {"hidden", nullptr, rec_fct, nullptr, "Never listed", CLI_ACCESS_HIDDEN},
    {"nohelp", nullptr, rec_fct, nullptr, nullptr, CLI_ACCESS_GUEST},
    {"empty", nullptr, nullptr, nullptr, "Neither handler nor table", CLI_ACCESS_GUEST},
    {"both", nullptr, rec_fct, kTstSub, "Handler and table", CLI_ACCESS_GUEST},
    {"sub", nullptr, nullptr, kTstSub, "Sub directory", CLI_ACCESS_GUEST},
    {"a_very_long_command_name_that_needs_room", "x", rec_fct, nullptr, "Long", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};
// The prompt shows the abbreviation where a record has one, so this directory appears as
// "DTV.mw.t1>" although tests enter it as "mw.tst" too.
const CLI_CMD_REC_T kTstDir[] = {
    {"tst", "t1", nullptr, kTstCmds, "Test module", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Group tables: a directory in the "gui" group and one in the driver category.
const CLI_CMD_REC_T kGuiCmds[] = {
    {"sdl", nullptr, rec_fct, nullptr, "Set level", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};
// Level commands the guest may not reach: the command itself is for
// supervisors, or the directory that holds it is.
int32_t sup_rec_fct(int32_t argc, const char **argv) {
    // The leading "sup" marks calls that came through the supervisor tables: "sdl e" is logged as
    // {"sup", "sdl", "e"}, while the guest's own command logs {"sdl", "e"}.
    Call c{"sup"};
    for (int32_t i = 0; i < argc; ++i) c.emplace_back(argv[i]);
    std::lock_guard<std::mutex> lock(g_rec.mu);
    g_rec.calls.push_back(c);
    return 0;
}
// Here the commands themselves demand the supervisor right, while the directories that hold them
// ("gsup", "dsup") are open to guests.
const CLI_CMD_REC_T kSupLevelCmds[] = {
    {"sdl", nullptr, sup_rec_fct, nullptr, "Set level", CLI_ACCESS_SUPERVISOR},
    {"debug_level", nullptr, sup_rec_fct, nullptr, "Driver level", CLI_ACCESS_SUPERVISOR},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};
// The reverse case: the commands are open to guests, but their directories ("glock", "dlock")
// demand the supervisor right.
const CLI_CMD_REC_T kGuestLevelCmds[] = {
    {"sdl", nullptr, sup_rec_fct, nullptr, "Set level", CLI_ACCESS_GUEST},
    {"debug_level", nullptr, sup_rec_fct, nullptr, "Driver level", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};
// The order of these three records is the order in which "sgdl gui" calls their handlers and
// "group gui" prints their names; the tests compare both.
const CLI_CMD_REC_T kGuiDir[] = {
    {"gmod", nullptr, nullptr, kGuiCmds, "Gui module", CLI_ACCESS_GUEST},
    {"gsup", nullptr, nullptr, kSupLevelCmds, "Supervisor level", CLI_ACCESS_GUEST},
    {"glock", nullptr, nullptr, kGuestLevelCmds, "Supervisor module", CLI_ACCESS_SUPERVISOR},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};
// "gd_l 5" reaches this handler with "d_l" as its first word, not the record's name "debug_level";
// the expected calls rely on that.
const CLI_CMD_REC_T kDrvCmds[] = {
    {"debug_level", nullptr, rec_fct, nullptr, "Driver level", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};
const CLI_CMD_REC_T kDrvDir[] = {
    {"ddir", nullptr, nullptr, kDrvCmds, "Driver module", CLI_ACCESS_GUEST},
    {"dsup", nullptr, nullptr, kSupLevelCmds, "Supervisor level", CLI_ACCESS_GUEST},
    {"dlock", nullptr, nullptr, kGuestLevelCmds, "Supervisor module", CLI_ACCESS_SUPERVISOR},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// A chain of eight nested directories "d" under mw.chain.
struct Chain {
    // Row 0 is "chain", rows 1 to 8 are the nested "d" directories, and the second column holds
    // the end record. The rows point at each other inside this object, so a copy would still point
    // into the original.
    CLI_CMD_REC_T tbl[9][2];
    Chain() {
        for (int i = 8; i >= 0; --i) {
            // Each level leads to the next row, and row 8 leads to kTstSub: chain -> tbl[1] -> ...
            // -> tbl[8] -> "deep".
            tbl[i][0] = {i == 0 ? "chain" : "d",        nullptr, nullptr,
                         i == 8 ? kTstSub : tbl[i + 1], "Chain", CLI_ACCESS_GUEST};
            tbl[i][1] = {nullptr, nullptr, nullptr, nullptr, nullptr, 0};
        }
    }
};
// Global, so the rows that point into it stay valid after the suite has attached tbl[0].
Chain g_chain;

class CliParser : public ::testing::Test {
protected:
    // Group masks matter as much as categories here: only kGuiDir carries CLI_GRP_GUI, so "sgdl
    // gui" finds its directories and "module" shows "none" for "tst". When the suite is repeated
    // in one process the same tables are attached again, which replaces them in place and still
    // answers CLIR_OK.
    static void SetUpTestSuite() {
        ASSERT_EQ(x_cli_attach_cmd_tbl(kRootTbl, CLI_CAT_ROOT, 0, 0), CLIR_OK);
        ASSERT_EQ(x_cli_attach_cmd_tbl(kTstDir, CLI_CAT_MW, 0, 0), CLIR_OK);
        ASSERT_EQ(x_cli_attach_cmd_tbl(kGuiDir, CLI_CAT_MW, CLI_GRP_GUI, 0), CLIR_OK);
        ASSERT_EQ(x_cli_attach_cmd_tbl(kDrvDir, CLI_CAT_DRV, 0, 0), CLIR_OK);
        ASSERT_EQ(x_cli_attach_cmd_tbl(g_chain.tbl[0], CLI_CAT_MW, 0, 0), CLIR_OK);
    }
    // Drops calls that an earlier test logged but did not take, as AccessRights does, so that
    // counts start at zero.
    void SetUp() override { g_rec.take(); }
    // A right, directory or debug level left over would change how the next test's lines resolve.
    // Setting the guest right first does no harm, since "cd /" is open to guests.
    void TearDown() override {
        cli_set_access_right(CLI_ACCESS_GUEST);
        x_cli_parser("cd /");
        tvmw::dbg::set_common_level(DBG_LEVEL_NONE);
    }
    // Checks the answer against expected and hands back what the line printed, so a test that
    // cares only about the answer can ignore the result.
    std::string run(const char *line, int32_t expected) { return tvmw::test::run_line(line, expected); }
};

// A plain command of the root answers from every directory, after the
// directory's own records; directories of the root and paths do not.
TEST_F(CliParser, RootCommandsAnswerFromEveryDirectory) {
    struct Case {
        const char *name;
        const char *dir;
        const char *line;
        int32_t ret;
        size_t calls;
    } cases[] = {
        {"from a category", "cd mw", "rec x", 0, 1},
        {"from a table", "cd mw.tst", "rec", 0, 1},
        {"from a sub-table", "cd mw.t1.sub", "fail", -3, 1},
        {"the directory's own record first", "cd mw.tst.sub", "deep", 0, 1},
        {"not a directory of the root", "cd mw.tst", "mw", CLIR_INV_CMD, 0},
        {"not through a path", "cd mw.tst", "rec.x", CLIR_INV_CMD, 0},
        {"not what is unknown", "cd mw", "nosuch", CLIR_INV_CMD, 0},
    };
    // Returning to the root after each row matters because "cd mw" is resolved from the current
    // directory; without it the second row would look for "mw" below "mw".
    for (const auto &c : cases) {
        run(c.dir, 0);
        run(c.line, c.ret);
        EXPECT_EQ(g_rec.take().size(), c.calls) << c.name;
        run("cd /", 0);
    }
}

// A command beyond the caller's right gets the same CLIR_INV_CMD as a name that does not exist.
// The hidden right works differently: it lets a guest run the command and only keeps it out of
// listings.
TEST_F(CliParser, AccessRights) {
    struct Case {
        const char *name;
        uint32_t right;
        const char *line;
        int32_t ret;
    } cases[] = {
        {"supervisor runs a supervisor command", CLI_ACCESS_SUPERVISOR, "mw.dbg.gdl", 0},
        {"guest may not", CLI_ACCESS_GUEST, "mw.dbg.gdl", CLIR_INV_CMD},
        {"guest runs a guest command", CLI_ACCESS_GUEST, "mw.tst.guestcmd", 0},
        {"by abbreviation", CLI_ACCESS_GUEST, "mw.t1.gc", 0},
        {"guest may not use admin", CLI_ACCESS_GUEST, "mw.tst.admincmd", CLIR_INV_CMD},
        {"admin may use admin", CLI_ACCESS_ADMIN, "mw.tst.admincmd", 0},
        {"admin may not use supervisor", CLI_ACCESS_ADMIN, "mw.tst.supcmd", CLIR_INV_CMD},
        {"hidden is usable by everyone", CLI_ACCESS_GUEST, "mw.tst.hidden", 0},
        {"mandatory commands for everyone", CLI_ACCESS_GUEST, "whoami", 0},
    };
    for (const auto &c : cases) {
        // Sets the right directly, without the password step that "su" goes through.
        cli_set_access_right(c.right);
        run(c.line, c.ret);
    }
}

// Separates three outcomes by answer and call count: the path fails (a negative code, no call),
// the path ends at a directory that is listed (1, no call), or a handler runs and its own answer
// is returned. A record with both a handler and a table runs the handler when arguments follow,
// and opens the table when a dot follows.
TEST_F(CliParser, PathResolution) {
    struct Case {
        const char *name;
        const char *line;
        int32_t ret;
        size_t calls;
    } cases[] = {
        {"unknown name", "nosuch", CLIR_INV_CMD, 0},
        {"category with an argument", "mw x", CLIR_INV_CMD, 0},
        {"unknown in a category", "mw.nosuch", CLIR_INV_CMD, 0},
        {"neither handler nor table", "mw.tst.empty", CLIR_NO_HANDLER, 0},
        {"empty category", "basic", CLIR_INV_CMD, 0},
        {"directory with an argument", "mw.tst.sub x", CLIR_INV_CMD, 0},
        {"directory alone lists", "mw.tst.sub", 1, 0},
        {"handler and table with arguments runs the handler", "mw.tst.both x", 0, 1},
        {"handler and table followed by a dot descends", "mw.tst.both.deep", 0, 1},
        {"handler answer passes through", "fail", -3, 1},
    };
    for (const auto &c : cases) {
        run(c.line, c.ret);
        EXPECT_EQ(g_rec.take().size(), c.calls) << c.name;
    }
    run("mw.tst.both.deep a b", 0);
    auto calls = g_rec.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Call{"deep", "a", "b"}));  // the vector starts with the last component
}

TEST_F(CliParser, ListingsShowWhatTheRightAllows) {
    // Names are padded to 24 columns: "guestcmd(gc):" takes 13 and gets 11 blanks. A longer name
    // gets no blank at all, so "Long" follows its colon directly. The guest sees neither the admin
    // and supervisor commands nor "hidden" and "nohelp".
    const std::string guest = run("mw.tst", 1);
    EXPECT_EQ(guest,
              "[Help]\n\r"
              "guestcmd(gc):           For everyone\n\r"
              "empty:                  Neither handler nor table\n\r"
              "both:                   Handler and table\n\r"
              "sub:                    Sub directory\n\r"
              "a_very_long_command_name_that_needs_room(x):Long\n\r");
    cli_set_access_right(CLI_ACCESS_SUPERVISOR);
    const std::string sup = run("mw.tst", 1);
    EXPECT_NE(sup.find("admincmd:               For admins\n\r"), std::string::npos);
    EXPECT_NE(sup.find("supcmd:"), std::string::npos);
    // The highest right does not bring back "hidden", and a record without help text is left out
    // for everyone, though both can still be run.
    EXPECT_EQ(sup.find("hidden"), std::string::npos);
    EXPECT_EQ(sup.find("nohelp"), std::string::npos);
    // A category lists every record of its tables, sorted by table name.
    const std::string mw = run("mw", 1);
    // SetUpTestSuite attaches these tables as tst, gmod, chain, so the order seen here comes from
    // sorting and not from attaching.
    EXPECT_LT(mw.find("chain:"), mw.find("dbg:"));
    EXPECT_LT(mw.find("dbg:"), mw.find("gmod:"));
    EXPECT_LT(mw.find("gmod:"), mw.find("tst(t1):"));
    // The mandatory table only through Ctrl-W's listing.
    EXPECT_EQ(run("", 0).find("cd:"), std::string::npos);
    tvmw::test::CaptureFd cap;
    cli_parser_list_mandatory_tbl_cmd();
    const std::string all = cap.finish();
    // rfind with position 0 asks whether the text starts with this prefix, which pins the heading
    // and the first entries without fixing the whole list.
    EXPECT_EQ(all.rfind("\n\r[Help]\n\rcd:                     Change directory\n\rls:", 0), 0u) << all;
    EXPECT_NE(all.find("alias(a):               Show, add or remove alias\n\r"), std::string::npos);
}

// A category's directory is listed only once a table is attached to it:
// entering an empty one answers "Invalid command".
TEST_F(CliParser, ListingsLeaveOutEmptyCategories) {
    const std::string root = run("", 0);
    EXPECT_NE(root.find("\n\rmw:                     Middleware\n\r"), std::string::npos) << root;
    EXPECT_NE(root.find("\n\rdrv:                    Driver\n\r"), std::string::npos) << root;
    // Nothing in this program attaches to "basic" (other tests fill "app" and
    // "qortool").
    EXPECT_EQ(root.find("basic(b):"), std::string::npos) << root;
    // In the root, an empty line and "ls" must print the same directory listing.
    EXPECT_EQ(run("ls", 0), root);
    // Naming the empty category as a command fails, while "cd basic" is accepted;
    // ChangeDirectoryAndPrompt relies on the latter.
    run("basic", CLIR_INV_CMD);
    // The Ctrl-W listing of the built-in commands is untouched.
    tvmw::test::CaptureFd cap;
    cli_parser_list_mandatory_tbl_cmd();
    EXPECT_NE(cap.finish().find("ver:"), std::string::npos);
}

TEST_F(CliParser, HelpLinesAreCut) {
    // Static because the table attached below keeps these texts in use after the test returns.
    static const std::string long_help(110, 'h');
    static const std::string too_long(130, 'k');
    static const CLI_CMD_REC_T tbl[] = {
        {"cut", nullptr, rec_fct, nullptr, long_help.c_str(), CLI_ACCESS_GUEST},
        {"gone", nullptr, rec_fct, nullptr, too_long.c_str(), CLI_ACCESS_GUEST},
        {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    };
    static const CLI_CMD_REC_T dir[] = {
        {"helpcut", nullptr, nullptr, tbl, "Help cut", CLI_ACCESS_GUEST},
        {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    };
    ASSERT_EQ(x_cli_attach_cmd_tbl(dir, CLI_CAT_TEST, 0, 0), CLIR_OK);
    // The line is cut at 127 characters: 24 columns for the name and 103 of the 110 letters of
    // help. "gone", whose help alone has 130 letters, is missing from the listing altogether.
    EXPECT_EQ(run("test.helpcut", 1), "[Help]\n\rcut:                    " + std::string(103, 'h') + "\n\r");
}

TEST_F(CliParser, ChangeDirectoryAndPrompt) {
    cli_set_access_right(CLI_ACCESS_SUPERVISOR);
    // The rows form one walk: each starts in the directory the row before it left, so a row cannot
    // be moved or removed alone. A path that fails part way keeps the steps already made, and each
    // further dot climbs one level, stopping at the root: "cd ...." from DTV.mw.t1 ends at DTV.
    struct Step {
        const char *line;
        int32_t ret;
        const char *prompt;
    } steps[] = {
        {"cd mw.dbg", 0, "DTV.mw.dbg>"},
        {"gdl", 0, "DTV.mw.dbg>"},  // relative to the current directory
        {"cd ..", 0, "DTV.mw>"},
        {"cd /", 0, "DTV>"},
        {"cd nosuch", CLIR_INV_DIR, "DTV>"},
        {"cd .", CLIR_INV_DIR, "DTV>"},
        {"cd basic", 0, "DTV.b>"},
        {"cd ..", 0, "DTV>"},
        {"cd ..", 0, "DTV>"},
        {"cd mw.tst.guestcmd", CLIR_INV_DIR, "DTV.mw.t1>"},  // steps already taken stay
        {"cd /", 0, "DTV>"},
        {"cd mw.t1.sub", 0, "DTV.mw.t1.sub>"},
        {"deep", 0, "DTV.mw.t1.sub>"},
        {"cd mw..", CLIR_INV_DIR, "DTV.mw.t1.sub>"},  // paths are relative: no mw below sub
        {"cd", 1, "DTV.mw.t1.sub>"},
        {"cd /", 0, "DTV>"},
        {"cd mw..", 0, "DTV>"},
        {"cd /mw.t1", 0, "DTV.mw.t1>"},
        {"cd ....", 0, "DTV>"},
        {"cd mw.chain.d.d.d.d.d", 0, "DTV.mw.chain.d.d.d.d.d>"},
        {"cd d", 0, "DTV>"},  // an eighth level returns to the root
    };
    for (const auto &s : steps) {
        // The prompt is checked after failures too, since a refused "cd" may still have moved the
        // directory.
        run(s.line, s.ret);
        EXPECT_STREQ(cli_get_prompt_str_buf(), s.prompt) << s.line;
    }
    // Works from the root, where the last row of the walk ended. "mw" is open to guests and "dbg"
    // is not, so the path stops at DTV.mw.
    cli_set_access_right(CLI_ACCESS_GUEST);
    run("cd mw.dbg", CLIR_INV_DIR);  // a guest may not enter a supervisor directory
    EXPECT_STREQ(cli_get_prompt_str_buf(), "DTV.mw>");
}

// Blanks and control characters separate words, and either kind of quote keeps the other kind and
// blanks inside a word. A '#' starts a comment only at the start of the line or directly after a
// closing quote; elsewhere it is an ordinary character.
TEST_F(CliParser, Tokenizer) {
    struct Case {
        const char *name;
        const char *line;
        Call args;
    } cases[] = {
        {"blanks and control characters separate", " rec\ta  b\x01", {"rec", "a", "b"}},
        {"quotes keep blanks", "rec \"a b\" 'c \"d'", {"rec", "a b", "c \"d"}},
        {"the closing quote ends the token", "rec \"x\"y", {"rec", "x", "y"}},
        {"a comment right after a token", "rec \"x\"#y z", {"rec", "x"}},
        {"after a blank '#' is a character", "rec #y", {"rec", "#y"}},
        {"inside a word '#' is a character", "rec e#f", {"rec", "e#f"}},
        {"an open quote runs to the end", "rec 'a b", {"rec", "a b"}},
    };
    for (const auto &c : cases) {
        run(c.line, 0);
        auto calls = g_rec.take();
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0], c.args) << c.name;
    }
    // A comment at the start leaves no arguments: the directory is listed.
    run("#rec x", 0);
    EXPECT_TRUE(g_rec.take().empty());

    std::string words = "rec";
    // Twenty words are sent and 16 arrive: "rec" and w1 to w15. The last four are dropped without
    // an error.
    for (int i = 1; i <= 19; ++i) words += " w" + std::to_string(i);
    run(words.c_str(), 0);
    auto calls = g_rec.take();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 16u);
    EXPECT_EQ(calls[0][15], "w15");

    // A word longer than 127 characters is not cut but carried on in further arguments: 300
    // letters arrive as 127 + 127 + 46.
    std::string longword = "rec " + std::string(300, 'L');
    run(longword.c_str(), 0);
    calls = g_rec.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Call{"rec", std::string(127, 'L'), std::string(127, 'L'), std::string(46, 'L')}));
}

TEST_F(CliParser, Aliases) {
    EXPECT_EQ(run("alias ll ls", 0), "");
    // The alias prints what its text prints, so the two outputs must match.
    EXPECT_EQ(run("ll", 0), run("ls", 0));
    // The text is listed as "ls " because the command stores a blank after each word.
    EXPECT_EQ(run("alias", 0), "ll:\tls \n\r");
    // A name without text removes the alias, and its name then counts as unknown again.
    run("alias ll", 0);
    run("ll", CLIR_INV_CMD);

    // An alias named like its own text runs that text once.
    ASSERT_EQ(x_cli_attach_alias("rec", "rec self"), CLIR_OK);
    run("rec x", 0);
    auto calls = g_rec.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Call{"rec", "self", "x"}));
    // "alias" lines are not expanded.
    run("alias rec", 0);
    EXPECT_EQ(cli_alias_search("rec"), nullptr);

    // Expansion stays within 16 arguments.
    ASSERT_EQ(x_cli_attach_alias("ten", "1 2 3 4 5 6 7 8 9 10"), CLIR_OK);
    // The alias is replaced although it is not the first word. That makes 1 + 10 + 8 = 19 words,
    // cut to 16: the numbers fill places 1 to 10, "a" lands at 11 and "e" at 15, and f, g and h
    // are lost.
    run("rec ten a b c d e f g h", 0);
    calls = g_rec.take();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 16u);
    EXPECT_EQ(calls[0][11], "a");
    EXPECT_EQ(calls[0][15], "e");
    run("alias ten", 0);

    // Pairs on both sides of each limit: names hold up to 15 characters and texts up to 255. An
    // empty text is a removal, so with an unknown name it succeeds and stores nothing.
    struct Case {
        const char *name;
        std::string alias_name, text;
        int32_t ret;
    } cases[] = {
        {"name of 15 is fine", std::string(15, 'n'), "x", CLIR_OK},
        {"name of 16 is too long", std::string(16, 'n'), "x", CLIR_ALIAS_NAME_TOO_LONG},
        {"text of 255 is fine", "t255", std::string(255, 't'), CLIR_OK},
        {"text of 256 is too long", "t256", std::string(256, 't'), CLIR_ALIAS_TOO_LONG},
        {"new name with empty text does nothing", "nothing", "", CLIR_OK},
    };
    for (const auto &c : cases) EXPECT_EQ(x_cli_attach_alias(c.alias_name.c_str(), c.text.c_str()), c.ret) << c.name;
    EXPECT_EQ(cli_alias_search("nothing"), nullptr);
    EXPECT_EQ(x_cli_attach_alias(nullptr, "x"), CLIR_INV_ARG);
    // Frees the slots of the two accepted rows; the empty listing and the count of 64 further down
    // need them gone.
    x_cli_attach_alias(std::string(15, 'n').c_str(), "");
    x_cli_attach_alias("t255", "");

    // The "alias" command joins its words, each followed by a blank.
    std::string line = "alias big";
    // 14 words of 20 letters with a blank each make 294 characters, over the limit of 255. With
    // "alias big" the line has just 16 words, so it is the length and not the argument limit that
    // refuses it.
    for (int i = 0; i < 14; ++i) line += " " + std::string(20, 'w');
    run(line.c_str(), CLIR_ALIAS_TOO_LONG);

    // Shows that the refused "big" left nothing behind, and that the table is empty before its
    // slots are counted.
    EXPECT_EQ(run("alias", 0), "");
    // 64 slots.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(x_cli_attach_alias(("s" + std::to_string(i)).c_str(), "ls"), CLIR_OK);
    EXPECT_EQ(x_cli_attach_alias("s64", "ls"), CLIR_ALIAS_FULL);
    EXPECT_EQ(x_cli_attach_alias("s3", "whoami"), CLIR_OK);  // an existing one still changes
    // Empties the table again, since aliases outlive the test and others attach their own.
    for (int i = 0; i < 64; ++i) x_cli_attach_alias(("s" + std::to_string(i)).c_str(), "");
}

TEST_F(CliParser, AttachingTables) {
    // Category "qortool" is empty: 128 tables fit, the 129th does not.
    static std::vector<std::unique_ptr<std::string>> names;
    // The strings and tables are held through pointers, so their addresses stay the same while the
    // vectors grow and the parser can go on using them.
    static std::vector<std::unique_ptr<CLI_CMD_REC_T[]>> tables;
    for (int i = 0; i < 129; ++i) {
        names.push_back(std::make_unique<std::string>("q" + std::to_string(1000 + i)));
        tables.emplace_back(new CLI_CMD_REC_T[2]{
            {names.back()->c_str(), nullptr, rec_fct, nullptr, "Q", CLI_ACCESS_GUEST},
            {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
        });
    }
    // Attached from q1128 down to q1001, against the sorted order, so that finding q1001 first
    // depends on the category sorting its tables. The left-over tables[0], q1000, is then the
    // 129th.
    for (int i = 128; i >= 1; --i) ASSERT_EQ(x_cli_attach_cmd_tbl(tables[i].get(), CLI_CAT_QORTOOL, 0, 0), CLIR_OK);
    EXPECT_EQ(x_cli_attach_cmd_tbl(tables[0].get(), CLI_CAT_QORTOOL, 0, 0), CLIR_CAT_FULL);
    // Sorted by name: the directory record points at the first ("q1001").
    run("0.q1001", 0);
    run("qortool.q1128", 0);
    EXPECT_EQ(g_rec.take().size(), 2u);

    // The same first name and abbreviation replace the table in place.
    static const CLI_CMD_REC_T replacement[] = {
        {"q1001", nullptr, fail_fct, nullptr, "Q", CLI_ACCESS_GUEST},
        {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    };
    // Succeeds although the category is full, because a replacement takes no new place. The -3
    // that follows comes from fail_fct and shows that the new table is in use.
    EXPECT_EQ(x_cli_attach_cmd_tbl(replacement, CLI_CAT_QORTOOL, 0, 0), CLIR_OK);
    run("0.q1001", -3);

    static const CLI_CMD_REC_T unnamed[] = {{nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
    EXPECT_EQ(x_cli_attach_cmd_tbl(nullptr, CLI_CAT_MW, 0, 0), CLIR_INV_ARG);
    // A table whose first record has no name is refused, as is a null table or a category number
    // such as 7.
    EXPECT_EQ(x_cli_attach_cmd_tbl(unnamed, CLI_CAT_MW, 0, 0), CLIR_INV_ARG);
    EXPECT_EQ(x_cli_attach_cmd_tbl(replacement, 7, 0, 0), CLIR_INV_ARG);
}

TEST_F(CliParser, DoRepeats) {
    std::string out = run("do 3 rec", 0);
    EXPECT_EQ(g_rec.take().size(), 3u);
    EXPECT_EQ(out, "[Loop 1 of 3]\n\r\n\r[Loop 2 of 3]\n\r\n\r[Loop 3 of 3]\n\r");
    // The delay is 1 ms and the count may be written in hex. The handler sees only its own words,
    // without "do", the option or the count.
    run("do -d 1 0x2 rec a", 0);
    auto calls = g_rec.take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (Call{"rec", "a"}));
    run("do 0 rec", 0);
    EXPECT_TRUE(g_rec.take().empty());
    // The first round that fails ends the loop and its code becomes the answer, so fail_fct runs
    // once and not five times.
    run("do 5 fail", -3);
    EXPECT_EQ(g_rec.take().size(), 1u);
    EXPECT_EQ(run("do 2", 1),
              "do [-d] [loop] [cmd]\teg: do -d 1000 10 read 0x200 0x10\n\r"
              "  [-d]: Delay between two executions (ms)\n\r");
    // Ctrl-B during a round stops the loop.
    out = run("do 5 ctrlb", 0);
    EXPECT_EQ(g_rec.take().size(), 1u);
    EXPECT_NE(out.find("Interrupt!!!\n\r"), std::string::npos);
    std::string big = "do 2";
    // The 16-argument limit leaves 14 of these words after "do 2". They still hold 280 letters,
    // too long to be joined into one command, and "do" answers with the same code as "alias".
    for (int i = 0; i < 15; ++i) big += " " + std::string(20, 'w');
    run(big.c_str(), CLIR_ALIAS_TOO_LONG);
}

// A command found and run is never looked up and run again, whatever it
// answers: "do" and "kbir" sit in the mandatory table, which the root holds
// too.
int32_t inv_cmd_fct(int32_t argc, const char **argv) {
    g_rec.add(argc, argv);
    return CLIR_INV_CMD;
}

TEST_F(CliParser, MandatoryCommandAnsweringInvalidRunsOnce) {
    // If the inner CLIR_INV_CMD led to a second lookup of "do", the loop heading would be printed
    // twice.
    EXPECT_EQ(run("do 2 nosuch", CLIR_INV_CMD), "[Loop 1 of 2]\n\r");
    ASSERT_EQ(x_cli_reg_kbir(inv_cmd_fct), CLIR_OK);
    run("kbir 1", CLIR_INV_CMD);
    // Takes the handler away again before the check; OtherMandatoryCommands expects "kbir" to
    // answer CLIR_INV_CMD while none is registered.
    x_cli_reg_kbir(nullptr);
    EXPECT_EQ(g_rec.take(), (std::vector<Call>{{"kbir", "1"}}));
}

// A Ctrl-B pressed while nothing runs does not stop the next loop.
TEST_F(CliParser, EarlierCtrlBDoesNotStopTheNextDo) {
    _pf_ext_rec(0x02, 0);
    _pf_ext_rec(0x02, 0);
    // All three rounds must run, so a key press still pending from before may not count against
    // the new loop.
    std::string out = run("do 3 rec", 0);
    EXPECT_EQ(g_rec.take().size(), 3u);
    EXPECT_EQ(out.find("Interrupt"), std::string::npos);
}

// The group level commands set a directory's level only where the caller
// could run that directory's own level command; a directory out of reach
// is left alone and the answer is the direct command's (-10).
TEST_F(CliParser, GroupLevelsReachOnlyWhatTheRightAllows) {
    // The calls are compared in order: the open directory first, then the two supervisor ones,
    // such as gmod, gsup, glock. A guest's list stops after the first entry, and the answer is
    // CLIR_INV_CMD even though that one level was set.
    const Call kGuestSdl{"sdl", "e"}, kGuestDl{"d_l", "5"};
    const Call kSupSdl{"sup", "sdl", "e"}, kSupDl{"sup", "d_l", "5"};
    struct Case {
        const char *name;
        uint32_t right;
        const char *line;
        int32_t ret;
        std::vector<Call> calls;
        uint16_t level;  // the debug output's common level afterwards
    } cases[] = {
        {"guest: only the guest directory of a group",
         CLI_ACCESS_GUEST,
         "sgdl gui e",
         CLIR_INV_CMD,
         {kGuestSdl},
         DBG_LEVEL_NONE},
        {"guest: not the debug output's level", CLI_ACCESS_GUEST, "sgdl none i", CLIR_INV_CMD, {}, DBG_LEVEL_NONE},
        {"guest: all groups", CLI_ACCESS_GUEST, "sgdl all e", CLIR_INV_CMD, {kGuestSdl}, DBG_LEVEL_NONE},
        {"guest: drivers", CLI_ACCESS_GUEST, "gd_l 5", CLIR_INV_CMD, {kGuestDl}, DBG_LEVEL_NONE},
        {"admin: no supervisor commands", CLI_ACCESS_ADMIN, "sgdl all e", CLIR_INV_CMD, {kGuestSdl}, DBG_LEVEL_NONE},
        {"supervisor: every group",
         CLI_ACCESS_SUPERVISOR,
         "sgdl gui e",
         0,
         {kGuestSdl, kSupSdl, kSupSdl},
         DBG_LEVEL_NONE},
        {"supervisor: the debug output",
         CLI_ACCESS_SUPERVISOR,
         "sgdl all e",
         0,
         {kGuestSdl, kSupSdl, kSupSdl},
         DBG_LEVEL_ERROR},
        {"supervisor: drivers", CLI_ACCESS_SUPERVISOR, "gd_l 5", 0, {kGuestDl, kSupDl, kSupDl}, DBG_LEVEL_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each row because "sgdl all" at supervisor right raises the level, which the
        // next row expects to be DBG_LEVEL_NONE.
        tvmw::dbg::set_common_level(DBG_LEVEL_NONE);
        cli_set_access_right(c.right);
        run(c.line, c.ret);
        EXPECT_EQ(g_rec.take(), c.calls);
        EXPECT_EQ(tvmw::dbg::common_level(), c.level);
    }
    // What the direct commands answer at guest access.
    cli_set_access_right(CLI_ACCESS_GUEST);
    run("mw.dbg.sdl i", CLIR_INV_CMD);
    run("mw.gsup.sdl e", CLIR_INV_CMD);
    // "sdl" in "glock" is itself open to guests; the refusal comes from the directory on the way
    // to it.
    run("mw.glock.sdl e", CLIR_INV_CMD);
    EXPECT_TRUE(g_rec.take().empty());
}

TEST_F(CliParser, GroupCommands) {
    cli_set_access_right(CLI_ACCESS_SUPERVISOR);
    run("sgdl gui e", 0);
    auto calls = g_rec.take();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (Call{"sdl", "e"}));
    // A valid group without a directory that logs calls: the answer is 0 and nothing is recorded.
    // "wdir", which another test attaches to this group, stays silent here.
    run("sgdl epg e", 0);
    EXPECT_TRUE(g_rec.take().empty());
    run("sgdl none i", 0);  // "dbg" is attached with mask 0
    EXPECT_EQ(tvmw::dbg::common_level(), DBG_LEVEL_INFO);
    run("sgdl all e", 0);
    // Every group means the three gui directories, which log, and the debug output, whose change
    // shows only in its level.
    EXPECT_EQ(g_rec.take().size(), 3u);
    EXPECT_EQ(tvmw::dbg::common_level(), DBG_LEVEL_ERROR);
    // An unknown single letter is a bad argument, while "ne" prints the usage and answers 1. The
    // usage for a missing level has a slightly different ending.
    run("sgdl gui x", CLIR_INV_ARG);
    EXPECT_EQ(run("sgdl gui ne", 1), "sgdl [group] [level] / sgdl all\n\r");
    EXPECT_EQ(run("sgdl bogus e", 1), "sgdl [group] [level] / sgdl all\n\r");
    EXPECT_EQ(run("sgdl gui", 1), "sgdl [group] [level] / sgdl all [level]\n\r");
    EXPECT_TRUE(g_rec.take().empty());

    run("gd_l 5", 0);
    calls = g_rec.take();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (Call{"d_l", "5"}));
    run("gd_l 12", CLIR_INV_ARG);
    run("gd_l x", CLIR_INV_ARG);
    EXPECT_EQ(run("gd_l", 1), "gd_l [level]\n\r");

    std::string out = run("group gui", 0);
    // Only the start of the output is compared. "gmod", "gsup" and "glock" appear under [mw]
    // because their table carries the gui mask; "tst" has none and is left out.
    EXPECT_EQ(out.rfind("------ gui ------\n\r[root] \n\r[basic] \n\r[app] \n\r[mw] gmod gsup glock \n\r", 0), 0u)
        << out;
    EXPECT_EQ(run("g bogus", 1), "group(g) [group] / group(g) all\n\r");
    EXPECT_EQ(run("module mw gmod", 0), "------ mw ------\n\rgmod      gui \n\r");
    EXPECT_EQ(run("m mw tst", 0), "------ mw ------\n\rtst       none\n\r");
    EXPECT_EQ(run("module mw nosuch", 1), "module(m) [category] [module] / module(m) all\n\r");
    // Searched as substrings, so that tables other tests attach, such as "wdir" in the driver
    // category, may follow these lines without breaking the check.
    out = run("module all", 0);
    EXPECT_NE(out.find("------ drv ------\n\rddir      none\n\rdsup      none\n\rdlock     none\n\r"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("------ basic ------\n\r------ app ------\n\r"), std::string::npos) << out;
}

// Level commands that wait for another thread's parse or attach: "sgdl" and
// "gd_l" run them as every other command runs, without the parser lock, so
// the other thread's call is answered while the handler waits. Idle (and
// silent) unless a row arms it; the wait is bounded, so a fault shows as a
// call that did not come back.
enum class Other { kNone, kParse, kAttach };
// Names the call the next wait_other_fct makes on a second thread. The handler takes it and
// disarms itself in one step, so each arming causes at most one wait.
std::atomic<Other> g_wait_other{Other::kNone};
std::atomic<int> g_other_back{-1};  // -1: not run, 0: not back in time, 1: back
std::thread g_other;                // joined by the test once the handler returned

// Declared ahead because the handler attaches kWaitDir, whose commands in turn point at the
// handler.
int32_t wait_other_fct(int32_t, const char **);
const CLI_CMD_REC_T kWaitCmds[] = {
    {"sdl", nullptr, wait_other_fct, nullptr, "Set level", CLI_ACCESS_GUEST},
    {"debug_level", nullptr, wait_other_fct, nullptr, "Driver level", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};
const CLI_CMD_REC_T kWaitDir[] = {
    {"wdir", nullptr, nullptr, kWaitCmds, "Waits for another thread", CLI_ACCESS_GUEST},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

int32_t wait_other_fct(int32_t, const char **) {
    const Other e = g_wait_other.exchange(Other::kNone);
    if (e == Other::kNone) return 0;
    // Shared with the thread, because the handler may give up after 10 seconds and return while
    // that thread is still blocked; set_value() must then still find a live promise.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    // Assigning to a std::thread that has not been joined ends the program, so the test has to
    // join g_other before it arms the next row.
    g_other = std::thread([e, done] {
        if (e == Other::kParse) {
            (void)x_cli_parser("whoami");  // any answer: only its return counts
        } else {
            (void)x_cli_attach_cmd_tbl(kWaitDir, CLI_CAT_MW, CLI_GRP_EPG, 0);  // the same table again: in place
        }
        done->set_value();
    });
    // Waits on the future and not on join(): if the parser held its lock during the handler, a
    // join here would never end. After 10 seconds the result is 0, the handler returns and the
    // other thread can go on.
    g_other_back = f.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? 1 : 0;
    return 0;
}

TEST_F(CliParser, LevelCommandsRunWithoutTheParserLock) {
    ASSERT_EQ(x_cli_attach_cmd_tbl(kWaitDir, CLI_CAT_MW, CLI_GRP_EPG, 0), CLIR_OK);
    // The same table goes into both categories: "sgdl epg" finds it by its group, and "gd_l" by
    // the driver category.
    ASSERT_EQ(x_cli_attach_cmd_tbl(kWaitDir, CLI_CAT_DRV, 0, 0), CLIR_OK);
    struct Row {
        const char *line;
        Other other;
    } rows[] = {
        {"mw.wdir.sdl e", Other::kParse},  // the plain command: the control
        {"mw.wdir.sdl e", Other::kAttach}, {"sgdl epg e", Other::kParse}, {"sgdl epg e", Other::kAttach},
        {"gd_l 5", Other::kParse},         {"gd_l 5", Other::kAttach},
    };
    cli_set_access_right(CLI_ACCESS_SUPERVISOR);  // every level command in reach: "gd_l" answers 0
    struct Got {
        int32_t ret;
        int back;
    };
    std::vector<Got> got;
    tvmw::test::CaptureFd cap;  // "whoami" prints; the results are checked after the capture
    for (const Row &r : rows) {
        // Back to -1, so that a handler that never ran can be told from one whose partner was late
        // (0).
        g_other_back = -1;
        g_wait_other = r.other;
        const int32_t ret = x_cli_parser(r.line);
        got.push_back(Got{ret, g_other_back.load()});
        if (g_other.joinable()) g_other.join();  // a call stuck on the lock returns once the handler has
    }
    // If a line never reached the handler, its row would still be armed, and a later "sgdl" or
    // "gd_l" would start a thread that nobody joins.
    g_wait_other = Other::kNone;
    // Standard output has to be restored before the checks, or their messages would land in the
    // capture.
    cap.finish();
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(std::string(rows[i].line) + (rows[i].other == Other::kParse ? ", parse" : ", attach"));
        EXPECT_EQ(got[i].ret, 0);
        EXPECT_EQ(got[i].back, 1) << "the other thread's call waited for the handler";
    }
}

TEST_F(CliParser, OtherMandatoryCommands) {
    EXPECT_EQ(run("whoami", 0), "guest\n\r");
    EXPECT_EQ(run("su guest", 0), "Same access right!\n\r");
    // An unknown right prints the usage but still answers 0; "su" without a word answers 1.
    EXPECT_EQ(run("su bogus", 0), "su [access right]\teg: su admin\n\r  [access right]: supervisor/admin/guest\n\r");
    run("su", 1);
    const std::string dashes(54, '-');
    std::string ver = run("ver", 0);
    EXPECT_EQ(ver.rfind(dashes + "\n\r Customer = ", 0), 0u) << ver;
    EXPECT_NE(ver.find("\n\r Serial number = "), std::string::npos);
    // 56 is the 54 dashes plus the two characters of the line end, so the output must close with a
    // full rule.
    EXPECT_EQ(ver.substr(ver.size() - 56), dashes + "\n\r");

    // "kbir" waits for the input manager.
    run("kbir", CLIR_INV_CMD);
    ASSERT_EQ(x_cli_reg_kbir(rec_fct), CLIR_OK);
    run("kbir -h", 0);
    EXPECT_EQ(g_rec.take(), (std::vector<Call>{{"kbir", "-h"}}));
    x_cli_reg_kbir(nullptr);
    run("kbir", CLIR_INV_CMD);

    int32_t (*parse)(const char *) = x_cli_parser;
    EXPECT_EQ(parse(nullptr), CLIR_INV_ARG);
    // The "%s" passed as an argument reaches the handler as it is, so the text is formatted once
    // and not a second time on its way to the parser.
    EXPECT_EQ(x_cli_parser_arg("rec %d %s", 5, "%s"), 0);
    EXPECT_EQ(g_rec.take(), (std::vector<Call>{{"rec", "5", "%s"}}));
}

// Many callers at once: the parser's state stays whole (run under TSan).
TEST_F(CliParser, ConcurrentCallersAndAttachers) {
    constexpr int kThreads = 6, kRounds = 150;
    static std::vector<std::unique_ptr<std::string>> names;
    static std::vector<std::unique_ptr<CLI_CMD_REC_T[]>> tables;
    // All 60 names and tables are built before the threads start, so the vectors are only read
    // while the threads run.
    for (int i = 0; i < kThreads * 10; ++i) {
        names.push_back(std::make_unique<std::string>("c" + std::to_string(i)));
        tables.emplace_back(new CLI_CMD_REC_T[2]{
            {names.back()->c_str(), nullptr, rec_fct, nullptr, "C", CLI_ACCESS_GUEST},
            {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
        });
    }
    // The threads only count failures here; the test's own thread judges the total once they have
    // joined.
    std::atomic<int> bad{0};
    tvmw::test::CaptureFd cap;  // the listings would flood the log
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([t, &bad] {
            const std::string alias = "al" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                // Root commands are found only while the directory is the root.
                int32_t r = x_cli_parser("rec a b");
                // The threads share one current directory and change it under each other, so both
                // answers are accepted; any other code counts as a failure.
                if (r != 0 && r != CLIR_INV_CMD) ++bad;
                if (x_cli_parser(i % 2 ? "cd /mw.tst" : "cd /") != 0) ++bad;
                x_cli_parser("ls");
                if (x_cli_attach_alias(alias.c_str(), i % 2 ? "whoami" : "ls") != 0) ++bad;
                // Each thread has its own alias name, so nobody else can remove it between these
                // two lines, and both texts are mandatory commands that answer 0 in either
                // directory.
                if (x_cli_parser(alias.c_str()) != 0) ++bad;
                // True for i = 0, 15, ..., 135, ten times a thread: thread 5 attaches tables 50 to
                // 59, and no table is attached by two threads.
                if (i % 15 == 0 && x_cli_attach_cmd_tbl(tables[t * 10 + i / 15].get(), CLI_CAT_APP, 0, 0) != 0) ++bad;
                char prompt[64];
                tvmw::cli::copy_prompt(prompt, sizeof prompt);
                std::string p = prompt;
                // The directory is only ever the root or mw.tst, so any other text means the
                // prompt was copied while it was being changed.
                if (p != "DTV>" && p != "DTV.mw.t1>") ++bad;
            }
        });
    }
    for (auto &th : ts) th.join();
    cap.finish();
    EXPECT_EQ(bad.load(), 0);
    g_rec.take();
    x_cli_parser("cd /");
    // Later tests, or a repeated run, expect an empty alias table.
    for (int t = 0; t < kThreads; ++t) x_cli_attach_alias(("al" + std::to_string(t)).c_str(), "");
    // The first and the last of the 60 tables, attached by different threads, can both be run
    // afterwards, so neither was lost to a concurrent attach.
    run("app.c0", 0);
    run("app.c59", 0);
}

}  // namespace
