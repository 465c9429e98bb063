// test-labels: threads
// Read/write locks: nesting and the writer's own reads, would-block answers,
// the order in which waiting readers get in, deferred deletion with waiters,
// and a stress run in which a writer must never share the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "os/ipc_test_support.h"
#include "os/rwl_lib.h"
#include "x_rwl.h"
#include "x_sema.h"

namespace {

using tvmw::test::OsThread;
using tvmw::test::wait_until;
namespace rwl = tvmw::os::rwl;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

// Reads the record's counters inside the critical section.
rwl::RwlRec snapshot(HANDLE_T h) {
    // The guard lives until after the return value is copied, so the counters in the copy belong
    // to one moment even while other threads take and release the lock.
    tvmw::os::CritSection crit;
    void *obj = nullptr;
    EXPECT_EQ(handle_get_obj(h, &obj), HR_OK);
    // A failed lookup is reported above and then yields an empty record, so the caller's checks
    // fail in the ordinary way instead of reading through a null pointer.
    return obj != nullptr ? *static_cast<rwl::RwlRec *>(obj) : rwl::RwlRec{};
}

HANDLE_T new_lock() {
    HANDLE_T h = NULL_HANDLE;
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failed
    // create the test therefore goes on with the handle it got.
    EXPECT_EQ(x_rwl_create_lock(&h), RWLR_OK);
    EXPECT_NE(h, NULL_HANDLE);
    return h;
}

// Runs fn on a thread of the OS layer and waits for it.
void on_os_thread(const std::function<void()> &fn) {
    OsThread t(fn);
    // The join must come before the return, since the callers' lambdas capture locals by
    // reference. An ASSERT that fails inside fn ends only fn, and one that fails here ends only
    // this helper; the calling test carries on.
    ASSERT_TRUE(t.join());
}

TEST(Rwl, CreateAndBadHandles) {
    EXPECT_EQ(x_rwl_create_lock(nullptr), RWLR_INV_HANDLE);
    HANDLE_T sema = NULL_HANDLE;
    ASSERT_EQ(x_sema_create(&sema, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK), OSR_OK);
    // Three ways to be wrong: no handle, a live handle of another type, and a number that no
    // create call here gave out. The lock calls ask to wait, so a bad handle has to be refused
    // before any waiting starts.
    for (HANDLE_T h : {NULL_HANDLE, sema, static_cast<HANDLE_T>(0xDEADBEEF)}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(x_rwl_read_lock(h, RWL_OPTION_WAIT), RWLR_INV_HANDLE);
        EXPECT_EQ(x_rwl_write_lock(h, RWL_OPTION_WAIT), RWLR_INV_HANDLE);
        EXPECT_EQ(x_rwl_release_lock(h), RWLR_INV_HANDLE);
        EXPECT_EQ(x_rwl_delete_lock(h), RWLR_INV_HANDLE);
        EXPECT_EQ(x_rwl_read_lock_grabbed(h), 0);
        EXPECT_EQ(x_rwl_write_lock_grabbed(h), 0);
    }
    // The semaphore still deletes normally, which shows that the refused x_rwl_delete_lock above
    // left the foreign object alone.
    EXPECT_EQ(x_sema_delete(sema), OSR_OK);
    EXPECT_TRUE(rwl_set_dbg_level(DBG_LEVEL_INFO));
    EXPECT_EQ(rwl_get_dbg_level(), DBG_LEVEL_INFO);
    rwl_info(1, 2);
}

// A writer's holds in the order given ('W' write, 'R' read, 'w' write without
// waiting); as many releases free the lock, the writer's reads going first.
// Asking to write again while holding reads of its own must not wait for
// itself, even with option 1.
TEST(Rwl, WriterNestsAndReadsOnItsOwnAccount) {
    // The last two fields are the counts expected once all holds are taken. "WRWRW" gives three
    // writes and two reads, so five releases have to follow.
    struct Row {
        const char *name;
        const char *holds;
        uint16_t nesting, reads;
    } rows[] = {
        {"write, write, read, read", "WWRR", 2, 2},
        {"write again after its own read", "WRW", 2, 1},
        {"write without waiting after its own read", "WRw", 2, 1},
        {"reads between writes", "WRWRW", 3, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        HANDLE_T h = new_lock();
        on_os_thread([h, &row] {
            for (const char *p = row.holds; *p != '\0'; ++p) {
                // Only the writes differ in option: 'W' may wait and 'w' may not. Both must be
                // granted at once here, because the caller already owns the lock.
                int32_t r = *p == 'R' ? x_rwl_read_lock(h, RWL_OPTION_WAIT)
                                      : x_rwl_write_lock(h, *p == 'W' ? RWL_OPTION_WAIT : RWL_OPTION_NOWAIT);
                ASSERT_EQ(r, RWLR_OK) << "hold " << p - row.holds;
            }
            EXPECT_EQ(x_rwl_write_lock_grabbed(h), 1);
            EXPECT_EQ(x_rwl_read_lock_grabbed(h), 1);
            rwl::RwlRec r = snapshot(h);
            EXPECT_EQ(r.ui2_write_nesting, row.nesting);
            EXPECT_EQ(r.ui2_writer_reads, row.reads);
            // The writer's own reads are counted in ui2_writer_reads. The count of ordinary
            // readers stays at 0, although x_rwl_read_lock_grabbed answers 1.
            EXPECT_EQ(r.ui2_readers, 0);
            // A release does not say which kind it lets go. With "WRWRW" the first two calls use
            // up the reads and the next three undo the nested writes, and the lock counts as
            // written until the last of them.
            for (uint16_t i = 0; i < row.reads; ++i) EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
            EXPECT_EQ(x_rwl_read_lock_grabbed(h), 0) << "the writer's reads go first";
            for (uint16_t i = 0; i < row.nesting; ++i) {
                EXPECT_EQ(x_rwl_write_lock_grabbed(h), 1);
                EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
            }
            EXPECT_EQ(x_rwl_write_lock_grabbed(h), 0);
        });
        // A new thread has to make this check: if a hold were left over, the old thread would be
        // let in again as a nested writer and the mistake would stay hidden.
        on_os_thread([h] {
            EXPECT_EQ(x_rwl_write_lock(h, RWL_OPTION_NOWAIT), RWLR_OK) << "free after the releases";
            EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
        });
        EXPECT_EQ(x_rwl_delete_lock(h), RWLR_OK);
    }
}

// An owner that keeps its holders' holds apart lets go of one by its kind,
// on the holder's behalf, from another thread: a write hold let go while its
// writer holds reads of its own leaves those reads as ordinary reads (other
// readers come in, a writer still waits), and one of those reads let go
// leaves the write hold.
TEST(Rwl, AHoldLetGoByKindLeavesTheOtherKind) {
    // The last three fields are the counts after one release by kind. For "WRR" with the write let
    // go, nesting falls from 1 to 0 and the two writer's reads move over to readers. For "WWR"
    // nesting falls only from 2 to 1, so the read stays the writer's.
    struct Row {
        const char *name;
        const char *holds;  // the writer's, 'W' write and 'R' read
        bool b_write;       // the kind let go
        uint16_t nesting, writer_reads, readers;
    } rows[] = {
        {"write and read, the write goes", "WR", true, 0, 0, 1},
        {"write and two reads, the write goes", "WRR", true, 0, 0, 2},
        {"nested write and read, one write goes", "WWR", true, 1, 1, 0},
        {"write and read, the read goes", "WR", false, 1, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        HANDLE_T h = new_lock();
        uint64_t writer = 0;
        on_os_thread([h, &row, &writer] {
            // The id has to be asked for on the thread that takes the holds. That thread then ends
            // with its holds still in place, and the id is all that is needed to let them go from
            // here.
            writer = rwl::holder_id();
            for (const char *p = row.holds; *p != '\0'; ++p) {
                ASSERT_EQ(*p == 'R' ? x_rwl_read_lock(h, RWL_OPTION_WAIT) : x_rwl_write_lock(h, RWL_OPTION_WAIT),
                          RWLR_OK);
            }
        });
        ASSERT_EQ(rwl::release_hold_of(h, writer, row.b_write), RWLR_OK);
        rwl::RwlRec r = snapshot(h);
        EXPECT_EQ(r.ui2_write_nesting, row.nesting);
        // The writer's id is kept only while a write hold remains; once nesting reaches 0 the
        // field goes back to 0.
        EXPECT_EQ(r.ui8_writer, row.nesting > 0 ? writer : 0);
        EXPECT_EQ(r.ui2_writer_reads, row.writer_reads);
        EXPECT_EQ(r.ui2_readers, row.readers);
        on_os_thread([h, &row] {
            const int32_t read = x_rwl_read_lock(h, RWL_OPTION_NOWAIT);
            EXPECT_EQ(read, row.nesting == 0 ? RWLR_OK : RWLR_WOULD_BLOCK) << "another reader";
            if (read == RWLR_OK) {
                EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
            }
            // Refused in every row, for one of two reasons: a write hold is still there, or the
            // former writer's reads now count as ordinary readers.
            EXPECT_EQ(x_rwl_write_lock(h, RWL_OPTION_NOWAIT), RWLR_WOULD_BLOCK) << "another writer";
        });
        // The rest goes, by kind, as the owner noted it.
        for (uint16_t i = 0; i < r.ui2_writer_reads + r.ui2_readers; ++i) {
            // The loop counts come from the snapshot taken before the probing thread ran. They
            // still hold, because that thread released the one read it may have got. For "WWR"
            // this is one read and then one write.
            EXPECT_EQ(rwl::release_hold_of(h, writer, false), RWLR_OK);
        }
        for (uint16_t i = 0; i < r.ui2_write_nesting; ++i) EXPECT_EQ(rwl::release_hold_of(h, writer, true), RWLR_OK);
        on_os_thread([h] {
            EXPECT_EQ(x_rwl_write_lock(h, RWL_OPTION_NOWAIT), RWLR_OK) << "free after the releases";
            EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
        });
        EXPECT_EQ(x_rwl_delete_lock(h), RWLR_OK);
    }
}

TEST(Rwl, BusyLockAnswersWouldBlockWithoutWait) {
    HANDLE_T h = new_lock();
    // Readers need no thread of the OS layer.
    ASSERT_EQ(x_rwl_read_lock(h, RWL_OPTION_WAIT), RWLR_OK);
    on_os_thread([h] {
        EXPECT_EQ(x_rwl_write_lock(h, RWL_OPTION_NOWAIT), RWLR_WOULD_BLOCK);
        EXPECT_EQ(x_rwl_write_lock(h, 7), RWLR_WOULD_BLOCK) << "any option but 1 does not wait";
        EXPECT_EQ(x_rwl_read_lock(h, RWL_OPTION_NOWAIT), RWLR_OK) << "readers share";
        EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
    });
    // The reader on the other thread took and released its own hold, so the hold taken at the
    // start of the test must still be counted.
    EXPECT_EQ(x_rwl_read_lock_grabbed(h), 1);
    EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
    on_os_thread([h] {
        ASSERT_EQ(x_rwl_write_lock(h, RWL_OPTION_WAIT), RWLR_OK);
        std::atomic<int32_t> r_read{1}, r_write{1};
        {
            // The inner block ends the thread object's life before the two answers are read. The
            // test relies on that to have both calls finished by then.
            OsThread other([&] {
                r_read = x_rwl_read_lock(h, RWL_OPTION_NOWAIT);
                r_write = x_rwl_write_lock(h, RWL_OPTION_NOWAIT);
            });
        }
        EXPECT_EQ(r_read, RWLR_WOULD_BLOCK);
        EXPECT_EQ(r_write, RWLR_WOULD_BLOCK);
        EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
    });
    EXPECT_EQ(x_rwl_delete_lock(h), RWLR_OK);
}

// Holds the write lock on its own OS thread until told to release.
class Writer {
public:
    explicit Writer(HANDLE_T h)
        : thread_([this, h] {
              EXPECT_EQ(x_rwl_write_lock(h, RWL_OPTION_WAIT), RWLR_OK);
              held_ = true;
              EXPECT_TRUE(wait_until([this] { return go_.load(); }));
              EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
          }) {
        // The constructor returns only once the lock is held, so whatever a test starts afterwards
        // is sure to meet a busy lock.
        EXPECT_TRUE(wait_until([this] { return held_.load(); }));
    }
    // Only raises the flag; the lock is released a little later, on the writer's own thread. A
    // test that needs the release to be over must also wait for it or destroy the Writer.
    void release() { go_ = true; }

private:
    // The flags must stand before thread_. Members are built in this order and destroyed in
    // reverse, so the flags exist before the thread first uses them and outlast the thread object.
    std::atomic<bool> held_{false}, go_{false};
    OsThread thread_;
};

TEST(Rwl, ReadersWaitingBehindAWriterGetInOneAfterAnother) {
    HANDLE_T h = new_lock();
    auto writer = std::make_unique<Writer>(h);
    std::atomic<int> inside{0}, done{0};
    std::atomic<bool> leave[2] = {{false}, {false}};
    std::atomic<int> order[2] = {{-1}, {-1}};
    std::atomic<int> entered{0};
    auto reader = [&](int me) {
        EXPECT_EQ(x_rwl_read_lock(h, RWL_OPTION_WAIT), RWLR_OK);
        // fetch_add gives each reader its own slot. The slot is filled before inside goes up, so
        // whoever sees inside at 1 can already read order[0].
        order[entered.fetch_add(1)] = me;
        ++inside;
        EXPECT_TRUE(wait_until([&] { return leave[me].load(); }));
        --inside;
        EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
        ++done;
    };
    OsThread r0([&] { reader(0); });
    OsThread r1([&] { reader(1); });
    // Both readers must be asleep before the writer lets go. One that came later would find the
    // lock open to readers and walk in without being woken.
    ASSERT_TRUE(wait_until([&] { return snapshot(h).ui2_readers_waiting == 2; }));
    writer->release();
    ASSERT_TRUE(wait_until([&] { return inside.load() == 1; }));
    int first = order[0];
    // The second stays asleep until the first lets go.
    EXPECT_EQ(snapshot(h).ui2_readers_waiting, 1);
    EXPECT_EQ(snapshot(h).ui2_readers, 1);
    leave[first] = true;
    ASSERT_TRUE(wait_until([&] { return order[1].load() != -1; }));
    // If reader 1 came in first, leave[1] let it go and order[1] must now name reader 0, which is
    // 1 - 1.
    EXPECT_EQ(order[1].load(), 1 - first);
    leave[1 - first] = true;
    ASSERT_TRUE(wait_until([&] { return done.load() == 2; }));
    EXPECT_TRUE(r0.join());
    EXPECT_TRUE(r1.join());
    writer.reset();
    EXPECT_EQ(x_rwl_delete_lock(h), RWLR_OK);
}

TEST(Rwl, DeleteWhileHeldWaitsForTheLastRelease) {
    HANDLE_T h = new_lock();
    ASSERT_EQ(x_rwl_read_lock(h, RWL_OPTION_WAIT), RWLR_OK);
    // Two holds by the same thread count separately, so the lock needs two releases before the
    // pending delete can finish.
    ASSERT_EQ(x_rwl_read_lock(h, RWL_OPTION_WAIT), RWLR_OK);
    // The semaphore handles are copied now because the record can no longer be looked up once the
    // lock is destroyed.
    rwl::RwlRec rec = snapshot(h);
    EXPECT_EQ(x_rwl_delete_lock(h), RWLR_OK);
    EXPECT_EQ(x_rwl_delete_lock(h), RWLR_DELETING);
    EXPECT_EQ(x_rwl_read_lock(h, RWL_OPTION_WAIT), RWLR_DELETING);
    EXPECT_TRUE(x_handle_valid(h));
    // This release takes the holds from 2 to 1 and the handle stays valid. The next takes them to
    // 0 and destroys the lock, after which the answer changes from RWLR_DELETING to
    // RWLR_INV_HANDLE.
    EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
    EXPECT_TRUE(x_handle_valid(h));
    EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
    EXPECT_FALSE(x_handle_valid(h)) << "destroyed at the last release";
    EXPECT_FALSE(x_handle_valid(rec.h_write_sema));
    EXPECT_FALSE(x_handle_valid(rec.h_read_sema));
    EXPECT_EQ(x_rwl_release_lock(h), RWLR_INV_HANDLE);
    EXPECT_EQ(x_rwl_read_lock(h, RWL_OPTION_WAIT), RWLR_INV_HANDLE);
    EXPECT_EQ(x_rwl_delete_lock(h), RWLR_INV_HANDLE);
}

TEST(Rwl, DeleteWakesWaitersWhoAnswerDeleting) {
    HANDLE_T h = new_lock();
    rwl::RwlRec rec = snapshot(h);
    auto writer = std::make_unique<Writer>(h);
    std::atomic<int32_t> r_read{1}, r_write{1};
    OsThread reader([&] { r_read = x_rwl_read_lock(h, RWL_OPTION_WAIT); });
    OsThread writer2([&] { r_write = x_rwl_write_lock(h, RWL_OPTION_WAIT); });
    // The delete may come only when both threads are counted as waiting. A thread that arrived
    // after it would be turned away at the door, and the waking would go untested.
    ASSERT_TRUE(wait_until([&] {
        rwl::RwlRec r = snapshot(h);
        return r.ui2_readers_waiting == 1 && r.ui2_writers_waiting == 1;
    }));
    EXPECT_EQ(x_rwl_delete_lock(h), RWLR_OK);
    EXPECT_TRUE(reader.join());
    EXPECT_TRUE(writer2.join());
    EXPECT_EQ(r_read, RWLR_DELETING);
    EXPECT_EQ(r_write, RWLR_DELETING);
    EXPECT_TRUE(x_handle_valid(h)) << "still held by the writer";
    writer->release();
    // Destroying the Writer comes after release() so that its thread has given back the last hold
    // before the handle is checked.
    writer.reset();
    EXPECT_FALSE(x_handle_valid(h));
    EXPECT_FALSE(x_handle_valid(rec.h_write_sema));
    EXPECT_FALSE(x_handle_valid(rec.h_read_sema));
}

TEST(Rwl, HeldWriterGetsDeletingAfterDelete) {
    HANDLE_T h = new_lock();
    on_os_thread([h] {
        ASSERT_EQ(x_rwl_write_lock(h, RWL_OPTION_WAIT), RWLR_OK);
        EXPECT_EQ(x_rwl_delete_lock(h), RWLR_OK);
        // Before the delete this nested write would have been granted. Now even the owner gets no
        // new hold, though it keeps the one it has.
        EXPECT_EQ(x_rwl_write_lock(h, RWL_OPTION_WAIT), RWLR_DELETING);
        EXPECT_EQ(x_rwl_read_lock(h, RWL_OPTION_WAIT), RWLR_DELETING);
        EXPECT_EQ(x_rwl_write_lock_grabbed(h), 1);
        // One release is enough, since the two refused calls added no hold, and it destroys the
        // lock.
        EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
    });
    EXPECT_FALSE(x_handle_valid(h));
}

TEST(Rwl, HandleCannotBeFreedFromOutside) {
    HANDLE_T h = new_lock();
    // A refused free must also leave the lock unharmed, so it is then taken, released and deleted
    // in the usual way.
    EXPECT_NE(x_handle_free(h), HR_OK);
    EXPECT_TRUE(x_handle_valid(h));
    EXPECT_EQ(x_rwl_read_lock(h, RWL_OPTION_WAIT), RWLR_OK);
    EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
    EXPECT_EQ(x_rwl_delete_lock(h), RWLR_OK);
    EXPECT_FALSE(x_handle_valid(h));
}

// Threads take reads, writes, nested writes with reads of their own, and
// non-waiting tries at random; the counters below see every grant.
TEST(RwlStress, WriterNeverSharesTheLock) {
    HANDLE_T h = new_lock();
    constexpr int kThreads = 6;
    constexpr int kRounds = 1500;
    std::atomic<int> writers{0}, readers{0}, violations{0}, writes{0}, reads{0};
    auto body = [&](unsigned seed) {
        // Each thread has a fixed seed, 1000 to 1005, so it draws the same numbers for a given
        // path; how the threads interleave still varies.
        std::mt19937 rng(seed);
        for (int i = 0; i < kRounds; ++i) {
            unsigned op = rng() % 10;
            if (op < 4) {
                // Of the ten values, 0 to 3 write and 4 to 9 read; 0 and 4 are the tries that do
                // not wait.
                RWL_OPTION_T opt = op == 0 ? RWL_OPTION_NOWAIT : RWL_OPTION_WAIT;
                int32_t r = x_rwl_write_lock(h, opt);
                if (r == RWLR_WOULD_BLOCK) continue;
                ASSERT_EQ(r, RWLR_OK);
                // The counters go up after a grant and down before the release. A count seen from
                // another thread therefore means that the two really held the lock together.
                if (writers.fetch_add(1) != 0 || readers.load() != 0) ++violations;
                ++writes;
                int extra = static_cast<int>(rng() % 3);
                for (int k = 0; k < extra; ++k) {
                    // The writer's own read must be granted even without waiting, so
                    // RWLR_WOULD_BLOCK is a failure here and not a skipped round.
                    ASSERT_EQ(x_rwl_read_lock(h, RWL_OPTION_NOWAIT), RWLR_OK);
                    ASSERT_EQ(x_rwl_write_lock(h, RWL_OPTION_WAIT), RWLR_OK);
                }
                if (rng() % 4 == 0) std::this_thread::yield();
                if (writers.load() != 1 || readers.load() != 0) ++violations;
                if (x_rwl_write_lock_grabbed(h) != 1) ++violations;
                writers.fetch_sub(1);
                // One release for the first write and two for each extra pair: with extra at 2
                // that makes five. One too few would leave the other threads waiting for good.
                for (int k = 0; k < 2 * extra + 1; ++k) ASSERT_EQ(x_rwl_release_lock(h), RWLR_OK);
            } else {
                RWL_OPTION_T opt = op == 4 ? RWL_OPTION_NOWAIT : RWL_OPTION_WAIT;
                int32_t r = x_rwl_read_lock(h, opt);
                if (r == RWLR_WOULD_BLOCK) continue;
                ASSERT_EQ(r, RWLR_OK);
                readers.fetch_add(1);
                if (writers.load() != 0) ++violations;
                ++reads;
                if (rng() % 4 == 0) std::this_thread::yield();
                if (writers.load() != 0) ++violations;
                readers.fetch_sub(1);
                ASSERT_EQ(x_rwl_release_lock(h), RWLR_OK);
            }
        }
    };
    {
        std::vector<std::unique_ptr<OsThread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.push_back(std::make_unique<OsThread>([&body, t] { body(1000u + t); }));
        }
        for (auto &t : threads) EXPECT_TRUE(t->join());
    }
    EXPECT_EQ(violations.load(), 0);
    EXPECT_GT(writes.load(), 0);
    EXPECT_GT(reads.load(), 0);
    rwl::RwlRec r = snapshot(h);
    EXPECT_EQ(r.ui8_writer, 0u);
    EXPECT_EQ(r.ui2_readers, 0);
    EXPECT_EQ(r.ui2_readers_waiting + r.ui2_writers_waiting, 0);
    EXPECT_EQ(x_rwl_delete_lock(h), RWLR_OK);
}

// Death tests run first, forked while only the idle tick thread exists (a
// re-executing death test cannot run under qemu-user).
using RwlDeathTest = ::testing::Test;

TEST_F(RwlDeathTest, MisuseStopsTheSet) {
    HANDLE_T h = new_lock();
    // The release without a hold runs in a forked child, which must exit with 86 and print the
    // code. The parent's lock is untouched and can still be deleted.
    EXPECT_EXIT(x_rwl_release_lock(h), testing::ExitedWithCode(86), "code 0x00830012");
    EXPECT_EQ(x_rwl_delete_lock(h), RWLR_OK);
}

// Threads the host made have no OS-layer handle, yet they write like any
// other: each is known by its own number, and a second host thread waits for
// the first one's write lock.
TEST(RwlHostThreads, HostThreadsWriteInTurn) {
    HANDLE_T h = new_lock();
    // The stages set the order: at 1 the first thread is down to a single write hold, and at 2 the
    // second has had its non-waiting try refused. Only then does the first let go.
    std::atomic<int> stage{0};
    std::thread first([&] {
        ASSERT_EQ(x_rwl_write_lock(h, RWL_OPTION_WAIT), RWLR_OK);
        EXPECT_EQ(x_rwl_write_lock_grabbed(h), 1);
        EXPECT_EQ(x_rwl_write_lock(h, RWL_OPTION_WAIT), RWLR_OK);  // nested
        EXPECT_EQ(x_rwl_read_lock(h, RWL_OPTION_WAIT), RWLR_OK);   // the writer's own read
        EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
        EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
        stage = 1;
        wait_until([&] { return stage.load() == 2; });
        EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
    });
    ASSERT_TRUE(wait_until([&] { return stage.load() == 1; }));
    std::thread second([&] {
        // The question is answered for the calling thread, so it is 0 here although the first
        // thread holds the write lock.
        EXPECT_EQ(x_rwl_write_lock_grabbed(h), 0);
        EXPECT_EQ(x_rwl_write_lock(h, RWL_OPTION_NOWAIT), RWLR_WOULD_BLOCK);
        stage = 2;
        EXPECT_EQ(x_rwl_write_lock(h, RWL_OPTION_WAIT), RWLR_OK);
        EXPECT_EQ(x_rwl_write_lock_grabbed(h), 1);
        EXPECT_EQ(x_rwl_release_lock(h), RWLR_OK);
    });
    first.join();
    second.join();
    EXPECT_EQ(snapshot(h).ui8_writer, 0u);
    EXPECT_EQ(x_rwl_delete_lock(h), RWLR_OK);
}

}  // namespace
