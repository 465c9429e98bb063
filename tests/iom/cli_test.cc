// test-labels: directfb threads
// The "iom" commands and "kbir" driven through the command line, with their
// exact output, and the hotkey recorder.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "iom_env.h"
#include "support/capture_fd.h"

namespace {

using namespace tvmw::test;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new IomEnv);

// Runs a line through the parser on this thread; answers what it printed.
std::string run(const std::string &line, int32_t expected) {
    CaptureFd cap;
    int32_t r = x_cli_parser(line.c_str());
    // The text is taken before the check, so a failure message from EXPECT_EQ cannot end up in the
    // returned output.
    std::string out = cap.finish();
    EXPECT_EQ(r, expected) << line;
    return out;
}

// Types on the console as the host's reader does.
void type(const std::string &s) {
    // The cast keeps a byte above 0x7F from reaching the handler as a negative number where char
    // is signed.
    for (char c : s) cli_input_handler(static_cast<unsigned char>(c), 0);
}

// What the console's thread prints once a typed line's command has returned.
// A test that typed a line waits for it: printed later, it would land in the
// next test's capture.
const char kNextPrompt[] = "\n\rDTV>";

// The search resumes one character after the start of a match, so overlapping matches count too:
// "aa" is found twice in "aaa".
size_t count(const std::string &s, const std::string &needle) {
    size_t n = 0;
    for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
    return n;
}

const char kUsageA[] =
    "iom.irrc [cmd] [argvs]\n\r"
    "  [cmd]: list: list available IRRC button strings\n\r"
    "         rec: show programmed IRRC events\n\r"
    "         clear: clear programmed IRRC events\n\r"
    "         bound: config lower and upper bounds for use when interval is random\n\r"
    "         go: start sending programmed IRRC events (press Ctrl+B to stop)\n\r"
    "  [argvs]: argv1 => loops (for go cmd only)\n\r"
    "                    0=endless loop\n\r"
    "  [argvs]: argv1 & argv2 => lower and upper bounds (ms)(for bound cmd only)\n\r\n\r"
    "iom.irrc [btn_str] [loop] [1st_itvl] [2nd_itvl]\n\r"
    "  [btn_str]: button name\n\r"
    "  [loop]: how many loops for the event\n\r"
    "  [1st_itvl]: interval(ms) between BTN_DN and BTN_UP\n\r"
    "              0=1st interval is random\n\r"
    "  [2nd_itvl]: interval(ms) to next events\n\r"
    "              0=2nd interval is random\n\r";

class Commands : public IomTest {
protected:
    // Programmed events outlive the test that made them. IrrcUsagesAndBounds expects an empty
    // record, so a record left behind would fail it in a repeated or shuffled run.
    void TearDown() override {
        run("mw.iom.irrc clear", 0);
        IomTest::TearDown();
    }
};

TEST_F(Commands, IrrcUsagesAndBounds) {
    EXPECT_EQ(run("mw.iom.irrc", 1), kUsageA);
    std::string b = run("mw.iom.irrc nosuchbutton 3", 1);
    EXPECT_NE(b.find("lower and upper bounds (for bound cmd only)\n\r\n\r"), std::string::npos);
    EXPECT_NE(b.find("  [2nd_itvl]: interval(ms) to next event\n\r"), std::string::npos);
    // An unknown button and an incomplete pair of intervals must give the same usage text, hence
    // the comparison with b.
    EXPECT_EQ(run("mw.iom.irrc up 3 200", 1), b) << "a first interval without the second";
    EXPECT_EQ(run("mw.iom.irrc bound 500 100", 0), "Upper bound must greater than Lower bound\n\r");
    // Equal bounds are refused here, while "cx" accepts them (60 60 below). The refusal shows in
    // the text alone, since the command still returns 0.
    EXPECT_EQ(run("mw.iom.irrc bound 500 500", 0), "Upper bound must greater than Lower bound\n\r");
    // Without numbers the command prints the bounds in force. Seeing 120 and 3000 also proves that
    // neither refused pair above was stored.
    EXPECT_EQ(run("mw.iom.irrc bound", 0), "Lower bound = 120 ms\n\rUpper bound = 3000 ms\n\r");
    EXPECT_EQ(run("mw.iom.irrc rec", 0), "IRRC event record is empty\n\r");
    EXPECT_EQ(run("mw.iom.irrc go", 0), "None of IRRC events have been programmed\n\r");
}

