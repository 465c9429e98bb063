// test-program: own (new entries must still come from new records, which only a young entry cache makes)
// Memory running out while the file manager makes a new entry (its record,
// its semaphore, its read/write lock, its name): every open that creates a
// file, or opens one not yet cached, answers a result code at every failing
// allocation, and leaves no entry behind.
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "storage/fm_env.h"
#include "support/alloc_failure.h"

namespace {

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using tvmw::test::AllocFailure;
using tvmw::test::uniq;

bool real_exists(const std::string &path) {
    struct stat st;
    return stat(tvmw::test::real(path).c_str(), &st) == 0;
}

// With the n-th allocation failing (that one only, or every one from it
// on), for every n until the open succeeds: a failed create leaves no file
// and no entry, a failed open of an uncached file leaves the file, and the
// open then works.
TEST(FmOutOfMemory, OpenOrCreateANewEntryAnswersACode) {
    ASSERT_EQ(tvmw::os::mem::def_alloc()->pt_part, nullptr) << "the standard allocator is the default";
    const std::string mp = tvmw::test::attach_volume(uniq("oom"));
    for (AllocFailure::Mode mode : {AllocFailure::kOnce, AllocFailure::kFromThenOn}) {
        for (bool b_create : {true, false}) {
            SCOPED_TRACE(std::string(mode == AllocFailure::kOnce ? "once" : "from then on") +
                         (b_create ? ", create" : ", open"));
            const std::string path = mp + "/" + uniq("f");
            // A file made behind the cache's back is not cached yet.
            if (!b_create) tvmw::test::write_real(tvmw::test::real(path), "kept");
            int32_t rc = FMR_CORE;
            int n = 0;
            HANDLE_T h = NULL_HANDLE;
            for (; n < 200; ++n) {
                {
                    AllocFailure fail(n, mode);
                    rc = x_fm_open(NULL_HANDLE, path.c_str(), b_create ? FM_OPEN_CREATE | FM_OPEN_RDWR : FM_OPEN_READ,
                                   0644, 0, &h);
                }
                if (rc == FMR_OK) break;
                EXPECT_LT(rc, 0) << n;
                EXPECT_EQ(real_exists(path), !b_create) << n;
                FM_FILE_INFO_T info{};
                if (b_create) {
                    EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, path.c_str(), &info), FMR_NO_ENTRY) << n;
                }
            }
            ASSERT_EQ(rc, FMR_OK) << n;
            EXPECT_GT(n, 0) << "an allocation was met";
            EXPECT_EQ(x_fm_close(h), FMR_OK);
            EXPECT_EQ(tvmw::test::fm_get(path), b_create ? "" : "kept");
            EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, path.c_str()), FMR_OK);
        }
    }
    tvmw::test::detach_volume(mp);
}

