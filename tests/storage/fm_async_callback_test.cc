// Completion callbacks of asynchronous transfers that call the file manager
// back (close, reopen, the next read, unmounts, calls on other volumes),
// closes and unmounts racing them, and client threads that end inside a
// callback. Each case runs in a fresh run of the program, every call that
// might not come back is bounded, so a hang fails the case and ends that run
// only.
// test-labels: threads
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "handle_host.h"
#include "os/mem_lib.h"
#include "storage/fm_bounded.h"
#include "storage/fm_env.h"
#include "support/fresh_process.h"
#include "support/handle_reuse.h"
#include "support/loop_count.h"
#include "x_fs_raw.h"
#include "x_thread.h"

// Named, not anonymous: the program's files may be compiled as one unit.
namespace fm_async_cb {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using namespace tvmw::test;
using namespace tvmw::test::fm_bounded;

// The calls of the cases below, each answering a result code.
int32_t unmount(const std::string &mp) { return x_fm_umount(NULL_HANDLE, mp.c_str()); }

int32_t open_read_close(const std::string &path) {
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &h);
    if (rc != FMR_OK) return rc;
    char buf[4];
    uint32_t got = 0;
    rc = x_fm_read(h, buf, sizeof buf, &got);
    int32_t rc2 = x_fm_close(h);
    return rc != FMR_OK ? rc : rc2;
}

void ignore(HANDLE_T, void *, int32_t, uint32_t) {}

// One asynchronous read whose callback runs what the case asks (on the
// callback's thread) and reports its answer.
struct Reader {
    HANDLE_T h = NULL_HANDLE;
    char buf[4] = {};
    std::function<int32_t()> in_callback;
    Event entered, answered;

    static void nfy(HANDLE_T, void *tag, int32_t, uint32_t) {
        auto *r = static_cast<Reader *>(tag);
        if (r->entered.fired()) return;  // a read the callback issued
        r->entered.fire();
        r->answered.fire(r->in_callback ? r->in_callback() : FMR_OK);
    }
    int32_t start(const std::string &path) {
        int32_t rc = x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &h);
        if (rc != FMR_OK) return rc;
        HANDLE_T req = NULL_HANDLE;
        return x_fm_read_async(h, buf, sizeof buf, 0, nfy, this, &req);
    }
};

// A callback that closes its own handle, opens the same file again, reads it
// and closes the new handle: every close answers 0, and the volume unmounts.
void reopen_in_callback_body() {
    struct Case {
        const char *what;
        bool reopen;
        bool async;
    };
    for (const Case &c : {Case{"control: nothing", false, false}, Case{"reopen, read, close", true, false},
                          Case{"reopen, read asynchronously, close", true, true}}) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("cbvol"));
        const std::string path = mp + "/a";
        write_real(real(path), "abcdef");
        auto r = std::make_shared<Reader>();
        r->in_callback = [r, path, c]() -> int32_t {
            if (!c.reopen) return FMR_OK;
            if (int32_t rc = x_fm_close(r->h); rc != FMR_OK) return rc;
            HANDLE_T h2 = NULL_HANDLE;
            if (int32_t rc = x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &h2); rc != FMR_OK) return rc;
            static char buf[4];
            uint32_t got = 0;
            HANDLE_T req = NULL_HANDLE;
            int32_t rc = c.async ? x_fm_read_async(h2, buf, sizeof buf, 0, ignore, nullptr, &req)
                                 : x_fm_read(h2, buf, sizeof buf, &got);
            int32_t rc2 = x_fm_close(h2);
            return rc != FMR_OK ? rc : rc2;
        };
        ASSERT_EQ(r->start(path), FMR_OK);
        EXPECT_EQ(r->answered.wait(), FMR_OK) << "the callback's calls";
        if (!c.reopen) {
            EXPECT_EQ(bounded([r] { return x_fm_close(r->h); }), FMR_OK);
        }
        ASSERT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
    }
}

TEST(FmAsyncCallback, ACallbackThatClosesAndReopensItsFileAnswers) { in_fresh_process(reopen_in_callback_body); }

// An unmount begins while a callback of a transfer on its volume runs; the
// callback then calls the file manager on this volume or another. The
// callback's call answers, the unmount completes, and another volume stays
// usable for a third thread.
void unmount_during_callback_body() {
    struct Case {
        const char *what;
        int32_t (*call)(const std::string &own_mp, const std::string &other_mp, HANDLE_T other_h);
    };
    const Case cases[] = {
        {"control: nothing", nullptr},
        {"unmount the same volume", [](const std::string &own, const std::string &, HANDLE_T) { return unmount(own); }},
        {"unmount another volume",
         [](const std::string &, const std::string &other, HANDLE_T) { return unmount(other); }},
        {"close a handle of another volume",
         [](const std::string &, const std::string &, HANDLE_T h) { return x_fm_close(h); }},
        {"open and read a file of another volume",
         [](const std::string &, const std::string &other, HANDLE_T) { return open_read_close(other + "/b"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("cbvol"));
        const std::string other = tvmw::test::attach_volume(uniq("cbother"));
        const std::string third = tvmw::test::attach_volume(uniq("cbthird"));
        write_real(real(mp + "/a"), "abcdef");
        write_real(real(mp + "/probe"), "p");
        write_real(real(other + "/b"), "bbbb");
        write_real(real(third + "/c"), "cccc");
        // A handle of the other volume with its descriptor open (read once).
        HANDLE_T other_h = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, (other + "/b").c_str(), FM_OPEN_READ, 0, 0, &other_h), FMR_OK);
        char buf[2];
        uint32_t got = 0;
        ASSERT_EQ(x_fm_read(other_h, buf, sizeof buf, &got), FMR_OK);
        // A handle of the volume: its calls are refused once the unmount has
        // begun.
        HANDLE_T probe = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/probe").c_str(), FM_OPEN_READ, 0, 0, &probe), FMR_OK);
        auto r = std::make_shared<Reader>();
        auto go = std::make_shared<Event>();
        r->in_callback = [r, go, mp, other, other_h, probe, c]() -> int32_t {
            if (c.call == nullptr) return FMR_OK;
            if (go->wait() == kHung) return kHung;
            if (!until([probe] {
                    FM_FILE_INFO_T fi;
                    return x_fm_get_info_by_handle(probe, &fi) != FMR_OK;
                })) {
                return kHung;
            }
            return c.call(mp, other, other_h);
        };
        ASSERT_EQ(r->start(mp + "/a"), FMR_OK);
        ASSERT_EQ(r->entered.wait(), FMR_OK);
        Event unmounted;
        std::thread([&unmounted, mp] { unmounted.fire(unmount(mp)); }).detach();
        go->fire();
        const int32_t in_cb = r->answered.wait();
        EXPECT_TRUE(in_cb == FMR_OK || in_cb == FMR_NO_ENTRY || in_cb == FMR_BUSY || in_cb == FMR_HANDLE ||
                    in_cb == FMR_INVAL)
            << "the callback's call answers " << in_cb;
        EXPECT_EQ(unmounted.wait(), FMR_OK) << "the unmount";
        EXPECT_EQ(bounded([third] { return open_read_close(third + "/c"); }), FMR_OK) << "a third volume";
        if (in_cb == kHung || unmounted.wait(std::chrono::milliseconds(0)) == kHung) return;
        (void)x_fm_close(other_h);  // closed by the callback in one row
        (void)unmount(other);       // unmounted by the callback in one row
        (void)unmount(third);
    }
}

