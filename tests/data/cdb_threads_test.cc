// test-labels: threads
// Record database shared between threads: four readers with handles of
// their own search, count and read sorted while a writer changes records
// under the write lock and callbacks count the notifications; clients open
// and close meanwhile; then a database is deleted and created again under
// readers that keep opening it. Bounded rounds; every answer must be a code.
// A client's "unlocked" notification that deletes the database or ends its
// thread leaves the lock released and nothing freed under the unlocker (or
// the cleaner, also when the database goes at its "locked" notification);
// one that ends its thread at "deleted" leaves the database gone whole. A
// thread that holds the read lock (across a sort's compare function, by
// db_read_lock, across a save's persist hook) and asks for the write lock
// is answered at once. A writer that also reads lets the write lock go and
// keeps only a read lock: other readers get theirs at once. A call that
// holds a database when another thread deletes it answers invalid handle and
// never takes the lock of a database made meanwhile on the old lock's value. A
// write lock goes with the client handle that took it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "data/cdb_file_env.h"
#include "data/cdb_internal.h"
#include "os/os_seams.h"
#include "os/rwl_lib.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/ending_thread.h"
#include "tests/support/handle_reuse.h"
#include "tests/support/late_call.h"
#include "tests/support/loop_count.h"

namespace {

using tvmw::test::field;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::CdbFileEnv);

const DB_FIELD_T kKey = DB_MAKE_FIELD_TYPE(1, 13);
const DB_FIELD_T kVal = DB_MAKE_FIELD_TYPE(2, 14);
const DB_FIELD_T kName = DB_MAKE_FIELD_TYPE(3, 27);
const DB_FIELD_INFO_T kFields[] = {field(1, 13), field(2, 14), field(3, 27)};

std::atomic<uint32_t> g_notified{0};

void count_nfy(HANDLE_T, uint32_t, uint32_t, void *, uint32_t) { g_notified.fetch_add(1); }

// Counts into the counter its tag points to.
void count_into_tag(HANDLE_T, uint32_t, uint32_t, void *tag, uint32_t) {
    static_cast<std::atomic<uint32_t> *>(tag)->fetch_add(1);
}

int32_t create(const char *name, HANDLE_T *ph) {
    return db_create(8, DB_MEM_POLICY_GROW, name, 3, kFields, 1, &kKey, nullptr, nullptr, ph);
}

// Records 0 to n-1 (key k, value k), written under the write lock.
void fill(HANDLE_T h, uint32_t n) {
    ASSERT_EQ(db_write_lock(h), DBR_OK);
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t v = static_cast<int32_t>(k);
        const void *kv[] = {&k};
        const void *vals[] = {&k, &v, "n"};
        ASSERT_EQ(db_write_rec(h, kv, vals, DB_WRITE_MODE_ADD), DBR_OK);
    }
    ASSERT_EQ(db_write_unlock(h), DBR_OK);
}

void reader_round(HANDLE_T h, uint32_t seed) {
    uint32_t key = seed % 32;
    const void *kv[] = {&key};
    uint32_t ver = 0;
    uint16_t n = 0;
    const int32_t c = db_get_num_of_rec(h, 1, &kKey, kv, nullptr, &n, &ver);
    EXPECT_TRUE(c == DBR_OK || c == DBR_INV_HANDLE) << c;
    int32_t val = 0;
    char name[256];
    void *out[] = {&val, name};
    const DB_FIELD_T types[] = {kVal, kName};
    ver = 0;
    const int32_t r = db_read_rec(h, 1, &kKey, kv, nullptr, 2, types, out, 0, &ver);
    EXPECT_TRUE(r == DBR_OK || r == DBR_REC_NOT_FOUND || r == DBR_INV_HANDLE) << r;
    const int32_t s = db_sort_rec(h, 1, &kKey, nullptr, 1, &ver);
    EXPECT_TRUE(s == DBR_OK || s == DBR_NO_MORE || s == DBR_INV_HANDLE) << s;
    if (s == DBR_OK) {
        uint32_t pos = 0;
        const int32_t f = db_find_sorted_rec(h, 1, &kKey, kv, nullptr, 0, &pos, &ver);
        EXPECT_TRUE(f == DBR_OK || f == DBR_REC_NOT_FOUND || f == DBR_INV_HANDLE) << f;
        if (db_set_cursor(h, DB_CURSOR_FIRST, 0) == DBR_OK) {
            const int32_t g = db_read_sorted_rec(h, 2, types, out, &ver);
            EXPECT_TRUE(g == DBR_OK || g == DBR_MODIFIED || g == DBR_NO_MORE || g == DBR_INV_HANDLE) << g;
        }
    }
}

TEST(CdbThreads, ReadersWriterCallbacksAndClientChurn) {
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(create("thr_main", &h), DBR_OK);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> registered{0};
    std::vector<std::thread> readers;
    for (uint32_t t = 0; t < 4; ++t) {
        readers.emplace_back([&stop, &registered, t] {
            HANDLE_T mine = NULL_HANDLE;
            ASSERT_EQ(db_get_handle_by_name("thr_main", nullptr, count_nfy, &mine), DBR_OK);
            registered.fetch_add(1);
            for (uint32_t round = 0; !stop.load(); ++round) {
                reader_round(mine, round * 4 + t);
                if (round % 16 == 15) {
                    // Churn: a fresh client now and then.
                    EXPECT_EQ(x_handle_free(mine), HR_OK);
                    ASSERT_EQ(db_get_handle_by_name("thr_main", nullptr, count_nfy, &mine), DBR_OK);
                }
            }
            EXPECT_EQ(x_handle_free(mine), HR_OK);
        });
    }
    // The writer starts once every reader is a client: on a loaded machine it
    // could otherwise finish before the first one registers.
    EXPECT_TRUE(tvmw::test::wait_until([&] { return registered.load() == 4; }));
    // The readers' clients come and go: one whose handle the writer's whole
    // run finds being freed is rightly told nothing (on two loaded cores
    // the writer's rounds can all fall while each reader is in its free).
    // A client that stays is told of every lock and unlock.
    std::atomic<uint32_t> steady_told{0};
    HANDLE_T h_steady = NULL_HANDLE;
    ASSERT_EQ(db_get_handle_by_name("thr_main", &steady_told, count_into_tag, &h_steady), DBR_OK);
    std::thread writer([&] {
        for (uint32_t round = 0; round < 300; ++round) {
            ASSERT_EQ(db_write_lock(h), DBR_OK);
            uint32_t key = round % 32;
            int32_t val = static_cast<int32_t>(round);
            const void *kv[] = {&key};
            const void *vals[] = {&key, &val, "name"};
            if (round % 5 == 4) {
                const int32_t d = db_delete_rec(h, 1, &kKey, kv, 0);
                EXPECT_TRUE(d == DBR_OK || d == DBR_REC_NOT_FOUND);
            } else {
                EXPECT_EQ(db_write_rec(h, kv, vals, DB_WRITE_MODE_UPSERT), DBR_OK);
            }
            ASSERT_EQ(db_write_unlock(h), DBR_OK);
        }
    });
    writer.join();
    stop = true;
    for (auto &t : readers) t.join();
    EXPECT_EQ(steady_told.load(), 600u) << "a notice was lost";
    EXPECT_EQ(x_handle_free(h_steady), HR_OK);
    EXPECT_EQ(db_delete(h, "thr_main"), DBR_OK);
}

TEST(CdbThreads, DeleteAndCreateAgainUnderReaders) {
    // A reader goes on with, and then frees, the client handle the delete
    // freed under it: on a host that hands the value out again at once that
    // is another reader's handle or the new database's.
    const tvmw::test::RotatingValues rotating("readers use and free client handles a delete may have freed under them");
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (uint32_t t = 0; t < 4; ++t) {
        readers.emplace_back([&stop, t] {
            for (uint32_t round = 0; !stop.load(); ++round) {
                HANDLE_T mine = NULL_HANDLE;
                const int32_t o = db_get_handle_by_name("thr_churn", nullptr, count_nfy, &mine);
                if (o == DBR_NOT_FOUND) {
                    std::this_thread::yield();
                    continue;
                }
                ASSERT_EQ(o, DBR_OK);
                for (int i = 0; i < 4; ++i) reader_round(mine, round + t);
                // Gone already when the database was deleted meanwhile.
                (void)x_handle_free(mine);
            }
        });
    }
    for (uint32_t round = 0; round < 100; ++round) {
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(create("thr_churn", &h), DBR_OK);
        ASSERT_NO_FATAL_FAILURE(fill(h, 8));
        ASSERT_EQ(db_delete(h, "thr_churn"), DBR_OK);
    }
    stop = true;
    for (auto &t : readers) t.join();
}

// A call that holds its database object, its lock not yet asked for, while
// another thread deletes the database and makes a new one, whose lock may
// take the old lock's value on a host that hands a freed value out again at
// once: the call answers invalid handle and the new database's lock stays
// free for its own clients.
struct HeldObjectCase {
    const char *name;
    int32_t (*call)(HANDLE_T h_client);
    bool reuse_at_once;
};

int32_t sort_waiting(HANDLE_T h) {
    uint32_t ver = 0;
    return db_sort_rec(h, 1, &kKey, nullptr, 1, &ver);
}

HANDLE_T lock_of(HANDLE_T h_client) {
    void *pv = nullptr;
    return db_get_database_obj(h_client, &pv) == DBR_OK && pv != nullptr ? static_cast<tvmw::db::DbObj *>(pv)->h_rwl
                                                                         : NULL_HANDLE;
}

// The held call's stop at its lock: the hook lets only the armed thread
// wait there, until the test says go (a deadline only detects a hang).
struct LockAhead {
    std::mutex m;
    std::condition_variable cv;
    bool b_arrived = false;
    bool b_go = false;
};
LockAhead *g_ahead = nullptr;
thread_local bool tl_stop_at_lock = false;

void stop_at_lock() {
    if (!tl_stop_at_lock) return;
    tl_stop_at_lock = false;
    std::unique_lock<std::mutex> g(g_ahead->m);
    g_ahead->b_arrived = true;
    g_ahead->cv.notify_all();
    (void)g_ahead->cv.wait_for(g, std::chrono::seconds(10), [] { return g_ahead->b_go; });  // the test checks
}

class CdbHeldObject : public ::testing::TestWithParam<HeldObjectCase> {};

