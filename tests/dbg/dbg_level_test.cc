// Level texts (parse and show) and the "dbg" command table on the command line.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_env.h"
#include "dbg/dbg_output.h"
#include "support/capture_fd.h"
#include "x_cli.h"
#include "x_dbg.h"

namespace {

// The initialiser makes the call while the program's globals are set up, so the environment is
// registered before main starts the tests. googletest takes ownership of the object, so nothing
// here may delete it.
const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::CliEnv);

TEST(DbgLevelParse, Texts) {
    struct Case {
        const char *name;
        const char *text;
        int32_t ret;
        // Expected value after the call, also where ret is an error: "ex" is refused at the x, yet
        // the bit of the e (1) has already been stored. In "39" each digit names a bit, so bits 3
        // and 9 give 0x008 + 0x200 = 0x208.
        uint16_t level;
        const char *printed;
    } cases[] = {
        {"none is refused (n in a longer text)", "none", CLIR_INV_ARG, 0, ""},
        {"n alone clears", "n", CLIR_OK, 0, ""},
        {"a bad letter keeps what came before", "ex", CLIR_INV_ARG, 1, ""},
        {"all is error and info", "all", CLIR_OK, 5, ""},
        {"api is reported and sets nothing", "a", CLIR_OK, 0, "DBG_LEVEL_API is not supported!\n\r"},
        {"letters in either case", "Ei", CLIR_OK, 5, ""},
        {"digits set their bits", "39", CLIR_OK, 0x208, ""},
        {"error and info", "ei", CLIR_OK, 5, ""},
        {"empty text", "", CLIR_OK, 0, ""},
    };
    for (const auto &c : cases) {
        const char *argv[] = {"sdl", c.text};
        // No row expects 0xFFFF, so a match proves that the parser wrote the level, even for the
        // empty and the refused texts.
        uint16_t level = 0xFFFF;
        tvmw::test::CaptureFd cap;
        EXPECT_EQ(x_cli_parse_dbg_level(2, argv, &level), c.ret) << c.name;
        EXPECT_EQ(cap.finish(), c.printed) << c.name;
        EXPECT_EQ(level, c.level) << c.name;
    }
}

// The argument count decides, not the array: with a count of 1 the call is refused although
// argv[1] holds a valid "e".
TEST(DbgLevelParse, BadArguments) {
    const char *argv[] = {"sdl", "e"};
    uint16_t level = 0;
    EXPECT_EQ(x_cli_parse_dbg_level(1, argv, &level), CLIR_INV_ARG);
    EXPECT_EQ(x_cli_parse_dbg_level(2, nullptr, &level), CLIR_INV_ARG);
    EXPECT_EQ(x_cli_parse_dbg_level(2, argv, nullptr), CLIR_INV_ARG);
    EXPECT_EQ(x_cli_parse_tms_level(1, argv, &level), CLIR_INV_ARG);
}

// Letters come first, then the numbers of the set bits without a separator: 5 has bits 0 and 2 and
// shows as "ei02", while 0x8002 has bits 1 and 15 and shows as "115".
TEST(DbgLevelShow, Texts) {
    struct Case {
        uint16_t level;
        const char *printed;
    } cases[] = {
        {0, "Debug level = none\n\r"},
        {5, "Debug level = ei02\n\r"},
        {1, "Debug level = e0\n\r"},
        {0x8002, "Debug level = 115\n\r"},
    };
    for (const auto &c : cases) {
        tvmw::test::CaptureFd cap;
        EXPECT_EQ(x_cli_show_dbg_level(c.level), CLIR_OK);
        EXPECT_EQ(cap.finish(), c.printed) << c.level;
    }
}

// Unlike the debug level parser, this one skips a letter it does not know: in "rxO" the r gives 1,
// the x nothing and the O gives 2, together 3.
TEST(DbgTmsLevel, ParseAndShow) {
    const char *argv[] = {"stl", "rxO"};
    uint16_t level = 0;
    EXPECT_EQ(x_cli_parse_tms_level(2, argv, &level), CLIR_OK);
    EXPECT_EQ(level, 3);
    tvmw::test::CaptureFd cap;
    x_cli_show_tms_level(0);
    x_cli_show_tms_level(1);
    x_cli_show_tms_level(3);
    EXPECT_EQ(cap.finish(), "TMS level = none\n\rTMS level = r\n\rTMS level = ro\n\r");
}