TEST(FmAsyncCallback, AnUnmountDuringACallbackLetsTheCallbackCallAndOtherVolumesWork) {
    in_fresh_process(unmount_during_callback_body);
}

// A close of the handle begins while a callback of its transfer runs; the
// callback then calls on the same handle (the next read, as a stream does,
// its information, a close). The callback's call answers -3, as on any
// handle being closed (0 when it came before the close), the close returns 0
// and the volume unmounts.
void close_during_callback_body() {
    struct Case {
        const char *what;
        int32_t (*call)(HANDLE_T h);
        bool closes;
    };
    const Case cases[] = {
        {"control: nothing", [](HANDLE_T) { return int32_t{FMR_OK}; }, false},
        {"the next read",
         [](HANDLE_T h) {
             static char buf[4];
             HANDLE_T req = NULL_HANDLE;
             return x_fm_read_async(h, buf, sizeof buf, 0, ignore, nullptr, &req);
         },
         false},
        {"its information",
         [](HANDLE_T h) {
             FM_FILE_INFO_T fi;
             return x_fm_get_info_by_handle(h, &fi);
         },
         false},
        {"a close", [](HANDLE_T h) { return x_fm_close(h); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("cbvol"));
        write_real(real(mp + "/a"), "abcdefgh");
        auto r = std::make_shared<Reader>();
        auto closing = std::make_shared<Event>();
        auto closed = std::make_shared<Event>();
        r->in_callback = [r, closing, closed, c]() -> int32_t {
            if (closing->wait() == kHung) return kHung;
            // The close gets a moment to begin; either order must answer.
            (void)closed->wait(std::chrono::milliseconds(50));
            return c.call(r->h);
        };
        ASSERT_EQ(r->start(mp + "/a"), FMR_OK);
        ASSERT_EQ(r->entered.wait(), FMR_OK);
        std::thread([r, closing, closed] {
            closing->fire();
            closed->fire(x_fm_close(r->h));
        }).detach();
        const int32_t in_cb = r->answered.wait();
        EXPECT_TRUE(in_cb == FMR_OK || in_cb == FMR_INVAL) << "the callback's call answers " << in_cb;
        const int32_t close_rc = closed->wait();
        // Two closes: one closes, the other finds the handle closing or gone.
        EXPECT_TRUE(close_rc == FMR_OK || ((close_rc == FMR_INVAL || close_rc == FMR_HANDLE) && c.closes))
            << "the close answers " << close_rc;
        if (in_cb == kHung || close_rc == kHung) return;
        ASSERT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
    }
}

TEST(FmAsyncCallback, ACloseDuringACallbackLetsTheCallbackCallOnTheHandle) {
    in_fresh_process(close_during_callback_body);
}

// Two transfers' callbacks run at once, and each closes a handle: its own
// (control) or the other's. Neither close waits for the other callback.
void crossed_closes_body() {
    struct Case {
        const char *what;
        bool crossed;
    };
    for (const Case &c : {Case{"control: each closes its own", false}, Case{"each closes the other's", true}}) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("cbvol"));
        write_real(real(mp + "/a"), "abcdef");
        write_real(real(mp + "/b"), "ghijkl");
        auto both = std::make_shared<std::atomic<int>>(0);
        auto a = std::make_shared<Reader>(), b = std::make_shared<Reader>();
        auto closer = [both, c](std::shared_ptr<Reader> own, std::shared_ptr<Reader> other) {
            return [both, c, own, other]() -> int32_t {
                ++*both;
                if (!until([both] { return both->load() == 2; })) return kHung;
                return x_fm_close(c.crossed ? other->h : own->h);
            };
        };
        a->in_callback = closer(a, b);
        b->in_callback = closer(b, a);
        ASSERT_EQ(a->start(mp + "/a"), FMR_OK);
        ASSERT_EQ(b->start(mp + "/b"), FMR_OK);
        const int32_t rc_a = a->answered.wait(), rc_b = b->answered.wait();
        EXPECT_EQ(rc_a, FMR_OK);
        EXPECT_EQ(rc_b, FMR_OK);
        if (rc_a == kHung || rc_b == kHung) return;
        ASSERT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
    }
}

TEST(FmAsyncCallback, TwoCallbacksClosingEachOthersHandleBothReturn) { in_fresh_process(crossed_closes_body); }

// The client's thread ends inside the callback: the handle still closes and
// the volume still unmounts.
void thread_ends_in_callback_body() {
    struct Case {
        const char *what;
        bool end_thread;
    };
    for (const Case &c : {Case{"control: the callback returns", false}, Case{"the thread ends", true}}) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("cbvol"));
        write_real(real(mp + "/a"), "abcdef");
        static std::atomic<bool> s_end;
        static Event *s_entered;
        s_end = c.end_thread;
        Event entered;
        s_entered = &entered;
        HANDLE_T h = NULL_HANDLE, req = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/a").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
        static char buf[4];
        auto nfy = [](HANDLE_T, void *, int32_t, uint32_t) {
            s_entered->fire();
            if (s_end) pthread_exit(nullptr);
        };
        ASSERT_EQ(x_fm_read_async(h, buf, sizeof buf, 0, nfy, nullptr, &req), FMR_OK);
        ASSERT_EQ(entered.wait(), FMR_OK);
        ASSERT_EQ(bounded([h] { return x_fm_close(h); }), FMR_OK);
        ASSERT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
    }
}

TEST(FmAsyncCallback, AThreadEndingInsideACallbackLetsTheCloseReturn) {
    in_fresh_process(thread_ends_in_callback_body);
}

