// test-labels: directfb threads
// Serial ports on pseudo-terminals: settings and their attributes, factory
// mode on the console and on port 1, received bytes as kind 5, output with
// its done notice, the entry sequence.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "iom_env.h"
#include "support/loop_count.h"
#include "platform/uart_standin.h"

namespace {

using namespace tvmw::test;
namespace pf = tvmw::platform;

// No test closes these descriptors. The slave stays open so that a test can read the terminal's
// attributes directly, and so that the master doesn't report a hang-up when the port's own
// descriptor is closed.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
};
Pty g_pty[2];

// Both ports on pseudo-terminals. Port 1 appears only after the manager
// started its readers: its reader begins at the port's first open, which
// every port-1 test relies on (the hang-up test covers a port present from
// the start).
class UartEnv : public IomEnv {
public:
    void SetUp() override {
        for (uint32_t i = 0; i < 2; ++i) {
            char name[128];
            ASSERT_EQ(openpty(&g_pty[i].master, &g_pty[i].slave, name, nullptr, nullptr), 0);
            g_pty[i].path = name;
        }
        pf::uart_standin_set_path(0, g_pty[0].path.c_str());
        pf::uart_standin_set_path(1, nullptr);
        IomEnv::SetUp();
        pf::uart_standin_set_path(1, g_pty[1].path.c_str());
    }
};

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new UartEnv);

// Bytes that arrive at a master within the deadline.
std::string read_master(int fd, size_t n, int ms = 5000) {
    std::string s;
    char buf[4096];
    // The deadline ms starts again at each poll, so it bounds the gap between pieces and not the
    // whole call. A time-out, a hang-up or a read error ends the loop and gives back what has come
    // so far, so callers compare the result or its size. A read takes up to 4096 bytes, so the
    // string can also be longer than n.
    while (s.size() < n) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) break;
        ssize_t z = read(fd, buf, sizeof buf);
        if (z <= 0) break;
        s.append(buf, static_cast<size_t>(z));
    }
    return s;
}

// Throws away what the master holds now, so that a later read sees only the test's own bytes. The
// zero time-out and the POLLIN check keep it from blocking in read; bytes that arrive after it
// returns stay.
void drain(int fd) {
    char buf[4096];
    struct pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN) && read(fd, buf, sizeof buf) > 0) {}
}

// Records data (kind 5) as text, and can echo it back.
struct Port {
    Events ev;
    // Guards data, which the callback appends to while the test's thread reads it through text().
    std::mutex mu;
    std::string data;
    HANDLE_T h = NULL_HANDLE;
    std::atomic<bool> echo{false};
    std::atomic<int32_t> i4_echo_ret{1};  // set after the output's own done call
    // Data is appended under the lock, which is released before the echo, so text() never waits
    // for an output. The text is in place before the event is recorded, so a test that has waited
    // for the event finds its bytes.
    static void nfy(void *pv_tag, IOM_NFY_COND_T e, uint32_t c, uintptr_t d) {
        auto *self = static_cast<Port *>(pv_tag);
        if (e == IOM_NFY_COND_UART_DATA) {
            const auto *pt = reinterpret_cast<const IOM_UART_DATA_T *>(d);
            {
                std::lock_guard<std::mutex> lock(self->mu);
                self->data.append(reinterpret_cast<const char *>(pt->pui1_data), pt->ui4_len);
            }
            if (self->echo) self->i4_echo_ret.store(x_iom_output(self->h, pt));
            // The data pointer is good for this call only. With 0 in its place the recorded event
            // can be compared with a fixed one such as {IOM_NFY_COND_UART_DATA, 0, 0}.
            d = 0;
        }
        Events::nfy(&self->ev, e, c, d);
    }
    std::string text() {
        std::lock_guard<std::mutex> lock(mu);
        return data;
    }
};

// The address of p goes in as the callback's tag, so p must neither move nor end before its handle
// is closed.
int32_t open_port(Port &p, uint16_t unit, const IOM_UART_SETTING_T *pt_set = nullptr) {
    return x_iom_open(IOM_DEV_TYPE_IO_UART, unit, nullptr, pt_set, &p, Port::nfy, &p.h);
}

