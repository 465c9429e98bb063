// test-labels: threads
// test-program: own (forks children that go on without exec: no other thread may run)
// The standard-I/O bridge, run in a forked child whose real standard input,
// output and error are pipes to this test, which plays the manager "am".
// The child runs a small host loop: it classifies each manager line, feeds
// console lines into its own standard input, reads that back like a console
// would, and reports everything to the manager as plain lines.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aee/cmd_convert_internal.h"
#include "support/fresh_process.h"
#include "x_cmd_convert.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(20);

// --- the child's side -------------------------------------------------------

void report(const std::string &s) { cmd_convert_send_cmd((s + "\n").c_str()); }

constexpr int kFloodLines = 3000;

// What reached the process's own standard input, line by line.
std::string g_console;
void read_console() {
    char buf[512];
    ssize_t n;
    while ((n = read(STDIN_FILENO, buf, sizeof buf)) > 0) g_console.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = g_console.find('\n')) != std::string::npos) {
        report("console=" + g_console.substr(0, nl));
        g_console.erase(0, nl + 1);
    }
}

// While set, the host does not read its console (a busy console reader).
bool g_hold_console = false;

// Control lines of the test itself (":am,ctl,:<action>"); false ends the loop.
bool control(const std::string &action) {
    if (action == "quit") return false;
    if (action == "hold") g_hold_console = true;
    if (action == "release") g_hold_console = false;
    if (action == "flood") {
        // Far more than the output pipe holds, printed by the thread that
        // polls the bridge.
        for (int i = 0; i < kFloodLines; ++i) std::printf("line %04d %s\n", i, std::string(90, 'x').c_str());
        std::fflush(stdout);
        report("flooded");
    }
    if (action == "shutdown") cmd_convert_send_cmd(":dtv_app_qor,am,:shutdown=3rd_party\n");
    if (action == "shutdown_and_signal") {
        cmd_convert_send_cmd(":dtv_app_qor,am,:shutdown=3rd_party\n");
        cmd_convert_send_shtdn_signal();
    }
    if (action == "signal") cmd_convert_send_shtdn_signal();
    if (action == "status") report("shtdn=" + std::to_string(cmd_convert_get_shtdn_status()));
    if (action == "print_partial") {
        std::printf("abc");
        std::fflush(stdout);
    }
    if (action == "print_rest") {
        std::printf("def\n");
        std::fflush(stdout);
    }
    if (action == "stderr") {
        std::fputs("oops\n", stderr);
    }
    return true;
}

int host_loop(uint32_t ui4_shtdn_ms) {
    tvmw::aee::cmd_convert_set_shtdn_timeout_ms(ui4_shtdn_ms);
    if (cmd_convert_init() != 0) return 10;
    fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    auto end = std::chrono::steady_clock::now() + kDeadline;
    bool running = true;
    while (running && std::chrono::steady_clock::now() < end) {
        cmd_convert_monitor();
        if (!g_hold_console) read_console();
        const char *cmd = cmd_convert_get_cmd();
        if (cmd == nullptr) continue;
        std::string line = cmd;
        if (line.rfind(":am,ctl,:", 0) == 0) {
            running = control(line.substr(9));
        } else if (line.rfind(":am,hd,", 0) == 0) {
            char *head = nullptr;
            int32_t r = cmd_convert_get_headdata(&head);
            report("head=" + std::to_string(r) + (head != nullptr ? " " + std::string(head) : ""));
            std::free(head);
        } else {
            int32_t p = cmd_convert_parse();
            if (p == 0) {
                cmd_convert_parse_cli_cmd();
            } else if (p == 1) {
                int32_t code = cmd_convert_parse_ap_cmd();
                report("code=" + std::to_string(code) + " param=" + std::to_string(cmd_convert_get_param()));
            } else {
                report("parse=" + std::to_string(p));
            }
        }
        cmd_convert_reset_buf();
        if (!g_hold_console) read_console();
    }
    // Everything printed so far reaches the manager before the descriptors go back.
    std::printf("last words\n");
    if (cmd_convert_exit() != 0) return 11;
    if (cmd_convert_monitor() != -1 || cmd_convert_send_cmd("x") != -1) return 12;
    std::printf("after exit\n");
    std::fflush(stdout);
    return 0;
}

// --- the manager's side -------------------------------------------------------