// The completion thread has no thread handle of the OS layer: x_thread_exit
// inside the callback stops the process, as on any thread without one
// (the reason code 0x00340002, exit status 86).
void thread_exit_in_callback_body() {
    const std::string mp = tvmw::test::attach_volume(uniq("cbexit"));
    write_real(real(mp + "/a"), "abcdef");
    HANDLE_T h = NULL_HANDLE, req = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/a").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    static char buf[4];
    ASSERT_EQ(x_fm_read_async(
                  h, buf, sizeof buf, 0, [](HANDLE_T, void *, int32_t, uint32_t) { x_thread_exit(); }, nullptr, &req),
              FMR_OK);
    for (int i = 0; i < 1000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the stop ends this
    ADD_FAILURE() << "the process went on for 10 s";
}

TEST(FmAsyncCallback, XThreadExitInsideACompletionCallbackStopsTheProcess) {
    in_fresh_process(thread_exit_in_callback_body, 86);
}

// Callbacks that stream (each issues the next read and looks at its handle
// and at a file of another volume) or close their handle, on threads that
// open the file again and again, while the volume is unmounted and attached
// in a loop: everything finishes, every answer is 0 or a result code, and
// the volume works after.
void callbacks_racing_unmounts_body() {
    const std::string vol = uniq("racevol");
    const std::string mp = tvmw::test::attach_volume(vol);
    const std::string dev = "/dev/usbdev_" + vol;
    const std::string path = mp + "/a";
    write_real(real(path), std::string(4096, 'r'));
    static std::string s_other;
    s_other = tvmw::test::attach_volume(uniq("raceother")) + "/b";
    write_real(real(s_other), "bbbb");
    struct Chain {
        HANDLE_T h = NULL_HANDLE;
        bool stream = false;
        int reads = 0;
        char buf[256] = {};
        std::atomic<int32_t> odd{0};  // an answer that is neither 0 nor a code
        Event ended;
        void note(int32_t rc) {
            if (rc > 0) odd = rc;
        }
        static void nfy(HANDLE_T, void *tag, int32_t, uint32_t) {
            auto *c = static_cast<Chain *>(tag);
            FM_FILE_INFO_T fi;
            c->note(x_fm_get_info_by_handle(c->h, &fi));
            c->note(open_read_close(s_other));
            if (c->stream && ++c->reads < 8) {
                HANDLE_T req = NULL_HANDLE;
                const int32_t rc = x_fm_read_async(c->h, c->buf, sizeof c->buf, 0, nfy, c, &req);
                c->note(rc);
                if (rc == FMR_OK) return;  // the next callback goes on
            }
            c->note(x_fm_close(c->h));
            c->ended.fire();
        }
    };
    const int cycles = tvmw::test::loop_count(100);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> odd{0};
    auto reader = [&](bool stream) {
        while (!stop) {
            auto c = std::make_unique<Chain>();
            c->stream = stream;
            if (x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &c->h) != FMR_OK) continue;
            HANDLE_T req = NULL_HANDLE;
            const int32_t rc = x_fm_read_async(c->h, c->buf, sizeof c->buf, 0, Chain::nfy, c.get(), &req);
            if (rc != FMR_OK) {
                c->note(rc);
                c->note(x_fm_close(c->h));
            } else if (c->ended.wait() == kHung) {
                odd = kHung;
                (void)c.release();  // a callback may still come
                return;
            }
            if (c->odd != 0) odd = c->odd.load();
        }
    };
    auto done_a = std::make_shared<Event>(), done_b = std::make_shared<Event>();
    std::thread([&, done_a] {
        reader(true);
        done_a->fire();
    }).detach();
    std::thread([&, done_b] {
        reader(false);
        done_b->fire();
    }).detach();
    int32_t cycle_rc = FMR_OK;
    for (int i = 0; i < cycles && cycle_rc == FMR_OK; ++i) {
        cycle_rc = bounded([mp] { return unmount(mp); });
        if (cycle_rc != FMR_OK) break;
        cycle_rc =
            bounded([dev, mp] { return x_fm_attach_file_system(NULL_HANDLE, dev.c_str(), NULL_HANDLE, mp.c_str()); });
    }
    stop = true;
    EXPECT_EQ(cycle_rc, FMR_OK) << "an unmount or attach";
    ASSERT_NE(done_a->wait(), kHung) << "the streaming reader";
    ASSERT_NE(done_b->wait(), kHung) << "the closing reader";
    EXPECT_EQ(odd.load(), 0) << "an answer that is no result code (or a hang)";
    EXPECT_EQ(bounded([path] { return open_read_close(path); }), FMR_OK) << "the volume after";
    EXPECT_EQ(bounded([] { return open_read_close(s_other); }), FMR_OK) << "the other volume after";
    EXPECT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
}

TEST(FmAsyncCallback, CallbacksRacingUnmountsAllAnswer) { in_fresh_process(callbacks_racing_unmounts_body); }

// The main thread holds the write lock through a handle; a waiter asks for
// it through another handle of the file, through the same handle (shared by
// the client's threads), or from the completion callback of a read on the
// holder's handle. Then the holder unlocks, another thread closes the
// holder's handle, or the volume is unmounted and frees both handles. The
// holder's lock goes with its handle whoever frees it, the holder's release
// and the close return, and a waiter whose own handle is gone answers an
// error instead of waiting for good.
void lock_waiter_and_unmount_body() {
    enum class Then { kUnlock, kCloseElsewhere, kUnmount };
    enum class Waiter { kOtherHandle, kSharedHandle, kCallback };
    struct Case {
        const char *what;
        Waiter waiter;
        Then then;
        const LockApi *api;
    };
    for (const Case &c : {
             Case{"control: the holder unlocks", Waiter::kOtherHandle, Then::kUnlock, &kFmLock},
             Case{"the volume is unmounted", Waiter::kOtherHandle, Then::kUnmount, &kFmLock},
             Case{"another thread closes the holder", Waiter::kOtherHandle, Then::kCloseElsewhere, &kFmLock},
             Case{"shared handle: the holder unlocks", Waiter::kSharedHandle, Then::kUnlock, &kFmLock},
             Case{"shared handle: the volume is unmounted", Waiter::kSharedHandle, Then::kUnmount, &kFmLock},
             Case{"shared handle: another thread closes it", Waiter::kSharedHandle, Then::kCloseElsewhere, &kFmLock},
             Case{"control: a callback waits, the holder unlocks", Waiter::kCallback, Then::kUnlock, &kFmLock},
             Case{"a callback waits, the volume is unmounted", Waiter::kCallback, Then::kUnmount, &kFmLock},
             Case{"raw store, shared handle: the holder unlocks", Waiter::kSharedHandle, Then::kUnlock, &kRawLock},
             Case{"raw store, shared handle: the volume is unmounted", Waiter::kSharedHandle, Then::kUnmount,
                  &kRawLock},
             Case{"raw store, shared handle: another thread closes it", Waiter::kSharedHandle, Then::kCloseElsewhere,
                  &kRawLock},
         }) {
        SCOPED_TRACE(c.what);
        const LockApi *api = c.api;
        const std::string mp = tvmw::test::attach_volume(uniq("lkvol"));
        write_real(real(mp + "/a"), "abcdef");
        HANDLE_T holder = NULL_HANDLE, other = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/a").c_str(), FM_OPEN_READ, 0, 0, &holder), FMR_OK);
        ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/a").c_str(), FM_OPEN_READ, 0, 0, &other), FMR_OK);
        ASSERT_EQ(api->lock(holder, FM_LOCK_WRITE), api->ok);
        const HANDLE_T through = c.waiter == Waiter::kSharedHandle ? holder : other;
        auto answered = std::make_shared<Event>();
        auto wait_for_lock = [answered, through, api] {
            const int32_t rc = api->lock(through, FM_LOCK_WRITE);
            if (rc == api->ok) (void)api->unlock(through);  // the lock was what counted
            answered->fire(rc);
        };
        auto r = std::make_shared<Reader>();
        if (c.waiter == Waiter::kCallback) {
            r->in_callback = [wait_for_lock] {
                wait_for_lock();
                return FMR_OK;
            };
            HANDLE_T req = NULL_HANDLE;
            ASSERT_EQ(x_fm_read_async(holder, r->buf, sizeof r->buf, 0, Reader::nfy, r.get(), &req), FMR_OK);
        } else {
            std::thread(wait_for_lock).detach();
        }
        // The waiter gets a moment to begin waiting; either order must answer.
        EXPECT_EQ(answered->wait(std::chrono::milliseconds(50)), kHung) << "the lock is held";
        // The reader is the callback's until it returns (an unmount does not
        // wait for it).
        auto callback_returned = [&c, r] { return c.waiter != Waiter::kCallback || r->answered.wait() != kHung; };
        if (c.then == Then::kUnmount) {
            ASSERT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
            const int32_t rc = answered->wait();
            EXPECT_TRUE(answers_gone(*api, rc)) << "the waiter answers " << rc;
            if (rc == kHung) return;
            EXPECT_EQ(bounded([api, holder] { return api->unlock(holder); }), api->freed) << "the holder's release";
            ASSERT_TRUE(callback_returned());
            continue;
        }
        bool holder_open = true;
        if (c.then == Then::kUnlock) {
            ASSERT_EQ(bounded([api, holder] { return api->unlock(holder); }), api->ok);
            ASSERT_EQ(answered->wait(), api->ok);
        } else {
            ASSERT_EQ(bounded([holder] { return x_fm_close(holder); }), FMR_OK);
            holder_open = false;
            const int32_t rc = answered->wait();
            if (c.waiter == Waiter::kSharedHandle) {
                EXPECT_TRUE(answers_gone(*api, rc)) << "the waiter answers " << rc;
            } else {
                EXPECT_EQ(rc, api->ok);
            }
            if (rc == kHung) return;
        }
        ASSERT_TRUE(callback_returned());
        if (holder_open) {
            EXPECT_EQ(bounded([holder] { return x_fm_close(holder); }), FMR_OK);
        }
        EXPECT_EQ(bounded([other] { return x_fm_close(other); }), FMR_OK);
        ASSERT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
    }
}

