// The series and the copy on the volumes a set mounts (FAT and exFAT
// through FUSE, NTFS through ntfs-3g, ext4 and tmpfs as the controls), the
// kernel made to forget the files nobody holds open (and the test back end
// renumbering them, where the kernel cannot): a delete takes every part, a
// copy nobody touched completes without a side file left.
// test-program: volumes (a mount namespace of its own, entered before main)
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage.h"
#include "storage/fm_env.h"
#include "storage/mfw/fm_mfw_desc.h"
#include "storage/real_volume.h"
#include "x_fm_mfw.h"

namespace {

::testing::Environment *const kMfwVolEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using tvmw::test::fm_get;
using tvmw::test::write_real;
using tvmw::test::vol::Kind;
using tvmw::test::vol::Volume;

std::string part(uint32_t i) {
    char n[32];
    snprintf(n, sizeof n, "rec%03u.ts", i);
    return n;
}

// Five parts (4096 bytes, the last 1000) and, for kind 0, "rec.mfw", in the
// folder dir ("" or ending in '/'); answers the descriptor's path on the
// volume.
std::string make_series(const Volume &v, uint32_t kind, const std::string &dir = "") {
    for (uint32_t i = 0; i < 5; ++i) write_real(v.real(dir + part(i)), std::string(i == 4 ? 1000 : 4096, 'a' + i));
    const std::string desc = kind == 0 ? v.path(dir + "rec.mfw") : v.path(dir + part(0));
    EXPECT_EQ(_fm_mfw_write_desc(kind, desc.c_str(), "rec%03d.ts", 5, kind == 0), FMR_OK);
    return desc;
}

struct DeleteRow {
    const char *what;
    uint32_t kind;
    bool while_open;  // else after the close, part 0 held open while the rest were forgotten
};

class MfwVolumes : public ::testing::TestWithParam<Kind> {};

TEST_P(MfwVolumes, ASeriesDeletedAfterItsPartsWereForgottenLeavesNoPart) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    ASSERT_EQ(x_fm_mfw_init(), FMR_OK);
    const DeleteRow rows[] = {
        {"deleted while open, kind 0", 0, true},
        {"deleted while open, kind 1", 1, true},
        {"deleted after the close, kind 1", 1, false},
    };
    for (const DeleteRow &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string desc = make_series(v, r.kind);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
        tvmw::test::vol::forget_numbers(v.kind());
        if (r.while_open) {
            EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_BUSY);
        }
        EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
        if (!r.while_open) {
            EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
        }
        EXPECT_NE(access(v.real("rec.mfw").c_str(), F_OK), 0) << "the descriptor";
        for (uint32_t i = 0; i < 5; ++i) EXPECT_NE(access(v.real(part(i)).c_str(), F_OK), 0) << "part " << i;
        for (uint32_t i = 0; i < 5; ++i) (void)unlink(v.real(part(i)).c_str());
        (void)unlink(v.real("rec.mfw").c_str());
    }
}

// A file of the user's, of exactly a part's size, put in that part's place
// by another program after the service learnt the series' files: where the
// volume keeps its numbers (ext4, tmpfs) the changed number says it is
// another file and the delete keeps it; where the volume numbers a closed
// file anew (FAT, exFAT; a FUSE volume mounted outside the library, whose
// driver cannot be told, as the NTFS one here) a number says nothing, the
// name and the size take it for the part, and the series goes whole.
TEST_P(MfwVolumes, AFileOfTheUsersOfAPartsSizeInItsPlaceStaysWhereNumbersStay) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    ASSERT_EQ(x_fm_mfw_init(), FMR_OK);
    const bool numbers_kept = v.kind() == Kind::kTmpfs || v.kind() == Kind::kExt4;
    const DeleteRow rows[] = {
        {"deleted while open, kind 0", 0, true},
        {"deleted while open, kind 1", 1, true},
        {"deleted after the close, kind 0", 0, false},
        {"deleted after the close, kind 1", 1, false},
    };
    const std::string mine(4096, 'u');
    for (const DeleteRow &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string desc = make_series(v, r.kind);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
        if (!r.while_open) {
            EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
        }
        write_real(v.real("mine"), mine);
        ASSERT_EQ(rename(v.real("mine").c_str(), v.real(part(2)).c_str()), 0);
        tvmw::test::vol::forget_numbers(v.kind());
        if (r.while_open) {
            EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_BUSY);
            EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
        } else {
            EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
        }
        EXPECT_NE(access(v.real("rec.mfw").c_str(), F_OK), 0) << "the descriptor";
        for (uint32_t i = 0; i < 5; ++i) {
            if (i == 2 && numbers_kept) {
                EXPECT_TRUE(tvmw::test::read_real(v.real(part(2))) == mine) << "the user's file";
            } else {
                EXPECT_NE(access(v.real(part(i)).c_str(), F_OK), 0) << "part " << i;
            }
        }
        for (uint32_t i = 0; i < 5; ++i) (void)unlink(v.real(part(i)).c_str());
        (void)unlink(v.real("rec.mfw").c_str());
    }
}