class Child {
public:
    explicit Child(int (*body)()) {
        int in[2], out[2], err[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            _exit(body());
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        to_ = in[1];
        from_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (to_ >= 0) close(to_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0) close(from_);
        close(err_);
    }

    void send(const std::string &s) { ASSERT_EQ(write(to_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

    // Reads the child's real output until it holds `until` or ends.
    std::string read_until(const std::string &until, int fd = -1,
                           std::chrono::steady_clock::duration deadline = kDeadline) {
        if (fd < 0) fd = from_;
        std::string &buf = fd == from_ ? out_ : errs_;
        auto end = std::chrono::steady_clock::now() + deadline;
        while (buf.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char tmp[512];
            ssize_t n = read(fd, tmp, sizeof tmp);
            if (n <= 0) break;
            buf.append(tmp, static_cast<size_t>(n));
        }
        return buf;
    }
    // Takes everything up to and including `until` off the output.
    std::string take(const std::string &until, int fd = -1, std::chrono::steady_clock::duration deadline = kDeadline) {
        std::string &buf = (fd < 0 || fd == from_) ? out_ : errs_;
        read_until(until, fd, deadline);
        size_t at = buf.find(until);
        if (at == std::string::npos) return "(missing: " + until + ") got: " + buf;
        std::string got = buf.substr(0, at + until.size());
        buf.erase(0, at + until.size());
        return got;
    }
    int err_fd() const { return err_; }
    int out_fd() const { return from_; }
    // The manager goes away: its end of the child's real output closes.
    void close_output() {
        close(from_);
        from_ = -1;
    }

    // Ends the child's loop and answers its exit status.
    int finish() {
        send(":am,ctl,:quit\n");
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string rest() { return read_until("\x01"); }
    // The exit status of a child that ends by itself.
    int wait_exit() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The exit status of a child that ends by itself by the deadline; -2
    // when it was still running then (it is killed).
    int wait_exit_by(std::chrono::seconds deadline) {
        int status = 0;
        const bool ended = tvmw::test::ended_by(pid_, deadline, &status);
        pid_ = -1;
        if (!ended) return -2;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // How a child that ends by itself ended: "exit N" or "signal N".
    std::string wait_end() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
        return "exit " + std::to_string(WEXITSTATUS(status));
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    int err_ = -1;
    std::string out_;
    std::string errs_;
};

int default_host() { return host_loop(10000); }
int quick_shutdown_host() { return host_loop(200); }
int long_shutdown_host() { return host_loop(60000); }

// --- command codes ------------------------------------------------------------

struct CodeCase {
    const char *name;
    const char *line;
    int32_t code;
    int32_t param;
};

const CodeCase kCodes[] = {
    {"stop_epg", ":am,dtv_app_qor,:stop=epg", 9, 0},
    {"start_menu", ":am,dtv_app_qor,:start=menu", 0, 0},
    {"pause_wzd", ":am,dtv_app_qor,:pause=wzd", 14, 0},
    {"resume_dtv", ":am,dtv_app_qor,:resume=dtv", 23, 0},
    {"unknown_app", ":am,dtv_app_qor,:start=game", -1, 0},
    {"volume_up", ":am,dtv_app_qor,:btn=volum_up", 24, 0},
    {"volume_down", ":am,dtv_app_qor,:btn=volum_down", 25, 0},
    {"mute", ":am,dtv_app_qor,:btn=mute", 26, 0},
    {"viewportmode", ":am,dtv_app_qor,:viewportmode=any", 28, 0},
    {"status_42", ":am,dtv_app_qor,:status=42", 29, 42},
    {"status_not_a_number", ":am,dtv_app_qor,:status=4x", -1, 42},
    {"shutdowned_to_us", ":am,dtv_app_qor,:shutdowned=3rd_party", 34, 42},
    {"shutdowned_elsewhere", ":am,other,:shutdowned=3rd_party", -1, 42},
    {"shutdown_3rd_party", ":am,dtv_app_qor,:shutdown=3rd_party", 35, 42},
    {"tvmode_videoonly", ":am,dtv_app_qor,:tvmode=videoonly_x", 36, 42},
    {"tvmode_videoaudio", ":am,dtv_app_qor,:tvmode=videoaudio", 37, 42},
    {"scr_saver_hide", ":am,dtv_app_qor,:scr_saver_x=hide", 38, 42},
    {"scr_saver_show", ":am,dtv_app_qor,:scr_saver=show_now", 39, 42},
    {"other_key", ":am,dtv_app_qor,:volume=1", -1, 42},
};

TEST(CmdConvert, CodeTable) {
    Child c(default_host);
    for (const CodeCase &row : kCodes) {
        c.send(std::string(row.line) + "\n");
        std::string want = "code=" + std::to_string(row.code) + " param=" + std::to_string(row.param) + "\n";
        EXPECT_EQ(c.take("\n"), want) << row.name;
    }
    // Messages the host does not treat as commands.
    c.send(":am,dtv_app_qor,:start\n");
    EXPECT_EQ(c.take("\n"), "parse=-1\n") << "key without value";
    c.send(":tv,dtv_app_qor,:start=menu\n");
    EXPECT_EQ(c.take("\n"), "parse=-1\n") << "not from am";
    // A line that does not parse as a message goes to the console whole.
    c.send(":am,dtv_app_qor,:k=[a\n");
    EXPECT_EQ(c.take("\n"), "parse=-1\n");
    EXPECT_EQ(c.take("\n"), "console=:am,dtv_app_qor,:k=[a\n");
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(c.take("after exit\n"), "last words\nafter exit\n");
}

// --- framing and the console ----------------------------------------------------

TEST(CmdConvert, CliLinesReachTheConsole) {
    Child c(default_host);
    c.send(":am,cli,:ls\n");
    EXPECT_EQ(c.take("\n"), "console=ls\n");
    c.send(":am,cli,:mw.dbg.sdl e,i\n");
    EXPECT_EQ(c.take("\n"), "console=mw.dbg.sdl e,i\n");
    // A line that is not a message goes to the console as it stands.
    c.send("hello there\n");
    EXPECT_EQ(c.take("\n"), "parse=-1\n");
    EXPECT_EQ(c.take("\n"), "console=hello there\n");
    c.send("\n");
    EXPECT_EQ(c.take("\n"), "parse=-1\n");
    EXPECT_EQ(c.take("\n"), "console=\n");
    EXPECT_EQ(c.finish(), 0);
}

TEST(CmdConvert, HeadData) {
    Child c(default_host);
    c.send(":am,hd,the,head:k=v\n");
    EXPECT_EQ(c.take("\n"), "head=0 the,head\n");
    c.send(":am,hd,:k=v\n");
    EXPECT_EQ(c.take("\n"), "head=-3\n");
    EXPECT_EQ(c.finish(), 0);
}

TEST(CmdConvert, LongLineAndTwoLinesInOneWrite) {
    Child c(default_host);
    std::string word(300 - 9, 'w');  // ":am,cli,:" + word = 300 characters
    std::string line = ":am,cli,:" + word;
    ASSERT_EQ(line.size(), 300u);
    c.send(line + "\n");
    EXPECT_EQ(c.take("\n"), "console=" + word + "\n");
    c.send(":am,dtv_app_qor,:stop=epg\n:am,dtv_app_qor,:btn=mute\n");
    EXPECT_EQ(c.take("\n"), "code=9 param=0\n");
    EXPECT_EQ(c.take("\n"), "code=26 param=0\n");
    // A message split over two writes arrives whole, once.
    c.send(":am,dtv_app_qor,:st");
    c.send("op=mmp\n");
    EXPECT_EQ(c.take("\n"), "code=17 param=0\n");
    // An overlong line is dropped whole; the next one is served.
    c.send(":am,cli,:" + std::string(3000, 'z') + "\n:am,cli,:after\n");
    EXPECT_EQ(c.take("\n"), "console=after\n");
    EXPECT_EQ(c.finish(), 0);
}

TEST(CmdConvert, ProcessOutputGoesOutLineByLine) {
    Child c(default_host);
    c.send(":am,ctl,:print_partial\n");
    c.send(":am,ctl,:print_rest\n");
    EXPECT_EQ(c.take("\n"), "abcdef\n");
    c.send(":am,ctl,:stderr\n");
    EXPECT_EQ(c.take("\n", c.err_fd()), "oops\n");
    EXPECT_EQ(c.finish(), 0);
}

// Output far beyond the pipe's 64 KiB, printed by the very thread that polls
// the bridge, reaches the manager whole and in order.
TEST(CmdConvert, FloodFromThePollingThreadReachesTheManager) {
    Child c(default_host);
    c.send(":am,ctl,:flood\n");
    // The host's own report may overtake lines still on their way.
    const std::string got = c.take("line 2999 " + std::string(90, 'x') + "\n");
    if (got.find("flooded\n") == std::string::npos) {
        EXPECT_EQ(c.take("\n"), "flooded\n");
    }
    size_t at = 0;
    for (int i = 0; i < kFloodLines; ++i) {
        char want[16];
        std::snprintf(want, sizeof want, "line %04d ", i);
        at = got.find(want, at);
        ASSERT_NE(at, std::string::npos) << want << " of " << got.size() << " bytes";
    }
    EXPECT_EQ(c.finish(), 0);
}

// Console lines from the manager while the console reader is busy: more than
// the input pipe holds wait in the bridge; none is lost, the host is never
// stuck feeding them, and they arrive in order once the console reads again.
TEST(CmdConvert, ConsoleLinesWaitWhileTheConsoleIsBusy) {
    signal(SIGPIPE, SIG_IGN);  // a child killed on failure must not end the test
    constexpr int kLines = 2000;
    const std::string pad(60, 'p');
    auto c = std::make_unique<Child>(default_host);
    c->send(":am,ctl,:hold\n");
    std::string burst;
    for (int i = 0; i < kLines; ++i) burst += ":am,cli,:cmd " + std::to_string(i) + " " + pad + "\n";
    burst += ":am,ctl,:status\n:am,ctl,:release\n";
    Child *child = c.get();
    std::thread writer([child, burst] { child->send(burst); });
    bool all_read = false;
    // On every way out: a child that is stuck is killed first, which ends the
    // writer's blocked write; otherwise the writer has finished.
    struct Cleanup {
        std::function<void()> f;
        ~Cleanup() { f(); }
    } cleanup{[&] {
        if (!all_read) c.reset();
        if (writer.joinable()) writer.join();
        c.reset();
    }};
    EXPECT_EQ(c->take("\n"), "shtdn=1\n") << "the host is stuck feeding its console";
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(c->take("\n"), "console=cmd " + std::to_string(i) + " " + pad + "\n");
    }
    all_read = true;
    writer.join();
    EXPECT_EQ(c->finish(), 0);
}

// --- status messages --------------------------------------------------------------

int status_host() {
    if (cmd_convert_init() != 0) return 10;
    int bad = 0;
    bad |= cmd_convert_update_ap_status("epg", CMD_CONVERT_ST_STARTED, 0) != 0;
    bad |= cmd_convert_update_ap_status("menu", CMD_CONVERT_ST_RESUMED, 0) != 0;
    bad |= cmd_convert_update_ap_status("wzd", CMD_CONVERT_ST_PAUSED, 0) != 0;
    bad |= cmd_convert_update_ap_status("mmp", CMD_CONVERT_ST_STOPPED, 0) != 0;
    bad |= cmd_convert_update_ap_status("x", 9, 0) != 0;
    bad |= cmd_convert_update_ap_status("navigator", 1, -5) != 0;
    bad |= cmd_convert_update_ap_status("%s%n", 1, 0) != 0;
    bad |= cmd_convert_put_ap_ret_value(-2, 17) != 0;
    bad |= cmd_convert_put_ap_ret_value(0, 3) != 0;
    bad |= cmd_convert_put_ap_ret_value(-1, 20) != -2;
    bad |= cmd_convert_put_ap_ret_value(-1, -4) != -2;
    bad |= cmd_convert_put_ap_ret_value(-4, 1) != -2;
    bad |= cmd_convert_put_ap_ret_value(1, 1) != -2;
    bad |= cmd_convert_put_ap_ret_value(-3, 0) != 0;
    // Sent unchanged, never used as a format.
    bad |= cmd_convert_send_cmd(":dtv_app_qor,am,:note=%s%n%d\n") != 0;
    bad |= cmd_convert_send_cmd(nullptr) != 0;
    if (cmd_convert_exit() != 0) return 11;
    return bad ? 20 : 0;
}

// An application thread reports while the host ends the bridge: every report
// is whole or refused (-1), and the bridge goes down cleanly.
int racing_reports_host() {
    if (cmd_convert_init() != 0) return 10;
    std::atomic<int> sent{0};
    std::atomic<int> last{0};
    std::thread app([&] {
        int32_t r;
        while ((r = cmd_convert_update_ap_status("menu", CMD_CONVERT_ST_STARTED, 0)) == 0) ++sent;
        last = r;
    });
    while (sent < 50) std::this_thread::yield();
    if (cmd_convert_exit() != 0) return 11;
    app.join();
    return last == -1 ? 0 : 12;
}

TEST(CmdConvert, ReportsRacingTheEndAreWholeOrRefused) {
    Child c(racing_reports_host);
    const std::string all = c.rest();
    const std::string one = "\n:dtv_app_qor,am,:started=menu\n";
    ASSERT_FALSE(all.empty());
    ASSERT_EQ(all.size() % one.size(), 0u);
    for (size_t at = 0; at < all.size(); at += one.size()) ASSERT_EQ(all.compare(at, one.size(), one), 0) << at;
    EXPECT_EQ(c.wait_exit(), 0);
}

TEST(CmdConvert, StatusLinesByteForByte) {
    Child c(status_host);
    std::string all = c.rest();
    EXPECT_EQ(all,
              "\n:dtv_app_qor,am,:started=epg\n"
              "\n:dtv_app_qor,am,:resumed=menu\n"
              "\n:dtv_app_qor,am,:paused=wzd\n"
              "\n:dtv_app_qor,am,:stopped=mmp\n"
              "\n:dtv_app_qor,am,:=x\n"
              "\n:dtv_app_qor,am,:failed=navigator,err_code=-5\n"
              "\n:dtv_app_qor,am,:started=%s%n\n"
              ":dtv_app_qor,am,:failed=mmp,err_code=-2\n"
              ":dtv_app_qor,am,:failed=menu,err_code=-3\n"
              ":dtv_app_qor,am,:note=%s%n%d\n");
}

// --- shutdown -----------------------------------------------------------------------

const char kShutdown[] = ":dtv_app_qor,am,:shutdown=3rd_party\n";
const char kShutdowned[] = ":dtv_app_qor,dtv_app_qor,:shutdowned=3rd_party\n";

TEST(CmdConvert, ShutdownEndsOnSignal) {
    Child c(long_shutdown_host);
    c.send(":am,ctl,:shutdown\n");
    EXPECT_EQ(c.take("\n"), kShutdown);
    c.send(":am,ctl,:status\n");
    EXPECT_EQ(c.take("\n"), "shtdn=0\n");
    // A second announcement while one is pending is ignored.
    c.send(":am,ctl,:shutdown\n");
    c.send(":am,ctl,:signal\n");
    EXPECT_EQ(c.take("\n"), kShutdowned);
    c.send(":am,ctl,:status\n");
    EXPECT_EQ(c.take("\n"), "shtdn=1\n");
    EXPECT_EQ(c.finish(), 0);
}

TEST(CmdConvert, SignalBeforeTheWaitIsNotLost) {
    Child c(long_shutdown_host);
    c.send(":am,ctl,:shutdown_and_signal\n");
    EXPECT_EQ(c.take("\n"), kShutdown);
    EXPECT_EQ(c.take("\n"), kShutdowned);
    EXPECT_EQ(c.finish(), 0);
}

TEST(CmdConvert, ShutdownEndsAfterTheTimeout) {
    Child c(quick_shutdown_host);
    c.send(":am,ctl,:shutdown\n");
    EXPECT_EQ(c.take("\n"), kShutdown);
    EXPECT_EQ(c.take("\n"), kShutdowned);
    // The manager's own shutdown is a command for the host.
    c.send(":am,dtv_app_qor,:shutdown=3rd_party\n");
    EXPECT_EQ(c.take("\n"), "code=35 param=0\n");
    EXPECT_EQ(c.finish(), 0);
}

int am_shutdown_host() {
    if (cmd_convert_init() != 0) return 10;
    cmd_convert_send_cmd(":am,dtv_app_qor,:shutdown=now\n");
    char buf[64] = {};
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf - 1);
    cmd_convert_exit();
    std::printf("stdin got %s", n > 0 ? buf : "nothing\n");
    return 0;
}

TEST(CmdConvert, ManagerShutdownIsFedToTheConsole) {
    Child c(am_shutdown_host);
    EXPECT_EQ(c.rest(), "stdin got :am,dtv_app_qor,:shutdown=now\n");
}

// --- a manager that stops reading or goes away -----------------------------------

// The child's notes to the test, beside the bridge: a copy of its real
// standard error taken before the bridge starts ("name=answer ms" lines).
int g_note_fd = -1;

void note(const std::string &s) {
    const std::string line = s + "\n";
    (void)!write(g_note_fd, line.data(), line.size());  // the test reads them; a loss fails it
}

// Runs a call of the bridge and notes its answer and how long it took.
template <class F>
void timed(const char *name, F call) {
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t rc = call();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    note(std::string(name) + "=" + std::to_string(rc) + " " + std::to_string(ms));
}

// A child that starts with the default SIGPIPE disposition (the test itself
// ignores it) and its notes line open.
bool start_noting_child() {
    signal(SIGPIPE, SIG_DFL);
    g_note_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    return g_note_fd >= 0;
}

struct Note {
    int32_t rc;
    long ms;
};

using Notes = std::map<std::string, Note>;

// Adds the notes among these lines ("name=answer ms", or a bare name).
void parse_notes(const std::string &all, Notes *pt_out) {
    size_t at = 0, nl;
    while ((nl = all.find('\n', at)) != std::string::npos) {
        std::string line = all.substr(at, nl - at);
        at = nl + 1;
        size_t eq = line.find('=');
        size_t sp = line.find(' ', eq);
        if (eq == std::string::npos || sp == std::string::npos) {
            (*pt_out)[line] = Note{0, 0};
            continue;
        }
        (*pt_out)[line.substr(0, eq)] =
            Note{std::stoi(line.substr(eq + 1, sp - eq - 1)), std::stol(line.substr(sp + 1))};
    }
}

// The child's notes up to "done", by name; a child that hangs gives none.
Notes notes_of(Child &c) {
    Notes out;
    parse_notes(c.take("done\n", c.err_fd()), &out);
    return out;
}

// Takes the child's notes until one named `name` came (true) or the time is up.
bool note_came(Child &c, Notes *pt_got, const std::string &name, std::chrono::steady_clock::duration wait = kDeadline) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (pt_got->count(name) == 0) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= left.zero()) return false;
        const std::string line = c.take("\n", c.err_fd(), left);
        if (line.rfind("(missing", 0) == 0) return false;
        parse_notes(line, pt_got);
    }
    return true;
}

// How long a call may take while the manager does not read (it answers
// after about a second).
constexpr long kBoundMs = 2000;

// The manager stops reading: the host fills the real output with reports
// until one is not taken, then every other call is made while it stays full.
int stalled_manager_host() {
    if (!start_noting_child() || cmd_convert_init() != 0) return 10;
    int32_t rc = 0;
    int sent = 0;
    for (; sent < 100000; ++sent) {
        const auto t0 = std::chrono::steady_clock::now();
        rc = cmd_convert_update_ap_status("menu", CMD_CONVERT_ST_STARTED, 0);
        if (rc != 0) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
            note("fill=" + std::to_string(rc) + " " + std::to_string(ms));
            break;
        }
    }
    note("sent=" + std::to_string(sent) + " 0");
    // The rest need not wait a whole second each.
    tvmw::aee::cmd_convert_set_send_timeout_ms(300);
    timed("shutdown_cmd", [] { return cmd_convert_send_cmd(":dtv_app_qor,am,:shutdown=3rd_party\n"); });
    std::thread reporter([] { timed("thread_report", [] { return cmd_convert_update_ap_status("epg", 1, 0); }); });
    timed("signal", [] { return cmd_convert_send_shtdn_signal(); });
    timed("ret_value", [] { return cmd_convert_put_ap_ret_value(-1, 3); });
    timed("started_cmd", [] { return cmd_convert_send_cmd(":dtv_app_qor,am,:started=menu\n"); });
    reporter.join();
    // The process's own output waits behind the full pipe as well.
    std::printf("%s\n", std::string(3000, 'o').c_str());
    timed("exit", [] { return cmd_convert_exit(); });
    note("done");
    return 0;
}

