// Waits for advisory locks (x_fm_lock) and the check that keeps circles of
// waits out: a circle through a lock taken through a shared handle, a
// request between two tries, layers of waits that the check walks, and
// churn through own and shared handles. Each case runs in a fresh run of the
// program, every call that might not come back is bounded, so a hang fails
// the case and ends that run only.
// test-labels: threads
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/os_seams.h"
#include "storage/fm_bounded.h"
#include "storage/fm_env.h"
#include "support/fresh_process.h"
#include "support/loop_count.h"
#include "x_fs_raw.h"

// Named, not anonymous: the program's files may be compiled as one unit.
namespace fm_adv_lock_waits {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using namespace tvmw::test;
using namespace tvmw::test::fm_bounded;
namespace seam = tvmw::os::seam;

// A circle through a read lock taken through a shared handle: A and C take
// file a's read lock through H (A first), B holds file b's write lock, A
// asks for b's and waits for B. B asking for a's write lock would wait for
// A, which waits for B: it answers busy, whether C let its own go or not,
// and A gets b's lock once B lets go.
void shared_handle_circle_body() {
    struct Case {
        const char *what;
        bool c_lets_go;
    };
    for (const Case &c : {
             Case{"the later co-taker let its own go", true},
             Case{"the later co-taker keeps its own", false},
         }) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("scvol"));
        write_real(real(mp + "/a"), "abcdef");
        write_real(real(mp + "/b"), "abcdef");
        const HANDLE_T h = open_read(mp + "/a"), a2 = open_read(mp + "/a");
        const HANDLE_T b1 = open_read(mp + "/b"), b2 = open_read(mp + "/b");
        Client a, b, co;
        ASSERT_EQ(a.call([h] { return x_fm_lock(h, FM_LOCK_READ); }), FMR_OK);
        ASSERT_EQ(co.call([h] { return x_fm_lock(h, FM_LOCK_READ); }), FMR_OK);
        if (c.c_lets_go) {
            ASSERT_EQ(co.call([h] { return x_fm_unlock(h); }), FMR_OK);
        }
        ASSERT_EQ(b.call([b1] { return x_fm_lock(b1, FM_LOCK_WRITE); }), FMR_OK);
        auto a_answered = a.post([b2] { return x_fm_lock(b2, FM_LOCK_WRITE); });
        EXPECT_EQ(a_answered->wait(std::chrono::milliseconds(50)), kHung) << "b is held";
        const int32_t rc = b.call([a2] { return x_fm_lock(a2, FM_LOCK_WRITE); });
        EXPECT_EQ(rc, FMR_BUSY) << "the circle closes through A";
        if (rc == kHung) continue;  // left waiting, on a volume of its own
        if (rc == FMR_OK) {
            EXPECT_EQ(b.call([a2] { return x_fm_unlock(a2); }), FMR_OK);
        }
        ASSERT_EQ(b.call([b1] { return x_fm_unlock(b1); }), FMR_OK);
        ASSERT_EQ(a_answered->wait(), FMR_OK);
        EXPECT_EQ(a.call([b2] { return x_fm_unlock(b2); }), FMR_OK);
        EXPECT_EQ(a.call([h] { return x_fm_unlock(h); }), FMR_OK);
        if (!c.c_lets_go) {
            EXPECT_EQ(co.call([h] { return x_fm_unlock(h); }), FMR_OK);
        }
        EXPECT_EQ(x_fm_lock(a2, FM_LOCK_WRITE | FM_LOCK_NO_WAIT), FMR_OK) << "nothing is left held";
        close_and_unmount(mp, {h, a2, b1, b2});
    }
}

TEST(FmAdvLockWaits, ACircleThroughASharedHandlesReadLockIsFound) { in_fresh_process(shared_handle_circle_body); }