// z goes in as the size of m in bytes. A failed get marks the test as failed but doesn't stop it,
// so this can also be polled from wait_until.
uint32_t get_mode(HANDLE_T h) {
    uint32_t m = 0;
    size_t z = 4;
    EXPECT_EQ(x_iom_get(h, IOM_GET_UART_OPERATION_MODE, &m, &z), IOMR_OK);
    return m;
}

int32_t set_mode(HANDLE_T h, uint32_t m) { return x_iom_set(h, IOM_SET_UART_OPERATION_MODE, &m, 4); }

// Compares the four flag words, the output speed and every control character. Input speed and line
// discipline are left out, so a difference there goes unnoticed.
bool same_attr(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class Uart : public IomTest {};

TEST_F(Uart, OpenArguments) {
    Port p;
    // A unit out of range is a bad argument, while a device type other than the serial one, below,
    // is answered as not supported. Neither open gives a handle to close.
    EXPECT_EQ(open_port(p, 2), IOMR_INV_ARG);
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IO_ANY, 0, nullptr, nullptr, nullptr, nullptr, &h), IOMR_NOT_SUPPORT);
    ASSERT_EQ(open_port(p, 0), IOMR_OK);
    uint32_t chars[8];
    ASSERT_EQ(pf::uart_standin_magic(chars, 8) >= 1, true);
    EXPECT_EQ(x_iom_close(p.h), IOMR_OK);
}

// One row of the table: a setting, the answer it must get from both the set and the open, and what
// must then reach tcsetattr. The last two fields are looked at only for accepted port 1 rows; the
// others carry 0 there.
struct SettingCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    uint16_t unit;
    IOM_UART_SETTING_T set;
    int32_t ret;
    tcflag_t cflag_bits;  // CSIZE, parity and stop bits handed to tcsetattr (port 1)
    speed_t speed;
};

class UartSettings : public Uart, public ::testing::WithParamInterface<SettingCase> {};

// A pseudo-terminal keeps CS8 without parity, and tcsetattr answers a failure
// when none of the asked changes took: a speed of its own that no setting
// uses makes every setting change something.
void unusual_speed(int fd) {
    termios t{};
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    cfsetispeed(&t, B50);
    cfsetospeed(&t, B50);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

TEST_P(UartSettings, AnswerAndAttributes) {
    const SettingCase &c = GetParam();
    Port p;
    ASSERT_EQ(open_port(p, c.unit), IOMR_OK);
    pf::uart_standin_clear();
    unusual_speed(g_pty[1].slave);
    EXPECT_EQ(x_iom_set(p.h, IOM_SET_UART_SETTING, &c.set, sizeof c.set), c.ret);
    // At open the same checks apply.
    unusual_speed(g_pty[1].slave);
    // A second client on the same port, opened while the first still holds it, so the setting is
    // checked on the way in through x_iom_open too. Only an accepted open has a handle to close.
    Port p2;
    EXPECT_EQ(open_port(p2, c.unit, &c.set), c.ret);
    if (c.ret == IOMR_OK) {
        EXPECT_EQ(x_iom_close(p2.h), IOMR_OK);
    }
    if (c.ret == IOMR_OK && c.unit == 1) {
        // The open above has already applied this very setting. Without a fresh odd speed the next
        // set would ask for nothing new, and tcsetattr could answer a failure.
        unusual_speed(g_pty[1].slave);
        EXPECT_EQ(x_iom_set(p.h, IOM_SET_UART_SETTING, &c.set, sizeof c.set), c.ret);
        termios t{};
        // Looks at what was handed to tcsetattr and not at the slave, because a pseudo-terminal
        // doesn't keep the length and parity bits. The setting {10, 3, 1, 2}, for example, must
        // show up here as CS7 with PARENB and CSTOPB at B9600.
        ASSERT_TRUE(pf::uart_standin_last_attr(g_pty[1].path.c_str(), &t));
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.cflag_bits);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        IOM_UART_SETTING_T got{};
        size_t z = sizeof got;
        ASSERT_EQ(x_iom_get(p.h, IOM_GET_UART_SETTING, &got, &z), IOMR_OK);
        EXPECT_EQ(got.e_speed, c.set.e_speed);
        EXPECT_EQ(got.e_stop_bit, c.set.e_stop_bit);
    }
    // The console takes a setting without touching its terminal until factory mode begins, so only
    // the value read back can be checked here.
    if (c.ret == IOMR_OK && c.unit == 0) {
        IOM_UART_SETTING_T got{};
        size_t z = sizeof got;
        ASSERT_EQ(x_iom_get(p.h, IOM_GET_UART_SETTING, &got, &z), IOMR_OK);
        EXPECT_EQ(got.e_speed, c.set.e_speed);
        EXPECT_EQ(got.e_data_len, 4u);
        // Speed 0 replaces the row's speed, so that the console doesn't carry it into later tests.
        IOM_UART_SETTING_T none{0, 4, 0, 0};
        EXPECT_EQ(x_iom_set(p.h, IOM_SET_UART_SETTING, &none, sizeof none), IOMR_OK);
    }
    EXPECT_EQ(x_iom_close(p.h), IOMR_OK);
}

