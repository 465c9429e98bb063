// End to end: the reference host on a pseudo-terminal, driven by typing as a
// person would (help, a category, an alias, a wrong command, the switch-on
// challenge answered with a test key, quit), reading the screen; and the
// host on piped input, which ends at the end of the input.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_internal.h"

namespace {

#ifdef TVMW_DEMO_PATH
constexpr const char kKey[] = "e2e-test-key";

// The host's command line: the emulator words (32-bit tree), then the host.
std::vector<std::string> host_command() {
    std::vector<std::string> words;
    std::istringstream runner(TVMW_DEMO_RUNNER);
    for (std::string w; runner >> w;) words.push_back(w);
    words.emplace_back(TVMW_DEMO_PATH);
    return words;
}

// How the host is started: its extra arguments, and its key setting
// (nullptr: TVMW_CLI_KEY unset).
struct Start {
    std::vector<std::string> args;
    const char *ps_key = kKey;
    bool b_pictures = false;  // the pictures and the widget scenario: seconds of start-up
    std::string picture_dir;  // TVMW_PICTURE_DIR when not empty
    std::string tmpdir;       // TMPDIR, and no TVMW_STORAGE_ROOT, when not empty
};

[[noreturn]] void exec_host(const Start &start) {
    std::vector<std::string> words = host_command();
    words.insert(words.end(), start.args.begin(), start.args.end());
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    setenv("TVMW_DEMO_PICTURES", start.b_pictures ? "1" : "0", 1);
    if (!start.picture_dir.empty()) setenv("TVMW_PICTURE_DIR", start.picture_dir.c_str(), 1);
    if (!start.tmpdir.empty()) {
        setenv("TMPDIR", start.tmpdir.c_str(), 1);
        unsetenv("TVMW_STORAGE_ROOT");
    }
    if (start.ps_key != nullptr) {
        setenv("TVMW_CLI_KEY", start.ps_key, 1);
    } else {
        unsetenv("TVMW_CLI_KEY");
    }
    execvp(argv[0], argv.data());
    _exit(127);
}

class Host {
public:
    // On a pseudo-terminal, or with a pipe as its input when piped is set.
    explicit Host(bool piped = false, const Start &start = Start()) {
        if (piped) {
            int in[2], out[2];
            if (pipe(in) != 0 || pipe(out) != 0) return;
            pid_ = fork();
            if (pid_ == 0) {
                dup2(in[0], STDIN_FILENO);
                dup2(out[1], STDOUT_FILENO);
                close(in[1]);
                close(out[0]);
                exec_host(start);
            }
            close(in[0]);
            close(out[1]);
            in_ = in[1];
            out_ = out[0];
        } else {
            int master = -1;
            pid_ = forkpty(&master, nullptr, nullptr, nullptr);
            if (pid_ == 0) exec_host(start);
            in_ = master;
            out_ = dup(master);
        }
        // The terminal's output mapping (ONLCR) is undone: the screen holds
        // what the host wrote, "\n\r" of the command line included.
        reader_ = std::thread([this, piped] {
            char buf[4096];
            ssize_t n;
            bool b_cr = false;  // a carriage return waiting for its next byte
            while ((n = read(out_, buf, sizeof buf)) > 0) {
                std::lock_guard<std::mutex> lock(mu_);
                for (ssize_t i = 0; i < n; ++i) {
                    const char c = buf[i];
                    if (b_cr && !(c == '\n' && !piped)) screen_ += '\r';
                    b_cr = c == '\r';
                    if (!b_cr) screen_ += c;
                }
                cv_.notify_all();
            }
        });
    }
    ~Host() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close_input();
        if (reader_.joinable()) {
            close(out_);
            reader_.join();
        }
        if (::testing::Test::HasFailure()) std::fprintf(stderr, "---- host screen ----\n%s\n----\n", screen().c_str());
    }