// Crossed, with the first waiter between two tries: T holds file b's write
// lock and waits for file a's, which U holds (read); an unrelated close
// wakes T, and U asks for b's write lock either while T sleeps or (through
// the library's hook) while T, awake, takes its handle back before trying
// again. Asleep, T waits for a, so U's request closes the circle and answers
// busy, and T gets a once U lets go. Woken, T waits for nobody: U's request
// waits, T's next try fails and its wait, checked again, would close the
// circle: T answers busy, and U gets b once T lets go.
struct BetweenTries {
    static inline std::atomic<bool> armed{false};
    static inline Client *u = nullptr;
    static inline HANDLE_T b2 = NULL_HANDLE;
    static inline std::shared_ptr<Event> u_answered;
    // Fired once U's request is made (what the hook set is the test's then).
    static inline std::shared_ptr<Event> handed;
    // On T's thread, between two tries: U asks, and has answered or begun
    // to wait when T goes on.
    static void hook() {
        if (!armed.exchange(false)) return;
        const uint32_t waits = seam::counted(seam::Count::kAdvLockWait);
        const HANDLE_T h = b2;
        auto answered = u->post([h] { return x_fm_lock(h, FM_LOCK_WRITE); });
        u_answered = answered;
        handed->fire();
        (void)until(
            [waits, answered] { return answered->fired() || seam::counted(seam::Count::kAdvLockWait) != waits; });
    }
};

void between_tries_body() {
    struct Case {
        const char *what;
        bool between_tries;
    };
    for (const Case &c : {
             Case{"control: U asks while T sleeps", false},
             Case{"U asks while T is between two tries", true},
         }) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("btvol"));
        for (const char *f : {"/a", "/b", "/c"}) write_real(real(mp + f), "abcdef");
        const HANDLE_T a1 = open_read(mp + "/a"), a2 = open_read(mp + "/a");
        const HANDLE_T b1 = open_read(mp + "/b"), b2 = open_read(mp + "/b");
        Client t, u;
        ASSERT_EQ(t.call([b1] { return x_fm_lock(b1, FM_LOCK_WRITE); }), FMR_OK);
        ASSERT_EQ(u.call([a2] { return x_fm_lock(a2, FM_LOCK_READ); }), FMR_OK);
        const uint32_t waits = seam::counted(seam::Count::kAdvLockWait);
        auto t_answered = t.post([a1] { return x_fm_lock(a1, FM_LOCK_WRITE); });
        ASSERT_TRUE(until([waits] { return seam::counted(seam::Count::kAdvLockWait) != waits; })) << "T waits";
        std::shared_ptr<Event> u_answered;
        if (c.between_tries) {
            BetweenTries::u = &u;
            BetweenTries::b2 = b2;
            BetweenTries::handed = std::make_shared<Event>();
            BetweenTries::armed = true;
            seam::set_hook(seam::Hook::kAdvLockRetry, BetweenTries::hook);
            // Wakes every waiter, and lets nothing go.
            HANDLE_T x = open_read(mp + "/c");
            EXPECT_EQ(x_fm_close(x), FMR_OK);
            ASSERT_NE(BetweenTries::handed->wait(), kHung) << "T woke";
            u_answered = BetweenTries::u_answered;
            seam::set_hook(seam::Hook::kAdvLockRetry, nullptr);
        } else {
            u_answered = u.post([b2] { return x_fm_lock(b2, FM_LOCK_WRITE); });
        }
        if (c.between_tries) {
            const int32_t rc = t_answered->wait();
            EXPECT_EQ(rc, FMR_BUSY) << "T's wait, checked again, closes the circle";
            if (rc == kHung) continue;  // left waiting, on a volume of its own
            if (rc == FMR_OK) {
                EXPECT_EQ(t.call([a1] { return x_fm_unlock(a1); }), FMR_OK);
            }
            ASSERT_EQ(t.call([b1] { return x_fm_unlock(b1); }), FMR_OK);
            ASSERT_EQ(u_answered->wait(), FMR_OK);
            EXPECT_EQ(u.call([b2] { return x_fm_unlock(b2); }), FMR_OK);
            EXPECT_EQ(u.call([a2] { return x_fm_unlock(a2); }), FMR_OK);
            close_and_unmount(mp, {a1, a2, b1, b2});
            continue;
        }
        const int32_t rc = u_answered->wait();
        EXPECT_EQ(rc, FMR_BUSY) << "U's request closes the circle";
        if (rc == kHung) continue;  // left waiting, on a volume of its own
        if (rc == FMR_OK) {
            EXPECT_EQ(u.call([b2] { return x_fm_unlock(b2); }), FMR_OK);
        }
        ASSERT_EQ(u.call([a2] { return x_fm_unlock(a2); }), FMR_OK);
        ASSERT_EQ(t_answered->wait(), FMR_OK);
        EXPECT_EQ(t.call([a1] { return x_fm_unlock(a1); }), FMR_OK);
        EXPECT_EQ(t.call([b1] { return x_fm_unlock(b1); }), FMR_OK);
        close_and_unmount(mp, {a1, a2, b1, b2});
    }
}

