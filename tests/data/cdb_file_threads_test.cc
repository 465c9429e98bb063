// test-labels: threads
// Saving under concurrency: two savers write one database into files of
// their own (sharing its size cache under the read lock) and dump it to
// memory, while a writer changes records and loads images back. Every save
// must load again; bounded rounds.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/cdb_file_env.h"
#include "support/loop_count.h"

namespace {

using tvmw::test::kU32;
using tvmw::test::small_def;
using tvmw::test::uniq;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::CdbFileEnv);

// Both the savers and the writer run this many rounds. For the writer, rounds 9, 19, 29 and 39
// load an image, which leaves 36 rounds that write a record.
constexpr int kRounds = 40;

class CdbFileThreads : public ::testing::Test {
protected:
    void SetUp() override { mp_ = tvmw::test::attach_volume(uniq("thr")); }
    void TearDown() override { tvmw::test::detach_volume(mp_); }
    std::string mp_;
};

// Runs on a thread of its own, so a round that goes wrong is counted in failures, which the test
// checks after the join. A file that does not open ends the thread, because nothing later in the
// loop can work without the handle.
void saver(HANDLE_T h_db, const std::string &path, std::atomic<int> *failures) {
    auto def = small_def();
    for (int r = 0; r < kRounds; ++r) {
        HANDLE_T f = NULL_HANDLE;
        if (x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &f) != FMR_OK) {
            failures->fetch_add(1);
            return;
        }
        EXPECT_EQ(x_fm_lock(f, FM_LOCK_WRITE), FMR_OK);
        // The result is kept rather than asserted, since it decides whether the file is worth
        // loading; the rewind, unlock and close below run either way.
        const int32_t rc = db_save_to_file(h_db, f, nullptr, nullptr);
        uint64_t pos = 0;
        // The save and the load share this handle and its position. Without going back to 0 the
        // load would start where the save stopped writing.
        EXPECT_EQ(x_fm_lseek(f, 0, FM_SEEK_BGN, &pos), FMR_OK);
        if (rc == DBR_OK) {
            HANDLE_T h = NULL_HANDLE;
            // The source database is still there under its own name and the other saver loads at
            // the same time, so the copy needs a fresh name.
            std::string name = uniq("thl");
            const int32_t lr =
                db_load_from_file(name.c_str(), 6, def.data(), 1, &kU32, f, nullptr, nullptr, nullptr, nullptr, &h);
            if (lr == DBR_OK) {
                EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
            } else {
                failures->fetch_add(1);
            }
        } else {
            failures->fetch_add(1);
        }
        EXPECT_EQ(x_fm_unlock(f), FMR_OK);
        EXPECT_EQ(x_fm_close(f), FMR_OK);
        void *img = nullptr;
        uint32_t size = 0;
        // Even rounds dump with compression flag 0 and odd rounds with 1, so both forms run
        // against the writer. The image belongs to the caller, who frees it.
        EXPECT_EQ(db_dump_to_mem(h_db, static_cast<uint8_t>(r & 1), &img, &size), DBR_OK);
        x_mem_free(img);
    }
}

TEST_F(CdbFileThreads, TwoSaversAndAWriter) {
    tvmw::test::ScopedDb db(uniq("thdb"), small_def(), {kU32}, 64);
    ASSERT_EQ(db.result(), DBR_OK);
    // Taken before a record is written, so this is the image of an empty database. Loading it back
    // in the writer drops the records written since the previous load.
    void *first = nullptr;
    uint32_t first_size = 0;
    ASSERT_EQ(db_dump_to_mem(db.h(), 1, &first, &first_size), DBR_OK);
    std::atomic<int> failures{0};
    std::thread a(saver, db.h(), mp_ + "/a.cdb", &failures);
    std::thread b(saver, db.h(), mp_ + "/b.cdb", &failures);
    std::thread w([&] {
        for (int r = 0; r < kRounds; ++r) {
            // The load is called without the write lock, unlike the record write below, which
            // holds the lock from before the upsert until after it.
            if (r % 10 == 9) {
                EXPECT_EQ(db_load_from_mem(db.h(), first, first_size), DBR_OK);
                continue;
            }
            // A failed ASSERT inside the lambda returns from the lambda alone: the writer ends
            // early while the savers go on and are still joined.
            ASSERT_EQ(db_write_lock(db.h()), DBR_OK);
            std::string s = "round " + std::to_string(r);
            // With 40 rounds the remainder never wraps: the keys are the round numbers themselves,
            // 0 to 38 without the load rounds, well below the maximum of 64.
            const uint32_t key = static_cast<uint32_t>(r % 50);
            uint16_t arr[2] = {1, 2};
            float f = 1.0f;
            uint8_t u8 = static_cast<uint8_t>(r);
            uint16_t u16 = static_cast<uint16_t>(r);
            const void *vals[] = {&u8, &u16, &key, s.c_str(), &f, arr};
            const void *keys[] = {&key};
            EXPECT_EQ(db_write_rec(db.h(), keys, vals, DB_WRITE_MODE_UPSERT), DBR_OK);
            ASSERT_EQ(db_write_unlock(db.h()), DBR_OK);
        }
    });
    a.join();
    b.join();
    w.join();
    // The writer loads from this image as late as round 39, so it can be freed once that thread is
    // joined and not before.
    x_mem_free(first);
    EXPECT_EQ(failures.load(), 0);
}