    bool started() const { return pid_ > 0; }
    void kill_with(int i_sig) { kill(pid_, i_sig); }
    void type(const std::string &s) {
        if (write(in_, s.data(), s.size()) != static_cast<ssize_t>(s.size())) ADD_FAILURE() << "write";
    }
    void close_input() {
        if (in_ >= 0 && in_ != out_) close(in_);
        in_ = -1;
    }
    bool wait_for(const std::string &needle, size_t from = 0) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(60),
                            [&] { return screen_.find(needle, from) != std::string::npos; });
    }
    std::string screen() {
        std::lock_guard<std::mutex> lock(mu_);
        return screen_;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mu_);
        return screen_.size();
    }
    // The exit status, or -1 when the host has not ended within the deadline.
    int wait_exit() {
        for (int i = 0; i < 6000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // Sends a line and waits until its command has finished (the prompt is back).
    void line(const std::string &s) {
        size_t from = size();
        type(s + "\r");
        ASSERT_TRUE(wait_for("\n\rDTV", from + s.size())) << s;
    }
    std::string since(size_t from) { return screen().substr(from); }
    int master() const { return in_; }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool exited_ = false;
    std::thread reader_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::string screen_;
};

std::string answer_for(const std::string &screen, uint32_t level) {
    static const std::regex kChallenge("([0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2})-\n\r");
    std::string last;
    for (std::sregex_iterator it(screen.begin(), screen.end(), kChallenge), end; it != end; ++it) last = (*it)[1];
    std::string msg = std::to_string(level) + ":" + last;
    uint8_t mac[32];
    tvmw::cli::hmac_sha256(reinterpret_cast<const uint8_t *>(kKey), sizeof kKey - 1,
                           reinterpret_cast<const uint8_t *>(msg.data()), msg.size(), mac);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3]);
    return hex;
}

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The host prints this once its terminal is in raw mode: keys typed before
// it would meet the terminal's own line discipline (Ctrl-C as a signal).
constexpr const char *kReady = "\"quit\" leaves";

