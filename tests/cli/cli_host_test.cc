// End to end: the reference host on a pseudo-terminal, driven by typing as a
// person would (help, a category, an alias, a wrong command, the switch-on
// challenge answered with a test key, quit), reading the screen; and the
// host on piped input, which ends at the end of the input.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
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
};

[[noreturn]] void exec_host(const Start &start) {
    std::vector<std::string> words = host_command();
    words.insert(words.end(), start.args.begin(), start.args.end());
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    setenv("TVMW_DEMO_PICTURES", start.b_pictures ? "1" : "0", 1);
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
        reader_ = std::thread([this] {
            char buf[4096];
            ssize_t n;
            while ((n = read(out_, buf, sizeof buf)) > 0) {
                std::lock_guard<std::mutex> lock(mu_);
                screen_.append(buf, static_cast<size_t>(n));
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

// The host prints this once its terminal is in raw mode: keys typed before
// it would meet the terminal's own line discipline (Ctrl-C as a signal).
constexpr const char *kReady = "\"quit\" leaves";

TEST(ReferenceHost, InteractiveConsole) {
    Host host;
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for(kReady));

    // Raw mode: the terminal no longer echoes or cooks; the host does.
    struct termios t {};
    ASSERT_EQ(tcgetattr(host.master(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);

    size_t from = host.size();
    host.line("help");
    std::string out = host.since(from);
    EXPECT_NE(out.find("help"), std::string::npos);  // echoed as typed
    EXPECT_NE(out.find("[Help]\n\rbasic(b):               Basic\n\r"), std::string::npos) << out;
    EXPECT_NE(out.find("quit(q):"), std::string::npos);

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
    ASSERT_TRUE(host.wait_for("CLI is ON", from));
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

    host.type("quit\r");
    EXPECT_EQ(host.wait_exit(), 0);
    ASSERT_EQ(tcgetattr(host.master(), &t), 0);
    EXPECT_NE(t.c_lflag & ICANON, 0u);  // the terminal is restored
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
        ASSERT_TRUE(host.wait_for("CLI is ON"));
        EXPECT_EQ(host.screen().find(kKey), std::string::npos);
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

// The one start with the whole picture start-up, which must end with the
// console as well.
TEST(ReferenceHost, PipedInputEndsTheHost) {
    Start start;
    start.b_pictures = true;
    Host host(true, start);
    ASSERT_TRUE(host.started());
    host.type("ver\nnosuch\n");
    host.close_input();
    EXPECT_EQ(host.wait_exit(), 0);
    ASSERT_TRUE(host.wait_for("Invalid command"));
    EXPECT_NE(host.screen().find(" Customer = "), std::string::npos);
#ifdef TVMW_DEMO_GRAPHICS
    EXPECT_NE(host.screen().find("pictures: "), std::string::npos);
#endif
}
#else
TEST(ReferenceHost, NotBuilt) { GTEST_SKIP() << "the reference host is not part of this build"; }
#endif

}  // namespace