TEST(CmdConvertStalled, EveryCallAnswersWithinTheBound) {
    signal(SIGPIPE, SIG_IGN);  // the child may be gone when the test writes
    Child c(stalled_manager_host);
    auto got = notes_of(c);
    ASSERT_EQ(got.count("exit"), 1u) << "a call hung";
    EXPECT_GT(got["sent"].rc, 100) << "the pipe holds many reports";
    for (const char *name : {"fill", "shutdown_cmd", "thread_report", "ret_value", "started_cmd"}) {
        EXPECT_EQ(got[name].rc, CMD_CONVERT_NOT_TAKEN) << name;
        EXPECT_LT(got[name].ms, kBoundMs) << name;
    }
    EXPECT_EQ(got["signal"].rc, 0);
    EXPECT_LT(got["signal"].ms, 250) << "the signal waits on the manager";
    EXPECT_EQ(got["exit"].rc, 0);
    EXPECT_LT(got["exit"].ms, kBoundMs);
    EXPECT_EQ(c.wait_end(), "exit 0");
}

// No report is pending, only the copying thread is stuck in its write.
int stuck_copy_host() {
    if (!start_noting_child() || cmd_convert_init() != 0) return 10;
    tvmw::aee::cmd_convert_set_send_timeout_ms(300);
    // Far more than the manager's pipe holds, less than both pipes hold.
    for (int i = 0; i < 100; ++i) std::printf("%04d %s\n", i, std::string(1000, 'c').c_str());
    std::fflush(stdout);
    timed("exit", [] { return cmd_convert_exit(); });
    note("done");
    return 0;
}

