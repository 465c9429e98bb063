// test-labels: threads
// Saving under concurrency: two savers write one database into files of
// their own (sharing its size cache under the read lock) and dump it to
// memory, while a writer changes records and loads images back. Every save
// must load again; bounded rounds.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "data/cdb_file_env.h"

namespace {

using tvmw::test::kU32;
using tvmw::test::small_def;
using tvmw::test::uniq;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::CdbFileEnv);

constexpr int kRounds = 40;

class CdbFileThreads : public ::testing::Test {
protected:
    void SetUp() override { mp_ = tvmw::test::attach_volume(uniq("thr")); }
    void TearDown() override { tvmw::test::detach_volume(mp_); }
    std::string mp_;
};

void saver(HANDLE_T h_db, const std::string &path, std::atomic<int> *failures) {
    auto def = small_def();
    for (int r = 0; r < kRounds; ++r) {
        HANDLE_T f = NULL_HANDLE;
        if (x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &f) != FMR_OK) {
            failures->fetch_add(1);
            return;
        }
        EXPECT_EQ(x_fm_lock(f, FM_LOCK_WRITE), FMR_OK);
        const int32_t rc = db_save_to_file(h_db, f, nullptr, nullptr);
        uint64_t pos = 0;
        EXPECT_EQ(x_fm_lseek(f, 0, FM_SEEK_BGN, &pos), FMR_OK);
        if (rc == DBR_OK) {
            HANDLE_T h = NULL_HANDLE;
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
        EXPECT_EQ(db_dump_to_mem(h_db, static_cast<uint8_t>(r & 1), &img, &size), DBR_OK);
        x_mem_free(img);
    }
}

TEST_F(CdbFileThreads, TwoSaversAndAWriter) {
    tvmw::test::ScopedDb db(uniq("thdb"), small_def(), {kU32}, 64);
    ASSERT_EQ(db.result(), DBR_OK);
    void *first = nullptr;
    uint32_t first_size = 0;
    ASSERT_EQ(db_dump_to_mem(db.h(), 1, &first, &first_size), DBR_OK);
    std::atomic<int> failures{0};
    std::thread a(saver, db.h(), mp_ + "/a.cdb", &failures);
    std::thread b(saver, db.h(), mp_ + "/b.cdb", &failures);
    std::thread w([&] {
        for (int r = 0; r < kRounds; ++r) {
            if (r % 10 == 9) {
                EXPECT_EQ(db_load_from_mem(db.h(), first, first_size), DBR_OK);
                continue;
            }
            ASSERT_EQ(db_write_lock(db.h()), DBR_OK);
            std::string s = "round " + std::to_string(r);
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
    x_mem_free(first);
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
