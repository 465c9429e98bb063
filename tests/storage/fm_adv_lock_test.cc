// Who holds an advisory lock (x_fm_lock, x_fm_unlock, the raw store's
// locks): threads taking locks through one handle they share, a thread that
// holds the write lock and a read lock through two handles, and the memory
// that notes who took a lock (the waits between them are in
// fm_adv_lock_waits_test.cc). Each case runs in a fresh run of the
// program, every call that might not come back is bounded, so a hang fails
// the case and ends that run only.
// test-labels: threads
#include <memory>
#include <optional>
#include <string>

#include "storage/fm_bounded.h"
#include "storage/fm_env.h"
#include "support/alloc_failure.h"
#include "support/fresh_process.h"

// Named, not anonymous: the program's files may be compiled as one unit.
namespace fm_adv_lock {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using namespace tvmw::test;
using namespace tvmw::test::fm_bounded;

// Threads A and B take read locks through one handle H (A first). Then one
// of them, having let its own go or not, asks for the write lock through a
// second handle H2. Its own read lock still held, the request would wait
// for itself and answers busy, whichever of the two took its lock first;
// once it let its own go, only the other's read lock is in its way: it waits
// and gets the write lock when the other lets go, whichever took first.
void shared_handle_takers_body() {
    enum class Asker { kEarlier, kLater };
    struct Case {
        const char *what;
        Asker asker;
        bool lets_own_go;
        const LockApi *api;
    };
    for (const Case &c : {
             Case{"the later taker lets its own go: waits for the earlier one's", Asker::kLater, true, &kFmLock},
             Case{"control: the earlier taker lets its own go: waits for the later one's", Asker::kEarlier, true,
                  &kFmLock},
             Case{"the earlier taker keeps its own: busy", Asker::kEarlier, false, &kFmLock},
             Case{"control: the later taker keeps its own: busy", Asker::kLater, false, &kFmLock},
             Case{"raw store: the later taker lets its own go", Asker::kLater, true, &kRawLock},
             Case{"raw store: the earlier taker keeps its own", Asker::kEarlier, false, &kRawLock},
         }) {
        SCOPED_TRACE(c.what);
        const LockApi *api = c.api;
        const std::string mp = tvmw::test::attach_volume(uniq("shvol"));
        write_real(real(mp + "/a"), "abcdef");
        const HANDLE_T h = open_read(mp + "/a"), h2 = open_read(mp + "/a");
        Client a, b;
        ASSERT_EQ(a.call([api, h] { return api->lock(h, FM_LOCK_READ); }), api->ok);
        ASSERT_EQ(b.call([api, h] { return api->lock(h, FM_LOCK_READ); }), api->ok);
        Client &asker = c.asker == Asker::kEarlier ? a : b;
        Client &other = c.asker == Asker::kEarlier ? b : a;
        if (c.lets_own_go) {
            ASSERT_EQ(asker.call([api, h] { return api->unlock(h); }), api->ok);
        }
        auto answered = asker.post([api, h2] { return api->lock(h2, FM_LOCK_WRITE); });
        if (c.lets_own_go) {
            // The request gets a moment to begin waiting; either order must answer.
            EXPECT_EQ(answered->wait(std::chrono::milliseconds(50)), kHung) << "the other's read lock is held";
        } else {
            const int32_t rc = answered->wait();
            EXPECT_EQ(rc, api->busy) << "its own read lock is in the way";
            if (rc == kHung) continue;  // left waiting, on a volume of its own
            ASSERT_EQ(asker.call([api, h] { return api->unlock(h); }), api->ok);
        }
        ASSERT_EQ(other.call([api, h] { return api->unlock(h); }), api->ok);
        const int32_t rc = answered->wait();
        if (c.lets_own_go) {
            EXPECT_EQ(rc, api->ok) << "granted once the other lets go";
        }
        if (rc == kHung) continue;  // left waiting, on a volume of its own
        if (rc == api->ok) {
            ASSERT_EQ(asker.call([api, h2] { return api->unlock(h2); }), api->ok);
        }
        EXPECT_EQ(x_fm_lock(h, FM_LOCK_WRITE | FM_LOCK_NO_WAIT), FMR_OK) << "nothing is left held";
        close_and_unmount(mp, {h, h2});
    }
}

TEST(FmAdvLock, ALockThroughASharedHandleStandsForTheThreadThatTookIt) { in_fresh_process(shared_handle_takers_body); }

// A second thread's read lock through a handle, or a writer's read lock
// after its write lock, needs memory to note who took it: with none to
// be had, the request answers -4 and holds nothing (the lock goes free once
// the first taker lets go); with memory back, the same request is granted.
// Beside them, the control: the same thread's second read lock needs none.
void lock_without_memory_body() {
    struct Case {
        const char *what;
        bool same_thread;
        uint32_t first_kind, then_kind;
        int32_t want;
    };
    for (const Case &c : {
             Case{"control: the same thread's second read lock", true, FM_LOCK_READ, FM_LOCK_READ, FMR_OK},
             Case{"another thread's read lock", false, FM_LOCK_READ, FM_LOCK_READ, FMR_CORE},
             Case{"the same thread's read lock after its write lock", true, FM_LOCK_WRITE, FM_LOCK_READ, FMR_CORE},
         }) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("nmvol"));
        write_real(real(mp + "/a"), "abcdef");
        const HANDLE_T h = open_read(mp + "/a"), other = open_read(mp + "/a");
        Client first;
        const uint32_t first_kind = c.first_kind, then_kind = c.then_kind;
        ASSERT_EQ(first.call([h, first_kind] { return x_fm_lock(h, first_kind); }), FMR_OK);
        auto ask = [&first, &c, h, then_kind](bool memory) {
            auto call = [h, then_kind, memory] {
                std::optional<tvmw::test::AllocFailure> none;
                if (!memory) none.emplace(0);
                return x_fm_lock(h, then_kind | FM_LOCK_NO_WAIT);
            };
            return c.same_thread ? first.call(call) : bounded(call);
        };
        int32_t rc = ask(false);
        EXPECT_EQ(rc, c.want);
        if (rc == FMR_CORE) {
            // Nothing of it is held: the first taker's lock alone stays.
            EXPECT_EQ(x_fm_lock(other, FM_LOCK_READ | FM_LOCK_NO_WAIT),
                      first_kind == FM_LOCK_READ ? FMR_OK : FMR_WOULD_BLOCK);
            if (first_kind == FM_LOCK_READ) {
                EXPECT_EQ(x_fm_unlock(other), FMR_OK);
            }
            rc = ask(true);
            EXPECT_EQ(rc, FMR_OK) << "with memory back";
        }
        const int held = rc == FMR_OK ? 2 : 1;
        for (int i = 0; i < held; ++i) {
            EXPECT_EQ(first.call([h] { return x_fm_unlock(h); }), FMR_OK);
        }
        EXPECT_EQ(x_fm_lock(other, FM_LOCK_WRITE | FM_LOCK_NO_WAIT), FMR_OK) << "nothing is left held";
        EXPECT_EQ(x_fm_unlock(other), FMR_OK);
        EXPECT_EQ(bounded([h] { return x_fm_close(h); }), FMR_OK);
        EXPECT_EQ(bounded([other] { return x_fm_close(other); }), FMR_OK);
        ASSERT_EQ(bounded([mp] { return unmount_volume(mp); }), FMR_OK);
    }
}