TEST(FmAsyncCallback, AnAdvisoryLockWaiterAnswersWhenAnUnmountFreesTheHandles) {
    in_fresh_process(lock_waiter_and_unmount_body);
}

// Crossed: a thread holds the write lock and closes a handle whose
// completion callback asks for the read lock through a third handle. The
// close waits for the callback, the callback for a lock that only the close
// lets go (held by the closing thread, or through the handle being closed).
// The request answers busy instead, whether it comes before the close or
// after, and the close returns. Beside them, the control: nothing holds the
// lock, and the callback gets it.
void crossed_lock_and_close_body() {
    enum class Holder { kNone, kClosingThread, kClosedHandle };
    struct Case {
        const char *what;
        Holder holder;
        bool ask_first;
        const LockApi *api;
        int32_t want;
    };
    for (const Case &c : {
             Case{"control: nothing holds the lock", Holder::kNone, true, &kFmLock, FMR_OK},
             Case{"the closing thread holds it, the callback asks first", Holder::kClosingThread, true, &kFmLock,
                  FMR_BUSY},
             Case{"the closing thread holds it, the close begins first", Holder::kClosingThread, false, &kFmLock,
                  FMR_BUSY},
             Case{"held through the handle another thread closes", Holder::kClosedHandle, true, &kFmLock, FMR_BUSY},
             Case{"raw store: the closing thread holds it", Holder::kClosingThread, true, &kRawLock, FS_RAWR_FM},
         }) {
        SCOPED_TRACE(c.what);
        const LockApi *api = c.api;
        const std::string mp = tvmw::test::attach_volume(uniq("xlvol"));
        write_real(real(mp + "/a"), "abcdef");
        HANDLE_T h1 = NULL_HANDLE, h2 = NULL_HANDLE, h3 = NULL_HANDLE;
        for (HANDLE_T *h : {&h1, &h2, &h3}) {
            ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/a").c_str(), FM_OPEN_READ, 0, 0, h), FMR_OK);
        }
        if (c.holder == Holder::kClosedHandle) {
            ASSERT_EQ(api->lock(h2, FM_LOCK_WRITE), api->ok);
        }
        auto locked = std::make_shared<Event>();
        auto asked = std::make_shared<Event>();
        auto answered = std::make_shared<Event>();
        auto closed = std::make_shared<Event>();
        // The closing thread: takes the lock when it is the holder, then
        // closes h2 once its callback runs (once it asks, when it asks first).
        std::thread([c, api, h1, h2, locked, asked, answered, closed] {
            if (c.holder == Holder::kClosingThread && api->lock(h1, FM_LOCK_WRITE) != api->ok) return;
            locked->fire();
            if (asked->wait() == kHung) return;
            // The request gets a moment to begin waiting; either order must answer.
            if (c.ask_first) (void)answered->wait(std::chrono::milliseconds(50));
            closed->fire(x_fm_close(h2));
        }).detach();
        ASSERT_EQ(locked->wait(), FMR_OK);
        auto r = std::make_shared<Reader>();
        r->in_callback = [c, api, h2, h3, asked, answered] {
            asked->fire();
            if (!c.ask_first) {
                // Until the close has begun (the handle answers -3 from then).
                (void)until([h2] {
                    FM_FILE_INFO_T info{};
                    return x_fm_get_info_by_handle(h2, &info) == FMR_INVAL;
                });
            }
            const int32_t rc = api->lock(h3, FM_LOCK_READ);
            if (rc == api->ok) (void)api->unlock(h3);
            answered->fire(rc);
            return FMR_OK;
        };
        HANDLE_T req = NULL_HANDLE;
        ASSERT_EQ(x_fm_read_async(h2, r->buf, sizeof r->buf, 0, Reader::nfy, r.get(), &req), FMR_OK);
        EXPECT_EQ(answered->wait(), c.want) << "the callback's request";
        EXPECT_EQ(closed->wait(), FMR_OK) << "the close";
        if (answered->wait() == kHung || closed->wait() == kHung) return;
        EXPECT_EQ(bounded([h1] { return x_fm_close(h1); }), FMR_OK);
        EXPECT_EQ(bounded([h3] { return x_fm_close(h3); }), FMR_OK);
        ASSERT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
    }
}

TEST(FmAsyncCallback, ACallbackAskingForALockItsClosesHolderHoldsAnswersBusy) {
    in_fresh_process(crossed_lock_and_close_body);
}