// The four numbers are speed, data length, parity and stop bits, in that order. Each refused row
// spoils one field of an otherwise good setting, so the answer belongs to that field: a bad speed
// gives IOMR_TERM_ATTR_FAIL on both ports, a bad length, parity or stop value on port 1 gives
// IOMR_DRV_FAIL, and the console answers IOMR_NOT_SUPPORT to a length other than 4 or to parity.
INSTANTIATE_TEST_SUITE_P(
    Table, UartSettings,
    ::testing::Values(SettingCase{"Port1Fast8N1", 1, {15, 4, 0, 0}, IOMR_OK, CS8, B115200},
                      SettingCase{"Port1Slow7E2", 1, {10, 3, 1, 2}, IOMR_OK, CS7 | PARENB | CSTOPB, B9600},
                      SettingCase{"Port1Odd5", 1, {18, 1, 2, 0}, IOMR_OK, CS5 | PARENB | PARODD, B460800},
                      SettingCase{"Port1Mark6", 1, {0, 2, 3, 0}, IOMR_OK, CS6 | PARENB | PARODD | CMSPAR, B75},
                      SettingCase{"Port1Space", 1, {12, 4, 4, 0}, IOMR_OK, CS8 | PARENB | CMSPAR, B19200},
                      SettingCase{"Port1Speed11", 1, {11, 4, 0, 0}, IOMR_TERM_ATTR_FAIL, 0, 0},
                      SettingCase{"Port1Speed16", 1, {16, 4, 0, 0}, IOMR_TERM_ATTR_FAIL, 0, 0},
                      SettingCase{"Port1Speed20", 1, {20, 4, 0, 0}, IOMR_TERM_ATTR_FAIL, 0, 0},
                      SettingCase{"Port1Stop1", 1, {15, 4, 0, 1}, IOMR_DRV_FAIL, 0, 0},
                      SettingCase{"Port1Len0", 1, {15, 0, 0, 0}, IOMR_DRV_FAIL, 0, 0},
                      SettingCase{"Port1Len5", 1, {15, 5, 0, 0}, IOMR_DRV_FAIL, 0, 0},
                      SettingCase{"Port1Parity5", 1, {15, 4, 5, 0}, IOMR_DRV_FAIL, 0, 0},
                      SettingCase{"ConsoleSpeed", 0, {15, 4, 0, 0}, IOMR_OK, 0, 0},
                      SettingCase{"ConsoleLen3", 0, {15, 3, 0, 0}, IOMR_NOT_SUPPORT, 0, 0},
                      SettingCase{"ConsoleParity", 0, {15, 4, 1, 0}, IOMR_NOT_SUPPORT, 0, 0},
                      SettingCase{"ConsoleSpeed11", 0, {11, 4, 0, 0}, IOMR_TERM_ATTR_FAIL, 0, 0},
                      SettingCase{"ConsoleSpeed16", 0, {16, 4, 0, 0}, IOMR_TERM_ATTR_FAIL, 0, 0}),
    [](const ::testing::TestParamInfo<SettingCase> &i) { return std::string(i.param.name); });