TEST(FmAdvLockWaits, ACircleThroughARequestBetweenTwoTriesIsRefusedOnce) { in_fresh_process(between_tries_body); }

// A waiting request waits only for what blocks it, and a woken one for
// nobody: Z holds X's write lock; P holds Y's read lock and waits for X's
// lock; Z lets go, and while P, woken, has not tried again (the library's
// hook), M takes X's read lock and asks for Y's write lock, through
// x_fm_lock or through the raw store's locks. A read waits for X's writers
// alone, and M's read lets P's read in: M waits, P gets X, lets Y go and M
// gets it. M's read blocks a write: P's next try fails, its wait would close
// the circle and P answers busy (through the raw store, its file manager
// failure); M gets Y once P lets go. Churned without the hook, a number of
// rounds each (Z writes X; P reads Y then X; M reads X then writes Y),
// where no circle can form, no request is refused and none is left waiting.
struct WokenWaiter {
    static inline std::atomic<bool> armed{false};
    static inline std::function<int32_t()> m_read, m_write;
    static inline Client *m = nullptr;
    static inline std::shared_ptr<Event> m_answered, handed;
    static inline int32_t m_read_rc = kHung;
    // P's thread: a request of an earlier row left waiting wakes too.
    static inline std::thread::id p_thread;
    static void hook() {
        if (std::this_thread::get_id() != p_thread || !armed.exchange(false)) return;
        m_read_rc = m->call(m_read);
        const uint32_t waits = seam::counted(seam::Count::kAdvLockWait);
        auto answered = m->post(m_write);
        m_answered = answered;
        (void)until(
            [waits, answered] { return answered->fired() || seam::counted(seam::Count::kAdvLockWait) != waits; });
        handed->fire();
    }
};