TEST(ReferenceHost, InteractiveConsole) {
    Host host;
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for(kReady));

    // Raw mode: the terminal no longer echoes or cooks; the host does.
    // Output keeps its newline mapping, so that a bare "\n" another thread
    // prints still returns to the left margin.
    struct termios t {};
    ASSERT_EQ(tcgetattr(host.master(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_oflag & (OPOST | ONLCR), static_cast<tcflag_t>(OPOST | ONLCR));

    // A failing command: its report on its own line, with the code's name.
    size_t from_fail = host.size();
    host.line("gd_l zz");
    EXPECT_NE(host.since(from_fail).find("\n\rCommand execution error [-4] CLIR_INV_ARG\n\r"), std::string::npos)
        << host.since(from_fail);

    size_t from = host.size();
    host.line("help");
    std::string out = host.since(from);
    EXPECT_NE(out.find("help"), std::string::npos);  // echoed as typed
    // The commands a guest can use, no empty category, then the built-in
    // commands and the keys, each section under a title of its own; the
    // output modes in the words of Ctrl-D's banners.
    EXPECT_NE(out.find("[Help]\n\rmw:                     Middleware\n\r"), std::string::npos) << out;
    EXPECT_EQ(count(out, "[Help]"), 1u) << out;
    EXPECT_EQ(out.find("basic(b):"), std::string::npos) << out;
    EXPECT_NE(out.find("quit(q):"), std::string::npos);
    EXPECT_NE(out.find("\n\r[Built-in commands]\n\rcd, ls, do, "), std::string::npos) << out;
    EXPECT_NE(out.find("\n\r[Keys]\n\r"), std::string::npos) << out;
    EXPECT_NE(out.find("Ctrl-W "), std::string::npos) << out;
    from = host.size();
    host.type("\x04");  // Ctrl-D: the next output mode
    ASSERT_TRUE(host.wait_for("===\n\r\n\rDTV>", from));
    const std::string banner = host.since(from);
    const size_t mode_at = banner.find("Output: ");
    ASSERT_NE(mode_at, std::string::npos) << banner;
    const std::string mode = banner.substr(mode_at + 8, banner.find("\n\r", mode_at) - mode_at - 8);
    EXPECT_NE(out.find(mode), std::string::npos) << mode;
    host.type("\x04\x04");  // back to all output
    ASSERT_TRUE(host.wait_for("Output: CLI + DBG stmt", from + banner.size()));

    from = host.size();
    host.line("nosuch");
    EXPECT_NE(host.since(from).find("Invalid command\n\r"), std::string::npos);

    from = host.size();
    host.line("mw.dbg.gdl");  // a guest may not
    EXPECT_NE(host.since(from).find("Invalid command\n\r"), std::string::npos);

    // Switch on: the challenge, answered with the key's derivation.
    from = host.size();
    host.type("!");
    ASSERT_TRUE(host.wait_for("Password: ", from));
    host.type(answer_for(host.screen(), 1) + "\r");
    ASSERT_TRUE(host.wait_for("CLI is ON\n\r===========\n\rDTV>", from));  // the banner and the prompt after it
    EXPECT_EQ(host.screen().find(kKey), std::string::npos);

    from = host.size();
    host.line("mw");
    EXPECT_NE(host.since(from).find("dbg:                    DBG module commands\n\r"), std::string::npos);

    from = host.size();
    host.line("alias lvl mw.dbg.gdl");
    host.line("lvl");
    EXPECT_NE(host.since(from).find("Debug level = none\n\r"), std::string::npos);

    from = host.size();
    host.line("cd mw.dbg");
    EXPECT_NE(host.since(from).find("DTV.mw.dbg>"), std::string::npos);
    host.line("sdl ei");
    from = host.size();
    host.line("gdl");
    EXPECT_NE(host.since(from).find("Debug level = ei02\n\r"), std::string::npos);

    // Line editing: a mistake erased with the backspace key (DEL).
    from = host.size();
    host.line("cd /x\x7f");
    EXPECT_NE(host.since(from).find("\b \b"), std::string::npos);
    EXPECT_NE(host.since(from).find("DTV>"), std::string::npos);

    from = host.size();
    host.line("ver");
    EXPECT_NE(host.since(from).find(" Customer = "), std::string::npos);

    // "help" and "quit" answer in every directory.
    host.line("cd mw.dbg");
    from = host.size();
    host.line("help");
    EXPECT_NE(host.since(from).find("[Keys]"), std::string::npos) << host.since(from);
    host.type("quit\r");
    EXPECT_EQ(host.wait_exit(), 0);
    ASSERT_EQ(tcgetattr(host.master(), &t), 0);
    EXPECT_NE(t.c_lflag & ICANON, 0u);  // the terminal is restored
    // The last line ends, and no prompt follows it: the shell's prompt
    // starts a line of its own.
    ASSERT_TRUE(host.wait_for("quit\n", host.screen().rfind("DTV.mw.dbg>quit")));
    const std::string screen = host.screen();
    const std::string last = screen.substr(screen.rfind("DTV.mw.dbg>quit") + 11);
    EXPECT_EQ(last, "quit\n");
}

TEST(ReferenceHost, WrongAnswersKeepItOff) {
    Host host;
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for(kReady));
    host.type("\x03");
    ASSERT_TRUE(host.wait_for("Password: "));
    for (int i = 0; i < 3; ++i) {
        size_t from = host.size();
        host.type("deadbeef\r");
        ASSERT_TRUE(host.wait_for("Access denied!", from));
        if (i < 2) {
            ASSERT_TRUE(host.wait_for("Password: ", from));
        }
    }
    ASSERT_TRUE(host.wait_for("Oops! you are having a trouble, try again..."));
    size_t from = host.size();
    host.line("mw.dbg.gdl");
    EXPECT_NE(host.since(from).find("Invalid command\n\r"), std::string::npos);
    host.type("q\r");
    EXPECT_EQ(host.wait_exit(), 0);
}

// The guest's view of "mw" without the development console, the full one
// with it: the development console switches on by itself, with the key of
// TVMW_CLI_KEY (never shown) or else the fixed development key (shown).
struct DevCase {
    const char *ps_name;
    bool b_dev;
    const char *ps_key;  // TVMW_CLI_KEY, nullptr: unset
    const char *ps_notice;
};
constexpr DevCase kDevCases[] = {
    {"GuestWithoutDev", false, kKey, nullptr},
    {"DevWithKey", true, kKey, "the key of TVMW_CLI_KEY answers the switch-on"},
    {"DevWithoutKey", true, nullptr, "the fixed development key \"tvmw-development-key\""},
};

class DevConsole : public ::testing::TestWithParam<DevCase> {};