TEST(CmdConvertStalled, ExitEndsTheCopyingThread) {
    Child c(stuck_copy_host);
    auto got = notes_of(c);
    ASSERT_EQ(got.count("exit"), 1u) << "exit hung";
    EXPECT_EQ(got["exit"].rc, 0);
    EXPECT_LT(got["exit"].ms, kBoundMs);
    EXPECT_EQ(c.wait_end(), "exit 0");
}

// --- a message longer than the manager's pipe holds -------------------------

// A message past the pipe's room while the manager does not read: the call
// answers when its time is up with the message begun. Its rest goes out before
// anything else, exit included; where even exit's time is up, the half line
// is ended, so that what the host prints after it is a line of its own.
struct CutCase {
    const char *name;
    uint32_t ui4_timeout_ms;  // how long a message waits for the manager
    // The manager reads again once the child noted this ("send": the call
    // answered; "exit": the end of the bridge answered).
    const char *resume_after;
    bool b_wait_for_go;  // the host sends nothing more and waits for the manager's word first
    bool b_whole;        // the manager gets the message whole
    // The host's error output is its real output (2>&1), and it prints a line
    // there once the call answered ("printed" is noted then).
    bool b_err_line;
};

const CutCase kCuts[] = {
    {"exit_right_after", 500, "send", false, true, false},
    {"rest_without_a_next_message", 500, "send", true, true, false},
    {"manager_silent_past_exit", 300, "exit", false, false, false},
    {"error_line_on_the_same_pipe", 300, "printed", true, true, true},
};

constexpr char kErrLine[] = "oops\n";

const CutCase *g_cut = nullptr;  // the case of the next child

// A message of the host of z bytes, line end included: item `key`, whose
// value is the character c over and over.
std::string message_of(const char *key, size_t z, char c) {
    const std::string head = std::string(":dtv_app_qor,am,:") + key + "=";
    return head + std::string(z - head.size() - 1, c) + "\n";
}

// 100,000 bytes, about one and a half times what a pipe holds.
std::string long_message() { return message_of("big", 100000, 'q'); }

int long_message_host() {
    if (!start_noting_child()) return 10;
    if (g_cut->b_err_line && dup2(STDOUT_FILENO, STDERR_FILENO) < 0) return 10;
    if (cmd_convert_init() != 0) return 10;
    tvmw::aee::cmd_convert_set_send_timeout_ms(g_cut->ui4_timeout_ms);
    const std::string msg = long_message();
    timed("send", [&msg] { return cmd_convert_send_cmd(msg.c_str()); });
    if (g_cut->b_err_line) {
        std::fputs(kErrLine, stderr);  // a line of the copying thread, while the rest is owed
        note("printed");
    }
    if (g_cut->b_wait_for_go) {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (cmd_convert_get_cmd() == nullptr && std::chrono::steady_clock::now() < end) cmd_convert_monitor();
    }
    timed("exit", [] { return cmd_convert_exit(); });
    std::printf("AFTER-EXIT\n");
    std::fflush(stdout);
    note("done");
    return 0;
}