// Crossed through a copy's question: a thread holds the write lock on a
// file and opens the copy's target, which the copy holds while it asks
// whether to replace it; the question's callback asks for the lock. The
// request answers busy instead of waiting for a holder that waits for the
// copy, and the copy and the open return. Beside it, the control: nothing
// holds the lock (nor opens the target), and the callback gets it.
struct CopyQuestion {
    HANDLE_T h_lock = NULL_HANDLE;
    std::shared_ptr<Event> asked = std::make_shared<Event>();
    std::shared_ptr<Event> answered = std::make_shared<Event>();
};
CopyQuestion *g_question = nullptr;

void ask_for_lock(HANDLE_T, void *, int32_t cond, void *data) {
    if (cond != FM_COPY_COND_EXIST || g_question == nullptr) return;
    CopyQuestion *q = g_question;
    q->asked->fire();
    // The holder gets a moment to begin waiting for the target; either order
    // must answer.
    (void)q->answered->wait(std::chrono::milliseconds(50));
    const int32_t rc = x_fm_lock(q->h_lock, FM_LOCK_READ);
    if (rc == FMR_OK) (void)x_fm_unlock(q->h_lock);
    q->answered->fire(rc);
    static_cast<FM_COPY_EXIST_T *>(data)->ui1_answer = 1;
}

void copy_question_and_lock_body() {
    struct Case {
        const char *what;
        bool held;
        int32_t want;
    };
    for (const Case &c : {Case{"control: nothing holds the lock", false, FMR_OK},
                          Case{"held by a thread that opens the target", true, FMR_BUSY}}) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("cqvol"));
        write_real(real(mp + "/src"), "new");
        write_real(real(mp + "/dst"), "old");
        write_real(real(mp + "/f"), "abcdef");
        HANDLE_T holder = NULL_HANDLE;
        CopyQuestion q;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/f").c_str(), FM_OPEN_READ, 0, 0, &holder), FMR_OK);
        ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/f").c_str(), FM_OPEN_READ, 0, 0, &q.h_lock), FMR_OK);
        auto locked = std::make_shared<Event>();
        auto opened = std::make_shared<Event>();
        std::thread([c, holder, mp, locked, opened, asked = q.asked] {
            if (!c.held) {
                locked->fire();
                opened->fire(FMR_OK);
                return;
            }
            if (x_fm_lock(holder, FM_LOCK_WRITE) != FMR_OK) return;
            locked->fire();
            if (asked->wait() == kHung) return;
            HANDLE_T h = NULL_HANDLE;
            int32_t rc = x_fm_open(NULL_HANDLE, (mp + "/dst").c_str(), FM_OPEN_READ, 0, 0, &h);
            if (rc == FMR_OK) rc = x_fm_close(h);
            (void)x_fm_unlock(holder);  // taken above
            opened->fire(rc);
        }).detach();
        ASSERT_EQ(locked->wait(), FMR_OK);
        g_question = &q;
        const int32_t copy_rc = bounded([mp] {
            return x_fm_copy_file(NULL_HANDLE, (mp + "/src").c_str(), NULL_HANDLE, (mp + "/dst").c_str(), ask_for_lock);
        });
        EXPECT_EQ(q.answered->wait(), c.want) << "the question's request";
        // The holder's open may get the target between the answer and the
        // replacement: the copy then finds it open and says so.
        EXPECT_TRUE(copy_rc == FMR_OK || (c.held && copy_rc == FMR_BUSY)) << "the copy answers " << copy_rc;
        EXPECT_EQ(opened->wait(), FMR_OK) << "the holder's open of the target";
        if (copy_rc == kHung || opened->wait() == kHung) return;
        g_question = nullptr;
        EXPECT_EQ(tvmw::test::read_real(real(mp + "/dst")), copy_rc == FMR_OK ? "new" : "old");
        for (HANDLE_T h : {holder, q.h_lock}) EXPECT_EQ(bounded([h] { return x_fm_close(h); }), FMR_OK);
        ASSERT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
    }
}

TEST(FmAsyncCallback, ACopysQuestionAskingForALockItsHolderCannotLetGoAnswersBusy) {
    in_fresh_process(copy_question_and_lock_body);
}

// The process ends (exit) while a close waits for a callback that does not
// return: the program ends, instead of its exit waiting for the close. Beside
// it, the control: a handle whose callback returned closes first.
void exit_while_close_waits_body() {
    const std::string mp = tvmw::test::attach_volume(uniq("exvol"));
    write_real(real(mp + "/a"), "abcdef");
    auto control = std::make_shared<Reader>();
    ASSERT_EQ(bounded([control, mp] { return control->start(mp + "/a"); }), FMR_OK);
    ASSERT_EQ(control->answered.wait(), FMR_OK);
    ASSERT_EQ(bounded([control] { return x_fm_close(control->h); }), FMR_OK);
    auto r = std::make_shared<Reader>();
    auto never = std::make_shared<Event>();
    r->in_callback = [never]() -> int32_t { return never->wait(std::chrono::minutes(10)); };
    ASSERT_EQ(bounded([r, mp] { return r->start(mp + "/a"); }), FMR_OK);
    ASSERT_EQ(r->entered.wait(), FMR_OK);
    const HANDLE_T h = r->h;
    std::thread([h] { (void)x_fm_close(h); }).detach();
    // From the moment the close begins, the handle answers -3.
    ASSERT_TRUE(until([h] {
        FM_FILE_INFO_T info{};
        return x_fm_get_info_by_handle(h, &info) == FMR_INVAL;
    }));
    std::fflush(nullptr);
    std::exit(0);
}

TEST(FmAsyncCallback, TheProcessEndsWhileACloseWaitsForACallback) { in_fresh_process(exit_while_close_waits_body); }

// An advisory lock taken on one thread is let go through the same handle by
// another (the handle is shared by the client's threads): the release
// answers, and a waiter on another handle of the file gets the lock. Beside
// it, the control: the taker lets go itself.
void unlock_elsewhere_body() {
    for (const bool elsewhere : {false, true}) {
        for (const uint32_t kind : {FM_LOCK_WRITE, FM_LOCK_READ}) {
            SCOPED_TRACE(elsewhere ? "another thread lets go" : "control: the taker lets go");
            SCOPED_TRACE(kind == FM_LOCK_WRITE ? "exclusive" : "shared");
            const std::string mp = tvmw::test::attach_volume(uniq("ulvol"));
            write_real(real(mp + "/a"), "abcdef");
            HANDLE_T h = NULL_HANDLE, other = NULL_HANDLE;
            ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/a").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
            ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/a").c_str(), FM_OPEN_READ, 0, 0, &other), FMR_OK);
            ASSERT_EQ(bounded([h, kind] { return x_fm_lock(h, kind); }), FMR_OK);
            if (elsewhere) {
                EXPECT_EQ(bounded([h] { return x_fm_unlock(h); }), FMR_OK);
            } else {
                EXPECT_EQ(x_fm_unlock(h), FMR_OK);
            }
            EXPECT_EQ(bounded([other] { return x_fm_lock(other, FM_LOCK_WRITE | FM_LOCK_NO_WAIT); }), FMR_OK);
            EXPECT_EQ(bounded([other] { return x_fm_close(other); }), FMR_OK);
            EXPECT_EQ(bounded([h] { return x_fm_close(h); }), FMR_OK);
            ASSERT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
        }
    }
}