void woken_waiter_body() {
    struct Case {
        const char *what;
        bool p_writes;
        bool raw;
        bool churn;
    };
    for (const Case &c : {
             Case{"P waits to read: M waits, both are granted", false, false, false},
             Case{"P waits to write: P's next wait closes the circle", true, false, false},
             Case{"through the raw store, P waits to read", false, true, false},
             Case{"through the raw store, P waits to write", true, true, false},
             Case{"churn: no circle, no request refused", false, false, true},
             Case{"churn through the raw store: no circle, no request refused", false, true, true},
         }) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("wwvol"));
        for (const char *f : {"/x", "/y"}) {
            if (c.raw) {
                ASSERT_EQ(fs_raw_init(NULL_HANDLE, (mp + f).c_str()), FS_RAWR_OK);
            } else {
                write_real(real(mp + f), "abcdef");
            }
        }
        auto open_rw = [](const std::string &path) {
            HANDLE_T h = NULL_HANDLE;
            EXPECT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_RDWR, 0644, 0, &h), FMR_OK);
            return h;
        };
        const HANDLE_T zx = open_rw(mp + "/x"), px = open_rw(mp + "/x"), mx = open_rw(mp + "/x");
        const HANDLE_T py = open_rw(mp + "/y"), my = open_rw(mp + "/y");
        const bool raw = c.raw;
        auto take = [raw](HANDLE_T h, bool write) {
            if (raw) return write ? fs_raw_write_lock(h) : fs_raw_read_lock(h);
            return x_fm_lock(h, write ? FM_LOCK_WRITE : FM_LOCK_READ);
        };
        auto let_go = [raw](HANDLE_T h) { return raw ? fs_raw_unlock(h) : x_fm_unlock(h); };
        const int32_t busy = raw ? FS_RAWR_FM : FMR_BUSY;
        Client z, p, m;
        if (c.churn) {
            const int rounds = tvmw::test::loop_count(2000);
            // Each thread's count of answers other than 0.
            auto run = [&](std::function<int32_t()> step) {
                return [n = rounds, step] {
                    int32_t refused = 0;
                    for (int i = 0; i < n; ++i) refused += step() != FMR_OK ? 1 : 0;
                    return refused;
                };
            };
            auto z_done = z.post(run([&] {
                const int32_t rc = take(zx, true);
                std::this_thread::yield();  // held a while: P waits for it
                return rc != FMR_OK ? rc : let_go(zx);
            }));
            auto p_done = p.post(run([&] {
                int32_t rc = take(py, false);
                if (rc != FMR_OK) return rc;
                rc = take(px, false);
                if (rc == FMR_OK) rc = let_go(px);
                const int32_t out = let_go(py);
                return rc != FMR_OK ? rc : out;
            }));
            auto m_done = m.post(run([&] {
                int32_t rc = take(mx, false);
                if (rc != FMR_OK) return rc;
                rc = take(my, true);
                if (rc == FMR_OK) rc = let_go(my);
                const int32_t out = let_go(mx);
                return rc != FMR_OK ? rc : out;
            }));
            EXPECT_EQ(z_done->wait(), 0) << "Z's requests refused";
            EXPECT_EQ(p_done->wait(), 0) << "P's requests refused";
            EXPECT_EQ(m_done->wait(), 0) << "M's requests refused";
            close_and_unmount(mp, {zx, px, mx, py, my});
            continue;
        }
        ASSERT_EQ(p.call([] {
            WokenWaiter::p_thread = std::this_thread::get_id();
            return 0;
        }),
                  0);
        ASSERT_EQ(z.call([&] { return take(zx, true); }), FMR_OK);
        ASSERT_EQ(p.call([&] { return take(py, false); }), FMR_OK);
        const uint32_t waits = seam::counted(seam::Count::kAdvLockWait);
        const bool p_writes = c.p_writes;
        auto p_answered = p.post([&, p_writes] { return take(px, p_writes); });
        ASSERT_TRUE(until([waits] { return seam::counted(seam::Count::kAdvLockWait) != waits; })) << "P waits";
        WokenWaiter::m = &m;
        WokenWaiter::m_read = [&] { return take(mx, false); };
        WokenWaiter::m_write = [&] { return take(my, true); };
        WokenWaiter::handed = std::make_shared<Event>();
        WokenWaiter::armed = true;
        seam::set_hook(seam::Hook::kAdvLockRetry, WokenWaiter::hook);
        ASSERT_EQ(z.call([&] { return let_go(zx); }), FMR_OK);
        ASSERT_NE(WokenWaiter::handed->wait(), kHung) << "P woke";
        seam::set_hook(seam::Hook::kAdvLockRetry, nullptr);
        EXPECT_EQ(WokenWaiter::m_read_rc, FMR_OK) << "M reads X";
        const std::shared_ptr<Event> m_answered = WokenWaiter::m_answered;
        const int32_t prc = p_answered->wait();
        EXPECT_EQ(prc, c.p_writes ? busy : FMR_OK) << "P's answer";
        if (prc == kHung) continue;  // left waiting, on a volume of its own
        if (prc == FMR_OK) {
            EXPECT_EQ(p.call([&] { return let_go(px); }), FMR_OK);
        }
        EXPECT_EQ(p.call([&] { return let_go(py); }), FMR_OK);
        EXPECT_EQ(m_answered->wait(), FMR_OK) << "M gets Y once P lets it go";
        EXPECT_EQ(m.call([&] { return let_go(my); }), FMR_OK);
        EXPECT_EQ(m.call([&] { return let_go(mx); }), FMR_OK);
        close_and_unmount(mp, {zx, px, mx, py, my});
    }
}

TEST(FmAdvLockWaits, AWaitingReadAndAWokenRequestWaitOnlyForWhatBlocksThem) { in_fresh_process(woken_waiter_body); }