TEST_P(CdbHeldObject, ADeletedDatabasesLockIsNeverAnotherDatabases) {
    const HeldObjectCase &c = GetParam();
    const tvmw::test::HandleMode mode(c.reuse_at_once);
    // The state the held call and the hook share outlives a call that never
    // comes back (the finding), so a late one touches nothing freed.
    static LockAhead s_ahead;
    {
        std::lock_guard<std::mutex> g(s_ahead.m);
        s_ahead.b_arrived = s_ahead.b_go = false;
    }
    g_ahead = &s_ahead;
    HANDLE_T h_a = NULL_HANDLE;
    ASSERT_EQ(create("held_a", &h_a), DBR_OK);
    ASSERT_NO_FATAL_FAILURE(fill(h_a, 2));
    HANDLE_T h_r = NULL_HANDLE;
    ASSERT_EQ(db_get_handle_by_name("held_a", nullptr, nullptr, &h_r), DBR_OK);
    const HANDLE_T h_old_lock = lock_of(h_a);
    ASSERT_NE(h_old_lock, NULL_HANDLE);

    tvmw::db::seam::set_lock_ahead(stop_at_lock);
    auto held = std::make_shared<std::promise<int32_t>>();
    std::future<int32_t> held_rc = held->get_future();
    std::thread([held, call = c.call, h_r] {
        tl_stop_at_lock = true;
        held->set_value(call(h_r));
    }).detach();
    bool arrived = false;
    {
        std::unique_lock<std::mutex> g(s_ahead.m);
        arrived = s_ahead.cv.wait_for(g, std::chrono::seconds(5), [] { return s_ahead.b_arrived; });
    }
    EXPECT_TRUE(arrived);
    EXPECT_EQ(db_delete(h_a, "held_a"), DBR_OK);
    HANDLE_T h_b = NULL_HANDLE;
    auto make = [&h_b] {
        EXPECT_EQ(create("held_b", &h_b), DBR_OK);
        return lock_of(h_b);
    };
    auto undo = [&h_b](HANDLE_T) { EXPECT_EQ(db_delete(h_b, "held_b"), DBR_OK); };
    const HANDLE_T h_new_lock = c.reuse_at_once ? tvmw::test::made_on_value(h_old_lock, make, undo) : make();
    {
        std::lock_guard<std::mutex> g(s_ahead.m);
        s_ahead.b_go = true;
        s_ahead.cv.notify_all();
    }
    const bool answered = held_rc.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    tvmw::db::seam::set_lock_ahead(nullptr);
    ASSERT_TRUE(answered) << "the held call did not come back";
    EXPECT_EQ(held_rc.get(), DBR_INV_HANDLE) << "new lock on the old value: " << (h_new_lock == h_old_lock);
    // The new database's own writer takes its lock at once.
    auto b_lock = std::make_shared<std::promise<std::pair<int32_t, int32_t>>>();
    std::future<std::pair<int32_t, int32_t>> b_rc = b_lock->get_future();
    std::thread([b_lock, h_b] {
        const int32_t l = db_write_lock(h_b);
        b_lock->set_value({l, l == DBR_OK ? db_write_unlock(h_b) : l});
    }).detach();
    ASSERT_EQ(b_rc.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the new database stays locked";
    EXPECT_EQ(b_rc.get(), std::make_pair(DBR_OK, DBR_OK));
    EXPECT_EQ(db_delete(h_b, "held_b"), DBR_OK);
}

INSTANTIATE_TEST_SUITE_P(Rows, CdbHeldObject,
                         ::testing::Values(HeldObjectCase{"WriteLockValueTakenAtOnce", db_write_lock, true},
                                           HeldObjectCase{"WriteLockValuesRotating", db_write_lock, false},
                                           HeldObjectCase{"ReadLockValueTakenAtOnce", db_read_lock, true},
                                           HeldObjectCase{"ReadLockValuesRotating", db_read_lock, false},
                                           HeldObjectCase{"SortValueTakenAtOnce", sort_waiting, true},
                                           HeldObjectCase{"SortValuesRotating", sort_waiting, false}),
                         [](const ::testing::TestParamInfo<HeldObjectCase> &i) { return std::string(i.param.name); });

// A reader waiting for the lock when its holder deletes the database is
// woken at the delete, not at its end: it answers invalid handle while the
// deleter's notifications still run (a "deleted" notification may wait for
// it).
TEST(CdbThreads, AReaderWaitingAtADeleteAnswersAtOnce) {
    HANDLE_T h_a = NULL_HANDLE;
    ASSERT_EQ(create("wait_del", &h_a), DBR_OK);
    HANDLE_T h_r = NULL_HANDLE;
    ASSERT_EQ(db_get_handle_by_name("wait_del", nullptr, nullptr, &h_r), DBR_OK);
    const HANDLE_T h_lock = lock_of(h_a);
    ASSERT_EQ(db_write_lock(h_a), DBR_OK);
    auto read = std::make_shared<std::promise<int32_t>>();
    std::future<int32_t> read_rc = read->get_future();
    std::thread([read, h_r] { read->set_value(db_read_lock(h_r)); }).detach();
    auto readers_waiting = [h_lock] {
        tvmw::os::CritSection crit;
        void *rec = nullptr;
        return handle_get_obj(h_lock, &rec) == HR_OK ? static_cast<tvmw::os::rwl::RwlRec *>(rec)->ui2_readers_waiting
                                                     : uint16_t{0};
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (readers_waiting() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    ASSERT_EQ(readers_waiting(), 1u);
    EXPECT_EQ(db_delete(h_a, "wait_del"), DBR_OK);  // its own write lock: the delete nests in it
    ASSERT_EQ(read_rc.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the reader still waits";
    EXPECT_EQ(read_rc.get(), DBR_INV_HANDLE);
    // The write lock the delete nested in went with the handle that took it,
    // and the lock with the database.
    EXPECT_EQ(db_write_unlock(h_a), DBR_INV_HANDLE);
    EXPECT_EQ(rwl_write_lock_grabbed(h_lock), 0);
}

// A copy of a database's read/write lock record, taken inside the section
// that guards it (all zero where the database has none).
tvmw::os::rwl::RwlRec rwl_rec_of(HANDLE_T h) {
    void *pv = nullptr;
    EXPECT_EQ(db_get_database_obj(h, &pv), DBR_OK);
    tvmw::os::CritSection crit;
    void *rec = nullptr;
    if (pv == nullptr || handle_get_obj(static_cast<tvmw::db::DbObj *>(pv)->h_rwl, &rec) != HR_OK) return {};
    return *static_cast<tvmw::os::rwl::RwlRec *>(rec);
}

// Writers waiting on a database's read/write lock.
uint16_t writers_waiting(HANDLE_T h) { return rwl_rec_of(h).ui2_writers_waiting; }

// A clean waits for the readers as a write does: a reader sees the same
// records and version for as long as it holds the read lock, and the clean
// happens when it lets go. A caller that holds the write lock cleans under
// it at once.
TEST(CdbThreads, CleanWaitsForTheReaders) {
    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(create("thr_clean", &h), DBR_OK);
    auto info = [](HANDLE_T c) {
        DB_INFO_T i{};
        EXPECT_EQ(db_get_info(c, &i), DBR_OK);
        return std::make_pair(i.ui4_record_count, i.ui4_db_version);
    };
    ASSERT_NO_FATAL_FAILURE(fill(h, 5));
    HANDLE_T reader = NULL_HANDLE;
    ASSERT_EQ(db_get_handle_by_name("thr_clean", nullptr, nullptr, &reader), DBR_OK);
    ASSERT_EQ(db_read_lock(reader), DBR_OK);
    const auto seen = info(reader);
    EXPECT_EQ(seen.first, 5u);
    std::atomic<bool> done{false};
    int32_t rc = DBR_FAIL;
    std::thread cleaner([&] {
        rc = db_clean(h);
        done = true;
    });
    EXPECT_TRUE(tvmw::test::wait_until([&] { return done.load() || writers_waiting(h) == 1; }));
    EXPECT_FALSE(done.load()) << "cleaned under a reader";
    EXPECT_EQ(info(reader), seen);
    ASSERT_EQ(db_read_unlock(reader), DBR_OK);
    cleaner.join();
    EXPECT_EQ(rc, DBR_OK);
    EXPECT_EQ(info(reader), std::make_pair(0u, seen.second + 1));
    ASSERT_NO_FATAL_FAILURE(fill(h, 2));
    ASSERT_EQ(db_write_lock(h), DBR_OK);
    EXPECT_EQ(db_clean(h), DBR_OK);
    EXPECT_EQ(info(h).first, 0u);
    ASSERT_EQ(db_write_unlock(h), DBR_OK);
    EXPECT_EQ(db_delete(h, "thr_clean"), DBR_OK);
    EXPECT_FALSE(x_handle_valid(reader));
}

// What a client does at an "unlocked" notification, in the thread that
// unlocks (or cleans).
enum class AtUnlocked { kNothing, kDelete, kEndThread };

struct UnlockCase {
    const char *name;
    bool b_clean;  // the notification comes from db_clean, which takes the lock itself
    AtUnlocked e_do;
    uint32_t ui4_at = DB_NFY_REASON_UNLOCKED;  // the notification that acts
    bool b_delete = false;                     // the notification comes from db_delete
};

const UnlockCase kUnlockCases[] = {
    {"unlock_control", false, AtUnlocked::kNothing},
    {"unlock_deletes", false, AtUnlocked::kDelete},
    {"unlock_ends_thread", false, AtUnlocked::kEndThread},
    {"clean_control", true, AtUnlocked::kNothing},
    {"clean_deletes", true, AtUnlocked::kDelete},
    {"clean_ends_thread", true, AtUnlocked::kEndThread},
    {"clean_deletes_at_locked", true, AtUnlocked::kDelete, DB_NFY_REASON_LOCKED},
    {"lock_ends_thread_at_locked", false, AtUnlocked::kEndThread, DB_NFY_REASON_LOCKED},
    {"clean_ends_thread_at_locked", true, AtUnlocked::kEndThread, DB_NFY_REASON_LOCKED},
    {"delete_control", false, AtUnlocked::kNothing, DB_NFY_REASON_DELETED, true},
    {"delete_ends_thread", false, AtUnlocked::kEndThread, DB_NFY_REASON_DELETED, true},
};

struct UnlockRun {
    const UnlockCase *c;
    const char *name;
    HANDLE_T h_writer = NULL_HANDLE;
    HANDLE_T h_client = NULL_HANDLE;
    int32_t rc_delete = DBR_FAIL;
    int32_t rc = DBR_FAIL;
    bool b_returned = false;
    bool b_acted = false;
};

void at_unlocked(HANDLE_T, uint32_t reason, uint32_t, void *tag, uint32_t) {
    auto *run = static_cast<UnlockRun *>(tag);
    // Once: the check afterwards unlocks too.
    if (reason != run->c->ui4_at || run->b_acted) return;
    run->b_acted = true;
    if (run->c->e_do == AtUnlocked::kDelete) run->rc_delete = db_delete(run->h_client, run->name);
    if (run->c->e_do == AtUnlocked::kEndThread) pthread_exit(nullptr);
}

void *unlock_main(void *pv) {
    auto *run = static_cast<UnlockRun *>(pv);
    if (run->c->b_delete) {
        run->rc = db_delete(run->h_writer, run->name);
    } else if (run->c->b_clean) {
        run->rc = db_clean(run->h_writer);
    } else if ((run->rc = db_write_lock(run->h_writer)) == DBR_OK) {
        run->rc = db_write_unlock(run->h_writer);
    }
    run->b_returned = true;
    return nullptr;
}

// Takes and releases the write lock on a thread of its own: false when that
// is not answered within the deadline (the thread is then left waiting);
// *prc gets the lock's answer.
bool write_lock_answers(HANDLE_T h, int32_t *prc) {
    auto done = std::make_shared<std::promise<int32_t>>();
    std::future<int32_t> f = done->get_future();
    std::thread([h, done] {
        int32_t rc = db_write_lock(h);
        if (rc == DBR_OK) rc = db_write_unlock(h);
        done->set_value(rc);
    }).detach();
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return false;
    *prc = f.get();
    return true;
}

// The write lock is taken and released within the deadline.
bool write_lock_free(HANDLE_T h) {
    int32_t rc = DBR_FAIL;
    return write_lock_answers(h, &rc) && rc == DBR_OK;
}

class CdbUnlockNotify : public ::testing::TestWithParam<UnlockCase> {};

TEST_P(CdbUnlockNotify, LockReleasedAndNothingFreedUnderTheUnlocker) {
    const UnlockCase &c = GetParam();
    const std::string name = std::string("thr_") + c.name;
    UnlockRun run{&c, name.c_str()};
    ASSERT_EQ(create(run.name, &run.h_writer), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(run.name, &run, at_unlocked, &run.h_client), DBR_OK);
    ASSERT_TRUE(tvmw::test::run_thread_within(unlock_main, &run)) << "the unlocking thread is not back";
    EXPECT_EQ(run.b_returned, c.e_do != AtUnlocked::kEndThread);
    // A clean whose database went at its "locked" notification has nothing
    // left to clean.
    const bool b_gone_before = c.e_do == AtUnlocked::kDelete && c.ui4_at == DB_NFY_REASON_LOCKED;
    if (run.b_returned) {
        EXPECT_EQ(run.rc, b_gone_before ? DBR_INV_HANDLE : DBR_OK);
    }
    if (c.b_delete) {
        // The database went whole: its name is free, the deleter's handle
        // gone, and the other client's calls answer at once.
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(db_get_handle_by_name(run.name, nullptr, nullptr, &h), DBR_NOT_FOUND);
        EXPECT_FALSE(x_handle_valid(run.h_writer));
        int32_t rc = DBR_OK;
        EXPECT_TRUE(write_lock_answers(run.h_client, &rc)) << "the deleted database's lock is still held";
        EXPECT_NE(rc, DBR_OK);
        ASSERT_EQ(create(run.name, &h), DBR_OK);
        EXPECT_EQ(db_delete(h, run.name), DBR_OK);
        (void)x_handle_free(run.h_client);
        return;
    }
    if (c.e_do == AtUnlocked::kDelete) {
        EXPECT_EQ(run.rc_delete, DBR_OK);
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(db_get_handle_by_name(run.name, nullptr, nullptr, &h), DBR_NOT_FOUND);
        EXPECT_FALSE(x_handle_valid(run.h_writer));
        return;
    }
    // A lock left held would hang the delete: the database then stays.
    ASSERT_TRUE(write_lock_free(run.h_writer)) << "the write lock is still held";
    EXPECT_EQ(db_delete(run.h_writer, run.name), DBR_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, CdbUnlockNotify, ::testing::ValuesIn(kUnlockCases),
                         [](const auto &i) { return std::string(i.param.name); });

// How the calling thread holds the database's read lock when it calls in:
// across a sort's compare function (the control of the others: answered
// from the start), through db_read_lock on the caller's handle or on
// another handle of the database, or across a save's persist hook, of the
// database itself or of another database saved with it.
enum class Hold { kSort, kReadLock, kReadLockOtherHandle, kSaveHook, kSaveHookOtherDb };

struct HoldCase {
    const char *name;
    Hold e_hold;
};

const HoldCase kHoldCases[] = {
    {"sort", Hold::kSort},
    {"read_lock", Hold::kReadLock},
    {"read_lock_other_handle", Hold::kReadLockOtherHandle},
    {"save_hook", Hold::kSaveHook},
    {"save_hook_other_db", Hold::kSaveHookOtherDb},
};

// What the thread then does on the database, once.
enum class InCompare { kNothing, kWriteLock, kClean, kDelete, kRegCmp, kLoad };

struct CompareCase {
    const char *name;
    InCompare e_do;
    int32_t want;  // the call's answer
};

const CompareCase kCompareCases[] = {
    {"control", InCompare::kNothing, DBR_OK},
    {"write_lock", InCompare::kWriteLock, DBR_WOULD_BLOCK},
    {"clean", InCompare::kClean, DBR_WOULD_BLOCK},
    {"delete", InCompare::kDelete, DBR_WOULD_BLOCK},
    {"reg_cmp_fcts", InCompare::kRegCmp, DBR_WOULD_BLOCK},
    {"load_from_mem", InCompare::kLoad, DBR_WOULD_BLOCK},
};

struct CompareRun {
    const HoldCase *hold;
    const CompareCase *c;
    const char *name;
    HANDLE_T h;
    std::string path;                // where the save rows save
    HANDLE_T h_other = NULL_HANDLE;  // the other database the last save row saves
    int32_t rc_in = DBR_FAIL;
    int32_t rc = DBR_FAIL;
    bool b_acted = false;
};
CompareRun *g_compare = nullptr;  // one run at a time: the test waits for its end

int32_t by_address(const void *a, const void *b, void *) {
    const uint8_t *ra = *static_cast<const uint8_t *const *>(a);
    const uint8_t *rb = *static_cast<const uint8_t *const *>(b);
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

void act_once(CompareRun *run) {
    if (run->b_acted) return;
    run->b_acted = true;
    uint8_t image[16] = {};
    switch (run->c->e_do) {
    case InCompare::kNothing: run->rc_in = DBR_OK; break;
    case InCompare::kWriteLock:
        run->rc_in = db_write_lock(run->h);
        if (run->rc_in == DBR_OK) {
            EXPECT_EQ(db_write_unlock(run->h), DBR_OK);
        }
        break;
    case InCompare::kClean: run->rc_in = db_clean(run->h); break;
    case InCompare::kDelete: run->rc_in = db_delete(run->h, run->name); break;
    case InCompare::kRegCmp: run->rc_in = db_reg_cmp_fcts(run->h, by_address, by_address, nullptr); break;
    case InCompare::kLoad: run->rc_in = db_load_from_mem(run->h, image, sizeof image); break;
    }
}

int32_t compare_calling_in(const void *a, const void *b, void *tag) {
    act_once(g_compare);
    return by_address(a, b, tag);
}

int32_t persist_calling_in(const DB_REC_CTX_T *, DB_FIELD_T, void *, uint16_t) {
    act_once(g_compare);
    return 0;
}

void *hold_main(void *pv) {
    auto *run = static_cast<CompareRun *>(pv);
    uint32_t ver = 0;
    switch (run->hold->e_hold) {
    case Hold::kSort: run->rc = db_sort_rec_by_client_fct(run->h, compare_calling_in, nullptr, 1, 1, &ver); break;
    case Hold::kReadLock:
        run->rc = db_read_lock(run->h);
        if (run->rc != DBR_OK) break;
        act_once(run);
        run->rc = db_read_unlock(run->h);
        break;
    case Hold::kReadLockOtherHandle: {
        HANDLE_T h2 = NULL_HANDLE;
        run->rc = db_get_handle_by_name(run->name, nullptr, nullptr, &h2);
        if (run->rc == DBR_OK) run->rc = db_read_lock(h2);
        if (run->rc == DBR_OK) {
            act_once(run);
            run->rc = db_read_unlock(h2);
        }
        if (h2 != NULL_HANDLE) {
            EXPECT_EQ(x_handle_free(h2), HR_OK);
        }
        break;
    }
    case Hold::kSaveHook:
    case Hold::kSaveHookOtherDb: {
        // The hook belongs to the last database saved; the call goes to the
        // first.
        const bool b_other = run->hold->e_hold == Hold::kSaveHookOtherDb;
        const HANDLE_T h_hook = b_other ? run->h_other : run->h;
        run->rc = db_reg_persistent_write_fct(h_hook, persist_calling_in);
        if (run->rc != DBR_OK) break;
        const DB_SAVE_ENTRY_T e[] = {{run->h, nullptr, nullptr}, {run->h_other, nullptr, nullptr}};
        run->rc = x_db_save_to_path(NULL_HANDLE, run->path.c_str(), e, b_other ? 2 : 1);
        break;
    }
    }
    return nullptr;
}

std::string &self_lock_volume() {
    static std::string mp;
    if (mp.empty()) mp = tvmw::test::attach_volume("cdbselflock");
    return mp;
}

class CdbCompareCallsIn : public ::testing::TestWithParam<std::tuple<HoldCase, CompareCase>> {};

// A thread that holds the database's read lock, however it took it, and
// asks for its write lock: each call answers at once instead of waiting
// for the thread itself; the hold ends and the database stays usable.
TEST_P(CdbCompareCallsIn, WriteLockCallsAnswerInsteadOfWaitingForTheThreadsOwnReadLock) {
    const HoldCase &hold = std::get<0>(GetParam());
    const CompareCase &c = std::get<1>(GetParam());
    const std::string name = tvmw::test::uniq("cmp_");
    const std::string other = tvmw::test::uniq("oth_");
    HANDLE_T h = NULL_HANDLE;
    HANDLE_T h_other = NULL_HANDLE;
    ASSERT_EQ(create(name.c_str(), &h), DBR_OK);
    ASSERT_EQ(create(other.c_str(), &h_other), DBR_OK);
    fill(h, 3);
    fill(h_other, 3);
    CompareRun run{&hold, &c, name.c_str(), h, "", h_other};
    if (hold.e_hold == Hold::kSaveHook || hold.e_hold == Hold::kSaveHookOtherDb) {
        run.path = self_lock_volume() + "/" + tvmw::test::uniq("self") + ".cdb";
    }
    g_compare = &run;
    if (!tvmw::test::run_thread_within(hold_main, &run, 10)) {
        ADD_FAILURE() << "the thread that holds the read lock is not back";
        return;  // its thread still uses run and the database
    }
    g_compare = nullptr;
    EXPECT_TRUE(run.b_acted);
    EXPECT_EQ(run.rc_in, c.want);
    EXPECT_EQ(run.rc, DBR_OK);
    EXPECT_TRUE(write_lock_free(h)) << "the write lock is still held";
    for (uint32_t k = 0; k < 3; ++k) {
        uint16_t n = 0;
        uint32_t ver = 0;
        const void *kv[] = {&k};
        EXPECT_EQ(db_get_num_of_rec(h, 1, &kKey, kv, nullptr, &n, &ver), DBR_OK);
        EXPECT_EQ(n, 1u) << "the records stay";
    }
    if (!run.path.empty()) (void)x_fm_delete_file(NULL_HANDLE, run.path.c_str());
    EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
    EXPECT_EQ(db_delete(h_other, other.c_str()), DBR_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, CdbCompareCallsIn,
                         ::testing::Combine(::testing::ValuesIn(kHoldCases), ::testing::ValuesIn(kCompareCases)),
                         [](const auto &i) {
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
                         });

// A sort's or search's compare function that calls back in through the
// handle whose list it orders: a free of the handle would free the list
// under the sort, a sort or keyed search through it would reorder the list
// or overwrite its search record. Those answer (HR_FREE_NOT_ALLOWED,
// DBR_FAIL) and the walk ends whole, in order; calls through another
// handle of the database, and a search by function of the list in a
// search, answer as anywhere.
enum class OnList : uint8_t { kNothing, kFree, kSortAgain, kFindByKey, kSortOtherHandle, kFindByFct };

struct OnListRun {
    OnList e_do;
    HANDLE_T h;
    HANDLE_T h_other;
    int32_t rc = 1;  // -100: the next compare call acts
};

void *g_on_list_db = nullptr;  // the database object of the run's records

uint32_t key_of(const void *pv_rec) {
    uint32_t k = 0;
    void *out[] = {&k};
    // The key field is in every record.
    (void)db_parse_rec_data(g_on_list_db, *static_cast<const void *const *>(pv_rec), 1, &kKey, out);
    return k;
}

int32_t by_key_desc(const void *a, const void *b, void *) {
    const uint32_t ka = key_of(a);
    const uint32_t kb = key_of(b);
    return ka > kb ? -1 : (ka == kb ? 0 : 1);
}

int32_t key_vs_record(const void *rec, const void *key, void *) {
    const uint32_t k = key_of(rec);
    const uint32_t want = *static_cast<const uint32_t *>(key);
    return k < want ? 1 : (k == want ? 0 : -1);  // descending: smaller keys lie after
}

void on_list_act(OnListRun *run) {
    if (run->rc != -100) return;
    run->rc = 1;
    uint32_t ver = 0;
    uint32_t pos = 0;
    uint32_t prev = 0;
    uint32_t next = 0;
    const uint32_t k = 1;
    const void *kv[] = {&k};
    switch (run->e_do) {
    case OnList::kNothing: run->rc = DBR_OK; break;
    case OnList::kFree: run->rc = x_handle_free(run->h); break;
    case OnList::kSortAgain: run->rc = db_sort_rec_by_client_fct(run->h, by_key_desc, nullptr, 1, 1, &ver); break;
    case OnList::kFindByKey: run->rc = db_find_sorted_rec(run->h, 1, &kKey, kv, nullptr, 0, &pos, &ver); break;
    case OnList::kSortOtherHandle:
        run->rc = db_sort_rec_by_client_fct(run->h_other, by_key_desc, nullptr, 1, 1, &ver);
        break;
    case OnList::kFindByFct:
        run->rc = db_find_sorted_rec_and_neighbors_by_client_fct(run->h, &k, key_vs_record, nullptr, 0, &pos, &prev,
                                                                 &next, &ver);
        if (run->rc == DBR_MODIFIED) run->rc = DBR_OK;  // the list is being made: an answer
        break;
    }
}

OnListRun *g_on_list = nullptr;  // one run at a time

int32_t by_key_desc_calling_in(const void *a, const void *b, void *tag) {
    on_list_act(g_on_list);
    return by_key_desc(a, b, tag);
}

int32_t key_vs_record_calling_in(const void *rec, const void *key, void *tag) {
    on_list_act(g_on_list);
    return key_vs_record(rec, key, tag);
}

TEST(CdbCompareOnItsList, CallsThroughTheSameHandleAnswerAndTheWalkEndsWhole) {
    struct Row {
        const char *name;
        OnList e_do;
        bool b_in_search;  // else in the sort
        int32_t want;
    };
    const Row rows[] = {
        {"sort_nothing (control)", OnList::kNothing, false, DBR_OK},
        {"sort_sorts_another_handle", OnList::kSortOtherHandle, false, DBR_OK},
        {"sort_searches_by_function", OnList::kFindByFct, false, DBR_OK},
        {"sort_frees_the_handle", OnList::kFree, false, HR_FREE_NOT_ALLOWED},
        {"sort_sorts_again", OnList::kSortAgain, false, DBR_FAIL},
        {"sort_searches_by_key", OnList::kFindByKey, false, DBR_FAIL},
        {"search_nothing (control)", OnList::kNothing, true, DBR_OK},
        {"search_frees_the_handle", OnList::kFree, true, HR_FREE_NOT_ALLOWED},
        {"search_sorts_again", OnList::kSortAgain, true, DBR_FAIL},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = tvmw::test::uniq("onl_");
        HANDLE_T h_db = NULL_HANDLE;
        ASSERT_EQ(create(name.c_str(), &h_db), DBR_OK);
        ASSERT_NO_FATAL_FAILURE(fill(h_db, 12));
        HANDLE_T h = NULL_HANDLE;
        HANDLE_T h_other = NULL_HANDLE;
        ASSERT_EQ(db_get_handle_by_name(name.c_str(), nullptr, nullptr, &h), DBR_OK);
        ASSERT_EQ(db_get_handle_by_name(name.c_str(), nullptr, nullptr, &h_other), DBR_OK);
        ASSERT_EQ(db_get_database_obj(h, &g_on_list_db), DBR_OK);
        OnListRun run{r.e_do, h, h_other};
        g_on_list = &run;
        uint32_t ver = 0;
        if (r.b_in_search) {
            ASSERT_EQ(db_sort_rec_by_client_fct(h, by_key_desc, nullptr, 1, 1, &ver), DBR_OK);
            run.rc = -100;
            const uint32_t k = 4;
            uint32_t pos = 0;
            uint32_t prev = 0;
            uint32_t next = 0;
            EXPECT_EQ(db_find_sorted_rec_and_neighbors_by_client_fct(h, &k, key_vs_record_calling_in, nullptr, 0, &pos,
                                                                     &prev, &next, &ver),
                      DBR_OK);
            EXPECT_EQ(pos, 8u) << "key 4 in 11..0";
        } else {
            run.rc = -100;
            EXPECT_EQ(db_sort_rec_by_client_fct(h, by_key_desc_calling_in, nullptr, 1, 1, &ver), DBR_OK);
        }
        g_on_list = nullptr;
        EXPECT_EQ(run.rc, r.want) << "the call from the compare function";
        // The list is whole and in order, and the handle goes now.
        EXPECT_EQ(db_set_cursor(h, DB_CURSOR_FIRST, 0), DBR_OK);
        for (uint32_t i = 0; i < 12; ++i) {
            uint32_t k = 99;
            void *out[] = {&k};
            ASSERT_EQ(db_read_sorted_rec(h, 1, &kKey, out, &ver), DBR_OK) << i;
            EXPECT_EQ(k, 11u - i);
            if (i < 11) {
                ASSERT_EQ(db_set_cursor(h, DB_CURSOR_NEXT, 0), DBR_OK);
            }
        }
        EXPECT_EQ(x_handle_free(h), HR_OK);
        EXPECT_EQ(x_handle_free(h_other), HR_OK);
        EXPECT_EQ(db_delete(h_db, name.c_str()), DBR_OK);
    }
}

// The thread's read holds as it takes and lets them go: counted per
// database (two holds, two unlocks), for more databases than are kept in
// place, and gone with the database, whose lock handle a new one may take.
// On a thread of its own: a call that waits for the thread itself fails the
// test instead of hanging it.
void *hold_counts_main(void *) {
    for (int i = 0; i < 4; ++i) {
        HANDLE_T h = NULL_HANDLE;
        if (create("hold_again", &h) != DBR_OK || db_read_lock(h) != DBR_OK || db_read_lock(h) != DBR_OK) {
            ADD_FAILURE() << "no database to hold";
            return nullptr;
        }
        EXPECT_EQ(db_write_lock(h), DBR_WOULD_BLOCK) << i;
        EXPECT_EQ(db_read_unlock(h), DBR_OK) << i;
        EXPECT_EQ(db_write_lock(h), DBR_WOULD_BLOCK) << i;
        EXPECT_EQ(db_read_unlock(h), DBR_OK) << i;
        EXPECT_EQ(db_write_lock(h), DBR_OK) << i;
        EXPECT_EQ(db_write_unlock(h), DBR_OK) << i;
        EXPECT_EQ(db_delete(h, "hold_again"), DBR_OK) << i;
    }
    std::vector<HANDLE_T> hs(12);
    std::vector<std::string> names(hs.size());
    for (size_t i = 0; i < hs.size(); ++i) {
        names[i] = tvmw::test::uniq("hold_many");
        EXPECT_EQ(create(names[i].c_str(), &hs[i]), DBR_OK);
        EXPECT_EQ(db_read_lock(hs[i]), DBR_OK);
    }
    for (size_t i = 0; i < hs.size(); ++i) EXPECT_EQ(db_clean(hs[i]), DBR_WOULD_BLOCK) << i;
    for (size_t i = 0; i < hs.size(); i += 2) EXPECT_EQ(db_read_unlock(hs[i]), DBR_OK);
    for (size_t i = 0; i < hs.size(); ++i) EXPECT_EQ(db_clean(hs[i]), i % 2 == 0 ? DBR_OK : DBR_WOULD_BLOCK) << i;
    for (size_t i = 1; i < hs.size(); i += 2) EXPECT_EQ(db_read_unlock(hs[i]), DBR_OK);
    for (size_t i = 0; i < hs.size(); ++i) {
        EXPECT_EQ(db_clean(hs[i]), DBR_OK) << i;
        EXPECT_EQ(db_delete(hs[i], names[i].c_str()), DBR_OK) << i;
    }
    return nullptr;
}

TEST(CdbThreads, ReadHoldsAreCountedAndGoWithTheirUnlock) {
    EXPECT_TRUE(tvmw::test::run_thread_within(hold_counts_main, nullptr, 10)) << "a call waits for the thread itself";
}

// A thread that ends holding read locks of more databases than are noted in
// place: what noted them goes with the thread (a sanitizer run reports a
// leak otherwise). Once its holds are let go for it, a later thread, which
// may get its stack and its POSIX id, takes each write lock at once.
void *hold_and_end_main(void *pv) {
    for (HANDLE_T h : *static_cast<std::vector<HANDLE_T> *>(pv)) EXPECT_EQ(db_read_lock(h), DBR_OK);
    return nullptr;
}

void *write_each_main(void *pv) {
    for (HANDLE_T h : *static_cast<std::vector<HANDLE_T> *>(pv)) {
        EXPECT_EQ(db_write_lock(h), DBR_OK);
        EXPECT_EQ(db_write_unlock(h), DBR_OK);
    }
    return nullptr;
}

TEST(CdbThreads, ReadHoldsOfAThreadThatEndsGoWithIt) {
    std::vector<HANDLE_T> hs(6);
    std::vector<std::string> names(hs.size());
    for (size_t i = 0; i < hs.size(); ++i) {
        names[i] = tvmw::test::uniq("hold_end");
        ASSERT_EQ(create(names[i].c_str(), &hs[i]), DBR_OK);
    }
    ASSERT_TRUE(tvmw::test::run_thread_within(hold_and_end_main, &hs, 10));
    for (HANDLE_T h : hs) EXPECT_EQ(db_read_unlock(h), DBR_OK);  // what the ended thread left held
    EXPECT_TRUE(tvmw::test::run_thread_within(write_each_main, &hs, 10)) << "a write lock waits";
    for (size_t i = 0; i < hs.size(); ++i) EXPECT_EQ(db_delete(hs[i], names[i].c_str()), DBR_OK) << i;
}

// A host may take read locks from a pthread key's destructor of its own, on
// a thread that took and let go of one before, after glibc destroyed the
// thread's C++ thread-locals: those holds, too, count as an ended thread's,
// which another thread lets go (they stayed a live thread's, and no unlock
// could reach them).
struct LateHolds {
    HANDLE_T h;
    int calls = 0;
};

bool late_read_lock(void *pv) {
    auto *l = static_cast<LateHolds *>(pv);
    if (l->calls++ == 0) return db_read_lock(l->h) == DBR_OK && db_read_unlock(l->h) == DBR_OK;
    return db_read_lock(l->h) == DBR_OK;  // kept
}

TEST(CdbThreads, ReadHoldsTakenFromAHostKeyDestructorGoWithTheThread) {
    const std::string name = tvmw::test::uniq("late_hold");
    std::vector<HANDLE_T> hs(1);
    ASSERT_EQ(create(name.c_str(), &hs[0]), DBR_OK);
    LateHolds holds{hs[0]};
    tvmw::test::expect_late_calls_answer(late_read_lock, &holds);
    if (HasFatalFailure()) return;
    bool b_let_go = true;
    for (int i = 1; i < tvmw::test::kLateCalls; ++i) {
        const int32_t r = db_read_unlock(hs[0]);  // what the ended thread left held
        EXPECT_EQ(r, DBR_OK) << "hold " << i;
        b_let_go = b_let_go && r == DBR_OK;
    }
    if (!b_let_go) return;  // the holds stay: a write lock or the delete would wait for good
    EXPECT_EQ(db_read_unlock(hs[0]), DBR_INV_HANDLE) << "no more holds";
    EXPECT_TRUE(tvmw::test::run_thread_within(write_each_main, &hs, 10)) << "a write lock waits";
    EXPECT_EQ(db_delete(hs[0], name.c_str()), DBR_OK);
}

// Two threads crossed: A holds D1's read lock (by db_read_lock, or across a
// sort's compare function) and waits for D2's write lock; B holds D2's read
// lock and then asks for the write lock of D1 (a write lock, a clean, a
// delete), which would wait for A while A waits for B. B is answered
// DBR_WOULD_BLOCK; once it lets go of D2, A gets its write lock. The
// control row asks for the write lock of D3, which nobody holds.
struct CrossCase {
    const char *name;
    int32_t (*call)(HANDLE_T h1, const char *ps_name1, HANDLE_T h3);
    int32_t rc;
    bool b_sort = false;  // A holds D1 across a sort's compare function
};
const CrossCase kCrossCases[] = {
    {"write_lock_of_another_db",
     [](HANDLE_T, const char *, HANDLE_T h3) {
         const int32_t r = db_write_lock(h3);
         if (r == DBR_OK) {
             EXPECT_EQ(db_write_unlock(h3), DBR_OK);
         }
         return r;
     },
     DBR_OK},
    {"write_lock", [](HANDLE_T h1, const char *, HANDLE_T) { return db_write_lock(h1); }, DBR_WOULD_BLOCK},
    {"clean", [](HANDLE_T h1, const char *, HANDLE_T) { return db_clean(h1); }, DBR_WOULD_BLOCK},
    {"delete", [](HANDLE_T h1, const char *ps_name1, HANDLE_T) { return db_delete(h1, ps_name1); }, DBR_WOULD_BLOCK},
    {"write_lock_against_a_sort", [](HANDLE_T h1, const char *, HANDLE_T) { return db_write_lock(h1); },
     DBR_WOULD_BLOCK, true},
};
void PrintTo(const CrossCase &c, std::ostream *os) { *os << c.name; }

struct CrossRun {
    const CrossCase *pt_case;
    HANDLE_T h[3];
    std::string name1;
    std::promise<void> a_read, b_read;
    int32_t rc_a = -100, rc_b = -100;
    bool b_a_asked = false;
};

// A, holding D1's read lock: once B holds D2's, asks for D2's write lock.
void cross_a_write(CrossRun *run) {
    if (run->b_a_asked) return;
    run->b_a_asked = true;
    run->a_read.set_value();
    if (run->b_read.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) return;
    run->rc_a = db_write_lock(run->h[1]);  // waits for B's read of D2
    if (run->rc_a == DBR_OK) {
        EXPECT_EQ(db_write_unlock(run->h[1]), DBR_OK);
    }
}

int32_t cross_compare(const void *a, const void *b, void *tag) {
    cross_a_write(static_cast<CrossRun *>(tag));
    return by_address(a, b, nullptr);
}

void *cross_a_main(void *pv) {
    auto *run = static_cast<CrossRun *>(pv);
    if (run->pt_case->b_sort) {
        uint32_t ver = 0;
        EXPECT_EQ(db_sort_rec_by_client_fct(run->h[0], cross_compare, run, 1, 1, &ver), DBR_OK);
        return nullptr;
    }
    if (db_read_lock(run->h[0]) != DBR_OK) return nullptr;
    cross_a_write(run);
    EXPECT_EQ(db_read_unlock(run->h[0]), DBR_OK);
    return nullptr;
}

void *cross_b_main(void *pv) {
    auto *run = static_cast<CrossRun *>(pv);
    if (db_read_lock(run->h[1]) != DBR_OK) return nullptr;
    run->b_read.set_value();
    if (run->a_read.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) return nullptr;
    // Once A waits for D2's write lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (writers_waiting(run->h[1]) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    run->rc_b = run->pt_case->call(run->h[0], run->name1.c_str(), run->h[2]);
    EXPECT_EQ(db_read_unlock(run->h[1]), DBR_OK);
    return nullptr;
}

class CdbCrossed : public ::testing::TestWithParam<CrossCase> {};

TEST_P(CdbCrossed, AWriteLockThatWouldCloseACircleAnswers) {
    const CrossCase &c = GetParam();
    auto *run = new CrossRun;  // left to threads that do not come back
    run->pt_case = &c;
    std::string names[3];
    for (int i = 0; i < 3; ++i) {
        names[i] = tvmw::test::uniq("crossed");
        ASSERT_EQ(create(names[i].c_str(), &run->h[i]), DBR_OK);
    }
    run->name1 = names[0];
    fill(run->h[0], 3);  // for a sort to compare
    pthread_t a;
    ASSERT_EQ(pthread_create(&a, nullptr, cross_a_main, run), 0);
    const bool b_back = tvmw::test::run_thread_within(cross_b_main, run, 15);
    timespec deadline{};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &deadline), 0);
    deadline.tv_sec += 10;
    const bool a_back = pthread_timedjoin_np(a, nullptr, &deadline) == 0;
    if (!a_back || !b_back) {
        ADD_FAILURE() << c.name << ": a thread is not back (A " << a_back << ", B " << b_back << ")";
        return;
    }
    EXPECT_EQ(run->rc_b, c.rc) << c.name;
    EXPECT_EQ(run->rc_a, DBR_OK) << c.name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(db_delete(run->h[i], names[i].c_str()), DBR_OK) << c.name << " " << i;
    delete run;
}

INSTANTIATE_TEST_SUITE_P(Cases, CdbCrossed, ::testing::ValuesIn(kCrossCases),
                         [](const ::testing::TestParamInfo<CrossCase> &i) { return std::string(i.param.name); });

// A client's "unlocked" notice comes once the write lock is let go: a
// notice that waits for another thread reading the database sees the read
// answer (waited for at most 10 s: a wait that ends there is the hang). Rows:
// a write unlock, and a clean that took the lock itself; the control's
// reader reads another database.
struct NoticeCase {
    const char *name;
    bool b_clean;
    bool b_same_db;
};
const NoticeCase kNoticeCases[] = {
    {"unlock_reader_of_another_db", false, false},
    {"unlock_reader_of_the_db", false, true},
    {"clean_reader_of_the_db", true, true},
};
void PrintTo(const NoticeCase &c, std::ostream *os) { *os << c.name; }

struct NoticeRun {
    HANDLE_T h_writer = NULL_HANDLE;
    HANDLE_T h_read = NULL_HANDLE;  // the reader's handle
    bool b_clean = false;
    std::atomic<bool> b_acted{false};
    std::atomic<int32_t> i4_read{-100};  // the reader's answer within the notice, -100: none in time
    int32_t i4_rc = -100;
};

void read_at_unlocked(HANDLE_T, uint32_t reason, uint32_t, void *tag, uint32_t) {
    auto *run = static_cast<NoticeRun *>(tag);
    if (reason != DB_NFY_REASON_UNLOCKED || run->b_acted.exchange(true)) return;
    auto done = std::make_shared<std::promise<int32_t>>();
    std::future<int32_t> f = done->get_future();
    const HANDLE_T h = run->h_read;
    std::thread([h, done] {
        int32_t rc = db_read_lock(h);
        if (rc == DBR_OK) rc = db_read_unlock(h);
        done->set_value(rc);
    }).detach();
    if (f.wait_for(std::chrono::seconds(10)) == std::future_status::ready) run->i4_read = f.get();
}

void *notice_main(void *pv) {
    auto *run = static_cast<NoticeRun *>(pv);
    if (run->b_clean) {
        run->i4_rc = db_clean(run->h_writer);
    } else if ((run->i4_rc = db_write_lock(run->h_writer)) == DBR_OK) {
        run->i4_rc = db_write_unlock(run->h_writer);
    }
    return nullptr;
}

class CdbUnlockedNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(CdbUnlockedNotice, ComesAfterTheWriteLockIsLetGo) {
    const NoticeCase &c = GetParam();
    const std::string name = tvmw::test::uniq("notice_");
    const std::string other = tvmw::test::uniq("notice_other_");
    auto *run = new NoticeRun;  // left to the threads when they do not come back
    run->b_clean = c.b_clean;
    HANDLE_T h_other = NULL_HANDLE;
    HANDLE_T h_client = NULL_HANDLE;
    ASSERT_EQ(create(name.c_str(), &run->h_writer), DBR_OK);
    ASSERT_EQ(create(other.c_str(), &h_other), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(name.c_str(), run, read_at_unlocked, &h_client), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(c.b_same_db ? name.c_str() : other.c_str(), nullptr, nullptr, &run->h_read),
              DBR_OK);
    if (!tvmw::test::run_thread_within(notice_main, run, 25)) {
        ADD_FAILURE() << "the unlocking thread is not back";
        return;
    }
    EXPECT_EQ(run->i4_rc, DBR_OK);
    EXPECT_TRUE(run->b_acted.load());
    EXPECT_EQ(run->i4_read.load(), DBR_OK) << "the reader waited for the notice";
    EXPECT_EQ(x_handle_free(h_client), HR_OK);
    EXPECT_EQ(x_handle_free(run->h_read), HR_OK);
    EXPECT_EQ(db_delete(run->h_writer, name.c_str()), DBR_OK);
    EXPECT_EQ(db_delete(h_other, other.c_str()), DBR_OK);
    delete run;
}

INSTANTIATE_TEST_SUITE_P(Cases, CdbUnlockedNotice, ::testing::ValuesIn(kNoticeCases),
                         [](const auto &i) { return std::string(i.param.name); });

// A save to a path whose persist hook asks for the write lock of D2, beside
// a thread that holds D2's read lock and then saves D2 to the same path or
// opens the path's saved file: a thread that waits for a path's turn while
// it holds read locks counts in the crossing check, so the one that asks
// second answers DBR_WOULD_BLOCK and the other completes. Rows: either
// call, in either order (the hook asks first, or the other thread waits for
// the turn first); the control saves to another path. Each thread is
// bounded: one that is not back within 15 s is the hang.
enum class ThenDo { kSaveOtherPath, kSave, kOpenSaved };
struct TurnCase {
    const char *name;
    ThenDo e_then;
    bool b_hook_first;
    int32_t i4_hook;  // the hook's write lock
    int32_t i4_then;  // the other thread's save or open
};
const TurnCase kTurnCases[] = {
    {"save_to_another_path", ThenDo::kSaveOtherPath, true, DBR_OK, DBR_OK},
    {"save_after_the_hook_asked", ThenDo::kSave, true, DBR_OK, DBR_WOULD_BLOCK},
    {"open_saved_after_the_hook_asked", ThenDo::kOpenSaved, true, DBR_OK, DBR_WOULD_BLOCK},
    {"hook_asks_while_a_save_waits", ThenDo::kSave, false, DBR_WOULD_BLOCK, DBR_OK},
    {"hook_asks_while_an_open_saved_waits", ThenDo::kOpenSaved, false, DBR_WOULD_BLOCK, DBR_OK},
};
void PrintTo(const TurnCase &c, std::ostream *os) { *os << c.name; }

uint32_t crossed_waits() { return tvmw::os::seam::counted(tvmw::os::seam::Count::kDbCrossedWait); }

struct TurnRun {
    const TurnCase *pt_case;
    std::string path, other_path;
    HANDLE_T h_saved = NULL_HANDLE;      // D1, the saver's
    HANDLE_T h_hook_d2 = NULL_HANDLE;    // the hook's handle of D2
    HANDLE_T h_reader_d2 = NULL_HANDLE;  // the other thread's handle of D2
    std::atomic<bool> b_in_hook{false};
    std::atomic<bool> b_acted{false};
    std::atomic<uint32_t> ui4_waits_before{0};  // crossed waits counted before the other thread asks
    std::atomic<bool> b_other_asks{false};
    int32_t i4_hook = -100, i4_save = -100, i4_then = -100;
};
TurnRun *g_turn = nullptr;  // one run at a time: the test waits for its threads

int32_t hook_asking_d2(const DB_REC_CTX_T *, DB_FIELD_T, void *, uint16_t) {
    TurnRun *run = g_turn;
    if (run == nullptr || run->b_acted.exchange(true)) return 0;
    run->b_in_hook = true;
    if (!run->pt_case->b_hook_first) {
        // Once the other thread waits for this save's turn.
        EXPECT_TRUE(tvmw::test::wait_until(
            [run] { return run->b_other_asks.load() && crossed_waits() > run->ui4_waits_before.load(); }));
    }
    run->i4_hook = db_write_lock(run->h_hook_d2);
    if (run->i4_hook == DBR_OK) {
        EXPECT_EQ(db_write_unlock(run->h_hook_d2), DBR_OK);
    }
    return 0;
}

void *turn_saver_main(void *pv) {
    auto *run = static_cast<TurnRun *>(pv);
    const DB_SAVE_ENTRY_T e[] = {{run->h_saved, nullptr, nullptr}};
    run->i4_save = x_db_save_to_path(NULL_HANDLE, run->path.c_str(), e, 1);
    return nullptr;
}

void *turn_reader_main(void *pv) {
    auto *run = static_cast<TurnRun *>(pv);
    if (db_read_lock(run->h_reader_d2) != DBR_OK) return nullptr;
    pthread_t saver;
    bool b_saver = pthread_create(&saver, nullptr, turn_saver_main, run) == 0;
    EXPECT_TRUE(b_saver);
    EXPECT_TRUE(tvmw::test::wait_until([run] { return run->b_in_hook.load(); }));
    if (run->pt_case->b_hook_first) {
        EXPECT_TRUE(tvmw::test::wait_until([run] { return writers_waiting(run->h_reader_d2) == 1; }));
    }
    run->ui4_waits_before = crossed_waits();
    run->b_other_asks = true;
    const DB_SAVE_ENTRY_T e[] = {{run->h_reader_d2, nullptr, nullptr}};
    switch (run->pt_case->e_then) {
    case ThenDo::kSaveOtherPath: run->i4_then = x_db_save_to_path(NULL_HANDLE, run->other_path.c_str(), e, 1); break;
    case ThenDo::kSave: run->i4_then = x_db_save_to_path(NULL_HANDLE, run->path.c_str(), e, 1); break;
    case ThenDo::kOpenSaved: {
        HANDLE_T h_file = NULL_HANDLE;
        run->i4_then = x_db_open_saved(NULL_HANDLE, run->path.c_str(), &h_file);
        if (run->i4_then == DBR_OK) {
            EXPECT_EQ(x_fm_close(h_file), FMR_OK);
        }
        break;
    }
    }
    EXPECT_EQ(db_read_unlock(run->h_reader_d2), DBR_OK);
    if (b_saver) {
        timespec deadline{};
        EXPECT_EQ(clock_gettime(CLOCK_REALTIME, &deadline), 0);
        deadline.tv_sec += 12;
        EXPECT_EQ(pthread_timedjoin_np(saver, nullptr, &deadline), 0) << "the saver is not back";
    }
    return nullptr;
}

class CdbSaveTurnCrossed : public ::testing::TestWithParam<TurnCase> {};

TEST_P(CdbSaveTurnCrossed, OneAnswersBusyTheOtherCompletes) {
    const TurnCase &c = GetParam();
    const std::string d1 = tvmw::test::uniq("turn_d1_");
    const std::string d2 = tvmw::test::uniq("turn_d2_");
    auto *run = new TurnRun;  // left to the threads when they do not come back
    run->pt_case = &c;
    run->path = self_lock_volume() + "/" + tvmw::test::uniq("turn") + ".cdb";
    run->other_path = self_lock_volume() + "/" + tvmw::test::uniq("turn_other") + ".cdb";
    HANDLE_T h_d2 = NULL_HANDLE;
    ASSERT_EQ(create(d1.c_str(), &run->h_saved), DBR_OK);
    ASSERT_EQ(create(d2.c_str(), &h_d2), DBR_OK);
    fill(run->h_saved, 3);  // records for the hook to see
    fill(h_d2, 3);
    ASSERT_EQ(db_get_handle_by_name(d2.c_str(), nullptr, nullptr, &run->h_hook_d2), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(d2.c_str(), nullptr, nullptr, &run->h_reader_d2), DBR_OK);
    ASSERT_EQ(db_reg_persistent_write_fct(run->h_saved, hook_asking_d2), DBR_OK);
    g_turn = run;
    if (!tvmw::test::run_thread_within(turn_reader_main, run, 15)) {
        ADD_FAILURE() << "the thread that holds D2's read lock is not back";
        return;  // its threads still use run and the databases
    }
    g_turn = nullptr;
    EXPECT_TRUE(run->b_acted.load());
    EXPECT_EQ(run->i4_hook, c.i4_hook);
    EXPECT_EQ(run->i4_then, c.i4_then);
    EXPECT_EQ(run->i4_save, DBR_OK);
    EXPECT_TRUE(write_lock_free(h_d2)) << "D2's write lock is still held";
    for (const std::string &p : {run->path, run->other_path}) {
        (void)x_fm_delete_file(NULL_HANDLE, p.c_str());  // a row may not have made it
    }
    EXPECT_EQ(x_handle_free(run->h_hook_d2), HR_OK);
    EXPECT_EQ(x_handle_free(run->h_reader_d2), HR_OK);
    EXPECT_EQ(db_delete(run->h_saved, d1.c_str()), DBR_OK);
    EXPECT_EQ(db_delete(h_d2, d2.c_str()), DBR_OK);
    delete run;
}

INSTANTIATE_TEST_SUITE_P(Cases, CdbSaveTurnCrossed, ::testing::ValuesIn(kTurnCases),
                         [](const auto &i) { return std::string(i.param.name); });

// A writer that also holds the read lock lets the write lock go (by
// db_write_unlock, after a load under its write lock or not): only its read
// lock is left, so another thread's read lock is granted at once, and
// another thread's write lock waits for that read lock, then is granted.
// The control lets its read lock go first. Every call is bounded: one not
// back within 10 s is the hang (the writer's read lock is let go then, so
// that a waiting reader comes back before the row ends).
struct WriterReadsCase {
    const char *name;
    bool b_load;        // a load from memory under the write lock
    bool b_read_first;  // the control: the read lock goes before the write lock
};
const WriterReadsCase kWriterReadsCases[] = {
    {"write_unlock", false, false},
    {"load_then_write_unlock", true, false},
    {"control_read_unlock_first", false, true},
};
void PrintTo(const WriterReadsCase &c, std::ostream *os) { *os << c.name; }

// Runs fn on a thread of its own; its answer, or -100 when it is not back
// within the limit (the thread is left behind, still owning what it uses).
std::future<int32_t> run_detached(std::function<int32_t()> fn) {
    auto done = std::make_shared<std::promise<int32_t>>();
    std::future<int32_t> f = done->get_future();
    std::thread([fn = std::move(fn), done] { done->set_value(fn()); }).detach();
    return f;
}

int32_t answer_within(std::future<int32_t> &f, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return f.wait_for(limit) == std::future_status::ready ? f.get() : -100;
}

class CdbWriterThatReads : public ::testing::TestWithParam<WriterReadsCase> {};

TEST_P(CdbWriterThatReads, LetsTheWriteLockGoAndOtherReadersGetTheirs) {
    const WriterReadsCase &c = GetParam();
    const std::string name = tvmw::test::uniq("writer_reads_");
    HANDLE_T h = NULL_HANDLE, h_other = NULL_HANDLE;
    ASSERT_EQ(create(name.c_str(), &h), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(name.c_str(), nullptr, nullptr, &h_other), DBR_OK);
    void *img = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(db_dump_to_mem(h, 0, &img, &size), DBR_OK);
    // The writer: takes both locks, lets the write lock go, and keeps its
    // read lock until told.
    auto go = std::make_shared<std::promise<void>>();
    std::shared_future<void> go_f = go->get_future().share();
    auto unlocked = std::make_shared<std::promise<int32_t>>();
    std::future<int32_t> unlocked_f = unlocked->get_future();
    std::future<int32_t> writer = run_detached([h, img, size, c, go_f, unlocked] {
        int32_t rc = db_write_lock(h);
        if (rc == DBR_OK) rc = db_read_lock(h);
        if (rc == DBR_OK && c.b_load) rc = db_load_from_mem(h, img, size);
        if (rc == DBR_OK && c.b_read_first) rc = db_read_unlock(h);
        if (rc == DBR_OK) rc = db_write_unlock(h);
        unlocked->set_value(rc);
        go_f.wait();
        return c.b_read_first ? DBR_OK : db_read_unlock(h);
    });
    ASSERT_EQ(answer_within(unlocked_f), DBR_OK) << "the writer is not back";
    std::future<int32_t> reader = run_detached([h_other] {
        const int32_t rc = db_read_lock(h_other);
        return rc == DBR_OK ? db_read_unlock(h_other) : rc;
    });
    int32_t read = answer_within(reader);
    EXPECT_EQ(read, DBR_OK) << "the reader waited for the writer's read lock";
    std::future<int32_t> other_writer = run_detached([h_other] {
        const int32_t rc = db_write_lock(h_other);
        return rc == DBR_OK ? db_write_unlock(h_other) : rc;
    });
    int32_t write = -100;
    if (!c.b_read_first) {
        // Granted now would be a write lock beside the writer's read lock.
        write = answer_within(other_writer, std::chrono::milliseconds(50));
        EXPECT_EQ(write, -100) << "granted beside a reader";
    }
    go->set_value();
    EXPECT_EQ(answer_within(writer), DBR_OK) << "the writer's read unlock";
    if (read == -100) {
        EXPECT_EQ(answer_within(reader), DBR_OK) << "the reader is not back";
    }
    if (write == -100) {
        EXPECT_EQ(answer_within(other_writer), DBR_OK) << "the other writer is not back";
    }
    x_mem_free(img);
    EXPECT_EQ(x_handle_free(h_other), HR_OK);
    EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, CdbWriterThatReads, ::testing::ValuesIn(kWriterReadsCases),
                         [](const auto &i) { return std::string(i.param.name); });

// A write lock taken through a client handle that goes while it is held:
// the database deleted by its writer (through the locking handle, through
// another one, or from a client's "locked" notification), or the locking
// handle freed, also after its thread ended. The hold goes with the handle:
// a deleted database leaves no lock behind (its handle and semaphores), and
// another client of a live one takes the write lock at once.
enum class Orphan { kDeleteOwn, kDeleteOther, kDeleteAtLocked, kFreeHandle, kFreeAfterEnd };

struct OrphanCase {
    const char *name;
    Orphan e_how;
};

struct OrphanRun {
    const OrphanCase *c;
    std::string name;
    HANDLE_T h_main = NULL_HANDLE;    // the creator's handle
    HANDLE_T h_locker = NULL_HANDLE;  // the handle that takes the write lock
    int32_t rc_lock = DBR_FAIL;
    int32_t rc_delete = DBR_FAIL;
};

void delete_at_locked(HANDLE_T, uint32_t reason, uint32_t, void *tag, uint32_t) {
    auto *run = static_cast<OrphanRun *>(tag);
    if (reason == DB_NFY_REASON_LOCKED) run->rc_delete = db_delete(run->h_main, run->name.c_str());
}

void *orphan_main(void *pv) {
    auto *run = static_cast<OrphanRun *>(pv);
    run->rc_lock = db_write_lock(run->h_locker);
    switch (run->c->e_how) {
    case Orphan::kDeleteOwn: run->rc_delete = db_delete(run->h_locker, run->name.c_str()); break;
    case Orphan::kDeleteOther: run->rc_delete = db_delete(run->h_main, run->name.c_str()); break;
    case Orphan::kDeleteAtLocked: break;  // the notification deleted it
    case Orphan::kFreeHandle: EXPECT_EQ(x_handle_free(run->h_locker), HR_OK); break;
    case Orphan::kFreeAfterEnd: pthread_exit(nullptr);
    }
    return nullptr;
}

class CdbOrphanedWriteLock : public ::testing::TestWithParam<OrphanCase> {};

TEST_P(CdbOrphanedWriteLock, GoesWithTheHandleThatTookIt) {
    const OrphanCase &c = GetParam();
    const bool b_delete =
        c.e_how == Orphan::kDeleteOwn || c.e_how == Orphan::kDeleteOther || c.e_how == Orphan::kDeleteAtLocked;
    OrphanRun run;
    run.c = &c;
    run.name = tvmw::test::uniq("orphan");
    ASSERT_EQ(create(run.name.c_str(), &run.h_main), DBR_OK);
    // What the test made itself: its client handles and the database's lock
    // (other tests' handles may go meanwhile, so no process-wide count).
    void *pv_obj = nullptr;
    ASSERT_EQ(db_get_database_obj(run.h_main, &pv_obj), DBR_OK);
    const HANDLE_T h_rwl = static_cast<tvmw::db::DbObj *>(pv_obj)->h_rwl;
    auto gone = [](HANDLE_T h) {
        HANDLE_TYPE_T e_type = 0;
        return x_handle_get_type(h, &e_type) != HR_OK;
    };
    DB_NFY_FCT_T pf = c.e_how == Orphan::kDeleteAtLocked ? delete_at_locked : nullptr;
    HANDLE_T h_watch = NULL_HANDLE;  // a client whose "locked" notification acts
    ASSERT_EQ(db_get_handle_by_name(run.name.c_str(), &run, pf, &h_watch), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(run.name.c_str(), nullptr, nullptr, &run.h_locker), DBR_OK);
    ASSERT_TRUE(tvmw::test::run_thread_within(orphan_main, &run, 10)) << "the locking thread did not end";
    EXPECT_EQ(run.rc_lock, DBR_OK);
    if (c.e_how == Orphan::kFreeAfterEnd) {
        EXPECT_EQ(x_handle_free(run.h_locker), HR_OK);
    }
    if (b_delete) {
        EXPECT_EQ(run.rc_delete, DBR_OK);
        for (HANDLE_T h : {run.h_main, h_watch, run.h_locker, h_rwl}) {
            EXPECT_TRUE(gone(h)) << "the deleted database left handles behind";
        }
        return;
    }
    EXPECT_TRUE(write_lock_free(run.h_main)) << "the freed handle's write lock stays held";
    EXPECT_EQ(x_handle_free(h_watch), HR_OK);
    EXPECT_EQ(db_delete(run.h_main, run.name.c_str()), DBR_OK);
    EXPECT_TRUE(gone(run.h_main) && gone(run.h_locker) && gone(h_rwl));
}

INSTANTIATE_TEST_SUITE_P(Cases, CdbOrphanedWriteLock,
                         ::testing::Values(OrphanCase{"DeleteThroughTheLockingHandle", Orphan::kDeleteOwn},
                                           OrphanCase{"DeleteThroughAnotherHandle", Orphan::kDeleteOther},
                                           OrphanCase{"DeleteAtTheLockedNotification", Orphan::kDeleteAtLocked},
                                           OrphanCase{"LockingHandleFreed", Orphan::kFreeHandle},
                                           OrphanCase{"LockingHandleFreedAfterItsThreadEnded", Orphan::kFreeAfterEnd}),
                         [](const ::testing::TestParamInfo<OrphanCase> &i) { return std::string(i.param.name); });

// A notice that locks another database beside a thread that only locks
// that one: thread 1 locks and unlocks database A, and a client's
// "unlocked" notice on A takes B's write lock (or its read lock), writes
// and lets it go; thread 2 locks B, writes and unlocks it (and then locks
// C). Or the notice saves database X to a path while thread 2 changes
// database Y and saves it to the same path, Y's persist hook taking B's
// write lock. Notices run without the databases' internal lock: both
// threads end their rounds. A "locked" notice runs holding A's write lock:
// when it asks for B's while thread 2 holds B and asks for A's, the one
// that closes the circle is answered busy. The control row's notice does
// nothing.
enum class Beside { kNothing, kWriteB, kReadB, kWriteBThenC, kSaveBesideASaver, kLockedWritesBCrossed };

struct BesideCase {
    const char *name;
    Beside e_what;
};

struct BesideRun {
    Beside e_what = Beside::kNothing;
    HANDLE_T h_b_nfy = NULL_HANDLE;   // the notice's own client of B
    HANDLE_T h_b_hook = NULL_HANDLE;  // the persist hook's client of B
    HANDLE_T h_x = NULL_HANDLE;       // saved by the notice
    std::string path;
    std::atomic<uint32_t> ui4_notices{0};
    std::atomic<uint32_t> ui4_wrong{0};
    // The first round meets on purpose: the notice waits until thread 2
    // holds B (thread 2 takes it once the notice runs), then asks for B.
    std::atomic<bool> b_meet{false};
    std::atomic<bool> b_in_notice{false};
    std::atomic<bool> b_b_taken{false};
};
BesideRun *g_beside = nullptr;  // the persist hook's run; one run at a time

int32_t hook_writing_b(const DB_REC_CTX_T *, DB_FIELD_T, void *, uint16_t) {
    BesideRun *run = g_beside;
    if (run == nullptr) return 0;
    const int32_t r = db_write_lock(run->h_b_hook);
    if (r != DBR_OK || db_write_unlock(run->h_b_hook) != DBR_OK) run->ui4_wrong.fetch_add(1);
    return 0;
}

void write_one(HANDLE_T h, uint32_t key, std::atomic<uint32_t> *wrong) {
    const int32_t v = 1;
    const void *kv[] = {&key};
    const void *vals[] = {&key, &v, "b"};
    if (db_write_lock(h) != DBR_OK) {
        wrong->fetch_add(1);
        return;
    }
    if (db_write_rec(h, kv, vals, DB_WRITE_MODE_UPSERT) != DBR_OK) wrong->fetch_add(1);
    if (db_write_unlock(h) != DBR_OK) wrong->fetch_add(1);
}

void beside_nfy(HANDLE_T, uint32_t reason, uint32_t, void *tag, uint32_t) {
    auto *run = static_cast<BesideRun *>(tag);
    if (run->e_what == Beside::kLockedWritesBCrossed) {
        if (reason != DB_NFY_REASON_LOCKED) return;
        run->ui4_notices.fetch_add(1);
        const int32_t r = db_write_lock(run->h_b_nfy);
        if (r == DBR_OK) {
            if (db_write_unlock(run->h_b_nfy) != DBR_OK) run->ui4_wrong.fetch_add(1);
        } else if (r != DBR_WOULD_BLOCK) {
            run->ui4_wrong.fetch_add(1);
        }
        return;
    }
    if (reason != DB_NFY_REASON_UNLOCKED) return;
    run->ui4_notices.fetch_add(1);
    if (run->b_meet.exchange(false)) {
        run->b_in_notice = true;
        // Thread 2 takes B's write lock meanwhile: nothing of this notice's
        // thread stands in its way.
        if (!tvmw::test::wait_until([run] { return run->b_b_taken.load(); }, std::chrono::seconds(10))) {
            ADD_FAILURE() << "B's locker waited for this notice's thread";
        }
    }
    switch (run->e_what) {
    case Beside::kNothing:
    case Beside::kLockedWritesBCrossed: break;
    case Beside::kWriteB:
    case Beside::kWriteBThenC: write_one(run->h_b_nfy, 1, &run->ui4_wrong); break;
    case Beside::kReadB:
        if (db_read_lock(run->h_b_nfy) != DBR_OK || db_read_unlock(run->h_b_nfy) != DBR_OK) run->ui4_wrong.fetch_add(1);
        break;
    case Beside::kSaveBesideASaver: {
        write_one(run->h_x, run->ui4_notices.load(), &run->ui4_wrong);  // something to save each time
        const DB_SAVE_ENTRY_T e[] = {{run->h_x, nullptr, nullptr}};
        if (x_db_save_to_path(NULL_HANDLE, run->path.c_str(), e, 1) != DBR_OK) run->ui4_wrong.fetch_add(1);
        break;
    }
    }
}

class CdbNoticeBesideALocker : public ::testing::TestWithParam<BesideCase> {};

TEST_P(CdbNoticeBesideALocker, BothThreadsEndTheirRounds) {
    const BesideCase &c = GetParam();
    const std::string a = tvmw::test::uniq("beside_a");
    const std::string b = tvmw::test::uniq("beside_b");
    const std::string cc = tvmw::test::uniq("beside_c");
    HANDLE_T h_a = NULL_HANDLE;
    HANDLE_T h_b = NULL_HANDLE;
    HANDLE_T h_c = NULL_HANDLE;
    ASSERT_EQ(create(a.c_str(), &h_a), DBR_OK);
    ASSERT_EQ(create(b.c_str(), &h_b), DBR_OK);
    ASSERT_EQ(create(cc.c_str(), &h_c), DBR_OK);
    BesideRun run;
    run.e_what = c.e_what;
    ASSERT_EQ(db_get_handle_by_name(b.c_str(), nullptr, nullptr, &run.h_b_nfy), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(b.c_str(), nullptr, nullptr, &run.h_b_hook), DBR_OK);
    HANDLE_T h_watch = NULL_HANDLE;
    ASSERT_EQ(db_get_handle_by_name(a.c_str(), &run, beside_nfy, &h_watch), DBR_OK);
    HANDLE_T h_a2 = NULL_HANDLE;  // thread 2's client of A
    ASSERT_EQ(db_get_handle_by_name(a.c_str(), nullptr, nullptr, &h_a2), DBR_OK);
    const bool b_save = c.e_what == Beside::kSaveBesideASaver;
    const std::string x = tvmw::test::uniq("beside_x");
    const std::string y = tvmw::test::uniq("beside_y");
    HANDLE_T h_y = NULL_HANDLE;
    ASSERT_EQ(create(x.c_str(), &run.h_x), DBR_OK);
    ASSERT_EQ(create(y.c_str(), &h_y), DBR_OK);
    ASSERT_EQ(db_reg_persistent_write_fct(h_y, hook_writing_b), DBR_OK);
    run.path = self_lock_volume() + "/" + tvmw::test::uniq("beside") + ".cdb";
    const bool b_meet = c.e_what == Beside::kWriteB || c.e_what == Beside::kReadB || c.e_what == Beside::kWriteBThenC;
    run.b_meet = b_meet;
    g_beside = &run;
    const uint32_t rounds = static_cast<uint32_t>(tvmw::test::loop_count(b_save ? 60 : 300));
    std::atomic<uint32_t> done{0};
    std::atomic<uint32_t> wrong{0};
    std::atomic<uint32_t> started{0};
    // Both start their rounds together, so that the rounds overlap.
    auto start = [&started] {
        started.fetch_add(1);
        while (started.load() < 2) std::this_thread::yield();
    };
    std::thread t1([&] {
        start();
        for (uint32_t i = 0; i < rounds; ++i) {
            if (db_write_lock(h_a) != DBR_OK || db_write_unlock(h_a) != DBR_OK) wrong.fetch_add(1);
        }
        done.fetch_add(1);
    });
    std::thread t2([&] {
        const DB_SAVE_ENTRY_T e[] = {{h_y, nullptr, nullptr}};
        start();
        if (b_meet) {
            EXPECT_TRUE(tvmw::test::wait_until([&run] { return run.b_in_notice.load(); }));
            const int32_t v = 2;
            const uint32_t key = 2;
            const void *kv[] = {&key};
            const void *vals[] = {&key, &v, "b"};
            const int32_t r = db_write_lock(h_b);
            run.b_b_taken = true;
            if (r != DBR_OK || db_write_rec(h_b, kv, vals, DB_WRITE_MODE_UPSERT) != DBR_OK ||
                db_write_unlock(h_b) != DBR_OK) {
                wrong.fetch_add(1);
            }
        }
        for (uint32_t i = 0; i < rounds; ++i) {
            write_one(h_b, 2, &wrong);
            if (c.e_what == Beside::kWriteBThenC) write_one(h_c, 3, &wrong);
            if (b_save) {
                write_one(h_y, i, &wrong);
                if (x_db_save_to_path(NULL_HANDLE, run.path.c_str(), e, 1) != DBR_OK) wrong.fetch_add(1);
            }
            if (c.e_what == Beside::kLockedWritesBCrossed && db_write_lock(h_b) == DBR_OK) {
                const int32_t r = db_write_lock(h_a2);
                if (r == DBR_OK) {
                    if (db_write_unlock(h_a2) != DBR_OK) wrong.fetch_add(1);
                } else if (r != DBR_WOULD_BLOCK) {
                    wrong.fetch_add(1);
                }
                if (db_write_unlock(h_b) != DBR_OK) wrong.fetch_add(1);
            }
        }
        done.fetch_add(1);
    });
    if (!tvmw::test::wait_until([&] { return done.load() == 2; }, std::chrono::seconds(30))) {
        ADD_FAILURE() << "a thread waits for good";
        std::abort();  // its thread uses this frame
    }
    t1.join();
    t2.join();
    g_beside = nullptr;
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_EQ(run.ui4_wrong.load(), 0u);
    if (c.e_what == Beside::kLockedWritesBCrossed) {
        EXPECT_GE(run.ui4_notices.load(), rounds);  // thread 2's locks of A are told too
    } else {
        EXPECT_EQ(run.ui4_notices.load(), rounds);  // every notice comes
    }
    EXPECT_EQ(x_handle_free(h_watch), HR_OK);
    EXPECT_EQ(x_handle_free(h_a2), HR_OK);
    EXPECT_EQ(x_handle_free(run.h_b_nfy), HR_OK);
    EXPECT_EQ(x_handle_free(run.h_b_hook), HR_OK);
    EXPECT_EQ(db_delete(run.h_x, x.c_str()), DBR_OK);
    EXPECT_EQ(db_delete(h_y, y.c_str()), DBR_OK);
    EXPECT_EQ(db_delete(h_a, a.c_str()), DBR_OK);
    EXPECT_EQ(db_delete(h_b, b.c_str()), DBR_OK);
    EXPECT_EQ(db_delete(h_c, cc.c_str()), DBR_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CdbNoticeBesideALocker,
    ::testing::Values(BesideCase{"NoticeDoesNothing", Beside::kNothing}, BesideCase{"NoticeWritesB", Beside::kWriteB},
                      BesideCase{"NoticeReadsB", Beside::kReadB},
                      BesideCase{"NoticeWritesBLockerAlsoLocksC", Beside::kWriteBThenC},
                      BesideCase{"NoticeSavesBesideASaverWhoseHookWritesB", Beside::kSaveBesideASaver},
                      BesideCase{"LockedNoticeWritesBWhileBsLockerAsksA", Beside::kLockedWritesBCrossed}),
    [](const ::testing::TestParamInfo<BesideCase> &i) { return std::string(i.param.name); });

// A waiter whose handle the host frees while it waits: thread A holds the
// write lock, thread B waits in db_write_lock through a handle of its own,
// the host frees B's handle, A unlocks. B answers invalid handle and the
// lock passes on: another client takes it at once. The control row frees
// nothing: B gets the lock.
class CdbWaiterFreed : public ::testing::TestWithParam<bool> {};

TEST_P(CdbWaiterFreed, AnswersAndTheLockPassesOn) {
    const bool b_free = GetParam();
    for (int round = 0; round < tvmw::test::loop_count(20); ++round) {
        const std::string name = tvmw::test::uniq("waiter_freed");
        HANDLE_T h_main = NULL_HANDLE;
        HANDLE_T h_b = NULL_HANDLE;
        ASSERT_EQ(create(name.c_str(), &h_main), DBR_OK);
        ASSERT_EQ(db_get_handle_by_name(name.c_str(), nullptr, nullptr, &h_b), DBR_OK);
        ASSERT_EQ(db_write_lock(h_main), DBR_OK);
        std::promise<int32_t> b_rc;
        std::thread tb([&] {
            const int32_t r = db_write_lock(h_b);
            if (r == DBR_OK) (void)db_write_unlock(h_b);
            b_rc.set_value(r);
        });
        EXPECT_TRUE(tvmw::test::wait_until([&] { return writers_waiting(h_main) == 1; }));
        if (b_free) {
            EXPECT_EQ(x_handle_free(h_b), HR_OK);
        }
        EXPECT_EQ(db_write_unlock(h_main), DBR_OK);
        auto f = b_rc.get_future();
        if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the waiter still waits";
            std::abort();  // its thread uses this frame
        }
        tb.join();
        EXPECT_EQ(f.get(), b_free ? DBR_INV_HANDLE : DBR_OK);
        EXPECT_TRUE(write_lock_free(h_main)) << "the lock did not pass on";
        if (!b_free) {
            EXPECT_EQ(x_handle_free(h_b), HR_OK);
        }
        EXPECT_EQ(db_delete(h_main, name.c_str()), DBR_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CdbWaiterFreed, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "HandleFreedWhileItWaits" : "HandleKept");
                         });

// A row of a table of cases: its name and what it does.
template <typename E>
struct Row {
    const char *name;
    E e;
};
template <typename E>
std::string row_name(const ::testing::TestParamInfo<Row<E>> &i) {
    return i.param.name;
}

// Steps of a run on several threads, each waited for with a deadline.
class Steps {
public:
    void reach(int n) {
        const std::lock_guard<std::mutex> g(m_);
        if (n > at_) at_ = n;
        cv_.notify_all();
    }
    bool wait_for(int n) {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, std::chrono::seconds(10), [&] { return at_ >= n; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int at_ = 0;
};

// A thread's answer, waited for with a deadline: a thread still at work
// after it uses the test's frame, so the program stops there.
int32_t answer_within(std::future<int32_t> &f, const char *what) {
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << what << " never answered";
        std::abort();
    }
    return f.get();
}

// The thread that holds a database's write lock, 0 none.
uint64_t writer_of(HANDLE_T h) {
    const HANDLE_T h_lock = lock_of(h);
    tvmw::os::CritSection crit;
    void *rec = nullptr;
    if (handle_get_obj(h_lock, &rec) != HR_OK) return 0;
    return static_cast<tvmw::os::rwl::RwlRec *>(rec)->ui8_writer;
}

uint16_t readers_waiting_of(HANDLE_T h) { return rwl_rec_of(h).ui2_readers_waiting; }

// A free of client X's handle beside X's own notice and X's write lock:
// this thread holds the write lock through X; X's "unlocked" notice of an
// earlier writer's change runs on that writer's thread and reads through
// the handle it was given (db_get_info), which waits for the read lock;
// then a third thread frees X's handle. The free lets X's write lock go
// before it waits for the notice: the notice's read answers, the free
// returns, and the lock is free for every client. X's own unlock answers
// -3 then (its handle is gone). Or the write lock is another client's, and
// its thread frees X's handle: the free does not wait for a notice that
// waits for that thread's lock; the notice reads once the lock goes. So
// also when the lock is another database's and the notice reads that one
// (a notice may use any database). The control row frees nothing: the
// notice reads once X unlocks.
enum class FreeBeside { kKept, kFreedByAnother, kFreedByTheLocker, kFreedByAnotherDatabasesWriter };
using FreeBesideCase = Row<FreeBeside>;
struct FreeBesideNotice {
    HANDLE_T h_main = NULL_HANDLE;
    HANDLE_T h_x = NULL_HANDLE;
    HANDLE_T h_read = NULL_HANDLE;  // the notice reads through it; NULL_HANDLE: the handle it is given
    Steps steps;                    // 1: in the notice; 2: go on
    std::atomic<bool> b_first{true};
    std::promise<int32_t> info;
};

void read_in_notice(HANDLE_T h, uint32_t reason, uint32_t, void *tag, uint32_t) {
    auto *run = static_cast<FreeBesideNotice *>(tag);
    if (reason != DB_NFY_REASON_UNLOCKED || !run->b_first.exchange(false)) return;
    run->steps.reach(1);
    if (!run->steps.wait_for(2)) return;
    DB_INFO_T t_info{};
    run->info.set_value(db_get_info(run->h_read != NULL_HANDLE ? run->h_read : h, &t_info));
}

class CdbFreeBesideANotice : public ::testing::TestWithParam<FreeBesideCase> {};

TEST_P(CdbFreeBesideANotice, LetsTheClientsWriteLockGoBeforeItWaits) {
    const FreeBeside e_how = GetParam().e;
    FreeBesideNotice run;
    const std::string name = tvmw::test::uniq("free_nfy");
    ASSERT_EQ(create(name.c_str(), &run.h_main), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(name.c_str(), &run, read_in_notice, &run.h_x), DBR_OK);
    const bool b_other_db = e_how == FreeBeside::kFreedByAnotherDatabasesWriter;
    const std::string other = tvmw::test::uniq("free_nfy_other");
    if (b_other_db) {
        ASSERT_EQ(create(other.c_str(), &run.h_read), DBR_OK);
    }
    const bool b_by_locker = e_how == FreeBeside::kFreedByTheLocker || b_other_db;
    std::promise<int32_t> writer;
    std::future<int32_t> writer_rc = writer.get_future();
    std::thread tw([&] {
        int32_t rc = db_write_lock(run.h_main);
        if (rc == DBR_OK) rc = db_write_unlock(run.h_main);  // X's notice runs here
        writer.set_value(rc);
    });
    ASSERT_TRUE(run.steps.wait_for(1)) << "no notice";
    // The write lock's holder, on a thread of its own: X's, or another
    // client's whose thread then frees X's handle.
    Steps locker;  // 1: it holds the lock; 2: free (or unlock); 3: done
    std::promise<int32_t> freer;
    std::future<int32_t> free_rc = freer.get_future();
    int32_t rc_unlock = DBR_FAIL;
    std::thread tl([&] {
        const HANDLE_T h_lock = b_other_db ? run.h_read : (b_by_locker ? run.h_main : run.h_x);
        EXPECT_EQ(db_write_lock(h_lock), DBR_OK);
        locker.reach(1);
        if (!locker.wait_for(2)) return;
        if (b_by_locker) freer.set_value(x_handle_free(run.h_x));
        if (e_how != FreeBeside::kFreedByAnother || locker.wait_for(3)) rc_unlock = db_write_unlock(h_lock);
        locker.reach(4);
    });
    ASSERT_TRUE(locker.wait_for(1));
    run.steps.reach(2);
    ASSERT_TRUE(tvmw::test::wait_until([&] { return readers_waiting_of(b_other_db ? run.h_read : run.h_main) == 1; }));
    std::future<int32_t> info_rc = run.info.get_future();
    if (e_how == FreeBeside::kFreedByAnother) {
        std::thread tf([&] { freer.set_value(x_handle_free(run.h_x)); });
        EXPECT_EQ(answer_within(free_rc, "the free"), HR_OK);
        tf.join();
        locker.reach(3);  // X's own unlock, its handle gone
    }
    locker.reach(2);
    if (b_by_locker) {
        EXPECT_EQ(answer_within(free_rc, "the free"), HR_OK);
    }
    if (!locker.wait_for(4)) {
        ADD_FAILURE() << "the lock's holder never ended";
        std::abort();  // its thread uses this frame
    }
    tl.join();
    EXPECT_EQ(rc_unlock, e_how == FreeBeside::kFreedByAnother ? DBR_INV_HANDLE : DBR_OK);
    EXPECT_EQ(answer_within(info_rc, "the notice's read"), DBR_OK);
    if (e_how == FreeBeside::kKept) {
        EXPECT_EQ(x_handle_free(run.h_x), HR_OK);
    }
    EXPECT_EQ(answer_within(writer_rc, "the earlier writer"), DBR_OK);
    tw.join();
    EXPECT_TRUE(write_lock_free(run.h_main)) << "the freed client's write lock stays held";
    EXPECT_EQ(db_delete(run.h_main, name.c_str()), DBR_OK);
    if (b_other_db) {
        EXPECT_TRUE(write_lock_free(run.h_read));
        EXPECT_EQ(db_delete(run.h_read, other.c_str()), DBR_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CdbFreeBesideANotice,
                         ::testing::Values(FreeBesideCase{"HandleKept", FreeBeside::kKept},
                                           FreeBesideCase{"HandleFreed", FreeBeside::kFreedByAnother},
                                           FreeBesideCase{"HandleFreedByAnotherClientsWriter",
                                                          FreeBeside::kFreedByTheLocker},
                                           FreeBesideCase{"HandleFreedByAnotherDatabasesWriter",
                                                          FreeBeside::kFreedByAnotherDatabasesWriter}),
                         row_name<FreeBeside>);

// A read lock taken through a handle that is then freed goes with the
// handle: freed by another thread while the reader holds it (then the
// value handed at once to the next client opened, so the reader's unlock
// names that one), by the reader itself, or while the reader waits for it
// behind a writer. A writer through another handle takes the write lock at
// once; the reader's unlock answers -3 and lets go of nothing of the next
// client's; the reader's own write lock through a handle of its own is not
// refused as a wait for itself.
enum class ReadFreed { kByAnother, kByAnotherValueTaken, kByItself, kWhileItWaits };

using ReadFreedCase = Row<ReadFreed>;

class CdbReadHoldFreed : public ::testing::TestWithParam<ReadFreedCase> {};

TEST_P(CdbReadHoldFreed, GoesWithTheHandle) {
    const ReadFreedCase &c = GetParam();
    const tvmw::test::HandleMode mode(true);
    const std::string name = tvmw::test::uniq("read_freed");
    HANDLE_T h_main = NULL_HANDLE;
    HANDLE_T h_r = NULL_HANDLE;
    HANDLE_T h_own = NULL_HANDLE;  // the reader's second handle
    ASSERT_EQ(create(name.c_str(), &h_main), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(name.c_str(), nullptr, nullptr, &h_r), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(name.c_str(), nullptr, nullptr, &h_own), DBR_OK);
    Steps steps;  // 1: the reader holds or waits; 2: freed; 3: the reader is done
    std::promise<int32_t> read;
    std::future<int32_t> read_rc = read.get_future();
    int32_t rc_unlock = DBR_FAIL;
    int32_t rc_own = DBR_FAIL;
    if (c.e == ReadFreed::kWhileItWaits) {
        ASSERT_EQ(db_write_lock(h_main), DBR_OK);
    }
    std::thread tr([&] {
        if (c.e == ReadFreed::kWhileItWaits) {
            steps.reach(1);
            read.set_value(db_read_lock(h_r));
        } else {
            read.set_value(db_read_lock(h_r));
            if (c.e == ReadFreed::kByItself) {
                EXPECT_EQ(x_handle_free(h_r), HR_OK);
                steps.reach(2);
            }
            steps.reach(1);
        }
        if (!steps.wait_for(3)) return;
        rc_unlock = db_read_unlock(h_r);
        rc_own = db_write_lock(h_own);
        if (rc_own == DBR_OK) {
            EXPECT_EQ(db_write_unlock(h_own), DBR_OK);
        }
        steps.reach(4);
    });
    ASSERT_TRUE(steps.wait_for(1));
    HANDLE_T h_next = NULL_HANDLE;
    switch (c.e) {
    case ReadFreed::kByAnother: EXPECT_EQ(x_handle_free(h_r), HR_OK); break;
    case ReadFreed::kByAnotherValueTaken:
        EXPECT_EQ(x_handle_free(h_r), HR_OK);
        ASSERT_EQ(db_get_handle_by_name(name.c_str(), nullptr, nullptr, &h_next), DBR_OK);
        ASSERT_EQ(h_next, h_r) << "the host's library handed out another value";
        break;
    case ReadFreed::kByItself: break;
    case ReadFreed::kWhileItWaits:
        ASSERT_TRUE(tvmw::test::wait_until([&] { return readers_waiting_of(h_main) == 1; }));
        EXPECT_EQ(x_handle_free(h_r), HR_OK);
        EXPECT_EQ(db_write_unlock(h_main), DBR_OK);
        break;
    }
    const int32_t rc_read = answer_within(read_rc, "the read lock");
    EXPECT_EQ(rc_read, c.e == ReadFreed::kWhileItWaits ? DBR_INV_HANDLE : DBR_OK);
    const bool b_free = write_lock_free(h_main);
    EXPECT_TRUE(b_free) << "the freed handle's read lock stays held";
    steps.reach(3);
    if (!steps.wait_for(4)) {
        ADD_FAILURE() << "the reader never ended";
        std::abort();  // its thread uses this frame
    }
    tr.join();
    EXPECT_EQ(rc_unlock, DBR_INV_HANDLE);
    EXPECT_EQ(rc_own, DBR_OK) << "the reader's write lock waits for a read it no longer holds";
    if (h_next != NULL_HANDLE) {
        // The next client's holds are its own.
        ASSERT_EQ(db_read_lock(h_next), DBR_OK);
        EXPECT_EQ(db_read_unlock(h_next), DBR_OK);
        EXPECT_EQ(x_handle_free(h_next), HR_OK);
    }
    EXPECT_EQ(x_handle_free(h_own), HR_OK);
    EXPECT_EQ(db_delete(h_main, name.c_str()), DBR_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, CdbReadHoldFreed,
                         ::testing::Values(ReadFreedCase{"FreedByAnotherThread", ReadFreed::kByAnother},
                                           ReadFreedCase{"FreedAndItsValueTaken", ReadFreed::kByAnotherValueTaken},
                                           ReadFreedCase{"FreedByTheReader", ReadFreed::kByItself},
                                           ReadFreedCase{"FreedWhileItWaits", ReadFreed::kWhileItWaits}),
                         row_name<ReadFreed>);

// A writer whose handle another thread frees, the value handed at once to
// the next client opened: of the same database, of the same database while
// that client holds the write lock (on another thread), or of another
// database. The writer's changes and its unlock through the value answer
// -3: the calling thread does not hold the lock the value's client names.
// Nothing of the next client's changes, and its own lock stays its own.
enum class NextClient { kSameDb, kSameDbLocked, kOtherDb };

using WriterValueCase = Row<NextClient>;

class CdbWriterValueTaken : public ::testing::TestWithParam<WriterValueCase> {};

TEST_P(CdbWriterValueTaken, TheWritersCallsAnswer) {
    const WriterValueCase &c = GetParam();
    const tvmw::test::HandleMode mode(true);
    const std::string name = tvmw::test::uniq("writer_taken");
    const std::string other = tvmw::test::uniq("writer_other");
    HANDLE_T h_main = NULL_HANDLE;
    HANDLE_T h_other = NULL_HANDLE;
    HANDLE_T h_w = NULL_HANDLE;
    ASSERT_EQ(create(name.c_str(), &h_main), DBR_OK);
    ASSERT_EQ(create(other.c_str(), &h_other), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(name.c_str(), nullptr, nullptr, &h_w), DBR_OK);
    Steps steps;  // 1: the writer holds the lock; 2: its value taken; 3: the writer is done
    int32_t rc_lock = DBR_FAIL;
    int32_t rc_rec = DBR_FAIL;
    int32_t rc_common = DBR_FAIL;
    int32_t rc_unlock = DBR_FAIL;
    std::thread tw([&] {
        rc_lock = db_write_lock(h_w);
        steps.reach(1);
        if (!steps.wait_for(2)) return;
        uint32_t key = 7;
        const int32_t v = 7;
        const void *kv[] = {&key};
        const void *vals[] = {&key, &v, "w"};
        rc_rec = db_write_rec(h_w, kv, vals, DB_WRITE_MODE_ADD);
        const uint8_t common[2] = {1, 2};
        rc_common = db_write_common(h_w, common, 2);
        rc_unlock = db_write_unlock(h_w);
        steps.reach(3);
    });
    ASSERT_TRUE(steps.wait_for(1));
    EXPECT_EQ(x_handle_free(h_w), HR_OK);
    HANDLE_T h_next = NULL_HANDLE;
    const std::string &next_db = c.e == NextClient::kOtherDb ? other : name;
    ASSERT_EQ(db_get_handle_by_name(next_db.c_str(), nullptr, nullptr, &h_next), DBR_OK);
    ASSERT_EQ(h_next, h_w) << "the host's library handed out another value";
    // The next client's lock, on a thread of its own.
    Steps next;  // 1: it holds the lock; 2: let go
    std::promise<int32_t> next_unlock;
    std::future<int32_t> next_rc = next_unlock.get_future();
    std::thread tn;
    if (c.e == NextClient::kSameDbLocked) {
        tn = std::thread([&] {
            const int32_t r = db_write_lock(h_next);
            next.reach(1);
            (void)next.wait_for(2);
            next_unlock.set_value(r == DBR_OK ? db_write_unlock(h_next) : r);
        });
        ASSERT_TRUE(next.wait_for(1));
    }
    steps.reach(2);
    if (!steps.wait_for(3)) {
        ADD_FAILURE() << "the writer never ended";
        std::abort();  // its thread uses this frame
    }
    tw.join();
    EXPECT_EQ(rc_lock, DBR_OK);
    EXPECT_EQ(rc_rec, DBR_INV_HANDLE);
    EXPECT_EQ(rc_common, DBR_INV_HANDLE);
    EXPECT_EQ(rc_unlock, DBR_INV_HANDLE);
    if (c.e == NextClient::kSameDbLocked) {
        EXPECT_NE(writer_of(h_main), 0u) << "the next client's lock was let go";
        next.reach(2);
        EXPECT_EQ(answer_within(next_rc, "the next client's unlock"), DBR_OK);
        tn.join();
    }
    for (HANDLE_T h : {h_main, h_other}) {
        EXPECT_TRUE(write_lock_free(h));
        DB_INFO_T info{};
        ASSERT_EQ(db_get_info(h, &info), DBR_OK);
        EXPECT_EQ(info.ui4_record_count, 0u);
        uint16_t len = 1;
        EXPECT_EQ(db_common_size(h, &len), DBR_OK);
        EXPECT_EQ(len, 0u);
    }
    EXPECT_EQ(x_handle_free(h_next), HR_OK);
    EXPECT_EQ(db_delete(h_other, other.c_str()), DBR_OK);
    EXPECT_EQ(db_delete(h_main, name.c_str()), DBR_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, CdbWriterValueTaken,
                         ::testing::Values(WriterValueCase{"NextClientOfTheSameDatabase", NextClient::kSameDb},
                                           WriterValueCase{"NextClientHoldsItsWriteLock", NextClient::kSameDbLocked},
                                           WriterValueCase{"NextClientOfAnotherDatabase", NextClient::kOtherDb}),
                         row_name<NextClient>);

// Databases A and B of a row, A of six records, B too where asked; the
// row deletes them at its end.
struct DatabasesAB {
    std::string name_a, name_b;
    HANDLE_T h_a = NULL_HANDLE;
    HANDLE_T h_b = NULL_HANDLE;
};

void make_databases(const char *prefix, bool fill_b, DatabasesAB *d) {
    d->name_a = tvmw::test::uniq((std::string(prefix) + "_a").c_str());
    d->name_b = tvmw::test::uniq((std::string(prefix) + "_b").c_str());
    ASSERT_EQ(create(d->name_a.c_str(), &d->h_a), DBR_OK);
    ASSERT_EQ(create(d->name_b.c_str(), &d->h_b), DBR_OK);
    fill(d->h_a, 6);
    if (fill_b) fill(d->h_b, 6);
}

void delete_databases(const DatabasesAB &d) {
    EXPECT_EQ(db_delete(d.h_a, d.name_a.c_str()), DBR_OK);
    EXPECT_EQ(db_delete(d.h_b, d.name_b.c_str()), DBR_OK);
}

// Orders two records (pointers to record pointers) by their keys.
int32_t by_key(const void *pv_a, const void *pv_b) {
    uint32_t a = 0;
    uint32_t b = 0;
    std::memcpy(&a, *static_cast<const uint8_t *const *>(pv_a), sizeof a);  // the key leads the record
    std::memcpy(&b, *static_cast<const uint8_t *const *>(pv_b), sizeof b);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A free from inside a compare function: a sort of database A holds A's
// read lock across its compare function, which frees client X's handle (of
// database B) while X's "unlocked" notice runs on B's changing thread and
// asks for A's write lock, which waits for the sort's read lock. The free
// does not wait for that notice: it answers, the sort ends, and the notice
// gets its lock. Before, the free, the sort and the notice waited for good.
struct FreeInCompare {
    HANDLE_T h_x = NULL_HANDLE;
    HANDLE_T h_a_of_nfy = NULL_HANDLE;
    Steps steps;  // 1: in the notice; 2: in the compare function
    std::atomic<bool> b_first_nfy{true};
    std::atomic<bool> b_first_cmp{true};
    std::atomic<int32_t> i4_free{-100};
    std::promise<int32_t> nfy_lock;
};

void locking_a_nfy(HANDLE_T, uint32_t reason, uint32_t, void *tag, uint32_t) {
    auto *run = static_cast<FreeInCompare *>(tag);
    if (reason != DB_NFY_REASON_UNLOCKED || !run->b_first_nfy.exchange(false)) return;
    run->steps.reach(1);
    if (!run->steps.wait_for(2)) return;
    int32_t r = db_write_lock(run->h_a_of_nfy);
    if (r == DBR_OK) r = db_write_unlock(run->h_a_of_nfy);
    run->nfy_lock.set_value(r);
}

int32_t cmp_freeing_x(const void *pv_a, const void *pv_b, void *pv_tag) {
    auto *run = static_cast<FreeInCompare *>(pv_tag);
    if (run->b_first_cmp.exchange(false)) {
        run->steps.reach(2);
        if (tvmw::test::wait_until([run] { return writers_waiting(run->h_a_of_nfy) != 0; })) {
            run->i4_free.store(x_handle_free(run->h_x));
        }
    }
    return by_key(pv_a, pv_b);
}

TEST(CdbFreeInACompareFunction, DoesNotWaitForANoticeWaitingForTheSortsReadLock) {
    FreeInCompare run;
    DatabasesAB d;
    ASSERT_NO_FATAL_FAILURE(make_databases("free_cmp", false, &d));
    const std::string &name_a = d.name_a, &name_b = d.name_b;
    const HANDLE_T h_a = d.h_a, h_b = d.h_b;
    ASSERT_EQ(db_get_handle_by_name(name_b.c_str(), &run, locking_a_nfy, &run.h_x), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(name_a.c_str(), nullptr, nullptr, &run.h_a_of_nfy), DBR_OK);
    std::future<int32_t> changed = std::async(std::launch::async, [h_b] {
        int32_t r = db_write_lock(h_b);
        if (r == DBR_OK) r = db_write_unlock(h_b);  // X's notice runs here
        return r;
    });
    ASSERT_TRUE(run.steps.wait_for(1)) << "no notice";
    std::future<int32_t> sorted = std::async(std::launch::async, [h_a, &run] {
        uint32_t ver = 0;
        return db_sort_rec_by_client_fct(h_a, cmp_freeing_x, &run, 1, 1, &ver);
    });
    EXPECT_EQ(answer_within(sorted, "the sort"), DBR_OK);
    EXPECT_EQ(run.i4_free.load(), HR_OK);
    std::future<int32_t> nfy_f = run.nfy_lock.get_future();
    EXPECT_EQ(answer_within(nfy_f, "the notice's write lock"), DBR_OK);
    EXPECT_EQ(answer_within(changed, "B's change"), DBR_OK);
    EXPECT_EQ(x_handle_free(run.h_a_of_nfy), HR_OK);
    delete_databases(d);
}

// A client's notice, handed the client's handle on the changing thread,
// uses the handle's sorted list while the client's own thread sorts it
// (held in its compare function): the notice's call waits for its turn and
// then answers as on a list nobody else uses (a sort, the list's version,
// a read at the sorted cursor). The thread checker sees no race on the
// list; before, the notice's sort was refused as busy and its reads ran on
// the list under the sort. So also when the changing thread had a write
// lock of another handle's taken from it by that handle's free (it holds no
// lock, and its notice's call waits as any other).
enum class InNotice { kSort, kInfo, kReadSorted, kInfoAfterAFreedLock };

using ListTurnCase = Row<InNotice>;

struct ListTurnRun {
    const ListTurnCase *c;
    HANDLE_T h_x = NULL_HANDLE;
    Steps steps;  // 1: in the notice; 2: the sort holds its compare; 3: the notice may call; 4: the sort goes on
    std::atomic<bool> b_first_cmp{true};
    std::atomic<bool> b_first_nfy{true};
    std::promise<int32_t> rc;
};

int32_t cmp_held(const void *pv_a, const void *pv_b, void *pv_tag) {
    auto *run = static_cast<ListTurnRun *>(pv_tag);
    if (run->b_first_cmp.exchange(false)) {
        run->steps.reach(2);
        (void)run->steps.wait_for(4);
    }
    return by_key(pv_a, pv_b);
}

void list_in_notice(HANDLE_T h, uint32_t reason, uint32_t, void *tag, uint32_t) {
    auto *run = static_cast<ListTurnRun *>(tag);
    if (reason != DB_NFY_REASON_UNLOCKED || !run->b_first_nfy.exchange(false)) return;
    run->steps.reach(1);
    if (!run->steps.wait_for(3)) return;
    uint32_t ver = 0;
    int32_t r = DBR_FAIL;
    switch (run->c->e) {
    case InNotice::kSort: r = db_sort_rec(h, 1, &kKey, nullptr, 1, &ver); break;
    case InNotice::kInfo:
    case InNotice::kInfoAfterAFreedLock: {
        DB_INFO_T info{};
        r = db_get_info(h, &info);
        if (r == DBR_OK && info.ui4_sort_version != info.ui4_db_version) r = DBR_MODIFIED;
        break;
    }
    case InNotice::kReadSorted: {
        r = db_set_cursor(h, DB_CURSOR_FIRST, 0);
        uint32_t key = 99;
        void *out[] = {&key};
        if (r == DBR_OK) r = db_read_sorted_rec(h, 1, &kKey, out, &ver);
        if (r == DBR_OK && key != 0) r = DBR_FAIL;
        break;
    }
    }
    run->rc.set_value(r);
}

class CdbListTurn : public ::testing::TestWithParam<ListTurnCase> {};

TEST_P(CdbListTurn, ANoticeOnTheChangingThreadWaitsForTheClientsSort) {
    ListTurnRun run;
    run.c = &GetParam();
    const std::string name = tvmw::test::uniq("list_turn");
    HANDLE_T h_main = NULL_HANDLE;
    ASSERT_EQ(create(name.c_str(), &h_main), DBR_OK);
    fill(h_main, 6);
    ASSERT_EQ(db_get_handle_by_name(name.c_str(), &run, list_in_notice, &run.h_x), DBR_OK);
    std::promise<int32_t> writer;
    std::future<int32_t> writer_rc = writer.get_future();
    const bool b_freed_lock = run.c->e == InNotice::kInfoAfterAFreedLock;
    std::thread tw([&] {
        int32_t rc = DBR_OK;
        HANDLE_T h_t = NULL_HANDLE;
        if (b_freed_lock) {
            // A write lock through a handle of its own, taken from it by the
            // handle's free.
            rc = db_get_handle_by_name(name.c_str(), nullptr, nullptr, &h_t);
            if (rc == DBR_OK) rc = db_write_lock(h_t);
            if (rc == DBR_OK) rc = x_handle_free(h_t) == HR_OK ? DBR_OK : DBR_FAIL;
            if (rc == DBR_OK) rc = db_write_unlock(h_t) == DBR_INV_HANDLE ? DBR_OK : DBR_FAIL;
        }
        if (rc == DBR_OK) rc = db_write_lock(h_main);
        if (rc == DBR_OK) rc = db_write_unlock(h_main);  // the notice runs here
        if (rc != DBR_OK) run.steps.reach(1);            // no notice comes
        writer.set_value(rc);
    });
    ASSERT_TRUE(run.steps.wait_for(1)) << "no notice";
    std::promise<int32_t> sorter;
    std::future<int32_t> sort_rc = sorter.get_future();
    std::thread ts([&] {
        uint32_t ver = 0;
        sorter.set_value(db_sort_rec_by_client_fct(run.h_x, cmp_held, &run, 1, 1, &ver));
    });
    ASSERT_TRUE(run.steps.wait_for(2)) << "the sort never compared";
    const uint32_t waits = tvmw::db::seam::list_turn_waited();
    run.steps.reach(3);
    const bool b_waited =
        tvmw::test::wait_until([&] { return tvmw::db::seam::list_turn_waited() != waits; }, std::chrono::seconds(5));
    run.steps.reach(4);
    EXPECT_TRUE(b_waited) << "the notice's call did not wait for the sort";
    std::future<int32_t> nfy_rc = run.rc.get_future();
    EXPECT_EQ(answer_within(sort_rc, "the sort"), DBR_OK);
    ts.join();
    EXPECT_EQ(answer_within(nfy_rc, "the notice's call"), DBR_OK);
    EXPECT_EQ(answer_within(writer_rc, "the writer"), DBR_OK);
    tw.join();
    EXPECT_EQ(x_handle_free(run.h_x), HR_OK);
    EXPECT_EQ(db_delete(h_main, name.c_str()), DBR_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CdbListTurn,
    ::testing::Values(ListTurnCase{"Sort", InNotice::kSort}, ListTurnCase{"ListVersion", InNotice::kInfo},
                      ListTurnCase{"ReadAtTheSortedCursor", InNotice::kReadSorted},
                      ListTurnCase{"ListVersionAfterAFreedWriteLock", InNotice::kInfoAfterAFreedLock}),
    row_name<InNotice>);

// Turns at two clients' lists, crossed: two threads each sort their own
// client's list, and each compare function, while both sorts hold their
// turns, asks through the other client's handle for the list's version.
// Waiting there closes a circle: one call answers DBR_WOULD_BLOCK at least,
// the other may wait for the first sort to end; both sorts end whole.
// Before, both waited for good. The clients are of one database, or of two
// (each thread then holds the other's database's read lock too).
enum class CrossedLists { kOneDatabase, kTwoDatabases };
using CrossedListsCase = Row<CrossedLists>;

struct CrossedListsRun {
    HANDLE_T ah_own[2] = {NULL_HANDLE, NULL_HANDLE};
    Steps steps;  // 1 and 2: the sorts of thread 0 and 1 hold their turns (counted)
    std::atomic<int> i_in{0};
    std::atomic<bool> ab_first[2] = {{true}, {true}};
    std::atomic<int32_t> ai4_info[2] = {{-100}, {-100}};  // -100: not asked
};

struct CrossedSide {
    CrossedListsRun *run;
    int i;
};

int32_t cmp_asking_the_other(const void *pv_a, const void *pv_b, void *pv_tag) {
    auto *side = static_cast<CrossedSide *>(pv_tag);
    CrossedListsRun *run = side->run;
    if (run->ab_first[side->i].exchange(false)) {
        run->steps.reach(run->i_in.fetch_add(1) + 1);
        if (run->steps.wait_for(2)) {
            DB_INFO_T info{};
            run->ai4_info[side->i].store(db_get_info(run->ah_own[1 - side->i], &info));
        }
    }
    return by_key(pv_a, pv_b);
}

class CdbListTurnsCrossed : public ::testing::TestWithParam<CrossedListsCase> {};

TEST_P(CdbListTurnsCrossed, OneCallAnswersBusyAndBothSortsEnd) {
    CrossedListsRun run;
    const bool b_two = GetParam().e == CrossedLists::kTwoDatabases;
    const std::string names[2] = {tvmw::test::uniq("turns_x"), tvmw::test::uniq("turns_y")};
    HANDLE_T h_main[2] = {NULL_HANDLE, NULL_HANDLE};
    for (int i = 0; i < (b_two ? 2 : 1); ++i) {
        ASSERT_EQ(create(names[i].c_str(), &h_main[i]), DBR_OK);
        fill(h_main[i], 6);
    }
    for (int i = 0; i < 2; ++i) {
        const std::string &name = names[b_two ? i : 0];
        ASSERT_EQ(db_get_handle_by_name(name.c_str(), nullptr, nullptr, &run.ah_own[i]), DBR_OK);
    }
    CrossedSide sides[2] = {{&run, 0}, {&run, 1}};
    std::future<int32_t> sorts[2];
    for (int i = 0; i < 2; ++i) {
        sorts[i] = std::async(std::launch::async, [&run, &sides, i] {
            uint32_t ver = 0;
            return db_sort_rec_by_client_fct(run.ah_own[i], cmp_asking_the_other, &sides[i], 1, 1, &ver);
        });
    }
    EXPECT_EQ(answer_within(sorts[0], "the first sort"), DBR_OK);
    EXPECT_EQ(answer_within(sorts[1], "the second sort"), DBR_OK);
    int busy = 0;
    for (int i = 0; i < 2; ++i) {
        const int32_t r = run.ai4_info[i].load();
        EXPECT_TRUE(r == DBR_OK || r == DBR_WOULD_BLOCK) << "thread " << i << ": " << r;
        if (r == DBR_WOULD_BLOCK) ++busy;
    }
    EXPECT_GE(busy, 1);
    for (int i = 0; i < 2; ++i) {
        uint32_t ver = 0;
        uint32_t key = 99;
        void *out[] = {&key};
        EXPECT_EQ(db_set_cursor(run.ah_own[i], DB_CURSOR_FIRST, 0), DBR_OK);
        EXPECT_EQ(db_read_sorted_rec(run.ah_own[i], 1, &kKey, out, &ver), DBR_OK);
        EXPECT_EQ(key, 0u) << "the list is not whole";
        EXPECT_EQ(x_handle_free(run.ah_own[i]), HR_OK);
    }
    for (int i = 0; i < (b_two ? 2 : 1); ++i) EXPECT_EQ(db_delete(h_main[i], names[i].c_str()), DBR_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, CdbListTurnsCrossed,
                         ::testing::Values(CrossedListsCase{"OneDatabase", CrossedLists::kOneDatabase},
                                           CrossedListsCase{"TwoDatabases", CrossedLists::kTwoDatabases}),
                         row_name<CrossedLists>);

// A client's notice on the changing thread that sorts the client's list
// and ends its thread from the compare function (pthread_exit, or a cancel
// acted on there): the turn at the list, the walk and the read lock go as
// the thread unwinds. The client's own sort then takes its turn at once,
// the database's write lock is free, and the handle's free is not refused.
enum class TurnEnd { kExit, kCancel };
using TurnEndCase = Row<TurnEnd>;

struct TurnEndRun {
    const TurnEndCase *c;
    HANDLE_T h_main = NULL_HANDLE;
    std::atomic<bool> b_first{true};
};

int32_t cmp_then_end(const void *pv_a, const void *pv_b, void *pv_tag) {
    auto *run = static_cast<TurnEndRun *>(pv_tag);
    if (run->c->e == TurnEnd::kExit) pthread_exit(nullptr);
    (void)pthread_cancel(pthread_self());
    pthread_testcancel();
    return by_key(pv_a, pv_b);
}

void sort_and_end_nfy(HANDLE_T h, uint32_t reason, uint32_t, void *tag, uint32_t) {
    auto *run = static_cast<TurnEndRun *>(tag);
    if (reason != DB_NFY_REASON_UNLOCKED || !run->b_first.exchange(false)) return;
    uint32_t ver = 0;
    (void)db_sort_rec_by_client_fct(h, cmp_then_end, run, 1, 1, &ver);
}

void *change_and_hear_main(void *pv) {
    auto *run = static_cast<TurnEndRun *>(pv);
    if (db_write_lock(run->h_main) == DBR_OK) (void)db_write_unlock(run->h_main);  // the notice ends this thread
    return nullptr;
}

class CdbListTurnEnded : public ::testing::TestWithParam<TurnEndCase> {};

TEST_P(CdbListTurnEnded, GoesWithTheNoticesThread) {
    TurnEndRun run;
    run.c = &GetParam();
    const std::string name = tvmw::test::uniq("turn_end");
    ASSERT_EQ(create(name.c_str(), &run.h_main), DBR_OK);
    fill(run.h_main, 6);
    HANDLE_T h_x = NULL_HANDLE;
    ASSERT_EQ(db_get_handle_by_name(name.c_str(), &run, sort_and_end_nfy, &h_x), DBR_OK);
    ASSERT_TRUE(tvmw::test::run_thread_within(change_and_hear_main, &run, 10)) << "the changing thread did not end";
    EXPECT_FALSE(run.b_first.load()) << "no notice";
    std::future<int32_t> sorted = std::async(std::launch::async, [h_x] {
        uint32_t ver = 0;
        return db_sort_rec(h_x, 1, &kKey, nullptr, 1, &ver);
    });
    EXPECT_EQ(answer_within(sorted, "the client's sort"), DBR_OK);
    EXPECT_TRUE(write_lock_free(run.h_main));
    EXPECT_EQ(x_handle_free(h_x), HR_OK);
    EXPECT_EQ(db_delete(run.h_main, name.c_str()), DBR_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, CdbListTurnEnded,
                         ::testing::Values(TurnEndCase{"Exit", TurnEnd::kExit},
                                           TurnEndCase{"Cancel", TurnEnd::kCancel}),
                         row_name<TurnEnd>);

// A turn crossed with a write lock: thread W sorts client Y's list (database
// B); its compare function changes database A, and at that change's
// "unlocked" notice, client X's (of A) asks through X's handle for X's
// list's version while X's own thread sorts X's list, whose compare function
// asks for B's write lock, which waits for W's read lock. The notice's call
// answers DBR_WOULD_BLOCK instead of waiting for X's turn (W holds B's read
// lock, which the turn's holder may be waiting for); W's sort ends, and X's
// write lock comes. Before, both waited for good.
struct TurnBesideWriter {
    HANDLE_T h_x = NULL_HANDLE;       // X, of A: its notice, its own thread's sort
    HANDLE_T h_y = NULL_HANDLE;       // Y, of B: W's sort
    HANDLE_T h_a_of_w = NULL_HANDLE;  // W's handle to change A
    HANDLE_T h_b_of_x = NULL_HANDLE;  // X's thread's handle to lock B
    Steps steps;                      // 1: in X's notice; 2: X's sort holds its turn; 3: the notice asked
    std::atomic<bool> b_first_w{true};
    std::atomic<bool> b_first_x{true};
    std::atomic<bool> b_first_nfy{true};
    std::atomic<int32_t> i4_info{-100};
    std::atomic<int32_t> i4_lock{-100};
    std::atomic<int32_t> i4_change{-100};
};

void x_notice_asking(HANDLE_T h, uint32_t reason, uint32_t, void *tag, uint32_t) {
    auto *run = static_cast<TurnBesideWriter *>(tag);
    if (reason != DB_NFY_REASON_UNLOCKED || !run->b_first_nfy.exchange(false)) return;
    run->steps.reach(1);
    if (!run->steps.wait_for(2)) return;
    const uint32_t waits = tvmw::db::seam::list_turn_waited();
    DB_INFO_T info{};
    std::thread mark([run, waits] {
        // Step 3 once this call has asked for the turn (or answered).
        if (tvmw::test::wait_until([&] { return tvmw::db::seam::list_turn_waited() != waits; },
                                   std::chrono::seconds(5))) {
            run->steps.reach(3);
        }
    });
    run->i4_info.store(db_get_info(h, &info));
    run->steps.reach(3);
    mark.join();
}

int32_t cmp_w_changing_a(const void *pv_a, const void *pv_b, void *pv_tag) {
    auto *run = static_cast<TurnBesideWriter *>(pv_tag);
    if (run->b_first_w.exchange(false)) {
        int32_t r = db_write_lock(run->h_a_of_w);
        if (r == DBR_OK) r = db_write_unlock(run->h_a_of_w);  // X's notice runs here
        run->i4_change.store(r);
    }
    return by_key(pv_a, pv_b);
}

int32_t cmp_x_locking_b(const void *pv_a, const void *pv_b, void *pv_tag) {
    auto *run = static_cast<TurnBesideWriter *>(pv_tag);
    if (run->b_first_x.exchange(false)) {
        run->steps.reach(2);
        if (run->steps.wait_for(3)) {
            int32_t r = db_write_lock(run->h_b_of_x);
            if (r == DBR_OK) r = db_write_unlock(run->h_b_of_x);
            run->i4_lock.store(r);
        }
    }
    return by_key(pv_a, pv_b);
}

TEST(CdbListTurnBesideAWriter, ANoticeHoldingAReadLockAnswersInsteadOfWaitingForTheTurn) {
    TurnBesideWriter run;
    DatabasesAB d;
    ASSERT_NO_FATAL_FAILURE(make_databases("turn_w", true, &d));
    const std::string &name_a = d.name_a, &name_b = d.name_b;
    ASSERT_EQ(db_get_handle_by_name(name_a.c_str(), &run, x_notice_asking, &run.h_x), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(name_b.c_str(), nullptr, nullptr, &run.h_y), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(name_a.c_str(), nullptr, nullptr, &run.h_a_of_w), DBR_OK);
    ASSERT_EQ(db_get_handle_by_name(name_b.c_str(), nullptr, nullptr, &run.h_b_of_x), DBR_OK);
    std::future<int32_t> w_sort = std::async(std::launch::async, [&run] {
        uint32_t ver = 0;
        return db_sort_rec_by_client_fct(run.h_y, cmp_w_changing_a, &run, 1, 1, &ver);
    });
    ASSERT_TRUE(run.steps.wait_for(1)) << "no notice";
    std::future<int32_t> x_sort = std::async(std::launch::async, [&run] {
        uint32_t ver = 0;
        return db_sort_rec_by_client_fct(run.h_x, cmp_x_locking_b, &run, 1, 1, &ver);
    });
    EXPECT_EQ(answer_within(w_sort, "W's sort"), DBR_OK);
    EXPECT_EQ(answer_within(x_sort, "X's sort"), DBR_OK);
    EXPECT_EQ(run.i4_change.load(), DBR_OK);
    EXPECT_EQ(run.i4_info.load(), DBR_WOULD_BLOCK);
    EXPECT_EQ(run.i4_lock.load(), DBR_OK);
    for (HANDLE_T h : {run.h_x, run.h_y, run.h_a_of_w, run.h_b_of_x}) EXPECT_EQ(x_handle_free(h), HR_OK);
    delete_databases(d);
}

// The same unforced: the client's own thread sorts, reads at its sorted
// cursor and asks for the list's version in rounds while another thread
// changes the database, and the client's "unlocked" notice on that thread
// does the same through the client's handle. Every answer is one a list
// nobody else uses gives; the thread checker sees no race on the list.
struct ListChurn {
    HANDLE_T h_x = NULL_HANDLE;
    std::atomic<uint32_t> ui4_bad{0};
};

void list_round(HANDLE_T h, std::atomic<uint32_t> *pui4_bad) {
    uint32_t ver = 0;
    const int32_t s = db_sort_rec(h, 1, &kKey, nullptr, 1, &ver);
    if (s != DBR_OK && s != DBR_NO_MORE) pui4_bad->fetch_add(1);
    const int32_t c = db_set_cursor(h, DB_CURSOR_FIRST, 0);
    uint32_t key = 0;
    void *out[] = {&key};
    const int32_t r = c == DBR_OK ? db_read_sorted_rec(h, 1, &kKey, out, &ver) : c;
    if (r != DBR_OK && r != DBR_MODIFIED && r != DBR_NO_MORE) pui4_bad->fetch_add(1);
    DB_INFO_T info{};
    if (db_get_info(h, &info) != DBR_OK) pui4_bad->fetch_add(1);
}

void list_churn_notice(HANDLE_T h, uint32_t reason, uint32_t, void *tag, uint32_t) {
    if (reason == DB_NFY_REASON_UNLOCKED) list_round(h, &static_cast<ListChurn *>(tag)->ui4_bad);
}

TEST(CdbListChurn, ClientAndItsNoticeOnTheChangingThreadUseTheListInRounds) {
    ListChurn run;
    const std::string name = tvmw::test::uniq("list_churn");
    HANDLE_T h_main = NULL_HANDLE;
    ASSERT_EQ(create(name.c_str(), &h_main), DBR_OK);
    fill(h_main, 6);
    ASSERT_EQ(db_get_handle_by_name(name.c_str(), &run, list_churn_notice, &run.h_x), DBR_OK);
    const int rounds = tvmw::test::loop_count(300);
    std::promise<void> changed;
    std::future<void> changer_done = changed.get_future();
    std::thread tw([&] {
        for (int i = 0; i < rounds; ++i) {
            if (db_write_lock(h_main) != DBR_OK) break;
            uint32_t key = static_cast<uint32_t>(i % 12);
            const int32_t v = i;
            const void *kv[] = {&key};
            const void *vals[] = {&key, &v, "c"};
            (void)db_write_rec(h_main, kv, vals, DB_WRITE_MODE_UPSERT);
            (void)db_write_unlock(h_main);  // the notice runs here
        }
        changed.set_value();
    });
    for (int i = 0; i < rounds; ++i) list_round(run.h_x, &run.ui4_bad);
    if (changer_done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the changing thread never ended";
        std::abort();  // its thread uses this frame
    }
    tw.join();
    EXPECT_EQ(run.ui4_bad.load(), 0u);
    EXPECT_EQ(x_handle_free(run.h_x), HR_OK);
    EXPECT_EQ(db_delete(h_main, name.c_str()), DBR_OK);
}

// The host's shutdown beside its users, unforced: clients open handles of
// their own, read lock, write lock and write through them, and their
// "unlocked" notices read through the handle they were given, while a
// freer frees whichever of their handles it finds (each value freed once:
// a client frees its own only when the freer did not take it). Every call
// answers (0, or -3 once its handle is gone), every thread ends, and no
// lock stays behind.
struct FreeChurn {
    static constexpr int kClients = 3;
    std::string name;
    std::atomic<HANDLE_T> ah_slot[kClients] = {};
    std::atomic<bool> b_stop{false};
    std::atomic<uint32_t> ui4_bad{0};
    std::atomic<uint32_t> ui4_freed{0};
    std::atomic<int32_t> i4_bad{0};  // the last wrong answer (free: its answer - 100)
    void check(int32_t r, int32_t i4_where) {
        if (r == DBR_OK || r == DBR_INV_HANDLE) return;
        ui4_bad.fetch_add(1);
        i4_bad.store(i4_where * 1000 + r);
    }
};

void churn_notice(HANDLE_T h, uint32_t reason, uint32_t, void *tag, uint32_t) {
    if (reason != DB_NFY_REASON_UNLOCKED) return;
    DB_INFO_T info{};
    static_cast<FreeChurn *>(tag)->check(db_get_info(h, &info), 1);
}

// Room for the freer and the other clients' notices while a lock is held.
void churn_pause() {
    for (int y = 0; y < 20; ++y) std::this_thread::yield();
}

void churn_client(FreeChurn *run, int i, int rounds) {
    for (int n = 0; n < rounds; ++n) {
        HANDLE_T h = NULL_HANDLE;
        if (db_get_handle_by_name(run->name.c_str(), run, churn_notice, &h) != DBR_OK) {
            run->ui4_bad.fetch_add(1);
            return;
        }
        run->ah_slot[i].store(h);
        if (n % 2 == 0) {
            const int32_t r = db_read_lock(h);
            run->check(r, 2);
            churn_pause();
            if (r == DBR_OK) run->check(db_read_unlock(h), 3);
        } else {
            const int32_t r = db_write_lock(h);
            run->check(r, 4);
            if (r == DBR_OK) {
                uint32_t key = static_cast<uint32_t>(n % 8);
                const int32_t v = n;
                const void *kv[] = {&key};
                const void *vals[] = {&key, &v, "f"};
                run->check(db_write_rec(h, kv, vals, DB_WRITE_MODE_UPSERT), 5);
                churn_pause();
                run->check(db_write_unlock(h), 6);
            }
        }
        // The freer took it, or it is ours to free.
        if (run->ah_slot[i].exchange(NULL_HANDLE) == h) run->check(x_handle_free(h) == HR_OK ? DBR_OK : DBR_FAIL, 7);
    }
}

void churn_freer(FreeChurn *run) {
    for (uint32_t n = 0; !run->b_stop.load(); ++n) {
        const HANDLE_T h = run->ah_slot[n % FreeChurn::kClients].exchange(NULL_HANDLE);
        if (h == NULL_HANDLE) {
            std::this_thread::yield();
            continue;
        }
        run->check(x_handle_free(h) == HR_OK ? DBR_OK : DBR_FAIL, 8);
        run->ui4_freed.fetch_add(1);
    }
}

TEST(CdbFreeChurn, EveryCallAnswersAndNoLockStaysBehind) {
    FreeChurn run;
    run.name = tvmw::test::uniq("free_churn");
    HANDLE_T h_main = NULL_HANDLE;
    ASSERT_EQ(create(run.name.c_str(), &h_main), DBR_OK);
    const int rounds = tvmw::test::loop_count(400);
    std::vector<std::future<void>> clients;
    for (int i = 0; i < FreeChurn::kClients; ++i) {
        clients.push_back(std::async(std::launch::async, churn_client, &run, i, rounds));
    }
    std::future<void> freer = std::async(std::launch::async, churn_freer, &run);
    for (auto &f : clients) {
        if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "a client never ended";
            std::abort();  // its thread uses this frame
        }
    }
    run.b_stop.store(true);
    if (freer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the freer never ended";
        std::abort();
    }
    EXPECT_EQ(run.ui4_bad.load(), 0u) << "last: call " << run.i4_bad.load() / 1000 << " answered "
                                      << run.i4_bad.load() % 1000;
    EXPECT_TRUE(write_lock_free(h_main)) << "a lock stays behind";
    EXPECT_EQ(db_delete(h_main, run.name.c_str()), DBR_OK);
}

}  // namespace

namespace {

// More clients than the notices gather in place, and no memory to gather
// them all: thread 1's "unlocked" notice on A takes B's write lock while
// thread 2, holding B, locks C. The notices still run without the internal
// lock (eight at a time, each client told once): both threads end.
struct ShortGather {
    HANDLE_T h_a = NULL_HANDLE;
    HANDLE_T h_b = NULL_HANDLE;
    HANDLE_T h_c = NULL_HANDLE;
    std::mutex m;
    std::condition_variable cv;
    bool b_holds_b = false;
    bool b_arrived = false;
    std::atomic<uint32_t> ui4_unlocked{0};
    int32_t i4_notice_lock = 1;
    int32_t i4_c_lock = 1;
};

void short_gather_nfy(HANDLE_T, uint32_t reason, uint32_t, void *tag, uint32_t) {
    auto *s = static_cast<ShortGather *>(tag);
    if (reason != DB_NFY_REASON_UNLOCKED || s->ui4_unlocked.fetch_add(1) != 0) return;
    {
        const std::lock_guard<std::mutex> g(s->m);
        s->b_arrived = true;
        s->cv.notify_all();
    }
    s->i4_notice_lock = db_write_lock(s->h_b);
    if (s->i4_notice_lock == DBR_OK) (void)db_write_unlock(s->h_b);
}

void *short_gather_unlock(void *arg) {
    auto *s = static_cast<ShortGather *>(arg);
    {
        std::unique_lock<std::mutex> g(s->m);
        (void)s->cv.wait_for(g, std::chrono::seconds(10), [s] { return s->b_holds_b; });  // the test checks
    }
    if (db_write_lock(s->h_a) != DBR_OK) return nullptr;
    const tvmw::test::AllocFailure fail(0, tvmw::test::AllocFailure::kOnce);
    (void)db_write_unlock(s->h_a);
    return nullptr;
}

void *short_gather_holder(void *arg) {
    auto *s = static_cast<ShortGather *>(arg);
    if (db_write_lock(s->h_b) != DBR_OK) return nullptr;
    std::unique_lock<std::mutex> g(s->m);
    s->b_holds_b = true;
    s->cv.notify_all();
    (void)s->cv.wait_for(g, std::chrono::seconds(10), [s] { return s->b_arrived; });  // the test checks
    g.unlock();
    s->i4_c_lock = db_write_lock(s->h_c);
    if (s->i4_c_lock == DBR_OK) (void)db_write_unlock(s->h_c);
    (void)db_write_unlock(s->h_b);
    return nullptr;
}

TEST(CdbNoticesWithoutMemory, ManyClientsStillHearWithoutTheInternalLock) {
    auto *s = new ShortGather;  // left to threads that may still wait when this fails
    const std::string a = tvmw::test::uniq("short_a");
    const std::string b = tvmw::test::uniq("short_b");
    const std::string c = tvmw::test::uniq("short_c");
    ASSERT_EQ(create(a.c_str(), &s->h_a), DBR_OK);
    ASSERT_EQ(create(b.c_str(), &s->h_b), DBR_OK);
    ASSERT_EQ(create(c.c_str(), &s->h_c), DBR_OK);
    constexpr uint32_t kClients = 11;
    HANDLE_T clients[kClients] = {};
    for (HANDLE_T &h : clients) ASSERT_EQ(db_get_handle_by_name(a.c_str(), s, short_gather_nfy, &h), DBR_OK);
    pthread_t holder;
    ASSERT_EQ(pthread_create(&holder, nullptr, short_gather_holder, s), 0);
    const bool b_unlocked = tvmw::test::run_thread_within(short_gather_unlock, s, 10);
    if (!b_unlocked) {
        ADD_FAILURE() << "the unlock's notice and the holder of B wait for each other";
        std::abort();  // the threads wait for good on what this test made
    }
    ASSERT_EQ(pthread_join(holder, nullptr), 0);
    EXPECT_TRUE(s->b_holds_b && s->b_arrived);
    EXPECT_TRUE(tvmw::test::AllocFailure::exhausted()) << "the gathering found memory";
    EXPECT_EQ(s->i4_notice_lock, DBR_OK);
    EXPECT_EQ(s->i4_c_lock, DBR_OK);
    EXPECT_EQ(s->ui4_unlocked.load(), kClients) << "each client told once";
    for (HANDLE_T h : clients) EXPECT_EQ(x_handle_free(h), HR_OK);
    EXPECT_EQ(db_delete(s->h_a, a.c_str()), DBR_OK);
    EXPECT_EQ(db_delete(s->h_b, b.c_str()), DBR_OK);
    EXPECT_EQ(db_delete(s->h_c, c.c_str()), DBR_OK);
    delete s;
}

}  // namespace