TEST_F(Uart, ConsoleFactoryModeRunsAtTheChosenSpeedAndRestoresTheAttributes) {
    Port p;
    ASSERT_EQ(open_port(p, 0), IOMR_OK);
    termios before{};
    // Taken before the setting is made, as the reference for two checks: the setting alone changes
    // nothing, and leaving factory mode brings exactly these attributes back.
    ASSERT_EQ(tcgetattr(g_pty[0].slave, &before), 0);
    IOM_UART_SETTING_T s{15, 4, 0, 0};
    ASSERT_EQ(x_iom_set(p.h, IOM_SET_UART_SETTING, &s, sizeof s), IOMR_OK);
    termios now{};
    ASSERT_EQ(tcgetattr(g_pty[0].slave, &now), 0);
    EXPECT_TRUE(same_attr(before, now)) << "nothing changes before factory mode";
    EXPECT_EQ(get_mode(p.h), IOM_UART_OPERATION_MODE_NORMAL);
    ASSERT_EQ(set_mode(p.h, IOM_UART_OPERATION_MODE_FACTORY), IOMR_OK);
    EXPECT_EQ(get_mode(p.h), IOM_UART_OPERATION_MODE_FACTORY);
    EXPECT_EQ(pf::uart_standin_mode(), 7);
    ASSERT_EQ(tcgetattr(g_pty[0].slave, &now), 0);
    EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B115200));
    // Without ICANON the bytes arrive without a newline. Without ECHO the terminal sends nothing
    // back by itself, so the "ping" read at the master further down can only be the client's
    // output.
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
    // With these two values a blocking read ends after 255 bytes or once 0.1 s passes after the
    // last byte, so four bytes such as "ping" are delivered without a full buffer.
    EXPECT_EQ(now.c_cc[VMIN], 255);
    EXPECT_EQ(now.c_cc[VTIME], 1);

    // Bytes from the other end reach the client; an echo from its callback goes back.
    p.echo = true;
    // Must come before the write: anything older at the master would be taken for the echo.
    drain(g_pty[0].master);
    ASSERT_EQ(write(g_pty[0].master, "ping", 4), 4);
    ASSERT_TRUE(wait_until([&] { return p.text() == "ping"; }));
    EXPECT_EQ(read_master(g_pty[0].master, 4), "ping");
    ASSERT_TRUE(p.ev.wait_kind(IOM_NFY_COND_OUTPUT_DONE));
    // The done notice comes from inside x_iom_output, before that call has returned to the
    // callback. Having seen the notice is therefore not enough, and the answer needs a wait of its
    // own.
    EXPECT_TRUE(wait_until([&] { return p.i4_echo_ret.load() == IOMR_OK; }));
    p.echo = false;

    // Asking for transparent mode is answered with IOMR_OK but changes nothing: the console stays
    // in factory mode. An unknown mode such as 5 is refused instead.
    EXPECT_EQ(set_mode(p.h, IOM_UART_OPERATION_MODE_TRANSPARENT), IOMR_OK);
    EXPECT_EQ(get_mode(p.h), IOM_UART_OPERATION_MODE_FACTORY);
    EXPECT_EQ(set_mode(p.h, 5), IOMR_NOT_SUPPORT);
    ASSERT_EQ(set_mode(p.h, IOM_UART_OPERATION_MODE_NORMAL), IOMR_OK);
    EXPECT_EQ(pf::uart_standin_mode(), 0);
    ASSERT_EQ(tcgetattr(g_pty[0].slave, &now), 0);
    EXPECT_TRUE(same_attr(before, now)) << "the attributes of before factory mode";
    IOM_UART_SETTING_T none{0, 4, 0, 0};
    EXPECT_EQ(x_iom_set(p.h, IOM_SET_UART_SETTING, &none, sizeof none), IOMR_OK);
    EXPECT_EQ(x_iom_close(p.h), IOMR_OK);
}

TEST_F(Uart, FailedModeSwitchLeavesTheConsoleNormal) {
    Port p;
    ASSERT_EQ(open_port(p, 7), IOMR_OK);
    pf::uart_standin_fail_mode(true);
    EXPECT_EQ(set_mode(p.h, IOM_UART_OPERATION_MODE_FACTORY), IOMR_DRV_FAIL);
    pf::uart_standin_fail_mode(false);
    EXPECT_EQ(get_mode(p.h), IOM_UART_OPERATION_MODE_NORMAL);
    EXPECT_EQ(x_iom_close(p.h), IOMR_OK);
}