// Layers of waits: the threads of layer i each hold file i's read lock and
// ask for file i+1's write lock; the last file's read lock is held by a
// thread Y, or by the thread X that then asks for file 0's write lock (its
// request closes a circle through every layer). The circle check of X's
// request visits each waiting thread at most once (counted by the library),
// however many paths lead through the layers; it answers busy when the
// circle closes (at any length), else X waits. Once the last file is let
// go, every request is granted, each once, and the waiters' wake-ups walk
// no more than that.
void layered_waits_body() {
    struct Case {
        const char *what;
        int layers;
        int width;
        bool closes;  // X itself holds the last file
    };
    for (const Case &c : {
             Case{"10 layers of 3 readers, the new request waits", 10, 3, false},
             Case{"10 layers of 3 readers, the new request closes the circle", 10, 3, true},
             Case{"a circle through 20 threads, one file each", 20, 1, true},
         }) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("lyvol"));
        std::vector<std::string> files;
        for (int i = 0; i <= c.layers; ++i) {
            files.push_back(mp + "/f" + std::to_string(i));
            write_real(real(files.back()), "abcdef");
        }
        const int waiters = c.layers * c.width;
        struct Reader {
            Client thread;
            HANDLE_T held = NULL_HANDLE, asked = NULL_HANDLE;
        };
        std::vector<std::unique_ptr<Reader>> readers;
        for (int i = 0; i < c.layers; ++i) {
            for (int k = 0; k < c.width; ++k) {
                auto r = std::make_unique<Reader>();
                r->held = open_read(files[i]);
                r->asked = open_read(files[i + 1]);
                readers.push_back(std::move(r));
            }
        }
        const HANDLE_T last = open_read(files.back()), first = open_read(files.front());
        Client x, y;
        Client &bottom = c.closes ? x : y;
        ASSERT_EQ(bottom.call([last] { return x_fm_lock(last, FM_LOCK_READ); }), FMR_OK);
        for (auto &r : readers) {
            ASSERT_EQ(r->thread.call([held = r->held] { return x_fm_lock(held, FM_LOCK_READ); }), FMR_OK);
        }
        const uint32_t waits_before = seam::counted(seam::Count::kAdvLockWait);
        std::vector<std::shared_ptr<Event>> granted;
        for (auto &r : readers) {
            granted.push_back(r->thread.post([held = r->held, asked = r->asked] {
                const int32_t rc = x_fm_lock(asked, FM_LOCK_WRITE);
                if (rc == FMR_OK) (void)x_fm_unlock(asked);  // the grant was what counted
                (void)x_fm_unlock(held);                     // ours: lets the layer above on
                return rc;
            }));
        }
        ASSERT_TRUE(until([&] { return seam::counted(seam::Count::kAdvLockWait) - waits_before >= uint32_t(waiters); }))
            << "every reader waits";
        const uint32_t visits_before = seam::counted(seam::Count::kAdvLockVisit);
        auto x_answered = x.post([first] { return x_fm_lock(first, FM_LOCK_WRITE); });
        if (c.closes) {
            ASSERT_EQ(x_answered->wait(), FMR_BUSY) << "the circle closes through every layer";
        } else {
            ASSERT_TRUE(until([&] {
                return seam::counted(seam::Count::kAdvLockWait) - waits_before > uint32_t(waiters);
            })) << "the new request waits";
        }
        const uint32_t visits = seam::counted(seam::Count::kAdvLockVisit) - visits_before;
        EXPECT_LE(visits, uint32_t(waiters)) << "threads visited by one request's check";
        // No request is refused on the way down; each is granted once.
        ASSERT_EQ(bottom.call([last] { return x_fm_unlock(last); }), FMR_OK);
        int grants = 0;
        for (auto &g : granted) grants += g->wait() == FMR_OK ? 1 : 0;
        EXPECT_EQ(grants, waiters);
        if (!c.closes) {
            ASSERT_EQ(x_answered->wait(), FMR_OK);
            EXPECT_EQ(x.call([first] { return x_fm_unlock(first); }), FMR_OK);
        }
        EXPECT_LE(seam::counted(seam::Count::kAdvLockVisit) - visits_before - visits, uint32_t(waiters))
            << "threads visited while the waits were let through";
        for (auto &r : readers) {
            EXPECT_EQ(bounded([h = r->held] { return x_fm_close(h); }), FMR_OK);
            EXPECT_EQ(bounded([h = r->asked] { return x_fm_close(h); }), FMR_OK);
        }
        EXPECT_EQ(bounded([last] { return x_fm_close(last); }), FMR_OK);
        EXPECT_EQ(bounded([first] { return x_fm_close(first); }), FMR_OK);
        ASSERT_EQ(bounded([mp] { return unmount_volume(mp); }), FMR_OK);
    }
}

TEST(FmAdvLockWaits, TheCircleCheckVisitsEachWaitingThreadOnce) { in_fresh_process(layered_waits_body); }