TEST(FmAsyncCallback, AnAdvisoryLockIsLetGoThroughItsHandleFromAnyThread) { in_fresh_process(unlock_elsewhere_body); }

// A file handle freed from outside (x_handle_free, flag 0) while it holds
// the write lock: the handle is gone, so are its locks, though the
// descriptor stays until the unmount. A waiter through another handle of
// the file gets the lock; one through the freed handle answers -2. A host
// whose handle library hands the freed value out again at once gives it to
// a semaphore or to a file of another volume: the unmount that ends the
// descriptor leaves that new owner alone. Beside them, the control: the
// holder is closed.
void freed_from_outside_body() {
    enum class Waiter { kNone, kOtherHandle, kFreedHandle };
    enum class Taker { kNone, kSemaphore, kOtherVolumesFile };
    struct Case {
        const char *what;
        bool close;  // the control's x_fm_close instead of x_handle_free
        Waiter waiter;
        Taker taker;
    };
    const std::string mp2 = tvmw::test::attach_volume(uniq("fovol"));
    write_real(real(mp2 + "/b"), "0123");
    for (const Case &c : {
             Case{"control: closed, a waiter through another handle", true, Waiter::kOtherHandle, Taker::kNone},
             Case{"freed, a waiter through another handle", false, Waiter::kOtherHandle, Taker::kNone},
             Case{"freed, a waiter through the freed handle", false, Waiter::kFreedHandle, Taker::kNone},
             Case{"control: closed, a semaphore takes its value", true, Waiter::kNone, Taker::kSemaphore},
             Case{"freed, a semaphore takes its value", false, Waiter::kNone, Taker::kSemaphore},
             Case{"freed, another volume's file takes its value", false, Waiter::kNone, Taker::kOtherVolumesFile},
         }) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("fhvol"));
        write_real(real(mp + "/a"), "abcdef");
        HANDLE_T holder = NULL_HANDLE, other = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/a").c_str(), FM_OPEN_READ, 0, 0, &holder), FMR_OK);
        ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/a").c_str(), FM_OPEN_READ, 0, 0, &other), FMR_OK);
        ASSERT_EQ(x_fm_lock(holder, FM_LOCK_WRITE), FMR_OK);
        auto answered = std::make_shared<Event>();
        if (c.waiter != Waiter::kNone) {
            const HANDLE_T through = c.waiter == Waiter::kFreedHandle ? holder : other;
            std::thread([answered, through] {
                const int32_t rc = x_fm_lock(through, FM_LOCK_WRITE);
                if (rc == FMR_OK) (void)x_fm_unlock(through);
                answered->fire(rc);
            }).detach();
            EXPECT_EQ(answered->wait(std::chrono::milliseconds(50)), kHung) << "the lock is held";
        }
        if (c.taker == Taker::kOtherVolumesFile) {
            // The file manager keeps closed handles' semaphores for the next
            // opens: after one open and close, the taker's open makes no
            // handle but its own.
            HANDLE_T once = NULL_HANDLE;
            ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp2 + "/b").c_str(), FM_OPEN_READ, 0, 0, &once), FMR_OK);
            ASSERT_EQ(x_fm_close(once), FMR_OK);
        }
        const bool reuse = c.taker != Taker::kNone;
        handle_lib_set_reuse_at_once(reuse ? 1 : 0);
        if (c.close) {
            ASSERT_EQ(bounded([holder] { return x_fm_close(holder); }), FMR_OK);
        } else {
            ASSERT_EQ(bounded([holder] { return x_handle_free(holder); }), HR_OK);
        }
        HANDLE_T taken = NULL_HANDLE;
        if (c.taker == Taker::kSemaphore) {
            taken = tvmw::test::made_on_value(
                holder,
                [] {
                    HANDLE_T x = NULL_HANDLE;
                    return x_sema_create(&x, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK) == OSR_OK ? x : NULL_HANDLE;
                },
                [](HANDLE_T x) { (void)x_sema_delete(x); });
        } else if (c.taker == Taker::kOtherVolumesFile) {
            taken = tvmw::test::made_on_value(
                holder,
                [&mp2] {
                    HANDLE_T x = NULL_HANDLE;
                    return x_fm_open(NULL_HANDLE, (mp2 + "/b").c_str(), FM_OPEN_READ, 0, 0, &x) == FMR_OK ? x
                                                                                                          : NULL_HANDLE;
                },
                [](HANDLE_T x) { (void)x_fm_close(x); });
        }
        tvmw::test::back_to_the_runs_handle_mode();
        if (reuse) {
            ASSERT_EQ(taken, holder) << "the value was handed out again";
        }
        if (c.waiter == Waiter::kOtherHandle) {
            EXPECT_EQ(answered->wait(), FMR_OK) << "the waiter gets the lock the freed handle held";
        } else if (c.waiter == Waiter::kFreedHandle) {
            EXPECT_EQ(answered->wait(), FMR_HANDLE) << "the waiter's handle is gone";
        }
        EXPECT_EQ(bounded([other] { return x_fm_lock(other, FM_LOCK_WRITE | FM_LOCK_NO_WAIT); }), FMR_OK);
        EXPECT_EQ(bounded([other] { return x_fm_close(other); }), FMR_OK);
        ASSERT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
        if (c.waiter != Waiter::kNone && answered->wait() == kHung) return;  // left waiting: the run ends here
        if (c.taker == Taker::kSemaphore) {
            EXPECT_EQ(x_sema_lock(taken, X_SEMA_OPTION_NOWAIT), OSR_OK) << "the semaphore on the value works on";
            EXPECT_EQ(x_sema_unlock(taken), OSR_OK);
            EXPECT_EQ(x_sema_delete(taken), OSR_OK);
        } else if (c.taker == Taker::kOtherVolumesFile) {
            char buf[4] = {};
            uint32_t got = 0;
            EXPECT_EQ(x_fm_read(taken, buf, sizeof buf, &got), FMR_OK) << "the file on the value reads on";
            EXPECT_EQ(std::string(buf, got), "0123");
            EXPECT_EQ(x_fm_close(taken), FMR_OK);
        }
    }
    ASSERT_EQ(bounded([mp2] { return unmount(mp2); }), FMR_OK);
}

TEST(FmAsyncCallback, AFileHandleFreedFromOutsideLetsItsLocksGoAndItsUnmountFreesNoOtherValue) {
    in_fresh_process(freed_from_outside_body);
}