TEST(CmdConvertStalled, CutMessageGoesOutWholeOrItsLineEnds) {
    signal(SIGPIPE, SIG_IGN);  // the child may be gone when the test writes
    const std::string msg = long_message();
    for (const CutCase &row : kCuts) {
        g_cut = &row;
        Child c(long_message_host);
        Notes got;
        ASSERT_TRUE(note_came(c, &got, row.resume_after)) << row.name << ": the call hung";
        std::string out;
        if (row.b_wait_for_go) {
            // Nothing else is written: the rest must go out by itself.
            out = c.take(msg, c.out_fd(), std::chrono::seconds(5));
            EXPECT_EQ(out.size(), msg.size()) << row.name << ": the rest waits for the next message";
            c.send(":am,ctl,:go\n");
        }
        out += c.take("AFTER-EXIT\n");
        ASSERT_TRUE(note_came(c, &got, "done")) << row.name;
        EXPECT_EQ(c.wait_end(), "exit 0") << row.name;
        EXPECT_LT(got["send"].ms, kBoundMs) << row.name;
        EXPECT_EQ(got["exit"].rc, 0) << row.name;
        EXPECT_LT(got["exit"].ms, kBoundMs) << row.name;
        if (row.b_whole) {
            EXPECT_EQ(got["send"].rc, 0) << row.name;
            EXPECT_TRUE(out == msg + (row.b_err_line ? kErrLine : "") + "AFTER-EXIT\n")
                << row.name << ": " << out.size() << " bytes, the line after the message begins "
                << out.substr(std::min(out.size(), msg.size()), 20);
            continue;
        }
        // A part of the message (what the pipe held), a line end, the host's line.
        const size_t nl = out.find('\n');
        ASSERT_NE(nl, std::string::npos) << row.name;
        EXPECT_GT(nl, 60000u) << row.name << ": the pipe held the message's beginning";
        EXPECT_LT(nl, msg.size() - 1) << row.name;
        EXPECT_EQ(out.compare(0, nl, msg, 0, nl), 0) << row.name;
        EXPECT_EQ(out.substr(nl), "\nAFTER-EXIT\n") << row.name << ": " << out.size() << " bytes";
    }
}

// --- another writer of the manager's pipe --------------------------------------

// Processes forked before the bridge began (a logger, a child) share the real
// output and fill whatever room the manager makes at once, so room the bridge
// saw can be gone before its write. The manager reads a burst while a call
// waits for room, then nothing for a while. Each call is a chance for the
// other writers to win the room; every call must answer within its bound
// whoever wins. Most calls send a message of a page: a short one may still
// fit on the pipe's last page without a race.
constexpr int kOtherWriters = 3;
constexpr int kRaceRounds = 6;

// How the bridge gets a write of its own that cannot block.
struct WriterCase {
    const char *name;
    bool b_reopen;  // false: as without /proc (the host's description, non-blocking for each write)
};

const WriterCase kWriterCases[] = {
    {"own_description", true},
    {"flags_for_each_write", false},
};

const WriterCase *g_writer_case = nullptr;  // the case of the next child

std::vector<std::string> raced_calls() {
    std::vector<std::string> names;
    for (int i = 0; i < kRaceRounds; ++i) names.push_back("page_cmd" + std::to_string(i));
    for (const char *name : {"status", "ret_value", "shutdown_cmd", "exit"}) names.push_back(name);
    return names;
}

int other_writers_host() {
    if (!start_noting_child()) return 10;
    pid_t writers[kOtherWriters];
    for (pid_t &pid : writers) {
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const std::string text(1 << 20, 'L');  // each write fills all the room there is
            // The description may be non-blocking for an instant of the bridge's.
            while (write(STDOUT_FILENO, text.data(), text.size()) > 0 || errno == EAGAIN) {}
            _exit(0);
        }
        if (pid < 0) return 10;
    }
    // Each call begins with the pipe full again (the room of the last burst
    // taken), seen through a copy of the real output of the host's own.
    const int real_out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    auto wait_full = [real_out] {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        pollfd room{real_out, POLLOUT, 0};
        while (poll(&room, 1, 0) == 1 && std::chrono::steady_clock::now() < end) poll(nullptr, 0, 1);
    };
    const int flags = fcntl(real_out, F_GETFL);
    tvmw::aee::cmd_convert_set_reopen_pipes(g_writer_case->b_reopen);
    if (real_out < 0 || cmd_convert_init() != 0) return 10;
    tvmw::aee::cmd_convert_set_send_timeout_ms(200);
    const std::string page = ":dtv_app_qor,am,:page=" + std::string(4000, 'p') + "\n";
    for (const std::string &name : raced_calls()) {
        wait_full();
        note("calling_" + name + "=0 0");
        const char *n = name.c_str();
        if (name.rfind("page_cmd", 0) == 0) timed(n, [&page] { return cmd_convert_send_cmd(page.c_str()); });
        if (name == "status") timed(n, [] { return cmd_convert_update_ap_status("menu", 1, 0); });
        if (name == "ret_value") timed(n, [] { return cmd_convert_put_ap_ret_value(-2, 17); });
        if (name == "shutdown_cmd") {
            // Starts the shutdown waiter, whose last message exit waits for.
            timed(n, [] { return cmd_convert_send_cmd(":dtv_app_qor,am,:shutdown=3rd_party\n"); });
        }
        if (name == "exit") {
            std::printf("%s\n", std::string(2000, 'w').c_str());  // a line of the copying thread
            std::fflush(stdout);
            timed(n, [] { return cmd_convert_exit(); });
        }
    }
    for (pid_t pid : writers) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    note(std::string("flags_kept=") + (fcntl(real_out, F_GETFL) == flags ? "1" : "0") + " 0");
    note("done");
    return 0;
}

// One case of the test below.
void race_other_writers(const WriterCase &row) {
    SCOPED_TRACE(row.name);
    g_writer_case = &row;
    Child c(other_writers_host);
    // What the pipe holds, at most all of it.
    auto burst = [&c] {
        static char buf[1 << 16];
        pollfd p{c.out_fd(), POLLIN, 0};
        if (poll(&p, 1, 0) > 0) (void)!read(c.out_fd(), buf, sizeof buf);
    };
    Notes got;
    for (const std::string &name : raced_calls()) {
        ASSERT_TRUE(note_came(c, &got, "calling_" + name)) << name;
        // Lets the call find the pipe full and wait for room, so that the
        // burst's room wakes it with the other writers. (It only makes the
        // race likely; a call that is not waiting yet simply finds no room.)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        burst();
        // A call stuck in its write waits for the next burst.
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (!note_came(c, &got, name, std::chrono::seconds(3)) && std::chrono::steady_clock::now() < end) burst();
        ASSERT_EQ(got.count(name), 1u) << name << " hung";
    }
    ASSERT_TRUE(note_came(c, &got, "done"));
    for (const std::string &name : raced_calls()) {
        EXPECT_LT(got[name].ms, kBoundMs) << name;
        EXPECT_TRUE(got[name].rc == 0 || got[name].rc == CMD_CONVERT_NOT_TAKEN) << name << ": " << got[name].rc;
    }
    EXPECT_EQ(got["exit"].rc, 0);
    EXPECT_EQ(got["flags_kept"].rc, 1) << "the host's description keeps its flags";
    EXPECT_EQ(c.wait_end(), "exit 0");
}

TEST(CmdConvertStalled, OtherWritersOfThePipeCannotHoldTheBridge) {
    signal(SIGPIPE, SIG_IGN);  // the child may be gone when the test writes
    for (const WriterCase &row : kWriterCases) race_other_writers(row);
}

// --- real outputs of other kinds --------------------------------------------