// Churn: threads take file a's lock, then now and then file b's (always in
// that order, so that no circle can form), each kind at random, through
// their own handles, one handle shared by all, or either; each holds a
// while, lets go through the handle it took it through and asks again.
// Every request is granted (none refused, none left waiting), and no lock is
// granted while another thread holds it against it.
void lock_churn_body() {
    enum class Through { kOwn, kShared, kEither };
    struct Case {
        const char *what;
        Through through;
    };
    constexpr int kThreads = 6;
    const int rounds = tvmw::test::loop_count(300);
    for (const Case &c : {
             Case{"own handles", Through::kOwn},
             Case{"one handle shared by all", Through::kShared},
             Case{"own or shared, at random", Through::kEither},
         }) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("chvol"));
        const std::string files[2] = {mp + "/a", mp + "/b"};
        for (const std::string &f : files) write_real(real(f), "abcdef");
        const HANDLE_T shared[2] = {open_read(files[0]), open_read(files[1])};
        // Per file: readers in, and writers in (holds counted by the test).
        std::atomic<int> readers[2] = {}, writers[2] = {};
        std::atomic<int> overlaps{0}, refused{0};
        std::vector<std::shared_ptr<Event>> done;
        std::vector<std::unique_ptr<Client>> clients;
        for (int t = 0; t < kThreads; ++t) {
            HANDLE_T own[2] = {open_read(files[0]), open_read(files[1])};
            clients.push_back(std::make_unique<Client>());
            done.push_back(clients.back()->post([&, t, own0 = own[0], own1 = own[1]] {
                const HANDLE_T mine[2] = {own0, own1};
                uint32_t seed = 2654435761u * static_cast<uint32_t>(t + 1);
                auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
                int granted = 0;
                for (int i = 0; i < rounds; ++i) {
                    const int files_now = next() % 3 == 0 ? 2 : 1;
                    HANDLE_T took[2] = {NULL_HANDLE, NULL_HANDLE};
                    bool write[2] = {false, false};
                    for (int f = 0; f < files_now; ++f) {
                        const bool use_shared =
                            c.through == Through::kShared || (c.through == Through::kEither && next() % 2 == 0);
                        took[f] = use_shared ? shared[f] : mine[f];
                        write[f] = next() % 2 == 0;
                        const int32_t rc = x_fm_lock(took[f], write[f] ? FM_LOCK_WRITE : FM_LOCK_READ);
                        if (rc != FMR_OK) {
                            ++refused;
                            took[f] = NULL_HANDLE;
                            break;
                        }
                        ++granted;
                        if (write[f]) {
                            if (++writers[f] != 1 || readers[f] != 0) ++overlaps;
                        } else if (++readers[f], writers[f] != 0) {
                            ++overlaps;
                        }
                    }
                    std::this_thread::yield();
                    for (int f = 1; f >= 0; --f) {
                        if (took[f] == NULL_HANDLE) continue;
                        --(write[f] ? writers[f] : readers[f]);
                        if (x_fm_unlock(took[f]) != FMR_OK) ++refused;
                    }
                }
                (void)x_fm_close(mine[0]);  // ours; what it still held would go with it
                (void)x_fm_close(mine[1]);  // as above
                return granted;
            }));
        }
        int granted = 0;
        for (auto &d : done) {
            const int32_t n = d->wait();
            ASSERT_NE(n, kHung) << "a request left waiting";
            granted += n;
        }
        EXPECT_EQ(overlaps.load(), 0) << "locks granted against a holder";
        EXPECT_EQ(refused.load(), 0) << "requests or releases refused";
        EXPECT_GE(granted, kThreads * rounds);
        EXPECT_EQ(x_fm_lock(shared[0], FM_LOCK_WRITE | FM_LOCK_NO_WAIT), FMR_OK) << "nothing is left held";
        EXPECT_EQ(x_fm_lock(shared[1], FM_LOCK_WRITE | FM_LOCK_NO_WAIT), FMR_OK) << "nothing is left held";
        close_and_unmount(mp, {shared[0], shared[1]});
    }
}

TEST(FmAdvLockWaits, LockChurnGrantsNoLockAgainstAHolderAndAnswersEveryRequest) { in_fresh_process(lock_churn_body); }

}  // namespace fm_adv_lock_waits