TEST_P(DevConsole, MiddlewareTables) {
    const DevCase &c = GetParam();
    Start start;
    if (c.b_dev) start.args.emplace_back("--dev");
    start.ps_key = c.ps_key;
    Host host(false, start);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for(kReady));
    if (c.b_dev) {
        ASSERT_TRUE(host.wait_for(c.ps_notice));
        ASSERT_TRUE(host.wait_for("CLI is ON\n\r===========\n\rDTV>"));
        EXPECT_EQ(host.screen().find(kKey), std::string::npos);
        // The notice on a line of its own, before the first prompt.
        const std::string screen = host.screen();
        const size_t notice = screen.find("development console: ");
        ASSERT_NE(notice, std::string::npos);
        EXPECT_TRUE(notice == 0 || screen[notice - 1] == '\n' || screen[notice - 1] == '\r') << screen;
        EXPECT_LT(notice, screen.find("DTV>")) << screen;
    }
    size_t from = host.size();
    host.line("cd mw");
    EXPECT_NE(host.since(from).find("DTV.mw>"), std::string::npos);
    from = host.size();
    host.line("ls");
    std::string out = host.since(from);
    const bool b_os = out.find("\n\ros:") != std::string::npos;
    const bool b_dbg = out.find("\n\rdbg:") != std::string::npos;
    EXPECT_EQ(b_os, c.b_dev) << out;
    EXPECT_EQ(b_dbg, c.b_dev) << out;
    from = host.size();
    host.line("whoami");
    EXPECT_NE(host.since(from).find(c.b_dev ? "supervisor" : "guest"), std::string::npos);
    host.line("cd /");
    host.type("quit\r");
    EXPECT_EQ(host.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(ReferenceHost, DevConsole, ::testing::ValuesIn(kDevCases),
                         [](const ::testing::TestParamInfo<DevCase> &i) { return std::string(i.param.ps_name); });

// The one start with the whole picture start-up (seconds, more under qemu),
// which must end with the console as well.
// The whole start-up on a terminal, as a newcomer sees it: quiet (no
// graphics-layer tracing), every line at the left margin (no log line runs
// on after the console's first prompt), the last lines naming the picture
// folder and the switch-on key, then the prompt; and a line typed while the
// host was still starting runs once the console reads, once.
TEST(ReferenceHost, StartUpOnATerminal) {
    char dir[] = "/tmp/tvmw-host-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Start start;
    start.b_pictures = true;
    start.picture_dir = dir;
    {
        Host host(false, start);
        ASSERT_TRUE(host.started());
        ASSERT_TRUE(host.wait_for("libtvmw "));  // running, and seconds from its console
        host.type("ver\r");
        ASSERT_TRUE(host.wait_for(kReady));
        const size_t ready = host.screen().find(kReady);
        ASSERT_TRUE(host.wait_for(" Customer = ", ready));
        ASSERT_TRUE(host.wait_for("\n\rDTV>", host.screen().find(" Customer = ")));
        host.type("quit\r");
        EXPECT_EQ(host.wait_exit(), 0);
        const std::string screen = host.screen();
        const std::string startup = screen.substr(0, ready);
        for (const char *trace : {"want plane", "Create plane", "[* GL DFB *]", "Set color key"}) {
            EXPECT_EQ(screen.find(trace), std::string::npos) << trace;
        }
        // Every picture family and scenario of the host ran to its end (the
        // widget scenario once failed at start-up on a widget type number
        // the basic widgets had taken).
        for (const char *failure : {"did not finish", "cannot write the", "start-up failed"}) {
            EXPECT_EQ(startup.find(failure), std::string::npos) << failure << "\n" << startup;
        }
        // A quiet start: no scenario whose calls trace their handles and
        // addresses (the text reader's run on "txtpics" or for the pictures
        // of the documentation).
        for (const char *trace : {"[TXT]", "[txt]", "Code type"}) {
            EXPECT_EQ(startup.find(trace), std::string::npos) << trace << "\n" << startup;
        }
        // No prompt during the start-up: the first one comes once the host
        // reads, on a line of its own, and what was typed meanwhile is not
        // shown among the start-up lines.
        EXPECT_EQ(startup.find("DTV>"), std::string::npos) << startup;
        EXPECT_NE(screen.find("\n\rDTV>", ready), std::string::npos) << screen.substr(ready);
        static const std::regex kTypedEcho("ver[\r\n]");
        EXPECT_FALSE(std::regex_search(startup, kTypedEcho)) << startup;
        // What the README lists, and not the scenarios' figures (those come
        // with TVMW_DEMO_VERBOSE=1 and the pictures run).
        for (const char *figure : {"wgl tree:", "shown after", "on the plane", "shadow canvas"}) {
            EXPECT_EQ(startup.find(figure), std::string::npos) << figure << "\n" << startup;
        }
#ifdef TVMW_DEMO_GRAPHICS
        EXPECT_NE(screen.find("{IOM} UART thread inited.\n\r"), std::string::npos);
#endif
        // The last lines before the prompt: the picture folder (with a
        // display), then the switch-on key.
        const size_t before_ready = startup.rfind('\n');
        ASSERT_NE(before_ready, std::string::npos);
        const std::string last = screen.substr(before_ready, screen.find("DTV>", before_ready) - before_ready);
        EXPECT_NE(last.find("'!' switches the command line on"), std::string::npos) << last;
#ifdef TVMW_DEMO_GRAPHICS
        size_t pics_at = startup.rfind('\n', before_ready - 1) + 1;
        if (startup[pics_at] == '\r') ++pics_at;
        EXPECT_EQ(startup.substr(pics_at, before_ready + 2 - pics_at),
                  "libtvmw reference host: pictures: " + std::string(dir) + "\n\r");
#endif
        // Typed during start-up, run once afterwards.
        EXPECT_EQ(count(screen, " Customer = "), 1u);
        EXPECT_NE(screen.find("DTV>ver\n\r", ready), std::string::npos) << screen.substr(ready);
    }
    // Every picture in the folder asked for, none in the current one.
    struct stat st {};
    EXPECT_EQ(stat((std::string(dir) + "/glyphs.png").c_str(), &st), 0);
#ifdef TVMW_DEMO_GRAPHICS
    EXPECT_EQ(stat((std::string(dir) + "/text.png").c_str(), &st), 0);
#endif
    EXPECT_NE(stat("glyphs.png", &st), 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A signal ends the host at any moment and takes its private storage root
// (made in TMPDIR) with it, on a terminal as under the application manager.
TEST(ReferenceHost, EndSignalsRemoveTheStorageRoot) {
    struct Case {
        int i_sig;
        bool b_am;  // under the application manager: piped, "--am"
    } const cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}, {SIGTERM, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.i_sig)) + (c.b_am ? " under --am" : " on a terminal"));
        char tmp[] = "/tmp/tvmw-host-tmp-XXXXXX";
        ASSERT_NE(mkdtemp(tmp), nullptr);
        {
            Start start;
            start.tmpdir = tmp;
            if (c.b_am) start.args.emplace_back("--am");
            Host host(c.b_am, start);
            ASSERT_TRUE(host.started());
            // The root holds the saved channel list once the host names it;
            // the signal comes while the host is still starting or at its
            // console.
            ASSERT_TRUE(host.wait_for("saved channel list in "));
            EXPECT_FALSE(std::filesystem::is_empty(tmp));
            host.kill_with(c.i_sig);
            EXPECT_EQ(host.wait_exit(), 128 + c.i_sig);
        }
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << std::filesystem::directory_iterator(tmp)->path();
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
    }
}