// A series open under one spelling and deleted under the same path in
// other case: on a volume that folds case (FAT, exFAT) both name the one
// series, so the delete waits for the close as any delete of an open
// series (before, it took parts 1 to 4 from under the open series and
// left a descriptor naming none); where case is kept the other spelling
// names nothing and the series stays. The volume says which: the other
// spelling answers where it folds, in ASCII letters and (exFAT) beyond.
TEST_P(MfwVolumes, ASeriesOpenDeletedUnderItsNameInOtherCaseWaitsForTheClose) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    ASSERT_EQ(x_fm_mfw_init(), FMR_OK);
    struct Row {
        const char *what;
        const char *dir, *other_dir;  // the series' folder, and its other spelling
        const char *other[2];         // the descriptor's name in other case, per kind
    };
    const Row rows[] = {
        {"ASCII letters", "", "", {"REC.MFW", "REC000.TS"}},
        {"a letter beyond ASCII in the folder's name", "d\xC3\xA9/", "d\xC3\x89/", {"rec.mfw", "rec000.ts"}},
    };
    for (const Row &row : rows) {
        for (uint32_t kind = 0; kind < 2; ++kind) {
            SCOPED_TRACE(std::string(row.what) + ", kind " + std::to_string(kind));
            const std::string dir = row.dir;
            // The FUSE FAT driver makes no name beyond ASCII (the kernel's
            // vfat on the set does): not tried there.
            if (!dir.empty() && mkdir(v.real(dir).c_str(), 0755) != 0) continue;
            const std::string desc = make_series(v, kind, dir);
            const std::string upper = std::string(row.other_dir) + row.other[kind];
            const bool folds = access(v.real(upper).c_str(), F_OK) == 0;
            RecordProperty(std::string(v.kind_info().name) + (row.dir[0] ? " beyond ASCII" : " ASCII"),
                           folds ? "folds" : "keeps");
            HANDLE_T h = NULL_HANDLE;
            ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
            EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, v.path(upper).c_str()), folds ? FMR_BUSY : FMR_NO_ENTRY);
            for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(access(v.real(dir + part(i)).c_str(), F_OK), 0) << "part " << i;
            EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
            for (uint32_t i = 0; i < 5; ++i)
                EXPECT_EQ(access(v.real(dir + part(i)).c_str(), F_OK) == 0, !folds)
                    << "part " << i << " after the close";
            EXPECT_EQ(access(v.real(dir + "rec.mfw").c_str(), F_OK) == 0, !folds && kind == 0) << "the descriptor";
            for (uint32_t i = 0; i < 5; ++i) (void)unlink(v.real(dir + part(i)).c_str());
            (void)unlink(v.real(dir + "rec.mfw").c_str());
            if (!dir.empty()) (void)rmdir(v.real(dir).c_str());
        }
    }
}