class DbgCommands : public ::testing::Test {
protected:
    void SetUp() override { cli_set_access_right(CLI_ACCESS_SUPERVISOR); }
    // Rights, common level and select state outlive a test, so they are put back here. The setters
    // are called directly and not through command lines, so dropping to guest first does no harm.
    void TearDown() override {
        cli_set_access_right(CLI_ACCESS_GUEST);
        tvmw::dbg::set_common_level(DBG_LEVEL_NONE);
        tvmw::dbg::set_select_state(DBG_SEL_BOTH);
    }
    std::string run(const char *line, int32_t expected) { return tvmw::test::run_line(line, expected); }
};

TEST_F(DbgCommands, SetAndGetTheCommonLevel) {
    EXPECT_EQ(run("mw.dbg.sdl ei", 0), "");
    EXPECT_EQ(tvmw::dbg::common_level(), 5);
    EXPECT_EQ(run("mw.dbg.gdl", 0), "Debug level = ei02\n\r");
    // A refused text leaves the level alone and still answers 0.
    EXPECT_EQ(run("mw.dbg.sdl ex", 0), "");
    // The parser on its own stores 1 for "ex" before it refuses, so a level still at 5 shows that
    // the command drops the partial result.
    EXPECT_EQ(tvmw::dbg::common_level(), 5);
}

// The rows build on each other: the refused ones expect DBG_SEL_BOTH only because the third row
// selected it. "bc" shows that the whole text must match, not just its first letter.
TEST_F(DbgCommands, SelectState) {
    struct Case {
        const char *line;
        int32_t ret;
        uint32_t select;
        const char *printed;
    } cases[] = {
        {"mw.dbg.sds c", 0, DBG_SEL_COMMON, ""},
        {"mw.dbg.sds I", 0, DBG_SEL_INDIVIDUAL, ""},
        {"mw.dbg.sds b", 0, DBG_SEL_BOTH, ""},
        {"mw.dbg.sds x", 0, DBG_SEL_BOTH,
         "Invalid debug selection. Set debug select state (i = individual, c = common, b = individual + common)\n"},
        {"mw.dbg.sds bc", 0, DBG_SEL_BOTH,
         "Invalid debug selection. Set debug select state (i = individual, c = common, b = individual + common)\n"},
        {"mw.dbg.sds", CLIR_INV_ARG, DBG_SEL_BOTH, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.line, c.ret), c.printed) << c.line;
        EXPECT_EQ(tvmw::dbg::select_state(), c.select) << c.line;
    }
    EXPECT_EQ(run("mw.dbg.gds", 0), "Debug select: b\n");
}

TEST_F(DbgCommands, GuestMayNotUseThem) {
    // SetUp has granted supervisor rights, so they are lowered before the command runs. It is then
    // answered like an unknown command.
    cli_set_access_right(CLI_ACCESS_GUEST);
    EXPECT_EQ(run("mw.dbg.gdl", CLIR_INV_CMD), "");
}

TEST_F(DbgCommands, ScsSwitchesControlStatements) {
    EXPECT_EQ(run("scs 0", 0), "Ctrl stmt output = OFF\n\r");
    EXPECT_EQ(dbg_get_ctrl_stmt(), 0);
    // The fixture does not restore this switch, so "scs 1" has to be the last accepted setting for
    // later tests to find it on.
    EXPECT_EQ(run("scs 1", 0), "Ctrl stmt output = ON\n\r");
    EXPECT_EQ(dbg_get_ctrl_stmt(), 1);
    EXPECT_EQ(run("scs 2", CLIR_INV_ARG), "");
    EXPECT_EQ(run("scs", 1), "cs [ctrl]\n\r  [ctrl]: 0=OFF, 1=ON");
}

}  // namespace