// A signal at the prompt ends the prompt's line before the host exits, so
// that make's or the shell's next line starts at the margin.
TEST(ReferenceHost, SignalAtThePromptEndsItsLine) {
    Host host;
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for(kReady));
    ASSERT_TRUE(host.wait_for("DTV>", host.screen().find(kReady)));
    host.type("ve");
    ASSERT_TRUE(host.wait_for("DTV>ve"));
    host.kill_with(SIGTERM);
    EXPECT_EQ(host.wait_exit(), 128 + SIGTERM);
    ASSERT_TRUE(host.wait_for("DTV>ve\n"));
}

TEST(ReferenceHost, PipedInputEndsTheHost) {
    Host host(true);
    ASSERT_TRUE(host.started());
    host.type("ver\nnosuch\n");
    host.close_input();
    EXPECT_EQ(host.wait_exit(), 0);
    ASSERT_TRUE(host.wait_for("Invalid command"));
    EXPECT_NE(host.screen().find(" Customer = "), std::string::npos);
    // In a log the console's first prompt keeps a line of its own.
    EXPECT_NE(host.screen().find("DTV>\n"), std::string::npos) << host.screen();
    EXPECT_EQ(host.screen().find("DTV>libtvmw"), std::string::npos) << host.screen();
}
#else
TEST(ReferenceHost, NotBuilt) { GTEST_SKIP() << "the reference host is not part of this build"; }
#endif

}  // namespace