TEST_F(Uart, EntrySequenceFromTheDriverEntersFactoryMode) {
    Port p;
    ASSERT_EQ(open_port(p, 0), IOMR_OK);
    termios before{};
    ASSERT_EQ(tcgetattr(g_pty[0].slave, &before), 0);
    pf::uart_standin_trigger();
    // No client asks for the mode here. The change follows the trigger in its own time, so it is
    // polled for, and the bytes are written only once the mode is in force.
    ASSERT_TRUE(wait_until([&] { return get_mode(p.h) == IOM_UART_OPERATION_MODE_FACTORY; }));
    drain(g_pty[0].master);
    ASSERT_EQ(write(g_pty[0].master, "ab", 2), 2);
    ASSERT_TRUE(wait_until([&] { return p.text() == "ab"; }));
    ASSERT_EQ(set_mode(p.h, IOM_UART_OPERATION_MODE_NORMAL), IOMR_OK);
    termios now{};
    ASSERT_EQ(tcgetattr(g_pty[0].slave, &now), 0);
    EXPECT_TRUE(same_attr(before, now));
    EXPECT_EQ(x_iom_close(p.h), IOMR_OK);
}

TEST_F(Uart, EntrySequenceCommand) {
    Port p;
    ASSERT_EQ(open_port(p, 0), IOMR_OK);
    const IOM_UART_MAGIC_UNIT_T one[6] = {{"\x11", 1}, {"\x12", 1}, {"\x13", 1}, {"\x14", 1}, {"\x15", 1}, {"\x16", 1}};
    IOM_UART_MAGIC_CHAR_T m{one, 6};
    // Six units are too many, and below a unit of two characters is refused although the count is
    // fine. The three one-character units further down are accepted.
    EXPECT_EQ(x_iom_set(p.h, IOM_SET_UART_MAGIC_CHAR, &m, sizeof m), IOMR_INV_ARG);
    const IOM_UART_MAGIC_UNIT_T two[2] = {{"ab", 2}, {"c", 1}};
    m = IOM_UART_MAGIC_CHAR_T{two, 2};
    EXPECT_EQ(x_iom_set(p.h, IOM_SET_UART_MAGIC_CHAR, &m, sizeof m), IOMR_INV_ARG);
    EXPECT_EQ(x_iom_set(p.h, IOM_SET_UART_MAGIC_CHAR, &m, 8 + 1), IOMR_INV_ARG);
    m = IOM_UART_MAGIC_CHAR_T{one, 3};
    EXPECT_EQ(x_iom_set(p.h, IOM_SET_UART_MAGIC_CHAR, &m, sizeof m), IOMR_OK);
    uint32_t chars[8] = {};
    ASSERT_EQ(pf::uart_standin_magic(chars, 8), 3u);
    EXPECT_EQ(chars[0], 0x11u);
    EXPECT_EQ(chars[2], 0x13u);
    // Back to the default sequence.
    const IOM_UART_MAGIC_UNIT_T def[2] = {{"\x1c", 1}, {"\x1d", 1}};
    m = IOM_UART_MAGIC_CHAR_T{def, 2};
    EXPECT_EQ(x_iom_set(p.h, IOM_SET_UART_MAGIC_CHAR, &m, sizeof m), IOMR_OK);
    EXPECT_EQ(x_iom_close(p.h), IOMR_OK);
}

TEST_F(Uart, Port1FactoryModeDataAndRestore) {
    Port p;
    ASSERT_EQ(open_port(p, 1), IOMR_OK);
    termios before{};
    ASSERT_EQ(tcgetattr(g_pty[1].slave, &before), 0);
    ASSERT_EQ(set_mode(p.h, IOM_UART_OPERATION_MODE_FACTORY), IOMR_OK);
    EXPECT_EQ(get_mode(p.h), IOM_UART_OPERATION_MODE_FACTORY);
    ASSERT_EQ(write(g_pty[1].master, "xyz", 3), 3);
    // Port::data grows over calls, so it doesn't matter whether the three bytes come in one notice
    // or in several.
    ASSERT_TRUE(wait_until([&] { return p.text() == "xyz"; }));
    EXPECT_EQ(p.ev.list()[0], (Ev{IOM_NFY_COND_UART_DATA, 0, 0}));
    // Leaving factory mode must undo what entering it did to the terminal, and it leaves port 1 in
    // normal mode for the next test.
    ASSERT_EQ(set_mode(p.h, IOM_UART_OPERATION_MODE_NORMAL), IOMR_OK);
    EXPECT_EQ(get_mode(p.h), IOM_UART_OPERATION_MODE_NORMAL);
    termios now{};
    ASSERT_EQ(tcgetattr(g_pty[1].slave, &now), 0);
    EXPECT_TRUE(same_attr(before, now));
    EXPECT_EQ(x_iom_close(p.h), IOMR_OK);
}