// A request that would wait for its own thread: the thread holds the read
// lock (through the same handle or another) and asks for the write lock,
// or, crossed, another thread holds the first file's lock and waits for the
// second's, which this thread holds, and this thread asks for the first
// (the one that asks second is refused, whichever it is). Each answers busy
// at once instead of waiting for good, and the locks go on as before. Beside them, the control: another thread holds
// the lock and lets go, and the request gets it.
void waits_for_own_thread_body() {
    enum class Kind { kOtherThreadLetsGo, kUpgradeSameHandle, kUpgradeOtherHandle, kCrossed };
    struct Case {
        const char *what;
        Kind kind;
        const LockApi *api;
    };
    for (const Case &c : {
             Case{"control: another thread holds it, lets go", Kind::kOtherThreadLetsGo, &kFmLock},
             Case{"read lock asked again as write, same handle", Kind::kUpgradeSameHandle, &kFmLock},
             Case{"read lock asked again as write, another handle", Kind::kUpgradeOtherHandle, &kFmLock},
             Case{"crossed over two files with another thread", Kind::kCrossed, &kFmLock},
             Case{"raw store: read lock asked again as write", Kind::kUpgradeSameHandle, &kRawLock},
             Case{"raw store: crossed over two files", Kind::kCrossed, &kRawLock},
         }) {
        SCOPED_TRACE(c.what);
        const LockApi *api = c.api;
        const std::string mp = tvmw::test::attach_volume(uniq("owvol"));
        write_real(real(mp + "/a"), "abcdef");
        write_real(real(mp + "/b"), "abcdef");
        HANDLE_T a1 = NULL_HANDLE, a2 = NULL_HANDLE, b1 = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/a").c_str(), FM_OPEN_READ, 0, 0, &a1), FMR_OK);
        ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/a").c_str(), FM_OPEN_READ, 0, 0, &a2), FMR_OK);
        ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/b").c_str(), FM_OPEN_READ, 0, 0, &b1), FMR_OK);
        auto other_took = std::make_shared<Event>();
        auto other_answered = std::make_shared<Event>();
        auto let_go = std::make_shared<Event>();
        // This thread's part of the crossed case: b's lock, then a's.
        auto took_b = std::make_shared<Event>();
        auto ask_a = std::make_shared<Event>();
        auto asked_a = std::make_shared<Event>();
        if (c.kind == Kind::kCrossed) {
            std::thread([api, a1, b1, took_b, ask_a, asked_a] {
                took_b->fire(api->lock(b1, FM_LOCK_WRITE));
                (void)ask_a->wait();
                const int32_t rc = api->lock(a1, FM_LOCK_WRITE);
                if (rc == api->ok) (void)api->unlock(a1);
                asked_a->fire(rc);
                (void)api->unlock(b1);
            }).detach();
            ASSERT_EQ(took_b->wait(), api->ok);
        }
        if (c.kind == Kind::kOtherThreadLetsGo || c.kind == Kind::kCrossed) {
            // The other thread: a's write lock through a2; crossed, then b's.
            const bool crossed = c.kind == Kind::kCrossed;
            std::thread([api, a2, b1, crossed, other_took, other_answered, let_go] {
                other_took->fire(api->lock(a2, FM_LOCK_WRITE));
                if (crossed) {
                    const int32_t rc = api->lock(b1, FM_LOCK_WRITE);
                    if (rc == api->ok) (void)api->unlock(b1);
                    other_answered->fire(rc);
                    if (rc != api->ok) {
                        (void)api->unlock(a2);  // refused: it lets go, as a client would
                        return;
                    }
                }
                (void)let_go->wait();
                (void)api->unlock(a2);
            }).detach();
            ASSERT_EQ(other_took->wait(), api->ok);
        }
        int32_t rc = kHung;
        switch (c.kind) {
        case Kind::kOtherThreadLetsGo:
            rc = bounded([api, a1, let_go] {
                let_go->fire();
                return api->lock(a1, FM_LOCK_WRITE);
            });
            EXPECT_EQ(rc, api->ok);
            if (rc == api->ok) (void)api->unlock(a1);
            break;
        case Kind::kUpgradeSameHandle:
        case Kind::kUpgradeOtherHandle: {
            const HANDLE_T then = c.kind == Kind::kUpgradeSameHandle ? a1 : a2;
            rc = bounded([api, a1, then] {
                const int32_t r = api->lock(a1, FM_LOCK_READ);
                return r != api->ok ? r + 10000 : api->lock(then, FM_LOCK_WRITE);
            });
            EXPECT_EQ(rc, api->busy);
            break;
        }
        case Kind::kCrossed:
            // The other thread waits for b (either order must answer).
            EXPECT_EQ(other_answered->wait(std::chrono::milliseconds(50)), kHung) << "b is held";
            ask_a->fire();
            {
                // Whichever asks second closes the circle and is refused;
                // the other gets its lock once the refused one lets go.
                const int32_t mine = asked_a->wait(), theirs = other_answered->wait();
                EXPECT_TRUE((mine == api->busy && theirs == api->ok) || (mine == api->ok && theirs == api->busy))
                    << "this thread answers " << mine << ", the other " << theirs;
                rc = theirs == kHung ? kHung : mine;
            }
            let_go->fire();
            break;
        }
        if (rc == kHung) continue;  // left waiting, on a volume of its own
        EXPECT_EQ(bounded([a1] { return x_fm_close(a1); }), FMR_OK);
        EXPECT_EQ(bounded([a2] { return x_fm_close(a2); }), FMR_OK);
        EXPECT_EQ(bounded([b1] { return x_fm_close(b1); }), FMR_OK);
        ASSERT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
    }
}

TEST(FmAsyncCallback, ALockRequestThatWouldWaitForItsOwnThreadAnswersBusy) {
    in_fresh_process(waits_for_own_thread_body);
}