// The manager on a socket, a terminal or a file instead of a pipe: messages
// arrive whole and in order, a manager that stops reading gets
// CMD_CONVERT_NOT_TAKEN within the bound, and the host's description keeps
// its flags.
struct KindCase {
    const char *name;
    bool b_fills;  // a manager that does not read fills it (not so a file)
};

const KindCase kKinds[] = {
    {"socket", true},
    {"terminal", true},
    {"file", false},
};

int g_kind_out = -1;  // the real output of the next child

const char kHello[] = ":dtv_app_qor,am,:hello=1\n";

int other_kind_host() {
    if (!start_noting_child() || dup2(g_kind_out, STDOUT_FILENO) < 0) return 10;
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (cmd_convert_init() != 0) return 10;
    tvmw::aee::cmd_convert_set_send_timeout_ms(200);
    timed("hello", [] { return cmd_convert_send_cmd(kHello); });
    std::printf("printed\n");  // a line of the copying thread
    std::fflush(stdout);
    const std::string page = ":dtv_app_qor,am,:page=" + std::string(1000, 'p') + "\n";
    int32_t rc = 0;
    long ms = 0;
    for (int i = 0; i < 1000 && rc == 0; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        rc = cmd_convert_send_cmd(page.c_str());
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    }
    note("fill=" + std::to_string(rc) + " " + std::to_string(ms));
    timed("exit", [] { return cmd_convert_exit(); });
    note(std::string("flags_kept=") + (fcntl(STDOUT_FILENO, F_GETFL) == flags ? "1" : "0") + " 0");
    note("done");
    return 0;
}

// A new file in the temporary folder for the child's real output; its path
// in *ps_path.
int temp_file(const char *ps_stem, std::string *ps_path) {
    const char *tmp = std::getenv("TMPDIR");
    *ps_path = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + ps_stem + "_XXXXXX";
    return mkstemp(ps_path->data());
}

// What such a file holds; the file is gone afterwards.
std::string take_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::string got(std::istreambuf_iterator<char>(f), (std::istreambuf_iterator<char>()));
    unlink(path.c_str());
    return got;
}

// Everything a socket or terminal holds, up to its end.
std::string read_all(int fd) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;  // a socket's end, or a terminal's (EIO)
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

TEST(CmdConvertStalled, RealOutputOfAnotherKind) {
    signal(SIGPIPE, SIG_IGN);  // the child may be gone when the test writes
    const std::string page = ":dtv_app_qor,am,:page=" + std::string(1000, 'p') + "\n";
    for (const KindCase &row : kKinds) {
        const std::string kind = row.name;
        int manager = -1;
        std::string path;
        if (kind == "socket") {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            manager = sv[0];
            g_kind_out = sv[1];
        } else if (kind == "terminal") {
            manager = posix_openpt(O_RDWR | O_NOCTTY);
            if (manager < 0) {
                std::fprintf(stderr, "no terminal to try here (%s)\n", std::strerror(errno));
                continue;
            }
            ASSERT_EQ(grantpt(manager), 0);
            ASSERT_EQ(unlockpt(manager), 0);
            g_kind_out = open(ptsname(manager), O_RDWR | O_NOCTTY);
            ASSERT_GE(g_kind_out, 0);
            termios t;
            ASSERT_EQ(tcgetattr(g_kind_out, &t), 0);
            cfmakeraw(&t);  // lines as they are written
            ASSERT_EQ(tcsetattr(g_kind_out, TCSANOW, &t), 0);
        } else {
            g_kind_out = temp_file("cmd_convert_out", &path);
            ASSERT_GE(g_kind_out, 0);
        }
        Notes got;
        {
            Child c(other_kind_host);
            close(g_kind_out);
            ASSERT_TRUE(note_came(c, &got, "done")) << kind << ": a call hung";
            EXPECT_EQ(c.wait_end(), "exit 0") << kind;
        }
        std::string out;
        if (manager >= 0) {
            out = read_all(manager);
            close(manager);
        } else {
            out = take_file(path);
        }
        EXPECT_EQ(got["hello"].rc, 0) << kind;
        if (row.b_fills) {
            EXPECT_EQ(got["fill"].rc, CMD_CONVERT_NOT_TAKEN) << kind;
            EXPECT_LT(got["fill"].ms, kBoundMs) << kind;
        } else {
            EXPECT_EQ(got["fill"].rc, 0) << kind;
        }
        EXPECT_EQ(got["exit"].rc, 0) << kind;
        EXPECT_LT(got["exit"].ms, kBoundMs) << kind;
        EXPECT_EQ(got["flags_kept"].rc, 1) << kind << ": the host's description keeps its flags";
        // Whole lines, but for one message that the manager never took whole
        // (cut where the second was up, its rest dropped at exit): ended by a
        // line end where that fit, else the last. The printed line may have
        // waited behind the pages until it was dropped.
        EXPECT_EQ(out.rfind(kHello, 0), 0u) << kind;
        size_t at = 0, pages = 0, cut = 0;
        while (at < out.size()) {
            const size_t nl = out.find('\n', at);
            const std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl + 1 - at);
            at += line.size();
            if (line == page) ++pages;
            if (line == page || line == kHello || line == "printed\n") continue;
            ++cut;
            const bool ended = line.back() == '\n';
            EXPECT_TRUE(ended || at == out.size()) << kind << ": a line continued: " << line.substr(0, 40);
            const std::string text = ended ? line.substr(0, line.size() - 1) : line;
            EXPECT_EQ(page.compare(0, text.size(), text), 0) << kind << ": " << line.substr(0, 40);
        }
        EXPECT_LE(cut, 1u) << kind;
        EXPECT_GT(pages, 10u) << kind;
    }
}

// --- the error output on the real output ------------------------------------

// The host's error output is its real output (2>&1): the lines it prints
// there while long messages go out in pieces never land inside a message.
struct SharedCase {
    const char *name;
    bool b_file;  // a regular file, read when the child is done (else the test's pipe)
};

const SharedCase kShared[] = {
    {"pipe", false},
    {"file", true},
};

const SharedCase *g_shared = nullptr;  // the case of the next child
int g_shared_file = -1;

constexpr int kSharedMessages = 30;

std::string shared_message() { return message_of("long", 20000, 's'); }