// A series open while another program renames it (its descriptor, or its
// folder): a second open under the name it has now is the same series,
// and so is a delete there. Two records of one series would each trim it
// to their own length at their close, and a delete under the new name
// would take the files of a series still open.
TEST_P(MfwVolumes, ASeriesRenamedByAnotherProgramWhileOpenIsOneSeriesUnderItsNewName) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    ASSERT_EQ(x_fm_mfw_init(), FMR_OK);
    struct Row {
        const char *what;
        uint32_t kind;
        const char *dir, *from, *to;  // the series' folder; what is renamed, to what
        const char *desc_now;         // the descriptor's name now, below the volume
        bool deleted;                 // a delete under the new name while open, else a second open
    };
    const Row rows[] = {
        {"its descriptor renamed, opened again", 0, "sa/", "sa/rec.mfw", "sa/ren.mfw", "sa/ren.mfw", false},
        {"its descriptor renamed, deleted", 0, "sb/", "sb/rec.mfw", "sb/ren.mfw", "sb/ren.mfw", true},
        {"its folder renamed, opened again, kind 0", 0, "sc/", "sc", "sc2", "sc2/rec.mfw", false},
        {"its folder renamed, opened again, kind 1", 1, "sd/", "sd", "sd2", "sd2/rec000.ts", false},
        {"its folder renamed, deleted, kind 1", 1, "se/", "se", "se2", "se2/rec000.ts", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string dir = row.dir;
        const bool folder_moved = std::string(row.from).find('/') == std::string::npos;
        // The FUSE FAT driver loses a file that is open while its folder is
        // renamed (plain system calls find it nowhere): not tried there.
        if (folder_moved && v.kind() == Kind::kFat) continue;
        ASSERT_EQ(mkdir(v.real(dir).c_str(), 0755), 0);
        const std::string desc = make_series(v, row.kind, dir);
        HANDLE_T a = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, desc.c_str(), FM_OPEN_RDWR, 0, 0, &a), FMR_OK);
        uint64_t end = 0;
        ASSERT_EQ(x_fm_mfw_lseek(a, 0, FM_SEEK_END, &end), FMR_OK);
        ASSERT_EQ(rename(v.real(row.from).c_str(), v.real(row.to).c_str()), 0);
        const std::string now = v.path(row.desc_now);
        if (row.deleted) {
            EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, now.c_str()), FMR_BUSY) << "the series is open";
            // Where the series is now: its folder's new name, or its own.
            const std::string at = folder_moved ? std::string(row.to) + "/" : dir;
            EXPECT_EQ(access(v.real(row.desc_now).c_str(), F_OK), 0) << "kept while open";
            for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(access(v.real(at + part(i)).c_str(), F_OK), 0) << "part " << i;
            EXPECT_EQ(x_fm_mfw_close(a), FMR_OK);
            EXPECT_NE(access(v.real(row.desc_now).c_str(), F_OK), 0) << "gone at the close";
            for (uint32_t i = 0; i < 5; ++i) EXPECT_NE(access(v.real(at + part(i)).c_str(), F_OK), 0) << "part " << i;
            continue;
        }
        HANDLE_T b = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, now.c_str(), FM_OPEN_RDWR, 0, 0, &b), FMR_OK);
        // A growth through the first handle is the second's too, and stays
        // after both closes, whichever closes last.
        const std::string more(5000, 'z');
        uint32_t done = 0;
        EXPECT_EQ(x_fm_mfw_write(a, more.data(), static_cast<uint32_t>(more.size()), &done), FMR_OK);
        EXPECT_EQ(done, more.size());
        uint64_t b_end = 0;
        EXPECT_EQ(x_fm_mfw_lseek(b, 0, FM_SEEK_END, &b_end), FMR_OK);
        EXPECT_EQ(b_end, end + more.size()) << "one series, one length";
        EXPECT_EQ(x_fm_mfw_close(a), FMR_OK);
        EXPECT_EQ(x_fm_mfw_close(b), FMR_OK);
        HANDLE_T c = NULL_HANDLE;
        ASSERT_EQ(x_fm_mfw_open(NULL_HANDLE, now.c_str(), FM_OPEN_READ, 0, 0, &c), FMR_OK);
        uint64_t c_end = 0;
        EXPECT_EQ(x_fm_mfw_lseek(c, 0, FM_SEEK_END, &c_end), FMR_OK);
        EXPECT_EQ(c_end, end + more.size()) << "the growth is kept";
        EXPECT_EQ(x_fm_mfw_close(c), FMR_OK);
    }
}