// The bodies of the databases saved at a path ("" when it does not open or
// an object does not load).
std::string saved_body(const std::string &path) {
    HANDLE_T f = NULL_HANDLE;
    if (x_db_open_saved(NULL_HANDLE, path.c_str(), &f) != DBR_OK) return "";
    auto def = small_def();
    HANDLE_T h = NULL_HANDLE;
    const std::string name = uniq("thb");
    std::string out;
    if (db_load_from_file(name.c_str(), 6, def.data(), 1, &kU32, f, nullptr, nullptr, nullptr, nullptr, &h) == DBR_OK) {
        out = tvmw::test::body(h);
        EXPECT_EQ(db_delete(h, name.c_str()), DBR_OK);
    }
    EXPECT_EQ(x_fm_close(f), FMR_OK);
    return out;
}

// Threads save databases of their own to one path, round after round. After
// each round the path opens and holds one database whole: one whose save
// answered 0 in that round, or when none did the one it held before.
TEST_F(CdbFileThreads, SavesToOnePathLeaveOneWholeSavedDatabase) {
    const std::string path = mp_ + "/one.cdb";
    for (size_t n_threads : {2u, 4u}) {
        SCOPED_TRACE(n_threads);
        std::vector<std::unique_ptr<tvmw::test::ScopedDb>> dbs;
        std::vector<std::string> bodies;
        for (size_t t = 0; t < n_threads; ++t) {
            dbs.push_back(std::make_unique<tvmw::test::ScopedDb>(uniq("one"), small_def(), std::vector{kU32}));
            ASSERT_EQ(dbs.back()->result(), DBR_OK);
            tvmw::test::WriteScope w(dbs.back()->h());
            // Database t gets t + 1 records, each carrying t as its second value: t = 0 has key 0,
            // t = 3 has keys 0 to 3. The bodies therefore differ, and a loaded body tells which
            // saver wrote it.
            for (uint32_t k = 0; k <= t; ++k) {
                tvmw::test::add_small(dbs.back()->h(), 1, static_cast<uint16_t>(t), k, "stream", 0.5f, 1, 2);
            }
            bodies.push_back(tvmw::test::body(dbs.back()->h()));
        }
        std::string held;  // what the path held after the last round
        const int rounds = tvmw::test::loop_count(200);
        // Saver t writes slot t and no other. The main thread reads the slots after it has seen
        // done reach n_threads under the mutex, which orders the writes before the reads.
        std::vector<int32_t> rcs(n_threads, DBR_FAIL);
        // Each round starts every saver at once and waits for all of them.
        std::mutex mtx;
        std::condition_variable cv;
        int round = -1;
        size_t done = 0;
        bool stop = false;
        std::vector<std::thread> savers;
        for (size_t t = 0; t < n_threads; ++t) {
            savers.emplace_back([&, t] {
                for (int r = 0; r < rounds; ++r) {
                    {
                        std::unique_lock<std::mutex> lock(mtx);
                        // Starting from round = -1, a saver at r = 0 sleeps until the main thread
                        // publishes round 0. The condition is tested under the mutex, so a round
                        // published before the saver gets here is not missed.
                        cv.wait(lock, [&] { return round >= r || stop; });
                        if (stop) return;
                    }
                    const DB_SAVE_ENTRY_T e{dbs[t]->h(), nullptr, nullptr};
                    rcs[t] = x_db_save_to_path(NULL_HANDLE, path.c_str(), &e, 1);
                    {
                        std::lock_guard<std::mutex> lock(mtx);
                        ++done;
                    }
                    // The savers and the main thread wait on one condition variable; waking a
                    // single waiter could pick a saver and leave the main thread asleep.
                    cv.notify_all();
                }
            });
        }
        for (int r = 0; r < rounds; ++r) {
            {
                std::unique_lock<std::mutex> lock(mtx);
                // Reset in the same hold of the mutex that publishes the round, so no saver can
                // count itself done before the reset.
                done = 0;
                round = r;
                cv.notify_all();
                cv.wait(lock, [&] { return done == n_threads; });
            }
            const std::string got = saved_body(path);
            bool b_any = false;
            bool b_one_of_them = false;
            for (size_t t = 0; t < n_threads; ++t) {
                // Losing to another saver is an allowed answer, but it must be this one code.
                EXPECT_TRUE(rcs[t] == DBR_OK || rcs[t] == DBR_FILE_WRITE) << rcs[t];
                if (rcs[t] != DBR_OK) continue;
                b_any = true;
                b_one_of_them = b_one_of_them || got == bodies[t];
            }
            // The first bad round tells all.
            if (got.empty() || (b_any && !b_one_of_them) || (!b_any && got != held)) {
                ADD_FAILURE() << "round " << r << ": "
                              << (got.empty() ? "the path holds no whole database"
                                              : "the path holds a save that did not answer 0, or changed");
                // Leaves the loop instead of the test: returning with unjoined threads would end
                // the process, so the stop and join below must still run.
                break;
            }
            held = got;
        }
        {
            std::lock_guard<std::mutex> lock(mtx);
            stop = true;
        }
        cv.notify_all();
        // The savers use the databases, the results and the mutex by reference, so they must end
        // before these go out of scope.
        for (auto &th : savers) th.join();
    }
    (void)x_fm_delete_file(NULL_HANDLE, path.c_str());
}

}  // namespace
