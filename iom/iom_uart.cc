// Serial ports as io devices: opening, settings and their terminal
// attributes, the operation modes with the console's factory mode, and the
// two serial threads that hand received bytes to the port's clients.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "iom/iom_internal.h"
#include "platform/uart_dev.h"
#include "util/never_destroyed.h"
#include "x_dbg.h"
#include "x_mem.h"
#include "x_thread.h"

namespace tvmw::iom {

namespace {

namespace pf = tvmw::platform;

// A second unit number for the console: open_io accepts it and port_of turns it into port 0.
constexpr uint16_t kConsoleAlias = 7;
constexpr size_t kReadMax = 255;
// Sizes the record in set_magic, which holds one count word and up to this many characters.
constexpr uint32_t kMaxMagicUnits = 5;
constexpr uint32_t kDefaultMagic[] = {0x1C, 0x1D};
// Bounds how long a reader polls or sleeps before it looks at the port's mode again, so a mode
// change may take up to 200 ms to be noticed.
constexpr int kIdleMs = 200;
constexpr int kRetryMs = 100;
// O_NOCTTY keeps a port from becoming the process's controlling terminal. O_NONBLOCK makes a write
// to a full port return at once, which write_once relies on.
constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK;

struct Speed {
    uint32_t ui4_baud;
    speed_t t_speed;
};
// IOM_UART_SPEED_T to the terminal's speed; baud 0 is not supported.
constexpr Speed kSpeeds[] = {
    {75, B75},         {110, B110},   {134, B134},       {150, B150},       {300, B300},
    {600, B600},       {1200, B1200}, {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {0, B0},       {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {0, B0},       {230400, B230400}, {460800, B460800}, {921600, B921600},
};
// Twenty rows, so speeds 0 to 19 are in range; 10 is 9600 baud, while 11 and 16 are the
// unsupported gaps.
constexpr uint32_t kNumSpeeds = sizeof kSpeeds / sizeof kSpeeds[0];
// Indexed by e_data_len - 1: length 1 is CS5 and length 4 is CS8.
constexpr tcflag_t kDataLen[] = {CS5, CS6, CS7, CS8};
// Indexed by e_parity: 0 none, 1 even, 2 odd, 3 mark, 4 space. CMSPAR turns odd into mark and even
// into space.
constexpr tcflag_t kParity[] = {0, PARENB, PARENB | PARODD, PARENB | PARODD | CMSPAR, PARENB | CMSPAR};
constexpr tcflag_t kParityMask = PARENB | PARODD | CMSPAR;

// State shared by the two readers and the client calls. The console keeps one descriptor from its
// first setup on, while port 1 is opened anew for each operation and has a separate descriptor in
// its reader. Three locks divide the fields; where the manager lock and call_mtx are both needed,
// the manager lock is taken first.
struct Uart {
    // Console (port 0), under the manager lock.
    int i4_con_fd = -1;
    // Guards the console fields: while it is false, i4_con_fd is -1 and t_factory is empty.
    bool b_con_setup = false;
    struct termios t_normal {};
    struct termios t_factory {};
    IOM_UART_SPEED_T e_factory_speed = 0;
    bool b_armed = false;
    bool ab_factory[pf::kUartPorts] = {false, false};
    struct termios t_port1_saved {};
    bool b_port1_saved = false;
    // Port 1's reader waits for the port's first successful open.
    std::mutex open_mtx;
    // Serves two different waits, start-up on ui4_started and port 1's reader on ui4_port1_opens,
    // so it is signalled with notify_all and each waiter tests its own condition.
    std::condition_variable open_cv;
    uint32_t ui4_port1_opens = 0;
    uint32_t ui4_started = 0;  // readers past their first open attempt
    // Serial data calls running without the manager lock.
    std::mutex call_mtx;
    // Signalled by deliver after it has lowered the in-call counts; uart_wait_calls sleeps on it.
    std::condition_variable call_cv;
};

Uart &uart() {
    static util::NeverDestroyed<Uart> u;  // the readers wait on it until the process ends
    return *u;
}

// True while this thread runs client calls from deliver. uart_wait_calls reads it so that a client
// closing itself in its own callback does not wait for that callback to end.
thread_local bool t_b_in_data_call = false;

void sleep_ms(int i4_ms) { (void)poll(nullptr, 0, i4_ms); }  // poll without descriptors only sleeps

// Units 0 and kConsoleAlias both land on port 0, so two slots can stand for the same console.
uint32_t port_of(const Slot &s) { return s.ui2_unit == 1 ? 1u : 0u; }

// CSIZE covers several bits, so the old size must be cleared before CS8 is set. The speed and the
// other control flags stay as they were.
void to_8n1(struct termios *pt) {
    pt->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR);
    pt->c_cflag |= CS8;
}

// Changes the structure alone; the line follows when the caller sets the attributes. The range
// test must come before the table is indexed. Speed 15 gives 115200 baud, speed 16 is a gap and
// returns false.
bool set_speed(struct termios *pt, IOM_UART_SPEED_T e_speed) {
    if (e_speed >= kNumSpeeds || kSpeeds[e_speed].ui4_baud == 0) return false;
    return cfsetispeed(pt, kSpeeds[e_speed].t_speed) == 0 && cfsetospeed(pt, kSpeeds[e_speed].t_speed) == 0;
}

// The console's descriptor, its attributes and the armed entry sequence.
int32_t console_setup() {
    Uart &u = uart();
    // Later opens of the console end here and share the first descriptor.
    if (u.b_con_setup) return IOMR_OK;
    int fd = pf::uart_open(0, kOpenFlags);
    if (fd < 0) {
        x_dbg_stmt("{IOM} %s error opening device %s\n", "iom_op_open_io", pf::uart_path(0));
        return IOMR_DEV_OPEN_FAIL;
    }
    // The driver's record is a count followed by that many characters, here {2, 0x1C, 0x1D}.
    uint32_t aui4_rec[1 + 2] = {2, kDefaultMagic[0], kDefaultMagic[1]};
    if (pf::uart_ioctl(fd, pf::kUartSetMagic, reinterpret_cast<uintptr_t>(aui4_rec)) < 0) {
        x_dbg_stmt("Fail to set /dev/ttyQO3 magic char");
        ::close(fd);
        return IOMR_DEV_OPEN_FAIL;
    }
    struct termios t;
    if (tcgetattr(fd, &t) != 0) {
        x_dbg_stmt("{IOM}:%d ERR: device %s get original CLI attribute fail, errno: %d\n", __LINE__, pf::uart_path(0),
                   errno);
        ::close(fd);
        return IOMR_DEV_OPEN_FAIL;
    }
    // Starting from the attributes found on the port keeps its speed; the lines below replace the
    // input, output and local flags, so bytes arrive without echo, line editing or translation.
    u.t_factory = t;
    u.t_factory.c_iflag = IGNPAR;
    u.t_factory.c_oflag = 0;
    u.t_factory.c_lflag = 0;
    to_8n1(&u.t_factory);
    // In termios terms a read is complete at 255 bytes, the size of the readers' buffer, or after
    // a gap of one tenth of a second between bytes. The descriptor is non-blocking, so a read that
    // finds nothing reports EAGAIN instead of waiting.
    u.t_factory.c_cc[VMIN] = 255;
    u.t_factory.c_cc[VTIME] = 1;
    // The shared state is filled in once every step has succeeded. A failure above closes the
    // descriptor and leaves b_con_setup false, so the next open starts over.
    u.i4_con_fd = fd;
    u.b_armed = true;
    u.b_con_setup = true;
    return IOMR_OK;
}

// Saves the current attributes, switches the terminal, then switches the driver, undoing the
// terminal if the driver refuses. Needs the console set up and must not run when the port is
// already in factory mode, as t_normal would then take the factory attributes.
int32_t console_enter() {
    Uart &u = uart();
    if (tcgetattr(u.i4_con_fd, &u.t_normal) != 0) {
        x_dbg_stmt("{IOM}:%d ERR: factory get attribute fail, errno: %d\n", __LINE__, errno);
        return IOMR_TERM_ATTR_FAIL;
    }
    x_dbg_stmt("now enter factory mode ");
    if (pf::uart_tcsetattr(u.i4_con_fd, TCSAFLUSH, &u.t_factory) != 0) {
        x_dbg_stmt("{IOM}:%d ERR: factory set attribute fail, errno: %d\n", __LINE__, errno);
        return IOMR_DRV_FAIL;
    }
    u.ab_factory[0] = true;
    if (pf::uart_ioctl(u.i4_con_fd, pf::kUartOpMode, pf::kUartModeFactory) < 0) {
        x_dbg_stmt("{IOM}:%d ERR: factory mode transition fail, errno: %d\n", __LINE__, errno);
        u.ab_factory[0] = false;
        // The normal attributes back, as the mode stays normal.
        (void)pf::uart_tcsetattr(u.i4_con_fd, TCSAFLUSH, &u.t_normal);  // best effort on a failing driver
        return IOMR_DRV_FAIL;
    }
    return IOMR_OK;
}

// The flag is cleared after both steps have succeeded. After a failure the port still counts as
// being in factory mode, so another request for normal mode tries both steps again.
int32_t console_leave() {
    Uart &u = uart();
    if (pf::uart_tcsetattr(u.i4_con_fd, TCSAFLUSH, &u.t_normal) != 0 ||
        pf::uart_ioctl(u.i4_con_fd, pf::kUartOpMode, pf::kUartModeNormal) < 0) {
        x_dbg_stmt("{IOM}:%d ERR: factory set attribute fail, errno: %d\n", __LINE__, errno);
        return IOMR_DRV_FAIL;
    }
    x_dbg_stmt("exit factory mode ");
    u.ab_factory[0] = false;
    return IOMR_OK;
}

// Attributes belong to the terminal, not to a descriptor, so what is set through this short-lived
// one also governs the descriptor port 1's reader holds.
int32_t port1_enter() {
    Uart &u = uart();
    int fd = pf::uart_open(1, kOpenFlags);
    if (fd < 0) return IOMR_DEV_OPEN_FAIL;
    int32_t r = IOMR_OK;
    struct termios t;
    if (tcgetattr(fd, &u.t_port1_saved) != 0) {
        r = IOMR_TERM_GET_FAIL;
    } else {
        t = u.t_port1_saved;
        t.c_iflag = IGNPAR;
        t.c_oflag = 0;
        t.c_lflag = 0;
        // Both ways lead to 8 data bits, no parity and one stop bit, since t_factory went through
        // to_8n1 as well. With the console set up, its remaining control flags are taken over too.
        if (u.b_con_setup) {
            t.c_cflag = u.t_factory.c_cflag;
        } else {
            to_8n1(&t);
        }
        t.c_cc[VMIN] = 255;
        t.c_cc[VTIME] = 1;
        (void)tcdrain(fd);             // a port that cannot drain is flushed anyway
        (void)tcflush(fd, TCIOFLUSH);  // nothing to flush is no failure
        if (pf::uart_tcsetattr(fd, TCSANOW, &t) != 0) {
            r = IOMR_DRV_FAIL;
        } else {
            // Marks t_port1_saved as worth restoring. It is set together with the mode flag, after
            // the new attributes are in force.
            u.b_port1_saved = true;
            u.ab_factory[1] = true;
        }
    }
    ::close(fd);
    return r;
}

int32_t port1_leave() {
    Uart &u = uart();
    int fd = pf::uart_open(1, kOpenFlags);
    if (fd < 0) return IOMR_DEV_OPEN_FAIL;
    (void)tcflush(fd, TCIOFLUSH);  // nothing to flush is no failure
    int32_t r = IOMR_OK;
    // A failed restore keeps both the saved attributes and the mode flag, so port1_leave can be
    // tried again.
    if (u.b_port1_saved && pf::uart_tcsetattr(fd, TCSANOW, &u.t_port1_saved) != 0) {
        r = IOMR_DRV_FAIL;
    } else {
        u.b_port1_saved = false;
        u.ab_factory[1] = false;
    }
    ::close(fd);
    return r;
}

// Reads the port's attributes, checks the whole setting, and writes once at the end, so a refused
// setting leaves the line untouched. The input, output and local flags are carried over as found.
int32_t apply_port1(const IOM_UART_SETTING_T &t_set) {
    const char *ps = pf::uart_path(1);
    int fd = pf::uart_open(1, kOpenFlags);
    if (fd < 0) {
        x_dbg_stmt("{IOM}:%d ERR: device %s open fail, errno: %d\n", __LINE__, ps, errno);
        return IOMR_DEV_OPEN_FAIL;
    }
    int32_t r = IOMR_OK;
    struct termios t;
    if (tcgetattr(fd, &t) != 0) {
        x_dbg_stmt("{IOM}:%d ERR: device %s get attribute fail, errno: %d\n", __LINE__, ps, errno);
        r = IOMR_TERM_ATTR_FAIL;
    } else if (!set_speed(&t, t_set.e_speed)) {
        x_dbg_stmt("{IOM}:%d ERR: %s set IOM_UART_SPEED_T fail\n", __LINE__, ps);
        r = IOMR_TERM_ATTR_FAIL;
    } else if (t_set.e_data_len < 1 || t_set.e_data_len > 4) {
        x_dbg_stmt("{IOM}:%d ERR: %s set IOM_UART_DATA_LEN_T fail\n", __LINE__, ps);
        r = IOMR_DRV_FAIL;
    } else if (t_set.e_parity >= sizeof kParity / sizeof kParity[0]) {
        x_dbg_stmt("{IOM}:%d ERR: %s set IOM_UART_PARITY_T fail\n", __LINE__, ps);
        r = IOMR_DRV_FAIL;
    } else if (t_set.e_stop_bit != 0 && t_set.e_stop_bit != 2) {
        x_dbg_stmt("{IOM}:%d ERR: %s set IOM_UART_STOP_BIT_T fail\n", __LINE__, ps);
        r = IOMR_DRV_FAIL;
    } else {
        // The old size, parity and stop bits must go first, or the new ones would be mixed with
        // them. Length 4, parity 2 and stop code 2 then give CS8, PARENB with PARODD, and CSTOPB:
        // 8 bits, odd parity, two stop bits. Stop code 0 means one stop bit, and code 1 was
        // refused above.
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | kParityMask | CSTOPB);
        t.c_cflag |= kDataLen[t_set.e_data_len - 1] | kParity[t_set.e_parity] | (t_set.e_stop_bit == 2 ? CSTOPB : 0);
        // TCSAFLUSH lets pending output leave at the old setting and discards input not yet read.
        if (pf::uart_tcsetattr(fd, TCSAFLUSH, &t) != 0) {
            x_dbg_stmt("{IOM}:%d ERR: device %s set attribute fail, errno: %d\n", __LINE__, ps, errno);
            r = IOMR_DRV_FAIL;
        }
    }
    ::close(fd);
    return r;
}

// The console accepts a speed alone, and that speed goes into the factory attributes: the normal
// ones are not changed. Speed 0 is a request to leave factory mode.
int32_t apply_console(const IOM_UART_SETTING_T &t_set) {
    Uart &u = uart();
    struct termios t;
    // The attributes read here are not used further; the call serves to prove that the descriptor
    // still answers.
    if (!u.b_con_setup || tcgetattr(u.i4_con_fd, &t) != 0) {
        x_dbg_stmt("{IOM}:%d ERR: device %s get attribute fail, errno: %d\n", __LINE__, pf::uart_path(0), errno);
        return IOMR_TERM_ATTR_FAIL;
    }
    if (t_set.e_data_len != 4 || t_set.e_parity != 0 || t_set.e_stop_bit != 0) {
        x_dbg_stmt("{IOM}:%d ERR: factory set only support e_speed\n", __LINE__);
        return IOMR_NOT_SUPPORT;
    }
    // Must be tested before set_speed, which would take 0 as the table's first row, 75 baud.
    if (t_set.e_speed == 0) {
        u.e_factory_speed = 0;
        if (u.ab_factory[0] && console_leave() != IOMR_OK) {
            x_dbg_stmt("{IOM}:%d ERR: factory set attribute fail, errno: %d\n", __LINE__, errno);
            return IOMR_DRV_FAIL;
        }
        return IOMR_OK;
    }
    // Work on a copy, so that an unsupported speed leaves t_factory as it was.
    struct termios t_new = u.t_factory;
    if (!set_speed(&t_new, t_set.e_speed)) {
        x_dbg_stmt("{IOM}:%d ERR: %s set IOM_UART_SPEED_T fail\n", __LINE__, pf::uart_path(0));
        return IOMR_TERM_ATTR_FAIL;
    }
    to_8n1(&t_new);
    u.t_factory = t_new;
    u.e_factory_speed = t_set.e_speed;
    // Outside factory mode nothing is sent to the line: the stored attributes take effect at the
    // next entry.
    if (u.ab_factory[0] && pf::uart_tcsetattr(u.i4_con_fd, TCSAFLUSH, &u.t_factory) != 0) {
        x_dbg_stmt("{IOM}:%d ERR: factory set attribute fail, errno: %d\n", __LINE__, errno);
        return IOMR_DRV_FAIL;
    }
    return IOMR_OK;
}

int32_t apply_setting(uint32_t ui4_port, const IOM_UART_SETTING_T &t_set) {
    return ui4_port == 1 ? apply_port1(t_set) : apply_console(t_set);
}

// Asking for the mode a port is already in succeeds without touching the device. Whatever code the
// enter and leave functions return, the caller gets IOMR_DRV_FAIL and the original code goes to
// the debug output.
int32_t set_mode(uint32_t ui4_port, uint32_t ui4_mode) {
    Uart &u = uart();
    int32_t r = IOMR_OK;
    switch (ui4_mode) {
    case IOM_UART_OPERATION_MODE_NORMAL:
        if (!u.ab_factory[ui4_port]) return IOMR_OK;
        r = ui4_port == 1 ? port1_leave() : console_leave();
        if (r != IOMR_OK) {
            x_dbg_stmt("{IOM}:%d ERR: exit factory mode set non-canonical input failed %d\n", __LINE__,
                       static_cast<int>(r));
            return IOMR_DRV_FAIL;
        }
        return IOMR_OK;
    case IOM_UART_OPERATION_MODE_FACTORY:
        // More than a shortcut: a second entry would save the factory attributes as the ones to
        // restore, and leaving could not bring the normal ones back.
        if (u.ab_factory[ui4_port]) return IOMR_OK;
        // Without the setup there is no descriptor and t_factory is empty.
        if (ui4_port == 0 && !u.b_con_setup) return IOMR_DRV_FAIL;
        r = ui4_port == 1 ? port1_enter() : console_enter();
        if (r != IOMR_OK) {
            x_dbg_stmt("{IOM}:%d ERR: enter factory mode set non-canonical input failed %d\n", __LINE__,
                       static_cast<int>(r));
            return IOMR_DRV_FAIL;
        }
        return IOMR_OK;
    // Accepted without effect: a port in factory mode stays in it.
    case IOM_UART_OPERATION_MODE_TRANSPARENT: return IOMR_OK;
    default: x_dbg_stmt("{IOM}:%d ERR: operation mode 0x%x not support\n", __LINE__, ui4_mode); return IOMR_NOT_SUPPORT;
    }
}

int32_t set_magic(const IOM_UART_MAGIC_CHAR_T &t_magic) {
    Uart &u = uart();
    // Before the console is set up the call succeeds without looking at the units; console_setup
    // later loads kDefaultMagic.
    if (!u.b_con_setup) return IOMR_OK;
    // Keeps the loop below inside aui4_rec, which has six words.
    if (t_magic.ui1_unit_cnt > kMaxMagicUnits) {
        x_dbg_stmt("not support magic exceeding 5 units");
        return IOMR_INV_ARG;
    }
    if (t_magic.ui1_unit_cnt > 0 && t_magic.pt_units == nullptr) return IOMR_INV_ARG;
    // Same layout as in console_setup: two units 'a' and 'b' become {2, 0x61, 0x62}, followed by
    // zeros. A count of 0 is sent as well.
    uint32_t aui4_rec[1 + kMaxMagicUnits] = {t_magic.ui1_unit_cnt};
    for (uint32_t i = 0; i < t_magic.ui1_unit_cnt; ++i) {
        const IOM_UART_MAGIC_UNIT_T &t = t_magic.pt_units[i];
        if (t.ui4_len != 1 || t.ps_chars == nullptr) {
            x_dbg_stmt("temporaryly not support magic string ");
            return IOMR_INV_ARG;
        }
        // The cast keeps a character above 0x7F from being sign-extended where char is signed:
        // 0xE4 must not become 0xFFFFFFE4.
        aui4_rec[1 + i] = static_cast<uint8_t>(t.ps_chars[0]);
    }
    if (pf::uart_ioctl(u.i4_con_fd, pf::kUartSetMagic, reinterpret_cast<uintptr_t>(aui4_rec)) < 0) {
        x_dbg_stmt("Fail to set /dev/ttyQO3 magic char");
        return IOMR_DRV_FAIL;
    }
    u.b_armed = true;
    return IOMR_OK;
}

// Hands received bytes to the port's clients: their calls run on a snapshot
// without the manager lock, so that a client may answer with x_iom_output.
void deliver(uint32_t ui4_port, uint8_t *pui1_buf, size_t z_len) {
    // Tag and function are copied under the lock, so making the call needs no look at the client
    // itself.
    struct Call {
        Client *pt;
        void *pv_tag;
        IOM_NFY_FCT_T pf_nfy;
    };
    Call at_calls[kSlots * kMaxClients];
    size_t n = 0;
    Uart &u = uart();
    {
        // Manager lock first, then call_mtx; the second half of this function uses the same order.
        WriteLock lock;
        std::lock_guard<std::mutex> guard(u.call_mtx);
        for (Slot &s : mgr().at_io) {
            if (s.e_type != IOM_DEV_TYPE_IO_UART || port_of(s) != ui4_port) continue;
            for (Client *pt = s.pt_head; pt != nullptr && n < kSlots * kMaxClients; pt = pt->pt_next) {
                if (pt->b_closed || pt->pf_nfy == nullptr) continue;
                // Pins the client: while the count is not zero, uart_wait_calls either waits or
                // leaves the freeing to this function.
                ++pt->ui4_in_call;
                at_calls[n++] = Call{pt, pt->pv_tag, pt->pf_nfy};
            }
        }
    }
    // The bytes lie in the reader's own buffer, which its next read overwrites, so a client must
    // copy what it wants to keep.
    IOM_UART_DATA_T t_data{static_cast<uint32_t>(z_len), pui1_buf};
    t_b_in_data_call = true;
    for (size_t i = 0; i < n; ++i) {
        at_calls[i].pf_nfy(at_calls[i].pv_tag, IOM_NFY_COND_UART_DATA, 0, reinterpret_cast<uintptr_t>(&t_data));
    }
    t_b_in_data_call = false;
    if (n == 0) return;
    // Freeing changes the slot's client list, so the manager lock is needed again. A closer
    // waiting in uart_wait_calls has given it up and does not block this.
    WriteLock lock;
    std::vector<Client *> closed;
    {
        std::lock_guard<std::mutex> guard(u.call_mtx);
        for (size_t i = 0; i < n; ++i) {
            Client *pt = at_calls[i].pt;
            // b_closed here means the client was closed during a data call and its freeing was
            // left to this thread. The clients are collected first and dropped after call_mtx is
            // released.
            if (--pt->ui4_in_call == 0 && pt->b_closed) closed.push_back(pt);
        }
        u.call_cv.notify_all();
    }
    for (Client *pt : closed) drop_client(pt);
}

void reader_started() {
    Uart &u = uart();
    std::lock_guard<std::mutex> guard(u.open_mtx);
    ++u.ui4_started;
    u.open_cv.notify_all();
}

// Returns a descriptor for the reader's whole life, however long that takes. Either way the reader
// counts itself as started before it waits, because start-up waits for both readers, while the
// ports may be opened by clients much later.
int open_reader(uint32_t ui4_port) {
    Uart &u = uart();
    if (ui4_port == 0) {
        reader_started();
        for (;;) {
            {
                // Held for the test alone and released before the sleep, so that open_io can take
                // the lock and do the setup.
                ReadLock lock;
                if (u.b_con_setup) return u.i4_con_fd;
            }
            sleep_ms(kIdleMs);
        }
    }
    bool b_told = false;
    for (;;) {
        uint32_t ui4_opens;
        {
            std::lock_guard<std::mutex> guard(u.open_mtx);
            // The count must be read before the open is tried. If it reads 0, the try fails and
            // open_io then raises it to 1, the wait below sees 1 != 0 and returns at once; read
            // afterwards, that open would be missed.
            ui4_opens = u.ui4_port1_opens;
        }
        int fd = pf::uart_open(1, O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 && !b_told) {
            x_dbg_stmt("{IOM} %s error opening device %s\n", "uart_inp_dptr_thread", pf::uart_path(1));
        }
        // Counted on the first attempt, whether it worked or not, and not again: start-up waits
        // for the exact number of ports.
        if (!b_told) reader_started();
        b_told = true;
        if (fd >= 0) return fd;
        // The reader starts at the port's first successful open.
        std::unique_lock<std::mutex> lock(u.open_mtx);
        u.open_cv.wait(lock, [&] { return u.ui4_port1_opens != ui4_opens; });
    }
}

// Looks at the port's mode on each round and does one of three things: in factory mode it reads
// bytes and delivers them, on an armed console it waits for the entry sequence, and otherwise it
// sleeps without reading.
void uart_main(void *pv_arg) {
    uint16_t ui2_port = 0;
    std::memcpy(&ui2_port, pv_arg, sizeof ui2_port);
    const uint32_t ui4_port = ui2_port == 1 ? 1u : 0u;
    Uart &u = uart();
    const int fd = open_reader(ui4_port);
    uint8_t aui1_buf[kReadMax];
    for (;;) {
        // Taken by hand, not by a guard, because each of the three branches gives the lock up
        // before it polls, waits or sleeps. A new branch must do the same, or clients are shut out
        // meanwhile.
        iom_lock_db_wr();
        if (u.ab_factory[ui4_port]) {
            iom_unlock_db();
            struct pollfd t_pfd = {fd, POLLIN, 0};
            // The time limit brings the loop back to the mode test even when the line is silent.
            const int i4_ready = poll(&t_pfd, 1, kIdleMs);
            if (i4_ready <= 0) continue;
            const ssize_t z = read(fd, aui1_buf, sizeof aui1_buf);
            if (z > 0) {
                deliver(ui4_port, aui1_buf, static_cast<size_t>(z));
            } else if (z < 0 && errno == EAGAIN) {
                continue;
            } else {
                // A read error, or no data at all from a port whose other end
                // is gone: poll would answer at once, so wait here.
                sleep_ms(kRetryMs);
            }
            continue;
        }
        if (ui4_port == 0 && u.b_con_setup && u.b_armed) {
            iom_unlock_db();
            uint32_t ui4_result = 0;
            if (pf::uart_ioctl(fd, pf::kUartWaitMagic, reinterpret_cast<uintptr_t>(&ui4_result)) < 0) {
                std::fputs("Fail to wait on /dev/ttyQO3 magic char receiving\n", stderr);
                // Keeps a driver that refuses at once from turning this loop into a busy one.
                sleep_ms(kIdleMs);
                continue;
            }
            WriteLock lock;
            // The lock was free during the wait, so a client may have entered factory mode
            // meanwhile. Without the second test t_normal would be overwritten with the factory
            // attributes.
            if (ui4_result == 1 && !u.ab_factory[0]) {
                // The same save and switch as in console_enter, but without the kUartOpMode call.
                // If either step fails, the flag stays false and the next round waits for the
                // sequence again.
                if (tcgetattr(fd, &u.t_normal) == 0) {
                    x_dbg_stmt("now enter factory mode ");
                    if (pf::uart_tcsetattr(fd, TCSAFLUSH, &u.t_factory) == 0) u.ab_factory[0] = true;
                }
            }
            continue;
        }
        iom_unlock_db();
        sleep_ms(kIdleMs);
    }
}

// One write of a block to the non-blocking port: the port takes what it
// has room for now and the rest is not retried, so that a line nobody reads
// never holds the manager's lock. False when it takes nothing at all.
bool write_once(int fd, const uint8_t *pui1, size_t z_len) {
    // Without this an empty block would count as a failure, since writing no bytes returns 0.
    if (z_len == 0) return true;
    ssize_t z;
    do {
        z = write(fd, pui1, z_len);
    } while (z < 0 && errno == EINTR);  // interrupted before anything went: not a retry
    // A partial write is a success: with room for 40 of 100 bytes this returns true and the other
    // 60 are dropped. A full port gives EAGAIN and so false.
    return z > 0;
}

}  // namespace

int32_t uart_start_threads(uint32_t ui4_stack, uint8_t ui1_pri) {
    for (uint16_t ui2_port = 0; ui2_port < pf::kUartPorts; ++ui2_port) {
        char ac_name[24];
        std::snprintf(ac_name, sizeof ac_name, "uart_thread_%d", static_cast<int>(ui2_port));
        HANDLE_T h = NULL_HANDLE;
        if (x_thread_create(&h, ac_name, ui4_stack, ui1_pri, uart_main, sizeof ui2_port, &ui2_port) != OSR_OK) {
            return IOMR_DRV_FAIL;
        }
    }
    // Start-up returns once both readers have tried their ports.
    Uart &u = uart();
    std::unique_lock<std::mutex> lock(u.open_mtx);
    // Neither reader takes the manager lock before it counts itself, so this wait ends even if the
    // caller holds that lock.
    u.open_cv.wait(lock, [&] { return u.ui4_started == pf::kUartPorts; });
    return IOMR_OK;
}

int32_t open_io(IOM_DEV_TYPE_T e_type, uint16_t ui2_unit, const char *ps_name, const void *pv_setting, void *pv_tag,
                IOM_NFY_FCT_T pf_nfy, HANDLE_T *ph_dev) {
    WriteLock lock;
    Mgr &m = mgr();
    Uart &u = uart();
    bool b_new = false;
    int32_t i4_ret = IOMR_OK;
    // Either joins a slot in use or offers a free one, told apart by b_new. A free slot is not
    // claimed until the device has answered.
    Slot *pt_slot = find_slot(m.at_io, e_type, ui2_unit, ps_name, &b_new, &i4_ret);
    if (pt_slot == nullptr) return i4_ret;
    if (b_new && e_type == IOM_DEV_TYPE_IO_ANY) return IOMR_NOT_SUPPORT;
    if (b_new && e_type != IOM_DEV_TYPE_IO_UART) return IOMR_INV_ARG;
    // For a slot in use its own unit decides, as the request may have found it by other means than
    // the unit number.
    const uint16_t ui2_port_unit = b_new ? ui2_unit : pt_slot->ui2_unit;
    if (ui2_port_unit != 0 && ui2_port_unit != 1 && ui2_port_unit != kConsoleAlias) return IOMR_INV_ARG;
    if (ui2_port_unit == 1) {
        // A trial open: it shows that the port can be opened and is closed again, since settings
        // and writes open the port themselves.
        int fd = pf::uart_open(1, kOpenFlags);
        if (fd < 0) {
            x_dbg_stmt("{IOM}:%d ERR: device %s open fail, errno: %d\n", __LINE__, pf::uart_path(1), errno);
            return IOMR_DEV_OPEN_FAIL;
        }
        ::close(fd);
        {
            // Changed under open_mtx, so that the reader cannot miss it between testing the count
            // and going to sleep.
            std::lock_guard<std::mutex> guard(u.open_mtx);
            ++u.ui4_port1_opens;
        }
        u.open_cv.notify_all();
    } else {
        const int32_t r = console_setup();
        if (r != IOMR_OK) return r;
    }
    if (b_new) {
        pt_slot->e_type = IOM_DEV_TYPE_IO_UART;
        pt_slot->ui2_unit = ui2_unit;
    }
    auto *pt = static_cast<Client *>(x_mem_calloc(1, sizeof(Client)));
    if (pt == nullptr) return IOMR_NO_MEMORY;
    pt->e_type = HT_IOM_IO;
    pt->ui1_slot = pt_slot->ui1_idx;
    // Linked before the setting is tried, so that drop_client can undo the open if the setting is
    // refused.
    link_client(*pt_slot, pt);
    if (pv_setting != nullptr) {
        IOM_UART_SETTING_T t_set;
        std::memcpy(&t_set, pv_setting, sizeof t_set);
        const int32_t r = apply_setting(port_of(*pt_slot), t_set);
        if (r != IOMR_OK) {
            drop_client(pt);
            return r;
        }
    }
    // Filled in last, but still under the manager lock, so deliver cannot meet a client that is
    // half set up.
    pt->pv_tag = pv_tag;
    pt->pf_nfy = pf_nfy;
    return finish_open(pt, HT_IOM_IO, ph_dev);
}

// Must be called with the manager lock held, and pv_info must point to the structure the command
// calls for: it is copied from without a null test.
int32_t uart_set(Client *pt, uint32_t ui4_cmd, const void *pv_info) {
    if (pt->ui1_slot >= kSlots) return IOMR_INV_DEV_INDEX;
    const Slot &s = mgr().at_io[pt->ui1_slot];
    if (s.e_type != IOM_DEV_TYPE_IO_UART) return IOMR_INV_HANDLE;
    switch (ui4_cmd) {
    case IOM_SET_UART_SETTING: {
        IOM_UART_SETTING_T t;
        std::memcpy(&t, pv_info, sizeof t);
        return apply_setting(port_of(s), t);
    }
    case IOM_SET_UART_OPERATION_MODE: {
        uint32_t ui4_mode;
        std::memcpy(&ui4_mode, pv_info, sizeof ui4_mode);
        return set_mode(port_of(s), ui4_mode);
    }
    case IOM_SET_UART_MAGIC_CHAR: {
        IOM_UART_MAGIC_CHAR_T t;
        std::memcpy(&t, pv_info, sizeof t);
        return set_magic(t);
    }
    default: return IOMR_INV_ARG;
    }
}

int32_t uart_get(Client *pt, uint32_t ui4_cmd, void *pv_info) {
    if (pt->ui1_slot >= kSlots) return IOMR_INV_DEV_INDEX;
    const Slot &s = mgr().at_io[pt->ui1_slot];
    if (s.e_type != IOM_DEV_TYPE_IO_UART) return IOMR_INV_HANDLE;
    Uart &u = uart();
    const uint32_t ui4_port = port_of(s);
    if (ui4_cmd == IOM_GET_UART_OPERATION_MODE) {
        const uint32_t ui4_mode =
            u.ab_factory[ui4_port] ? IOM_UART_OPERATION_MODE_FACTORY : IOM_UART_OPERATION_MODE_NORMAL;
        std::memcpy(pv_info, &ui4_mode, sizeof ui4_mode);
        return IOMR_OK;
    }
    if (ui4_cmd != IOM_GET_UART_SETTING) return IOMR_INV_ARG;
    IOM_UART_SETTING_T t_set{};
    struct termios t;
    if (ui4_port == 0) {
        if (!u.b_con_setup || tcgetattr(u.i4_con_fd, &t) != 0) return IOMR_TERM_ATTR_FAIL;
        // The console reports the recorded factory speed, not the line's current one; 0 means none
        // is set. The other three values are the ones apply_console insists on, so the result can
        // be passed back to it.
        t_set = IOM_UART_SETTING_T{u.e_factory_speed, 4, 0, 0};
    } else {
        int fd = pf::uart_open(1, kOpenFlags);
        if (fd < 0) return IOMR_DEV_OPEN_FAIL;
        const int i4_got = tcgetattr(fd, &t);
        ::close(fd);
        if (i4_got != 0) return IOMR_TERM_ATTR_FAIL;
        const speed_t t_speed = cfgetospeed(&t);
        bool b_found = false;
        for (uint32_t i = 0; i < kNumSpeeds && !b_found; ++i) {
            // The gaps are skipped because they carry B0: a line whose speed is B0 would otherwise
            // be reported as speed 11.
            if (kSpeeds[i].ui4_baud != 0 && kSpeeds[i].t_speed == t_speed) {
                t_set.e_speed = i;
                b_found = true;
            }
        }
        if (!b_found) return IOMR_TERM_ATTR_FAIL;
        for (uint32_t i = 0; i < 4; ++i) {
            // Undoes the - 1 of apply_port1: CS7 is at index 2 and is reported as length 3.
            if ((t.c_cflag & CSIZE) == kDataLen[i]) t_set.e_data_len = i + 1;
        }
        for (uint32_t i = 0; i < sizeof kParity / sizeof kParity[0]; ++i) {
            // Compared under the full mask, so PARENB alone matches even parity and not odd, mark
            // or space. A combination not in the table leaves the value at 0.
            if ((t.c_cflag & kParityMask) == kParity[i]) t_set.e_parity = i;
        }
        t_set.e_stop_bit = (t.c_cflag & CSTOPB) != 0 ? 2 : 0;
    }
    std::memcpy(pv_info, &t_set, sizeof t_set);
    return IOMR_OK;
}

// Runs inside x_iom_output, with the manager lock held and the slot marked busy.
int32_t uart_output(Client *pt, const Slot &t_slot, const IOM_UART_DATA_T &t_data) {
    bool b_ok;
    if (t_slot.ui2_unit == 1) {
        // Port 1 needs a descriptor of its own for writing, as its reader's is read-only.
        int fd = pf::uart_open(1, kOpenFlags);
        if (fd < 0) return IOMR_DEV_OPEN_FAIL;
        b_ok = write_once(fd, t_data.pui1_data, t_data.ui4_len);
        ::close(fd);
    } else {
        Uart &u = uart();
        if (!u.b_con_setup) return IOMR_DEV_OPEN_FAIL;
        b_ok = write_once(u.i4_con_fd, t_data.pui1_data, t_data.ui4_len);
    }
    if (!b_ok) return IOMR_DRV_FAIL;
    // The client is told before the call returns and with the manager lock still held, so a slow
    // callback delays other users of the manager. The client is not touched after it.
    if (pt->pf_nfy != nullptr) pt->pf_nfy(pt->pv_tag, IOM_NFY_COND_OUTPUT_DONE, 0, 0);
    return IOMR_OK;
}

// Called before a client is freed. False means no data call runs on it any more and the caller may
// free it; true means deliver will free it, so the caller must leave it alone.
bool uart_wait_calls(Client *pt) {
    Uart &u = uart();
    std::unique_lock<std::mutex> guard(u.call_mtx);
    if (pt->ui4_in_call == 0) return false;
    // Waiting here could mean waiting for the very call this thread is in. If the call runs on the
    // other reader, leaving the freeing to it also keeps two readers from waiting for each other.
    if (t_b_in_data_call) {
        // Closed from a data call on this thread: the deliverer frees it after the call.
        pt->b_closed = true;
        return true;
    }
    // Another thread's call runs on this client: wait for it with the
    // manager lock given up, so that the call may use the manager.
    const uint32_t ui4_depth = lock_depth();
    // The lock may be held several levels deep, and one unlock would not free it: at depth 2 it is
    // released twice here and taken twice below. call_mtx stays held until the wait, so the count
    // cannot drop unnoticed in between.
    for (uint32_t i = 0; i < ui4_depth; ++i) iom_unlock_db();
    u.call_cv.wait(guard, [&] { return pt->ui4_in_call == 0; });
    // call_mtx must go before the manager lock is taken: deliver takes them the other way round,
    // and the two threads could block each other.
    guard.unlock();
    // Other threads may have changed the manager's state meanwhile, so what the caller read before
    // this call may no longer hold.
    for (uint32_t i = 0; i < ui4_depth; ++i) iom_lock_db_wr();
    return false;
}

}  // namespace tvmw::iom