int shared_error_host() {
    if (!start_noting_child()) return 10;
    if (g_shared->b_file && dup2(g_shared_file, STDOUT_FILENO) < 0) return 10;
    if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0 || cmd_convert_init() != 0) return 10;
    std::atomic<bool> b_stop{false};
    std::thread printer([&b_stop] {
        for (int i = 0; !b_stop.load(); ++i) {
            std::fprintf(stderr, "err %d\n", i);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    const std::string msg = shared_message();
    int sent = 0;
    for (int i = 0; i < kSharedMessages; ++i) sent += cmd_convert_send_cmd(msg.c_str()) == 0 ? 1 : 0;
    b_stop.store(true);
    printer.join();
    if (cmd_convert_exit() != 0) return 11;
    note("sent=" + std::to_string(sent) + " 0\ndone");
    return 0;
}

TEST(CmdConvert, ErrorLinesOnTheRealOutputStayOutOfMessages) {
    signal(SIGPIPE, SIG_IGN);  // the child may be gone when the test writes
    for (const SharedCase &row : kShared) {
        g_shared = &row;
        std::string path;
        if (row.b_file) {
            g_shared_file = temp_file("cmd_convert_shared", &path);
            ASSERT_GE(g_shared_file, 0);
        }
        Notes got;
        std::string out;
        {
            Child c(shared_error_host);
            if (row.b_file) close(g_shared_file);
            if (!row.b_file) out = c.read_until("\x01", c.out_fd());  // all of it, up to the child's end
            ASSERT_TRUE(note_came(c, &got, "done")) << row.name << ": a call hung";
            EXPECT_EQ(c.wait_end(), "exit 0") << row.name;
        }
        if (row.b_file) out = take_file(path);
        EXPECT_EQ(got["sent"].rc, kSharedMessages) << row.name;
        const std::string msg = shared_message();
        size_t at = 0, messages = 0, mixed = 0;
        while (at < out.size()) {
            const size_t nl = out.find('\n', at);
            const std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl + 1 - at);
            at += line.size();
            if (line == msg) {
                ++messages;
            } else if (line.rfind("err ", 0) != 0 || line.size() > 16) {
                ++mixed;
            }
        }
        EXPECT_EQ(messages, static_cast<size_t>(kSharedMessages)) << row.name;
        EXPECT_EQ(mixed, 0u) << row.name << ": error lines inside messages";
    }
}

// The first write after the manager went away, by each writer of the bridge.
struct GoneCase {
    const char *name;
    int32_t rc;  // the call's answer
};

const GoneCase kGone[] = {
    {"status", CMD_CONVERT_NOT_TAKEN},
    {"ret_value", CMD_CONVERT_NOT_TAKEN},
    {"started_cmd", CMD_CONVERT_NOT_TAKEN},
    {"shutdown_cmd", CMD_CONVERT_NOT_TAKEN},
    {"waiter", 0},  // the signal succeeds; the waiter's own write fails
};

const GoneCase *g_gone = nullptr;  // the case of the next child

int gone_manager_host() {
    if (!start_noting_child() || cmd_convert_init() != 0) return 10;
    const std::string name = g_gone->name;
    if (name == "waiter") cmd_convert_send_cmd(":dtv_app_qor,am,:shutdown=3rd_party\n");
    // The test closes its end, then says go.
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (cmd_convert_get_cmd() == nullptr && std::chrono::steady_clock::now() < end) cmd_convert_monitor();
    if (name == "status") timed("call", [] { return cmd_convert_update_ap_status("menu", 1, 0); });
    if (name == "ret_value") timed("call", [] { return cmd_convert_put_ap_ret_value(-2, 17); });
    if (name == "started_cmd") timed("call", [] { return cmd_convert_send_cmd(":dtv_app_qor,am,:started=menu\n"); });
    if (name == "shutdown_cmd") {
        timed("call", [] { return cmd_convert_send_cmd(":dtv_app_qor,am,:shutdown=3rd_party\n"); });
    }
    if (name == "waiter") timed("call", [] { return cmd_convert_send_shtdn_signal(); });
    // A second report to the gone manager answers at once.
    timed("again", [] { return cmd_convert_update_ap_status("menu", 1, 0); });
    timed("exit", [] { return cmd_convert_exit(); });  // joins the waiter
    struct sigaction sa {};
    sigaction(SIGPIPE, nullptr, &sa);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    note(std::string("disposition=") + (sa.sa_handler == SIG_DFL ? "0" : "1") + " 0");
    note(std::string("blocked=") + (sigismember(&mask, SIGPIPE) == 1 ? "1" : "0") + " 0");
    note("done");
    return 0;
}

TEST(CmdConvertGone, EachWriterAnswersAndTheHostLives) {
    signal(SIGPIPE, SIG_IGN);  // the test writes to children that may be gone
    for (const GoneCase &row : kGone) {
        g_gone = &row;
        Child c(gone_manager_host);
        if (std::string(row.name) == "waiter") {
            ASSERT_EQ(c.take("\n"), kShutdown);
        }
        c.close_output();
        c.send(":am,ctl,:go\n");
        auto got = notes_of(c);
        EXPECT_EQ(c.wait_end(), "exit 0") << row.name;
        EXPECT_EQ(got.count("call"), 1u) << row.name << ": no answer";
        if (got.count("call") == 0) continue;
        EXPECT_EQ(got["call"].rc, row.rc) << row.name;
        EXPECT_EQ(got["again"].rc, CMD_CONVERT_NOT_TAKEN) << row.name;
        EXPECT_LT(got["again"].ms, 250) << row.name << ": the bridge waits on a manager that is gone";
        EXPECT_EQ(got["exit"].rc, 0) << row.name;
        EXPECT_EQ(got["disposition"].rc, 0) << row.name << ": SIGPIPE's disposition changed";
        EXPECT_EQ(got["blocked"].rc, 0) << row.name << ": SIGPIPE left blocked";
    }
}

// A host that closed some of its descriptors 0-2 before the bridge starts:
// the bridge's own pipe ends never take their places. The new 0-2 are the
// console pipes (a console line the bridge feeds comes back on 0), a real
// output that was closed takes no report (nothing reads it), and one left
// open gets its reports as ever.
struct ClosedStdio {
    const char *name;
    bool closed[3];  // descriptors 0, 1, 2
};

const ClosedStdio kClosedStdio[] = {
    {"none", {false, false, false}},  {"all", {true, true, true}},     {"input", {true, false, false}},
    {"output", {false, true, false}}, {"error", {false, false, true}}, {"input_and_error", {true, false, true}},
};

const ClosedStdio *g_closed = nullptr;  // the case of the next child

// Whether the console line the bridge fed in comes back on descriptor 0.
bool console_line_comes_back() {
    fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        cmd_convert_monitor();
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        if (n < 0 && errno != EAGAIN) return false;
    }
    return got.find("shutdown") != std::string::npos;
}

int closed_stdio_host() {
    if (!start_noting_child()) return 10;
    for (int fd = 0; fd < 3; ++fd) {
        if (g_closed->closed[fd]) close(fd);
    }
    timed("init", [] { return cmd_convert_init(); });
    cmd_convert_send_cmd(":am,dtv_app_qor,:shutdown=3rd_party\n");
    note(std::string("console=") + (console_line_comes_back() ? "1" : "0") + " 0");
    timed("report", [] { return cmd_convert_update_ap_status("epg", 1, 0); });
    timed("exit", [] { return cmd_convert_exit(); });
    // After the end the host has its descriptors as it left them: a write
    // to one it closed fails (and raises no SIGPIPE).
    for (int fd = 1; fd < 3; ++fd) {
        const bool b_written = write(fd, "after\n", 6) == 6;
        note("after" + std::to_string(fd) + "=" + (b_written ? "1" : "0") + " 0");
    }
    note("done");
    return 0;
}

TEST(CmdConvert, HostWithoutSomeOfItsStandardDescriptors) {
    for (const ClosedStdio &row : kClosedStdio) {
        g_closed = &row;
        Child c(closed_stdio_host);
        Notes got;
        ASSERT_TRUE(note_came(c, &got, "done")) << row.name << ": a call hung";
        EXPECT_EQ(c.wait_end(), "exit 0") << row.name;
        EXPECT_EQ(got["init"].rc, 0) << row.name;
        EXPECT_EQ(got["console"].rc, 1) << row.name << ": the console line did not come back on 0";
        EXPECT_EQ(got["report"].rc, row.closed[1] ? CMD_CONVERT_NOT_TAKEN : 0) << row.name;
        const std::string out = c.read_until("\x01", c.out_fd(), std::chrono::seconds(5));
        EXPECT_EQ(out.find(":dtv_app_qor,am,:started=epg") != std::string::npos, !row.closed[1]) << row.name;
        EXPECT_EQ(got["exit"].rc, 0) << row.name;
        EXPECT_EQ(got["after1"].rc, row.closed[1] ? 0 : 1) << row.name;
        EXPECT_EQ(got["after2"].rc, row.closed[2] ? 0 : 1) << row.name;
    }
}