TEST_F(Commands, IrrcListsTheButtons) {
    std::string out = run("mw.iom.irrc list", 0);
    // rfind with position 0 can match at the very start only, so this is a "starts with" check.
    EXPECT_EQ(
        out.rfind(" Btn_str        Btn_code        Btn_str        Btn_code\n\r" + std::string(56, '-') + "\n\r", 0),
        0u);
    EXPECT_NE(out.find(" 0              0x10030         1              0x10031\n\r"), std::string::npos);
    EXPECT_NE(out.find(" f12            0xbf017         return         0x4f004\n\r"), std::string::npos);
    // Each button prints one code with a "0x" prefix and the header has none, so this counts the
    // buttons. With two to a row, the odd 243 leaves the last row half filled, and it must still
    // end its line.
    EXPECT_EQ(count(out, "0x"), 243u);
    EXPECT_EQ(out.substr(out.size() - 2), "\n\r");
}

TEST_F(Commands, IrrcProgramsAndReplays) {
    Events ev;
    // Bit n of the mask admits group n + 1, and a code's group is its bits 16 to 23. 0x1FFF admits
    // groups 1 to 13; "up", 0x3F002, is group 3 and passes by bit 2.
    HANDLE_T h = open_in(ev, in_setting(0x1FFF));
    EXPECT_EQ(run("mw.iom.irrc up 3 200 400", 0), "Num of IRRC events = 1 [512]\n\r");
    std::string rec = run("mw.iom.irrc rec", 0);
    EXPECT_NE(rec.find(" up            3         200         400     \n\r"), std::string::npos) << rec;
    std::string out = run("mw.iom.irrc go 2", 0);
    EXPECT_EQ(count(out, ">>>>>>>> Loop "), 2u);
    EXPECT_EQ(out.find(">>>>>>>> Loop 0 <<<<<<<<\n\r"), 0u);
    EXPECT_EQ(count(out, "IRRC btn up sent [200ms 400ms]\n\r"), 6u);
    std::vector<Ev> evs = ev.list();
    // Two passes of "go" times three loops of the event make 6 sends, each a press and a release:
    // 12 records, with presses (kind 1) at even indexes and releases (kind 2) at odd ones.
    ASSERT_EQ(evs.size(), 12u);
    for (size_t i = 0; i < evs.size(); ++i) EXPECT_EQ(evs[i], (Ev{i % 2 == 0 ? 1u : 2u, 0x3F002, 0}));
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

TEST_F(Commands, ChannelChangeRunsItsIterations) {
    Events ev;
    HANDLE_T h = open_in(ev, in_setting(0x1FFF));
    std::string out = run("mw.iom.cx 3 10", 0);
    // The delay asked for is 10 ms but 50 is printed: a shorter delay is raised to 50.
    EXPECT_EQ(out,
              "\r\n----> 0-th change channel(delay=50 ms)...\r\n"
              "\r\n----> 1-th change channel(delay=50 ms)...\r\n"
              "\r\n----> 2-th change channel(delay=50 ms)...\r\n");
    EXPECT_EQ(ev.size(), 6u);
    EXPECT_EQ(ev.list()[0], (Ev{1, 0x5F000, 0}));
    // A malformed count is answered here with a message and 0, unlike the commands in
    // NonNumericArgumentsAreRefused, which print nothing and return IOMR_INV_ARG.
    EXPECT_EQ(run("mw.iom.cx 1x", 0), "Iteration must larger or equal to zero!\r\n");
    EXPECT_EQ(run("mw.iom.cx 1 200 100", 0), "Upper bound must large or equal to lower bound!\r\n");
    ev.clear();
    out = run("mw.iom.cx 1 60 60 -s 1.2 3", 0);
    EXPECT_EQ(out, "\r\n----> 0-th change channel to 1.2 (delay=60 ms)...\r\n");
    std::vector<uint32_t> downs;
    for (const Ev &e : ev.list()) {
        if (e.ui4_kind == 1) downs.push_back(e.ui4_code);
    }
    // Channel "1.2" is keyed as digit 1, the separator 0x1F004, digit 2 and then Select (0x4F000).
    // The single iteration takes the first channel of the list, so no digit 3 appears.
    EXPECT_EQ(downs, (std::vector<uint32_t>{0x10031, 0x1F004, 0x10032, 0x4F000}));
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

TEST_F(Commands, EndlessChannelChangeStopsOnCtrlB) {
    Events ev;
    HANDLE_T h = open_in(ev, in_setting(0x1FFF));
    CaptureFd cap;
    // A count of 0 runs until interrupted. The line is typed instead of passed to run(), which
    // would execute it on this thread and never get to send Ctrl+B.
    type("mw.iom.cx 0 50\r");
    // Index 1 is the second change, so the loop has gone past its first round before it is
    // interrupted.
    ASSERT_TRUE(cap.wait_for("1-th change channel"));
    type("\x02");
    ASSERT_TRUE(cap.wait_for(std::string("\n\rOperation was interrupted by the user!!!\n\r") + kNextPrompt));
    cap.finish();
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

// Numbers that are not numbers are refused, not read as 0.
TEST_F(Commands, NonNumericArgumentsAreRefused) {
    // The bad number stands in different argument places, and 0xE31C000z has a valid start, so a
    // parser that stops at the first bad character would wrongly accept it.
    for (const char *line : {"mw.iom.se zz 0", "mw.iom.se 0x8f001 soon", "mw.iom.sr 0xE31C000z 0",
                             "mw.iom.irrc bound 10 zz", "mw.iom.irrc go twice"}) {
        EXPECT_EQ(run(line, IOMR_INV_ARG), "") << line;
    }
}

TEST_F(Commands, SwitchesAndSendCommands) {
    EXPECT_EQ(run("mw.iom.km", 1), "iom.km [ctrl]\n\r  [ctrl]: 0=OFF, 1=ON\n\r");
    EXPECT_EQ(run("mw.iom.km 2", IOMR_INV_FILTER), "");
    EXPECT_EQ(run("mw.iom.km 1", 0), "Key monitor = ON\n\r");
    EXPECT_EQ(run("mw.iom.km 0", 0), "Key monitor = OFF\n\r");
    EXPECT_EQ(run("mw.iom.ii 0", 0), "IRRC input = OFF\n\r");
    EXPECT_EQ(run("mw.iom.ii 1", 0), "IRRC input = ON\n\r");
    EXPECT_EQ(run("mw.iom.se 1", 1),
              "iom.se [evt_code] [itvl]\n\r  [itvl]: time interval between button-down and button-up (ms)\n\r");
    Events ev;
    // The last argument asks for raw delivery. A client without it never gets BTN_INVALID, and its
    // z_data stays 0, so the "sr" records below could not be seen.
    HANDLE_T h = open_in(ev, in_setting(0x1FFF, 0, 0, 1));
    run("mw.iom.se 0x8f001 0", 0);
    run("mw.iom.sr 0xE31C0002 0", 0);
    // This must be an ASSERT: got[0] and got[1] are written below, which would be out of range on
    // a shorter list.
    ASSERT_TRUE(ev.wait(4));
    std::vector<Ev> want = {
        {1, 0x8F001, 0}, {2, 0x8F001, 0}, {1, BTN_INVALID, 0xE31C0002}, {2, BTN_INVALID, 0xE31C0002}};
    std::vector<Ev> got = ev.list();
    got[0].z_data = got[1].z_data = 0;  // the raw data of the record before
    EXPECT_EQ(got, want);
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

TEST_F(Commands, KbirTypesButtons) {
    Events ev;
    HANDLE_T h = open_in(ev, in_setting(0x1FFF));
    CaptureFd cap;
    type("kbir\r");
    ASSERT_TRUE(cap.wait_for("Press 'q' key to exit!\n\r\n\r"));
    type("\x1b[15~");             // F5: not in the map
    type("\x1b[;;;;;;;;;;;;;~");  // longer than ten: dropped
    // A plain key right after the two ignored sequences shows that neither leaves the key reader
    // stuck in the middle of an escape.
    type("M");
    ASSERT_TRUE(cap.wait_for("[KBIR] Menu (0x0008f001)\n\r"));
    type("\x1b[A");
    ASSERT_TRUE(cap.wait_for("[KBIR] Cursor Up (0x0003f002)\n\r"));
    type("q");
    ASSERT_TRUE(cap.wait_for(kNextPrompt));
    cap.finish();
    ASSERT_TRUE(ev.wait(4));
    // Waiting for four events would not notice a fifth. Holding the count for 100 ms catches a
    // late one, such as from F5 or the overlong sequence.
    EXPECT_TRUE(holds_for([&] { return ev.size() == 4; }, std::chrono::milliseconds(100)));
    std::vector<Ev> want = {{1, 0x8F001, 0}, {2, 0x8F001, 0}, {1, 0x3F002, 0}, {2, 0x3F002, 0}};
    EXPECT_EQ(ev.list(), want);
    EXPECT_EQ(run("kbir -x", 0), "");
    std::string help = run("kbir -h", 0);
    EXPECT_EQ(help.rfind("<< Keyboard-to-IR key map table >>\n\r", 0), 0u);
    EXPECT_NE(help.find("  Enter       Select (0x0004f000)\n\r"), std::string::npos);
    EXPECT_NE(help.find("  F12         Factory Mode 4 (0x000bf007)\n\r"), std::string::npos);
    EXPECT_NE(help.find("  0           Digit 0 (0x00010030)\n\r"), std::string::npos);
    EXPECT_EQ(x_iom_close(h), IOMR_OK);
}

// Atomic because the test's thread polls it while the callback may store from another thread.
std::atomic<uint32_t> g_hotkey{0};
void hotkey(uint16_t ui2_code, void *) { g_hotkey.store(ui2_code); }

TEST_F(Commands, HotkeyRecorderHandsFourDigitsOn) {
    // A value left by an earlier repetition would satisfy the wait below before any key was
    // handled.
    g_hotkey.store(0);
    const int32_t r = x_cli_ui_hotkey_register(0x1234, hotkey, nullptr);
    ASSERT_TRUE(r == CLIR_OK || r == CLIR_EXIST) << r;  // registered for good by an earlier repetition
    CaptureFd cap;
    // Five presses must not start the recorder, and 0x3F001 breaks the run, so they do not add to
    // the six that follow. That is why the "begins" line is expected once.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(x_iom_send_evt(0x3F000, 0), IOMR_OK);
    ASSERT_EQ(x_iom_send_evt(0x3F001, 0), IOMR_OK);  // the run starts again
    for (int i = 0; i < 6; ++i) ASSERT_EQ(x_iom_send_evt(0x3F000, 0), IOMR_OK);
    // Digit d has the code 0x10030 + d. The four digits are packed one per hex digit, so 1, 2, 3,
    // 4 match the registered 0x1234.
    for (uint32_t d : {1u, 2u, 3u, 4u}) ASSERT_EQ(x_iom_send_evt(0x10030 + d, 0), IOMR_OK);
    ASSERT_TRUE(wait_until([] { return g_hotkey.load() == 0x1234; }));
    ASSERT_TRUE(cap.wait_for("{IOM} Hotkeys = 1234\n\r"));
    std::string out = cap.finish();
    EXPECT_EQ(count(out, "{IOM} Hotkey record begins ..."), 1u);
}

}  // namespace