// The kernel forgets every closed file at each progress report.
// The kind of the volume the copy runs on (the callback has no tag).
std::atomic<Kind> g_copy_kind{Kind::kTmpfs};

void forget_at_progress(HANDLE_T, void *, int32_t cond, void *) {
    if (cond == FM_COPY_COND_PROGRESS) tvmw::test::vol::forget_numbers(g_copy_kind.load());
}

TEST_P(MfwVolumes, ACopyNobodyTouchedLeavesNoSideFile) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    std::string data(300 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 5 + i / 251);
    write_real(v.real("src"), data);
    g_copy_kind = v.kind();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(x_fm_copy_file(NULL_HANDLE, v.path("src").c_str(), NULL_HANDLE, v.path("dst.bin").c_str(),
                                 forget_at_progress),
                  FMR_OK);
        EXPECT_TRUE(fm_get(v.path("dst.bin")) == data);
        EXPECT_NE(access(v.real("dst.bin.~cp0").c_str(), F_OK), 0) << "a side file left";
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, v.path("dst.bin").c_str()), FMR_OK);
    }
}

// One asynchronous write's report, waited for with a deadline.
struct AsyncDone {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int32_t cond = 0;
    uint32_t bytes = 0;

    static void nfy(HANDLE_T, void *tag, int32_t cond, uint32_t bytes) {
        auto *w = static_cast<AsyncDone *>(tag);
        std::lock_guard<std::mutex> g(w->m);
        w->done = true;
        w->cond = cond;
        w->bytes = bytes;
        w->cv.notify_all();
    }
    // 0 for a report of the whole write, FMR_CORE for another report,
    // FMR_BUSY for none within the deadline.
    int32_t wait(uint32_t want) {
        std::unique_lock<std::mutex> g(m);
        if (!cv.wait_for(g, std::chrono::seconds(20), [this] { return done; })) return FMR_BUSY;
        return cond == FM_ASYNC_COND_WRITE_OK && bytes == want ? FMR_OK : FMR_CORE;
    }
};

// Writes bytes at the open series' (or plain file's) end, by the call or
// asynchronously: the failure (FMR_CORE for a short write), else 0.
int32_t write_at_end(HANDLE_T h, const std::string &bytes, bool async) {
    uint64_t pos = 0;
    int32_t rc = x_fm_mfw_lseek(h, 0, FM_SEEK_END, &pos);
    if (rc != FMR_OK) return rc;
    const auto count = static_cast<uint32_t>(bytes.size());
    if (async) {
        // Left behind if no report comes: a late one finds them whole.
        auto *w = new AsyncDone;
        auto *data = new std::string(bytes);
        HANDLE_T req = NULL_HANDLE;
        rc = x_fm_mfw_write_async(h, data->data(), count, 128, AsyncDone::nfy, w, &req);
        if (rc == FMR_OK) rc = w->wait(count);
        if (rc != FMR_BUSY) {
            delete w;
            delete data;
        }
        return rc;
    }
    uint32_t done = 0;
    rc = x_fm_mfw_write(h, bytes.data(), count, &done);
    return rc == FMR_OK && done != count ? FMR_CORE : rc;
}

// Opens the series (or plain file) for writing, writes bytes at its end
// (asynchronously if async) and closes it: the first failure, else 0.
int32_t append(const std::string &path, const std::string &bytes, bool async = false) {
    HANDLE_T h = NULL_HANDLE;
    if (int32_t rc = x_fm_mfw_open(NULL_HANDLE, path.c_str(), FM_OPEN_RDWR, 0, 0, &h); rc != FMR_OK) return rc;
    const int32_t rc = write_at_end(h, bytes, async);
    const int32_t closed = x_fm_mfw_close(h);
    return rc != FMR_OK ? rc : closed;
}

// The bytes of the series (or plain file) through a handle opened afresh,
// read in one call of up to size + 1 bytes.
std::string read_all(const std::string &path, size_t size) {
    HANDLE_T h = NULL_HANDLE;
    if (x_fm_mfw_open(NULL_HANDLE, path.c_str(), FM_OPEN_READ, 0, 0, &h) != FMR_OK) return "(no open)";
    std::string got(size + 1, '\0');
    uint32_t done = 0;
    EXPECT_EQ(x_fm_mfw_read(h, got.data(), static_cast<uint32_t>(got.size()), &done), FMR_OK);
    got.resize(done);
    EXPECT_EQ(x_fm_mfw_close(h), FMR_OK);
    return got;
}