// A missing port 1 refuses its clients; once it is there, the first open
// starts its reader (it was missing when the manager started).
TEST_F(Uart, Port1MissingRefusesThenReadsAfterItsFirstOpen) {
    Port p;
    pf::uart_standin_set_path(1, nullptr);
    // The refused open leaves p without a client, so the same p serves for the open that succeeds.
    EXPECT_EQ(open_port(p, 1), IOMR_DEV_OPEN_FAIL);
    pf::uart_standin_set_path(1, g_pty[1].path.c_str());
    ASSERT_EQ(open_port(p, 1), IOMR_OK);
    ASSERT_EQ(set_mode(p.h, IOM_UART_OPERATION_MODE_FACTORY), IOMR_OK);
    ASSERT_EQ(write(g_pty[1].master, "late", 4), 4);
    EXPECT_TRUE(wait_until([&] { return p.text() == "late"; })) << p.text();
    ASSERT_EQ(set_mode(p.h, IOM_UART_OPERATION_MODE_NORMAL), IOMR_OK);
    EXPECT_EQ(x_iom_close(p.h), IOMR_OK);
}

// A data call that holds until the test lets it go.
struct Slow {
    HANDLE_T h = NULL_HANDLE;
    std::atomic<bool> in_call{false};
    std::atomic<bool> release{false};
    std::atomic<bool> call_done{false};
    static void nfy(void *pv_tag, IOM_NFY_COND_T e, uint32_t, uintptr_t) {
        auto *self = static_cast<Slow *>(pv_tag);
        // Only the first data call is held; once it is done, later ones return at once and can't
        // delay the close.
        if (e != IOM_NFY_COND_UART_DATA || self->call_done.load()) return;
        self->in_call.store(true);
        (void)wait_until([&] { return self->release.load(); });
        self->call_done.store(true);
    }
};

TEST_F(Uart, CloseWaitsForADataCallOnAnotherThread) {
    Slow slow;
    ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_IO_UART, 1, nullptr, nullptr, &slow, Slow::nfy, &slow.h), IOMR_OK);
    ASSERT_EQ(set_mode(slow.h, IOM_UART_OPERATION_MODE_FACTORY), IOMR_OK);
    ASSERT_EQ(write(g_pty[1].master, "s", 1), 1);
    ASSERT_TRUE(wait_until([&] { return slow.in_call.load(); }));
    // Must succeed while the callback is still held, which shows that the manager keeps no lock of
    // its own over a client's data call.
    ASSERT_EQ(set_mode(slow.h, IOM_UART_OPERATION_MODE_NORMAL), IOMR_OK) << "the manager is usable meanwhile";
    std::atomic<bool> closed{false};
    std::atomic<bool> done_at_close{false};
    // The close is expected to block, so it needs a thread of its own; on the test's thread,
    // release would never be set. call_done is sampled right after the close returns, before
    // anything else can let the callback finish.
    std::thread closer([&] {
        EXPECT_EQ(x_iom_close(slow.h), IOMR_OK);
        done_at_close.store(slow.call_done.load());
        closed.store(true);
    });
    // Seeing the close still pending for 100 ms shows that it waits. Only then is the callback let
    // go, and the join follows.
    EXPECT_TRUE(holds_for([&] { return !closed.load(); }, std::chrono::milliseconds(100)));
    slow.release.store(true);
    closer.join();
    EXPECT_TRUE(done_at_close.load()) << "close returned while the call ran";
}

// Output that stops the busy device's own caller, and a big block.
struct Busy {
    HANDLE_T h = NULL_HANDLE;
    int32_t i4_inner = 1;
    std::atomic<int> done{0};
    static void nfy(void *pv_tag, IOM_NFY_COND_T e, uint32_t, uintptr_t) {
        auto *self = static_cast<Busy *>(pv_tag);
        if (e != IOM_NFY_COND_OUTPUT_DONE) return;
        uint8_t b = 'z';
        IOM_UART_DATA_T t{1, &b};
        // Only the first notice tries an output from inside the callback, so an accepted one
        // couldn't nest without end. A refused output brings no notice of its own, which is why
        // the test expects a count of exactly 1.
        if (self->done.fetch_add(1) == 0) self->i4_inner = x_iom_output(self->h, &t);
    }
};