// A rename to a longer name (the entry's name needs more room) with the
// n-th allocation failing (that one only, or every one from it on), for
// every n until it succeeds: a failed rename leaves the file under its old
// name, on the volume and for look-ups, and every other name of its folder
// answers as before (a file beside it, a new file made there); a rename
// that answers 0 has moved it.
TEST(FmOutOfMemory, ARenameToALongerNameAnswersWhatTheVolumeHolds) {
    ASSERT_EQ(tvmw::os::mem::def_alloc()->pt_part, nullptr) << "the standard allocator is the default";
    for (AllocFailure::Mode mode : {AllocFailure::kOnce, AllocFailure::kFromThenOn}) {
        SCOPED_TRACE(mode == AllocFailure::kOnce ? "once" : "from then on");
        const std::string mp = tvmw::test::attach_volume(uniq("oomr"));
        const std::string from = mp + "/a", to = mp + "/" + std::string(240, 'r'), beside = mp + "/b";
        tvmw::test::write_real(tvmw::test::real(from), "kept");
        tvmw::test::write_real(tvmw::test::real(beside), "beside");
        FM_FILE_INFO_T info{};
        ASSERT_EQ(x_fm_get_info_by_name(NULL_HANDLE, from.c_str(), &info), FMR_OK);  // cached under the short name
        int32_t rc = FMR_CORE;
        int n = 0;
        for (; n < 200; ++n) {
            {
                AllocFailure fail(n, mode);
                rc = x_fm_rename(NULL_HANDLE, from.c_str(), NULL_HANDLE, to.c_str());
            }
            if (rc == FMR_OK) break;
            EXPECT_LT(rc, 0) << n;
            EXPECT_TRUE(real_exists(from)) << n;
            EXPECT_FALSE(real_exists(to)) << n;
            EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, to.c_str(), &info), FMR_NO_ENTRY) << n;
            EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, from.c_str(), &info), FMR_OK) << n;
            EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, beside.c_str(), &info), FMR_OK) << n;
            EXPECT_EQ(tvmw::test::fm_get(beside), "beside") << n;
            const std::string made = mp + "/m" + std::to_string(n);
            HANDLE_T h = NULL_HANDLE;
            EXPECT_EQ(x_fm_open(NULL_HANDLE, made.c_str(), FM_OPEN_CREATE | FM_OPEN_RDWR, 0644, 0, &h), FMR_OK) << n;
            if (h != NULL_HANDLE) {
                EXPECT_EQ(x_fm_close(h), FMR_OK);
            }
            EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, made.c_str()), FMR_OK) << n;
        }
        ASSERT_EQ(rc, FMR_OK) << n;
        EXPECT_GT(n, 0) << "an allocation was met";
        EXPECT_FALSE(real_exists(from));
        EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, from.c_str(), &info), FMR_NO_ENTRY);
        EXPECT_EQ(tvmw::test::fm_get(to), "kept");
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, to.c_str()), FMR_OK);
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, beside.c_str()), FMR_OK);
        tvmw::test::detach_volume(mp);
    }
}

}  // namespace

// An asynchronous copy with the n-th allocation failing (that one only, or
// every one from it on), for every n until it starts: a copy that answers a
// code has written nothing into the caller's variable (its handle, freed,
// may name another object at once); one that starts ends with its report.
struct CopyEnd {
    std::mutex m;
    std::condition_variable cv;
    bool b_ended = false;
};
void copy_end(HANDLE_T, void *pv_tag, int32_t e_cond, void *) {
    if (e_cond != FM_COPY_COND_DONE && e_cond != FM_COPY_COND_FAIL && e_cond != FM_COPY_COND_ABORTED) return;
    auto *e = static_cast<CopyEnd *>(pv_tag);
    std::lock_guard<std::mutex> g(e->m);
    e->b_ended = true;
    e->cv.notify_all();
}

TEST(FmOutOfMemory, AnAsyncCopyThatDoesNotStartLeavesTheVariable) {
    ASSERT_EQ(tvmw::os::mem::def_alloc()->pt_part, nullptr) << "the standard allocator is the default";
    const std::string mp = tvmw::test::attach_volume(uniq("oomc"));
    const std::string src = mp + "/src", dst = mp + "/dst";
    tvmw::test::write_real(tvmw::test::real(src), "copied");
    for (AllocFailure::Mode mode : {AllocFailure::kOnce, AllocFailure::kFromThenOn}) {
        SCOPED_TRACE(mode == AllocFailure::kOnce ? "once" : "from then on");
        int32_t rc = FMR_CORE;
        int n = 0;
        CopyEnd end;
        HANDLE_T h = NULL_HANDLE;
        for (; n < 200; ++n) {
            {
                AllocFailure fail(n, mode);
                rc = x_fm_async_copy_file(NULL_HANDLE, src.c_str(), NULL_HANDLE, dst.c_str(), copy_end, &end, &h);
            }
            if (rc == FMR_OK) break;
            EXPECT_LT(rc, 0) << n;
            EXPECT_EQ(h, NULL_HANDLE) << "written by a copy that answered " << rc << " at " << n;
            h = NULL_HANDLE;
        }
        ASSERT_EQ(rc, FMR_OK) << n;
        EXPECT_NE(h, NULL_HANDLE);
        std::unique_lock<std::mutex> g(end.m);
        // Its own allocations may still meet the failing ones: done or failed.
        ASSERT_TRUE(end.cv.wait_for(g, std::chrono::seconds(10), [&] { return end.b_ended; }));
    }
    tvmw::test::detach_volume(mp);
}