// A folder of the user's at the next part's name (parts scaled down to 4
// KiB): a growth steps over it, the last part taking the bytes, on each
// volume a set mounts; the series reads whole when opened again and the
// folder stays. (Before, every growth answered the open's failure.)
TEST_P(MfwVolumes, AGrowthStepsOverAFolderAtTheNextPartsName) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    ASSERT_EQ(x_fm_mfw_init(), FMR_OK);
    const tvmw::platform::StoragePlatform saved = tvmw::platform::storage_platform();
    tvmw::platform::StoragePlatform scaled = saved;
    scaled.mfw_part_max = 4096;
    tvmw::platform::storage_platform_set(scaled);
    const std::string desc = make_series(v, 0);
    ASSERT_EQ(mkdir(v.real(part(5)).c_str(), 0755), 0);
    std::string want;
    for (uint32_t i = 0; i < 5; ++i) want += std::string(i == 4 ? 1000 : 4096, static_cast<char>('a' + i));
    const std::string add(7000, 'z');
    EXPECT_EQ(append(desc, add), FMR_OK);
    tvmw::platform::storage_platform_set(saved);
    want += add;
    const std::string got = read_all(desc, want.size());
    EXPECT_TRUE(got == want) << "read " << got.size() << " of " << want.size();
    struct stat st {};
    EXPECT_EQ(stat(v.real(part(5)).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "the user's folder stays";
    EXPECT_EQ(x_fm_mfw_delete(NULL_HANDLE, desc.c_str()), FMR_OK);
    (void)rmdir(v.real(part(5)).c_str());
}

// A write at the end of a file shorter than a FAT cluster (2 KiB on these
// images), opened afresh: a plain file's, and a series' whose last part is
// such a file (no part boundary on the way). Each answers 0 and the file
// reads back whole, on every volume a set mounts. (The FUSE FAT driver
// refused such a write, and the write answered -4, or its
// asynchronous twin reported a failure.)
struct EndWrite {
    const char *what;
    bool series;  // the series' last part, else a plain file
    bool async;   // written by an asynchronous request
};

constexpr EndWrite kEndWrites[] = {{"a plain file", false, false},
                                   {"a series", true, false},
                                   {"a plain file, asynchronously", false, true},
                                   {"a series, asynchronously", true, true}};

TEST_P(MfwVolumes, AWriteAtTheEndOfAFileShorterThanAClusterKeepsEveryByte) {
    Volume v(GetParam());
    TVMW_NEED_VOLUME(v);
    ASSERT_EQ(x_fm_mfw_init(), FMR_OK);
    for (const EndWrite &c : kEndWrites) {
        SCOPED_TRACE(c.what);
        std::string want;
        std::string path;
        if (c.series) {
            path = make_series(v, 0);
            for (uint32_t i = 0; i < 5; ++i) want += std::string(i == 4 ? 1000 : 4096, static_cast<char>('a' + i));
        } else {
            want.assign(1000, 'p');
            write_real(v.real("short.ts"), want);
            path = v.path("short.ts");
        }
        const std::string add(100, 'z');
        EXPECT_EQ(append(path, add, c.async), FMR_OK);
        want += add;
        const std::string got = read_all(path, want.size());
        EXPECT_TRUE(got == want) << "read " << got.size() << " of " << want.size();
        // An asynchronous request retires on the service's worker once its
        // report has returned: the series is in use (busy) until then.
        int32_t rc = FMR_BUSY;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((rc = x_fm_mfw_delete(NULL_HANDLE, path.c_str())) == FMR_BUSY && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        EXPECT_EQ(rc, FMR_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MfwVolumes,
                         ::testing::Values(Kind::kTmpfs, Kind::kExt4, Kind::kFat, Kind::kExfat, Kind::kNtfs),
                         tvmw::test::vol::kind_name);

}  // namespace