TEST_F(Uart, OutputBlockAndBusyWhileInProgress) {
    Busy b;
    ASSERT_EQ(x_iom_open(IOM_DEV_TYPE_IO_UART, 1, nullptr, nullptr, &b, Busy::nfy, &b.h), IOMR_OK);
    termios raw{};
    ASSERT_EQ(tcgetattr(g_pty[1].master, &raw), 0);
    // Attributes set at the master act on the terminal that both ends share. Raw mode turns output
    // processing off, so that a newline byte in the block isn't sent as two bytes.
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(g_pty[1].master, TCSANOW, &raw), 0);
    drain(g_pty[1].master);
    std::vector<uint8_t> block(4 * 1024);  // what a pseudo-terminal takes in one write
    // As 7 is odd, each run of 256 bytes holds every byte value once, newline included: i = 111
    // gives 778, which is 10 modulo 256. A lost, shifted or translated byte therefore shows in the
    // comparison.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
    std::string got;
    // Reads alongside the output, so that the port has a taker. got belongs to this thread until
    // the join and is looked at only after it.
    std::thread reader([&] { got = read_master(g_pty[1].master, block.size()); });
    IOM_UART_DATA_T t{static_cast<uint32_t>(block.size()), block.data()};
    EXPECT_EQ(x_iom_output(b.h, &t), IOMR_OK);
    reader.join();
    ASSERT_EQ(got.size(), block.size());
    EXPECT_EQ(std::memcmp(got.data(), block.data(), block.size()), 0);
    EXPECT_EQ(b.done.load(), 1);
    EXPECT_EQ(b.i4_inner, IOMR_OUTPUT_BUSY);
    EXPECT_EQ(x_iom_close(b.h), IOMR_OK);
}

// Output to a port that nobody reads: one write of what the port takes,
// no waiting for the rest, so neither the caller nor the manager is held.
// The caller hears its done notice and 0 as for a whole block.
TEST_F(Uart, OutputToAPortNobodyReadsAnswersAtOnce) {
    // Deadlines the fault misses by minutes; wider where each step is slow.
    constexpr int kSlow = loop_count(10) == 10 ? 1 : 5;
    const auto kQueryLimit = std::chrono::milliseconds(100 * kSlow);
    const auto kOutputLimit = std::chrono::seconds(1 * kSlow);
    Port out, other;
    ASSERT_EQ(open_port(out, 1), IOMR_OK);
    ASSERT_EQ(open_port(other, 1), IOMR_OK);
    drain(g_pty[1].master);
    // 256 times the block of the test above, far more than a pseudo-terminal holds, so one write
    // can take only part of it.
    std::vector<uint8_t> block(1024 * 1024, 'x');
    IOM_UART_DATA_T t{static_cast<uint32_t>(block.size()), block.data()};
    // Runs on its own thread so that the test can time it. The future is declared after block and
    // t and is destroyed before them, waiting for the call to end, so the call never outlives its
    // data.
    auto output = std::async(std::launch::async, [&] { return x_iom_output(out.h, &t); });
    // The write has begun once the far end has something to read.
    struct pollfd p = {g_pty[1].master, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    // Asked through the second client, so it shows whether an output on one handle holds up the
    // manager for another.
    auto query = std::async(std::launch::async, [&] {
        uint32_t m = 0;
        size_t z = sizeof m;
        return x_iom_get(other.h, IOM_GET_UART_OPERATION_MODE, &m, &z);
    });
    EXPECT_EQ(query.wait_for(kQueryLimit), std::future_status::ready) << "a query waited for the output";
    EXPECT_EQ(output.wait_for(kOutputLimit), std::future_status::ready) << "the output waited for a reader";
    // Should it wait, the far end takes everything, so that the test ends.
    while (output.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) drain(g_pty[1].master);
    EXPECT_EQ(output.get(), IOMR_OK);
    EXPECT_EQ(query.get(), IOMR_OK);
    EXPECT_EQ(out.ev.list(), (std::vector<Ev>{{IOM_NFY_COND_OUTPUT_DONE, 0, 0}}));
    // Part of the block is still queued at the far end; left there, it would be read as the output
    // of a later test.
    drain(g_pty[1].master);
    EXPECT_EQ(x_iom_close(out.h), IOMR_OK);
    EXPECT_EQ(x_iom_close(other.h), IOMR_OK);
}

}  // namespace