TEST(FmAdvLock, ALockWithNoMemoryToNoteItsTakerAnswersAndHoldsNothing) { in_fresh_process(lock_without_memory_body); }

// Thread T holds the write lock through H1 and a read lock through H2 (its
// own read, which the write lock lets it take). When the write lock goes
// (H1 unlocked or closed) only T's read lock is held: another thread's read
// without waiting is granted, a read that waited is granted before H2 goes,
// and a write still is not. Beside them, the controls: the read lock goes
// first (through H2, or the read taken last through the one handle), and
// the write lock stays.
void writer_lets_write_go_body() {
    enum class LetGo { kUnlockWriting, kCloseWriting, kUnlockReading, kSameHandle };
    struct Case {
        const char *what;
        LetGo let_go;
        bool read_free;  // other readers get theirs once T let go
    };
    for (const Case &c : {
             Case{"the writing handle unlocked: a read lock remains", LetGo::kUnlockWriting, true},
             Case{"the writing handle closed: a read lock remains", LetGo::kCloseWriting, true},
             Case{"control: the reading handle unlocked: the write lock remains", LetGo::kUnlockReading, false},
             Case{"control: write then read through one handle, one unlock: the write lock remains", LetGo::kSameHandle,
                  false},
         }) {
        SCOPED_TRACE(c.what);
        const std::string mp = tvmw::test::attach_volume(uniq("wrvol"));
        write_real(real(mp + "/a"), "abcdef");
        const std::string path = mp + "/a";
        HANDLE_T h1 = open_read(path), h2 = open_read(path), h3 = open_read(path), h4 = open_read(path);
        const HANDLE_T reading = c.let_go == LetGo::kSameHandle ? h1 : h2;
        Client t, u, v;
        ASSERT_EQ(t.call([h1] { return x_fm_lock(h1, FM_LOCK_WRITE); }), FMR_OK);
        ASSERT_EQ(t.call([reading] { return x_fm_lock(reading, FM_LOCK_READ); }), FMR_OK);
        auto waited = v.post([h4] { return x_fm_lock(h4, FM_LOCK_READ); });
        EXPECT_EQ(waited->wait(std::chrono::milliseconds(50)), kHung) << "the write lock is held";
        bool h1_open = true;
        switch (c.let_go) {
        case LetGo::kUnlockWriting:
        case LetGo::kSameHandle: ASSERT_EQ(t.call([h1] { return x_fm_unlock(h1); }), FMR_OK); break;
        case LetGo::kCloseWriting:
            ASSERT_EQ(t.call([h1] { return x_fm_close(h1); }), FMR_OK);
            h1_open = false;
            break;
        case LetGo::kUnlockReading: ASSERT_EQ(t.call([h2] { return x_fm_unlock(h2); }), FMR_OK); break;
        }
        const int32_t read_rc = u.call([h3] { return x_fm_lock(h3, FM_LOCK_READ | FM_LOCK_NO_WAIT); });
        EXPECT_EQ(read_rc, c.read_free ? FMR_OK : FMR_WOULD_BLOCK) << "a read without waiting";
        if (read_rc == FMR_OK) {
            EXPECT_EQ(u.call([h3] { return x_fm_unlock(h3); }), FMR_OK);
        }
        uint8_t grabbed = 2;
        EXPECT_EQ(
            t.call([h1_open, h1, h2, &grabbed] { return x_fm_grabbed(h1_open ? h1 : h2, FM_LOCK_WRITE, &grabbed); }),
            FMR_OK);
        EXPECT_EQ(grabbed, c.read_free ? 0 : 1) << "T holds the write lock";
        if (c.read_free) {
            EXPECT_EQ(waited->wait(), FMR_OK) << "the waiting read, before T's read lock goes";
            EXPECT_EQ(u.call([h3] { return x_fm_lock(h3, FM_LOCK_WRITE | FM_LOCK_NO_WAIT); }), FMR_WOULD_BLOCK)
                << "T's read lock and the waiter's are held";
        }
        // T lets go of what it still holds.
        ASSERT_EQ(t.call([c, h1, h2] { return x_fm_unlock(c.let_go == LetGo::kUnlockReading ? h1 : h2); }), FMR_OK);
        if (c.let_go == LetGo::kSameHandle) {
            ASSERT_EQ(t.call([h1] { return x_fm_unlock(h1); }), FMR_OK);
        }
        ASSERT_EQ(waited->wait(), FMR_OK);
        ASSERT_EQ(v.call([h4] { return x_fm_unlock(h4); }), FMR_OK);
        EXPECT_EQ(u.call([h3] { return x_fm_lock(h3, FM_LOCK_WRITE | FM_LOCK_NO_WAIT); }), FMR_OK)
            << "nothing is left held";
        for (HANDLE_T h : {h1, h2, h3, h4}) {
            if (h == h1 && !h1_open) continue;
            EXPECT_EQ(bounded([h] { return x_fm_close(h); }), FMR_OK);
        }
        ASSERT_EQ(bounded([mp] { return unmount_volume(mp); }), FMR_OK);
    }
}

TEST(FmAdvLock, AWriterThatAlsoReadsLetsTheWriteLockGoAndOtherReadersGetTheirs) {
    in_fresh_process(writer_lets_write_go_body);
}

}  // namespace fm_adv_lock