// A transfer's or a copy's handle is the library's, freed once its request
// ended: x_handle_free on it from its callback answers -4 and the handle
// stays, so the library's own free later frees no other object (a host
// whose handle library hands a freed value out again at once gives a freed
// value to the next handle made: here a file's). Beside them, the control:
// nothing frees the request's handle from outside.
void request_freed_from_outside_body() {
    enum class Req { kRead, kCopy };
    struct Case {
        const char *what;
        Req req;
        bool free;
    };
    for (const Case &c : {
             Case{"control: a read's handle left to the library", Req::kRead, false},
             Case{"a read's handle freed from its callback", Req::kRead, true},
             Case{"a copy's handle freed from its first report", Req::kCopy, true},
         }) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("rqvol"));
        write_real(real(mp + "/a"), std::string(4096, 'a'));
        write_real(real(mp + "/t"), "0123");
        struct Ctx {
            bool free;
            Event entered, go, ended;
            int32_t free_rc = 1;
            HANDLE_T taker = NULL_HANDLE;
            std::string taker_path;
        };
        auto ctx = std::make_shared<Ctx>();
        ctx->free = c.free;
        ctx->taker_path = mp + "/t";
        // In the callback: the request's handle freed (or not), then a file
        // opened on the value a freed handle leaves.
        auto in_callback = [](Ctx *x, HANDLE_T h_req) {
            if (x->entered.fired()) return;
            if (x->free) x->free_rc = x_handle_free(h_req);
            const std::string path = x->taker_path;
            auto open_taker = [&path] {
                HANDLE_T t = NULL_HANDLE;
                return x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &t) == FMR_OK ? t : NULL_HANDLE;
            };
            if (x->free_rc == HR_OK) {
                // The value is free: the file takes it.
                handle_lib_set_reuse_at_once(1);
                x->taker = tvmw::test::made_on_value(h_req, open_taker, [](HANDLE_T t) { (void)x_fm_close(t); });
                tvmw::test::back_to_the_runs_handle_mode();
            } else {
                x->taker = open_taker();
            }
            x->entered.fire();
        };
        static void (*s_in)(Ctx *, HANDLE_T);
        s_in = in_callback;
        if (c.req == Req::kRead) {
            HANDLE_T h = NULL_HANDLE, req = NULL_HANDLE;
            char buf[4];
            ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/a").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
            auto nfy = [](HANDLE_T h_req, void *tag, int32_t, uint32_t) { s_in(static_cast<Ctx *>(tag), h_req); };
            ASSERT_EQ(x_fm_read_async(h, buf, sizeof buf, 0, nfy, ctx.get(), &req), FMR_OK);
            ASSERT_NE(ctx->entered.wait(), kHung);
            EXPECT_EQ(bounded([h] { return x_fm_close(h); }), FMR_OK);
        } else {
            HANDLE_T h_copy = NULL_HANDLE;
            auto nfy = [](HANDLE_T h, void *tag, int32_t cond, void *) {
                auto *x = static_cast<Ctx *>(tag);
                if (cond == FM_COPY_COND_PROGRESS) s_in(x, h);
                if (cond == FM_COPY_COND_DONE || cond == FM_COPY_COND_FAIL || cond == FM_COPY_COND_ABORTED) {
                    if (!x->entered.fired()) s_in(x, h);
                    x->ended.fire(cond);
                }
            };
            ASSERT_EQ(x_fm_async_copy_file(NULL_HANDLE, (mp + "/a").c_str(), NULL_HANDLE, (mp + "/c").c_str(), nfy,
                                           ctx.get(), &h_copy),
                      FMR_OK);
            ASSERT_EQ(ctx->ended.wait(), FM_COPY_COND_DONE);
            // The copy's thread frees its handle after its last report.
            EXPECT_TRUE(until([h_copy] { return !x_handle_valid(h_copy); }));
        }
        if (c.free) {
            EXPECT_EQ(ctx->free_rc, HR_FREE_NOT_ALLOWED) << "the request's handle is the library's";
        }
        ASSERT_NE(ctx->taker, NULL_HANDLE);
        char buf[4] = {};
        uint32_t got = 0;
        EXPECT_EQ(x_fm_read(ctx->taker, buf, sizeof buf, &got), FMR_OK) << "the file opened meanwhile reads on";
        EXPECT_EQ(std::string(buf, got), "0123");
        EXPECT_EQ(x_fm_close(ctx->taker), FMR_OK);
        ASSERT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
    }
}

TEST(FmAsyncCallback, ATransfersOrACopysHandleFreedFromOutsideStaysTheLibrarys) {
    in_fresh_process(request_freed_from_outside_body);
}

// Once a close returns, the threads of its transfers free nothing of the
// library's any more (the host may change or stop the allocator then). The
// library's frees on another thread, from the report on, are held back
// until the close returns, or for a moment: one that sees the close
// returned came after it. Beside it, the control: a read on the caller's
// own thread, then the close. In a fresh run: no thread of another case's
// is left to free meanwhile.
class FreesAfterClose {
public:
    FreesAfterClose() : d_(tvmw::os::mem::def_alloc()), saved_(*d_) {
        s_saved = saved_;
        s_main = std::this_thread::get_id();
        s_armed = false;
        s_closed = false;
        s_late = 0;
        d_->pf_free = [](void *pv) {
            if (s_armed.load() && std::this_thread::get_id() != s_main) {
                std::unique_lock<std::mutex> g(s_m);
                (void)s_cv.wait_for(g, std::chrono::milliseconds(300), [] { return s_closed.load(); });
                if (s_closed.load()) ++s_late;
            }
            s_saved.pf_free(pv);
        };
    }
    ~FreesAfterClose() { *d_ = saved_; }
    FreesAfterClose(const FreesAfterClose &) = delete;
    FreesAfterClose &operator=(const FreesAfterClose &) = delete;
    static void arm() { s_armed = true; }
    static void closed() {
        std::lock_guard<std::mutex> g(s_m);
        s_closed = true;
        s_cv.notify_all();
    }
    static int late() { return s_late.load(); }

private:
    tvmw::os::mem::DefAlloc *d_;
    tvmw::os::mem::DefAlloc saved_;
    static inline tvmw::os::mem::DefAlloc s_saved{};
    static inline std::thread::id s_main;
    static inline std::atomic<bool> s_armed{false}, s_closed{false};
    static inline std::atomic<int> s_late{0};
    static inline std::mutex s_m;
    static inline std::condition_variable s_cv;
};

void frees_after_close_body() {
    const std::string mp = tvmw::test::attach_volume(uniq("fcvol"));
    write_real(real(mp + "/small"), "0123456789");
    static std::atomic<pid_t> s_tid;
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "a transfer's close" : "control: a read on the caller's thread, then the close");
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, (mp + "/small").c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
        auto reported = std::make_shared<Event>();
        char buf[4] = {};
        s_tid = 0;
        {
            FreesAfterClose frees;
            auto nfy = [](HANDLE_T req, void *tag, int32_t cond, uint32_t bytes) {
                s_tid = static_cast<pid_t>(syscall(SYS_gettid));
                FreesAfterClose::arm();
                (void)req;
                (void)bytes;
                static_cast<Event *>(tag)->fire(cond);
            };
            HANDLE_T req = NULL_HANDLE;
            uint32_t got = 0;
            if (async) {
                ASSERT_EQ(x_fm_read_async(h, buf, sizeof buf, 0, nfy, reported.get(), &req), FMR_OK);
            } else {
                FreesAfterClose::arm();
                ASSERT_EQ(x_fm_read(h, buf, sizeof buf, &got), FMR_OK);
            }
            EXPECT_EQ(x_fm_close(h), FMR_OK);
            FreesAfterClose::closed();
            // The transfer's thread ends (whatever it still does, it does
            // with the allocator that saw the close).
            const std::string task = "/proc/self/task/" + std::to_string(s_tid.load());
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            struct stat st;
            while (s_tid.load() != 0 && stat(task.c_str(), &st) == 0 && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(FreesAfterClose::late(), 0) << "frees on the transfer's thread after the close returned";
        }
        EXPECT_EQ(std::string(buf, 4), "0123");
        EXPECT_EQ(reported->fired(), async);
    }
    ASSERT_EQ(bounded([mp] { return unmount(mp); }), FMR_OK);
}

TEST(FmAsyncCallback, AClosedHandlesTransferThreadFreesNothingAfterTheCloseReturns) {
    in_fresh_process(frees_after_close_body);
}

}  // namespace fm_async_cb