// --- a host that ends without cmd_convert_exit -------------------------------------

// How the host ends: cmd_convert_exit first (the control), or only exit or
// quick_exit, after printing its last lines and, in the shutdown rows,
// after signalling the end of its shutdown wait.
enum class HostEnd { kBridgeExitFirst, kExit, kQuickExit };
struct EndCase {
    const char *name;
    HostEnd end;
    bool shutdown;
};
const EndCase kEndCases[] = {
    {"bridge_exit_first", HostEnd::kBridgeExitFirst, false},
    {"exit", HostEnd::kExit, false},
    {"quick_exit", HostEnd::kQuickExit, false},
    {"shutdown_bridge_exit_first", HostEnd::kBridgeExitFirst, true},
    {"shutdown_exit", HostEnd::kExit, true},
    {"shutdown_quick_exit", HostEnd::kQuickExit, true},
};
void PrintTo(const EndCase &c, std::ostream *os) { *os << c.name; }
EndCase g_end_case;
constexpr int kLastLines = 20;

// How many of the host's last lines the manager got.
int last_lines_in(const std::string &all) {
    int lines = 0;
    for (int i = 0; i < kLastLines; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "last line %02d\n", i);
        lines += all.find(line) != std::string::npos;
    }
    return lines;
}

int ending_host() {
    tvmw::aee::cmd_convert_set_shtdn_timeout_ms(60000);
    if (cmd_convert_init() != 0) return 10;
    if (g_end_case.shutdown) {
        if (cmd_convert_send_cmd(":dtv_app_qor,am,:shutdown=3rd_party\n") != 0) return 11;
        if (cmd_convert_send_shtdn_signal() != 0) return 12;
    }
    for (int i = 0; i < kLastLines; ++i) std::printf("last line %02d\n", i);
    if (g_end_case.end == HostEnd::kBridgeExitFirst && cmd_convert_exit() != 0) return 13;
    if (g_end_case.end == HostEnd::kQuickExit) std::quick_exit(0);
    std::exit(0);
}

class CmdConvertEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(CmdConvertEnd, LastLinesAndShutdownedReachTheManager) {
    g_end_case = GetParam();
    Child c(ending_host);
    const std::string all = c.rest();
    EXPECT_EQ(c.wait_exit_by(std::chrono::seconds(10)), 0);
    const int lines = last_lines_in(all);
    EXPECT_EQ(lines, kLastLines) << all;
    if (g_end_case.shutdown) {
        EXPECT_NE(all.find(kShutdowned), std::string::npos) << all;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CmdConvertEnd, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase> &i) { return std::string(i.param.name); });

// A host that prints more than the manager's pipe holds (the rest waits in
// the bridge's) and exits while the manager reads nothing: the process still
// ends, within the send bound.
int flooding_host() {
    if (cmd_convert_init() != 0) return 10;
    for (int i = 0; i < 900; ++i) std::printf("flood %04d %s\n", i, std::string(90, 'x').c_str());
    std::exit(0);
}

TEST(CmdConvertStalled, AHostThatExitsEndsWhileTheManagerReadsNothing) {
    Child c(flooding_host);
    EXPECT_EQ(c.wait_exit_by(std::chrono::seconds(10)), 0);
}

// The host's main thread exits while the manager reads nothing yet, the
// bridge still holding what it printed: alone (the control), or while
// another thread of the host is inside cmd_convert_exit. Either way the
// exit ends the bridge's end before the process goes, so every line reaches
// the manager once it reads. The host tells the test on its real error
// output when it exits.
struct RaceCase {
    const char *name;
    bool another_thread_ends;
};
const RaceCase kRaceCases[] = {{"exit", false}, {"exit_while_another_thread_ends_the_bridge", true}};
void PrintTo(const RaceCase &c, std::ostream *os) { *os << c.name; }
RaceCase g_race_case;

int racing_host() {
    tvmw::aee::cmd_convert_set_send_timeout_ms(5000);
    const int tell = dup(STDERR_FILENO);
    if (tell < 0 || cmd_convert_init() != 0) return 10;
    for (int i = 0; i < 900; ++i) std::printf("flood %04d %s\n", i, std::string(90, 'x').c_str());
    for (int i = 0; i < kLastLines; ++i) std::printf("last line %02d\n", i);
    std::fflush(stdout);
    if (g_race_case.another_thread_ends) {
        std::thread([] { (void)cmd_convert_exit(); }).detach();
        // Inside: the bridge no longer takes reports.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (cmd_convert_send_cmd(nullptr) == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        if (cmd_convert_send_cmd(nullptr) == 0) return 11;
    }
    if (write(tell, "exiting\n", 8) != 8) return 12;
    std::exit(0);
}

class CmdConvertEndRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(CmdConvertEndRace, EveryLineReachesTheManager) {
    g_race_case = GetParam();
    Child c(racing_host);
    EXPECT_EQ(c.take("exiting\n", c.err_fd()), "exiting\n");
    const std::string all = c.rest();
    EXPECT_EQ(c.wait_exit_by(std::chrono::seconds(10)), 0);
    const int lines = last_lines_in(all);
    EXPECT_EQ(lines, kLastLines) << all.size() << " bytes reached the manager";
}

INSTANTIATE_TEST_SUITE_P(Rows, CmdConvertEndRace, ::testing::ValuesIn(kRaceCases),
                         [](const ::testing::TestParamInfo<RaceCase> &i) { return std::string(i.param.name); });

// A child the host forks exits (as a helper does when its exec fails): the
// child ends, and the host's bridge goes on. Beside it, the control: a child
// that ends by _exit.
struct ForkedEndCase {
    const char *name;
    bool exit_handlers;  // the child ends by exit, not _exit
};
const ForkedEndCase kForkedEndCases[] = {{"underscore_exit", false}, {"exit", true}};
void PrintTo(const ForkedEndCase &c, std::ostream *os) { *os << c.name; }
ForkedEndCase g_forked_end;

int forking_host() {
    if (cmd_convert_init() != 0) return 10;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (g_forked_end.exit_handlers) std::exit(0);
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || !tvmw::test::ended_by(pid, std::chrono::seconds(5), &status)) return 11;
    if (cmd_convert_send_cmd("after the child\n") != 0) return 12;
    return cmd_convert_exit() == 0 ? 0 : 13;
}

class CmdConvertForkedEnd : public ::testing::TestWithParam<ForkedEndCase> {};

TEST_P(CmdConvertForkedEnd, AForkedChildThatExitsLeavesTheBridge) {
    g_forked_end = GetParam();
    Child c(forking_host);
    EXPECT_EQ(c.take("after the child\n"), "after the child\n");
    EXPECT_EQ(c.wait_exit_by(std::chrono::seconds(10)), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, CmdConvertForkedEnd, ::testing::ValuesIn(kForkedEndCases),
                         [](const ::testing::TestParamInfo<ForkedEndCase> &i) { return std::string(i.param.name); });

TEST(CmdConvert, CallsBeforeInitAnswerMinusOne) {
    EXPECT_EQ(cmd_convert_monitor(), -1);
    EXPECT_EQ(cmd_convert_parse(), -1);
    EXPECT_EQ(cmd_convert_exit(), -1);
    EXPECT_EQ(cmd_convert_get_cmd(), nullptr);
    EXPECT_EQ(cmd_convert_send_shtdn_signal(), -1);
    EXPECT_EQ(cmd_convert_update_ap_status("epg", 1, 0), -1);
}

}  // namespace
