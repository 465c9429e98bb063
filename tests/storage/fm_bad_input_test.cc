// Bad input at the file manager's C API: NULL pointers, handles that are
// none, of another type or closed, over-long paths and out-of-range values
// each get a result code and leave the files as they were.
#include <climits>
#include <cstring>
#include <string>

#include "storage/fm_env.h"
#include "x_fm_dev.h"
#include "x_fm_mfw.h"
#include "x_fs_raw.h"
#include "x_sema.h"

namespace {

::testing::Environment *const kBadEnv = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

using tvmw::test::uniq;

// Fixture behind the cases: a volume with one ten-byte file, plus two handles that are wrong in
// different ways, one live but of another type (sema_) and one already closed (closed_).
// googletest runs TearDown even after a failed SetUp or case, so the check that the file is
// untouched applies to each case without being written there.
class FmBadInput : public ::testing::Test {
protected:
    void SetUp() override {
        mp_ = tvmw::test::attach_volume(uniq("bad"));
        file_ = mp_ + "/f";
        // These ten digits are what TearDown reads back, so a case that writes to, truncates,
        // renames or deletes file_ fails there even if its own checks passed. A case that has to
        // change a file needs one of its own.
        ASSERT_EQ(tvmw::test::fm_put(file_, "0123456789"), FMR_OK);
        // A semaphore is a real, live handle that is no file or directory, so a call that checks
        // just whether a handle exists, and not its type, would let it through.
        ASSERT_EQ(x_sema_create(&sema_, SEMA_TYPE_BINARY, 1), 0);
        HANDLE_T h = NULL_HANDLE;
        ASSERT_EQ(x_fm_open(NULL_HANDLE, file_.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
        ASSERT_EQ(x_fm_close(h), FMR_OK);
        // The number is kept after the close on purpose: it once named a file opened for reading
        // and writing, and now names nothing.
        closed_ = h;
    }
    void TearDown() override {
        // Success here also shows that none of the bad calls, the close calls among them,
        // destroyed the semaphore through its handle.
        EXPECT_EQ(x_sema_delete(sema_), 0);
        // The file is untouched by all the bad calls.
        EXPECT_EQ(tvmw::test::fm_get(file_), "0123456789");
        if (!mp_.empty()) {
            (void)x_fm_delete_file(NULL_HANDLE, file_.c_str());  // gone only if a case removed it
            // The file goes before the volume is detached, since its path leads through the mount
            // point.
            tvmw::test::detach_volume(mp_);
        }
    }
    // An empty mp_ stands for no attached volume and makes TearDown skip the clean-up.
    std::string mp_, file_;
    HANDLE_T sema_ = NULL_HANDLE;
    HANDLE_T closed_ = NULL_HANDLE;
};

using HandleCall = int32_t (*)(HANDLE_T);

// One row of the table below: a label for failure messages and a call with its other arguments
// already filled in. The call is a plain function pointer, so the lambdas cannot capture anything.
struct HandleCase {
    const char *name;
    HandleCall call;
};

// Targets for the outputs of the table's calls. They are globals because lambdas without captures
// cannot reach a test's locals. Their contents are left over from call to call and are not
// checked; a call that reads one as input has to set it first.
char g_buf[64];
uint32_t g_n;
uint64_t g_pos;
uint8_t g_flag;
FM_FILE_INFO_T g_info;
FM_DIR_ENTRY_T g_ents[2];
HANDLE_T g_out;

// Every call that takes a file or directory handle first.
const HandleCase kHandleCalls[] = {
    {"close", [](HANDLE_T h) { return x_fm_close(h); }},
    {"read", [](HANDLE_T h) { return x_fm_read(h, g_buf, 4, &g_n); }},
    {"write", [](HANDLE_T h) { return x_fm_write(h, "abcd", 4, &g_n); }},
    {"read_async",
     [](HANDLE_T h) {
         // The callback does nothing, but it is there, as are the buffer and the place for the
         // request handle, so that the file handle is the one bad argument.
         return x_fm_read_async(
             h, g_buf, 4, 0, [](HANDLE_T, void *, int32_t, uint32_t) {}, nullptr, &g_out);
     }},
    {"write_async",
     [](HANDLE_T h) {
         return x_fm_write_async(
             h, "ab", 2, 0, [](HANDLE_T, void *, int32_t, uint32_t) {}, nullptr, &g_out);
     }},
    {"lseek", [](HANDLE_T h) { return x_fm_lseek(h, 0, FM_SEEK_BGN, &g_pos); }},
    {"feof", [](HANDLE_T h) { return x_fm_feof(h, &g_flag); }},
    {"fgets", [](HANDLE_T h) { return x_fm_fgets(h, g_buf, sizeof g_buf); }},
    {"fputs", [](HANDLE_T h) { return x_fm_fputs(h, "x"); }},
    {"lock", [](HANDLE_T h) { return x_fm_lock(h, FM_LOCK_READ); }},
    {"unlock", [](HANDLE_T h) { return x_fm_unlock(h); }},
    {"grabbed", [](HANDLE_T h) { return x_fm_grabbed(h, 0, &g_flag); }},
    {"get_info_by_handle", [](HANDLE_T h) { return x_fm_get_info_by_handle(h, &g_info); }},
    {"chmod_by_handle", [](HANDLE_T h) { return x_fm_chmod_by_handle(h, 0644); }},
    {"trunc_by_handle", [](HANDLE_T h) { return x_fm_trunc_by_handle(h, 0); }},
    {"extend_file", [](HANDLE_T h) { return x_fm_extend_file(h, 100); }},
    {"chop_by_handle", [](HANDLE_T h) { return x_fm_chop_by_handle(h, 1); }},
    {"sync_file", [](HANDLE_T h) { return x_fm_sync_file(h); }},
    {"read_dir_entries", [](HANDLE_T h) { return x_fm_read_dir_entries(h, g_ents, 2, &g_n); }},
    {"seek_dir", [](HANDLE_T h) { return x_fm_seek_dir(h, FM_SEEK_BGN, 0); }},
    {"get_dir_path",
     [](HANDLE_T h) {
         // The length is an input here: it tells the call how much room g_buf has, 64 bytes. Other
         // rows pass g_n as an output, so it is set again right before the call.
         g_n = sizeof g_buf;
         return x_fm_get_dir_path(h, g_buf, &g_n);
     }},
    {"abort_async_copy", [](HANDLE_T h) { return fm_abort_async_copy(h); }},
};

// Runs the whole table against four bad handles: 22 calls times 4 handles, less the one pair
// skipped below, makes 87 refusals. SCOPED_TRACE names the row in a failure and the message adds
// the handle and the code.
TEST_F(FmBadInput, HandleCallsRefuseNoneForeignAndClosedHandles) {
    for (const HandleCase &c : kHandleCalls) {
        SCOPED_TRACE(c.name);
        // No handle, a live one of another type, a stale one, and a high number that no call here
        // handed out.
        const HANDLE_T bad[] = {NULL_HANDLE, sema_, closed_, static_cast<HANDLE_T>(0xFFFFFFF0u)};
        for (HANDLE_T h : bad) {
            // The row is found by its name, so renaming "get_dir_path" in the table would end the
            // skip and make this case expect a refusal for the root.
            if (h == NULL_HANDLE && std::strcmp(c.name, "get_dir_path") == 0) continue;  // label 0 is the root
            int32_t rc = c.call(h);
            // Which of the three codes comes back may differ from call to call, so the case
            // accepts any of them and insists just on a refusal. Cases that pin one code do so
            // call by call.
            EXPECT_TRUE(rc == FMR_HANDLE || rc == FMR_ARG || rc == FMR_INVAL) << "handle " << h << " rc " << rc;
        }
    }
}

// Paths given where a directory label of another type or a closed one is
// the base: refused (another type -3, a stale handle -2), never taken as the
// root.
TEST_F(FmBadInput, PathCallsRefuseForeignAndClosedBaseHandles) {
    // NULL_HANDLE is left out because as a base it is valid: SetUp opens the same file_ with it.
    // The paths are good too, so the base handle is the one thing that can be refused.
    for (HANDLE_T h : {sema_, closed_}) {
        SCOPED_TRACE(h);
        HANDLE_T out = NULL_HANDLE;
        // The base decides the code: with sema_ the calls below must answer FMR_INVAL, with
        // closed_ FMR_HANDLE.
        const int32_t want = h == sema_ ? FMR_INVAL : FMR_HANDLE;
        EXPECT_EQ(x_fm_open(h, file_.c_str(), FM_OPEN_READ, 0, 0, &out), want);
        EXPECT_EQ(x_fm_open_dir(h, mp_.c_str(), &out), want);
        EXPECT_EQ(x_fm_get_info_by_name(h, file_.c_str(), &g_info), want);
        EXPECT_EQ(x_fm_delete_file(h, file_.c_str()), want);
        EXPECT_EQ(x_fm_create_dir(h, (mp_ + "/d").c_str(), 0755), want);
        // Rename takes two bases, so it is tried twice, with the bad handle first on the old path
        // and then on the new one. A rename that went through would leave TearDown without its
        // file.
        EXPECT_EQ(x_fm_rename(h, file_.c_str(), NULL_HANDLE, (mp_ + "/g").c_str()), want);
        EXPECT_EQ(x_fm_rename(NULL_HANDLE, file_.c_str(), h, (mp_ + "/g").c_str()), want);
        EXPECT_EQ(x_fm_set_dir_path(h, mp_.c_str(), &out), want);
    }
}

// NULL where a path or an output is needed: a NULL path is -1 or, where
// it is looked up like an empty name, "no entry".
#define EXPECT_PATH_REFUSED(call)                                                  \
    do {                                                                           \
        int32_t rc_ = (call);                                                      \
        EXPECT_TRUE(rc_ == FMR_ARG || rc_ == FMR_NO_ENTRY) << #call << " " << rc_; \
    } while (0)
// The path calls come first and need no open file. The second half opens one, so that the handle
// is good and the NULL pointer or zero size is what gets refused.
TEST_F(FmBadInput, NullPointersAreArgumentErrors) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_PATH_REFUSED(x_fm_open(NULL_HANDLE, nullptr, FM_OPEN_READ, 0, 0, &h));
    EXPECT_EQ(x_fm_open(NULL_HANDLE, file_.c_str(), FM_OPEN_READ, 0, 0, nullptr), FMR_ARG);
    EXPECT_PATH_REFUSED(x_fm_open_dir(NULL_HANDLE, nullptr, &h));
    EXPECT_EQ(x_fm_open_dir(NULL_HANDLE, mp_.c_str(), nullptr), FMR_ARG);
    EXPECT_PATH_REFUSED(x_fm_get_info_by_name(NULL_HANDLE, nullptr, &g_info));
    EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, file_.c_str(), nullptr), FMR_ARG);
    EXPECT_EQ(x_fm_get_dir_info(NULL_HANDLE, mp_.c_str(), nullptr), FMR_ARG);
    EXPECT_PATH_REFUSED(x_fm_create_dir(NULL_HANDLE, nullptr, 0755));
    EXPECT_PATH_REFUSED(x_fm_delete_file(NULL_HANDLE, nullptr));
    EXPECT_PATH_REFUSED(x_fm_delete_dir(NULL_HANDLE, nullptr));
    EXPECT_PATH_REFUSED(x_fm_rename(NULL_HANDLE, nullptr, NULL_HANDLE, "/x"));
    EXPECT_PATH_REFUSED(x_fm_rename(NULL_HANDLE, file_.c_str(), NULL_HANDLE, nullptr));
    EXPECT_PATH_REFUSED(x_fm_chmod_by_name(NULL_HANDLE, nullptr, 0644));
    EXPECT_PATH_REFUSED(x_fm_trunc_by_name(NULL_HANDLE, nullptr, 0));
    EXPECT_PATH_REFUSED(x_fm_set_dir_path(NULL_HANDLE, nullptr, &h));
    EXPECT_EQ(x_fm_set_dir_path(NULL_HANDLE, mp_.c_str(), nullptr), FMR_ARG);
    EXPECT_EQ(x_fm_get_fs_info(NULL_HANDLE, mp_.c_str(), nullptr), FMR_ARG);
    EXPECT_PATH_REFUSED(x_fm_mount(NULL_HANDLE, nullptr, NULL_HANDLE, mp_.c_str()));
    EXPECT_PATH_REFUSED(x_fm_umount(NULL_HANDLE, nullptr));
    EXPECT_EQ(x_fm_remount_ro(nullptr), FMR_ARG);
    EXPECT_EQ(x_fm_remount_rw(nullptr), FMR_ARG);
    EXPECT_NE(fm_get_default_encoding_type(nullptr), FMR_OK);

    // Opened for both reading and writing, so that a refused write below cannot be put down to the
    // access mode.
    ASSERT_EQ(x_fm_open(NULL_HANDLE, file_.c_str(), FM_OPEN_RDWR, 0, 0, &h), FMR_OK);
    uint32_t n = 0;
    EXPECT_EQ(x_fm_read(h, nullptr, 4, &n), FMR_ARG);
    EXPECT_EQ(x_fm_read(h, g_buf, 4, nullptr), FMR_ARG);
    EXPECT_EQ(x_fm_write(h, nullptr, 4, &n), FMR_ARG);
    EXPECT_EQ(x_fm_write(h, "ab", 2, nullptr), FMR_ARG);
    EXPECT_EQ(x_fm_feof(h, nullptr), FMR_ARG);
    EXPECT_EQ(x_fm_fgets(h, nullptr, 8), FMR_ARG);
    // With a size of 0 there is no room even for the terminator, so this counts as a bad argument
    // although the buffer is real.
    EXPECT_EQ(x_fm_fgets(h, g_buf, 0), FMR_ARG);
    EXPECT_EQ(x_fm_fputs(h, nullptr), FMR_ARG);
    EXPECT_EQ(x_fm_get_info_by_handle(h, nullptr), FMR_ARG);
    EXPECT_EQ(x_fm_grabbed(h, 0, nullptr), FMR_ARG);
    HANDLE_T req = NULL_HANDLE;
    // The two asynchronous reads pin different codes: no callback and a count of 0 give FMR_INVAL,
    // while a NULL buffer with a callback and a count of 4 gives FMR_ARG.
    EXPECT_EQ(x_fm_read_async(h, g_buf, 0, 0, nullptr, nullptr, &req), FMR_INVAL);
    EXPECT_EQ(x_fm_read_async(
                  h, nullptr, 4, 0, [](HANDLE_T, void *, int32_t, uint32_t) {}, nullptr, &req),
              FMR_ARG);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
    EXPECT_EQ(x_fm_close(h), FMR_HANDLE);  // a second close
}

// Out-of-range seek origin and access bits.
TEST_F(FmBadInput, OutOfRangeValues) {
    HANDLE_T h = NULL_HANDLE;
    // The mask itself is passed as the access mode, which sets all the access bits at once.
    EXPECT_EQ(x_fm_open(NULL_HANDLE, file_.c_str(), FM_OPEN_ACCESS_MASK, 0, 0, &h), FMR_ARG);
    ASSERT_EQ(x_fm_open(NULL_HANDLE, file_.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    uint64_t pos = 0;
    EXPECT_NE(x_fm_lseek(h, 0, 200, &pos), FMR_OK);
    // From the start, -100 would land before byte 0.
    EXPECT_NE(x_fm_lseek(h, -100, FM_SEEK_BGN, &pos), FMR_OK);
    // INT64_MIN is the edge case for the arithmetic: its magnitude does not fit an int64_t, so
    // negating it would overflow. Counted from the end of the ten-byte file the target would be 10
    // - 2^63, still far below 0.
    EXPECT_NE(x_fm_lseek(h, INT64_MIN, FM_SEEK_CUR, &pos), FMR_OK);
    EXPECT_NE(x_fm_lseek(h, INT64_MIN, FM_SEEK_END, &pos), FMR_OK);
    // The handle has to stay usable after the refused seeks: 3 from the start gives position 3.
    EXPECT_EQ(x_fm_lseek(h, 3, FM_SEEK_BGN, &pos), FMR_OK);
    EXPECT_EQ(pos, 3u);
    uint32_t n = 0;
    EXPECT_EQ(x_fm_read(h, g_buf, 0, &n), FMR_ARG);  // nothing asked
    EXPECT_NE(x_fm_lock(h, 0xFFFFFFFFu), FMR_OK);
    EXPECT_EQ(x_fm_close(h), FMR_OK);

    HANDLE_T d = NULL_HANDLE;
    // The directory calls need a handle of their own type; with the file's handle they could be
    // refused for the type and not for the bad origin or the NULL pointer.
    ASSERT_EQ(x_fm_open_dir(NULL_HANDLE, mp_.c_str(), &d), FMR_OK);
    EXPECT_NE(x_fm_seek_dir(d, 200, 0), FMR_OK);
    EXPECT_EQ(x_fm_read_dir_entries(d, nullptr, 2, &n), FMR_ARG);
    EXPECT_EQ(x_fm_read_dir_entries(d, g_ents, 2, nullptr), FMR_ARG);
    EXPECT_EQ(x_fm_close(d), FMR_OK);
    EXPECT_EQ(x_fm_close(d), FMR_HANDLE);
}

// Paths of PATH_MAX bytes and more, and names beyond a name's limit.
TEST_F(FmBadInput, OverLongPathsAndNames) {
    // Ten bytes over the name buffer's size. It is used further down in a path whose parent
    // directory exists, so the name is what has to be refused.
    const std::string longname(FM_MAX_NAME_BUF + 10, 'n');
    // One single component of twice PATH_MAX, so both the name and the whole path are too long.
    const std::string longpath = mp_ + "/" + std::string(PATH_MAX * 2, 'p');
    // Here the names are short and just the sum is too long. The loop adds 9 bytes at a time until
    // the length reaches PATH_MAX + 16; with Linux's 4096 it stops between 4112 and 4120.
    std::string deep = mp_;
    while (deep.size() < PATH_MAX + 16) deep += "/abcdefgh";
    // The cast gives both pointers the type const std::string *; without it the braced list would
    // mix two types and not compile.
    for (const std::string *p : {&longpath, static_cast<const std::string *>(&deep)}) {
        HANDLE_T h = NULL_HANDLE;
        int32_t rc = x_fm_open(NULL_HANDLE, p->c_str(), FM_OPEN_CREATE | FM_OPEN_WRITE, 0644, 0, &h);
        // The refusal may come from a length check or from a lookup that fails on directories that
        // do not exist, so "no entry" is accepted as well.
        EXPECT_TRUE(rc == FMR_NAME_TOO_LONG || rc == FMR_NO_ENTRY || rc == FMR_ARG) << rc;
        rc = x_fm_create_dir(NULL_HANDLE, p->c_str(), 0755);
        EXPECT_TRUE(rc == FMR_NAME_TOO_LONG || rc == FMR_NO_ENTRY || rc == FMR_ARG) << rc;
        rc = x_fm_get_info_by_name(NULL_HANDLE, p->c_str(), &g_info);
        EXPECT_TRUE(rc == FMR_NAME_TOO_LONG || rc == FMR_NO_ENTRY || rc == FMR_ARG) << rc;
        // The source exists, so the over-long target is what must stop the rename, and it must
        // stop it before the file has moved.
        rc = x_fm_rename(NULL_HANDLE, file_.c_str(), NULL_HANDLE, p->c_str());
        EXPECT_TRUE(rc == FMR_NAME_TOO_LONG || rc == FMR_NO_ENTRY || rc == FMR_ARG) << rc;
        rc = x_fm_set_dir_path(NULL_HANDLE, p->c_str(), &h);
        EXPECT_NE(rc, FMR_OK);
        EXPECT_NE(x_fm_umount(NULL_HANDLE, p->c_str()), FMR_OK);
    }
    HANDLE_T h = NULL_HANDLE;
    int32_t rc = x_fm_open(NULL_HANDLE, (mp_ + "/" + longname).c_str(), FM_OPEN_CREATE | FM_OPEN_WRITE, 0644, 0, &h);
    // "No entry" is not accepted here, unlike above: the parent exists and the open asks for
    // creation, so a missing file is no reason to fail.
    EXPECT_TRUE(rc == FMR_NAME_TOO_LONG || rc == FMR_ARG) << rc;
    EXPECT_EQ(x_fm_open(NULL_HANDLE, "", FM_OPEN_READ, 0, 0, &h) == FMR_OK, false);
}

// A label's path read into a buffer too small, or of size zero.
TEST_F(FmBadInput, DirPathIntoSmallBuffers) {
    // A label is a handle that stands for a directory path. This one stands for the mount point,
    // whose path with its terminator does not fit the 4 bytes of buf.
    HANDLE_T label = NULL_HANDLE;
    ASSERT_EQ(x_fm_set_dir_path(NULL_HANDLE, mp_.c_str(), &label), FMR_OK);
    char buf[4];
    uint32_t size = 0;
    EXPECT_EQ(x_fm_get_dir_path(label, buf, &size), FMR_BUF_TOO_SMALL);
    // The size is passed by pointer and may have been changed by the call before, so it is set
    // again before it is used as the buffer's length.
    size = sizeof buf;
    EXPECT_EQ(x_fm_get_dir_path(label, buf, &size), FMR_BUF_TOO_SMALL);
    EXPECT_EQ(x_fm_get_dir_path(label, nullptr, &size), FMR_ARG);
    EXPECT_EQ(x_fm_get_dir_path(label, buf, nullptr), FMR_ARG);
    EXPECT_EQ(x_fm_close(label), FMR_OK);
    size = sizeof buf;
    // The buffer is still too small, yet the answer must be FMR_HANDLE: the closed label is
    // noticed before the size is looked at.
    EXPECT_EQ(x_fm_get_dir_path(label, buf, &size), FMR_HANDLE);
    EXPECT_EQ(x_fm_close(label), FMR_HANDLE);
}

// The raw object store and the multi-part file layer on handles that are
// none, of another type or closed, and with NULL buffers.
TEST_F(FmBadInput, RawStoreAndMultiPartCallsRefuseBadHandles) {
    // The multi-part layer is set up first, so that the refusals below are not just those of a
    // layer that was never initialised.
    ASSERT_EQ(x_fm_mfw_init(), FMR_OK);
    FS_RAW_HDR_T hdr{};
    uint32_t a = 0, b = 0, c = 0;
    FM_FILE_INFO_T info{};
    for (HANDLE_T h : {NULL_HANDLE, sema_, closed_, static_cast<HANDLE_T>(0xFFFFFFF0u)}) {
        SCOPED_TRACE(h);
        // A semaphore's handle stopped the set in the lock calls.
        EXPECT_EQ(fs_raw_read_lock(h), FS_RAWR_ARG);
        // The lock calls must give exactly FS_RAWR_ARG, while the object calls after them may fail
        // with any code.
        EXPECT_EQ(fs_raw_write_lock(h), FS_RAWR_ARG);
        EXPECT_EQ(fs_raw_unlock(h), FS_RAWR_ARG);
        EXPECT_NE(fs_raw_seek_obj(h, &hdr, 1, &a, &b), FS_RAWR_OK);
        EXPECT_NE(fs_raw_seek_obj_by_idx(h, &hdr, 0, &a, &b, &c), FS_RAWR_OK);
        EXPECT_NE(fs_raw_del_obj(h, &hdr, 1), FS_RAWR_OK);
        EXPECT_NE(fs_raw_realloc(h, 1, 16, &hdr, &a), FS_RAWR_OK);
        EXPECT_NE(fs_raw_get_obj_beg_end_magic_num(h, 16, &a, &b), FS_RAWR_OK);
        EXPECT_NE(fs_raw_seek_beg_magic_for_write_ops(h, 0, &a), FS_RAWR_OK);
        uint32_t n = 0;
        uint64_t pos = 0;
        uint8_t eof = 0;
        char buf[8];
        EXPECT_NE(x_fm_mfw_read(h, buf, sizeof buf, &n), FMR_OK);
        EXPECT_NE(x_fm_mfw_write(h, "ab", 2, &n), FMR_OK);
        EXPECT_NE(x_fm_mfw_lseek(h, 0, FM_SEEK_BGN, &pos), FMR_OK);
        EXPECT_NE(x_fm_mfw_feof(h, &eof), FMR_OK);
        EXPECT_NE(x_fm_mfw_get_info_by_handle(h, &info), FMR_OK);
        // For sema_ this close must fail without deleting the semaphore, since TearDown still has
        // to delete it successfully.
        EXPECT_NE(x_fm_mfw_close(h), FMR_OK);
    }
    EXPECT_NE(fs_raw_get_space_info(nullptr, &a, &b), FS_RAWR_OK);
    EXPECT_NE(fs_raw_init(NULL_HANDLE, nullptr), FS_RAWR_OK);
    // The answer is compared with 1 and not with FS_RAWR_OK: what must not happen is a "yes,
    // initialised" for a NULL path.
    EXPECT_NE(fs_raw_is_inited_ex(NULL_HANDLE, nullptr, 0, nullptr), 1);
    EXPECT_NE(fs_raw_qry_fpath(NULL_HANDLE, nullptr, &a, &b, &c), FS_RAWR_OK);
    EXPECT_NE(fs_raw_copy(NULL_HANDLE, nullptr, NULL_HANDLE, nullptr), FS_RAWR_OK);
    uint8_t multi = 0, complete = 0;
    EXPECT_NE(x_fm_mfw_check(NULL_HANDLE, nullptr, &multi, &complete), FMR_OK);
    EXPECT_NE(x_fm_mfw_check(NULL_HANDLE, file_.c_str(), nullptr, nullptr), FMR_OK);
    HANDLE_T out = NULL_HANDLE;
    EXPECT_NE(x_fm_mfw_open(NULL_HANDLE, nullptr, FM_OPEN_READ, 0, 0, &out), FMR_OK);
    EXPECT_NE(x_fm_mfw_open(NULL_HANDLE, file_.c_str(), FM_OPEN_READ, 0, 0, nullptr), FMR_OK);
    EXPECT_NE(x_fm_mfw_get_info_by_name(NULL_HANDLE, nullptr, &info), FMR_OK);
    EXPECT_NE(x_fm_mfw_create(nullptr, &out), FMR_OK);
    EXPECT_NE(x_fm_mfw_analyse(nullptr, &out), FMR_OK);

    // A raw store over an ordinary small file: its header does not check.
    HANDLE_T h = NULL_HANDLE;
    // The raw store's calls take the file manager's own handle, so an ordinary open is enough to
    // get past the handle checks and reach the content, ten digits that are no store header.
    ASSERT_EQ(x_fm_open(NULL_HANDLE, file_.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    int32_t rc = fs_raw_unlock(h);  // never locked
    EXPECT_TRUE(rc == FS_RAWR_OK || rc == FS_RAWR_ARG) << rc;
    // The lock is held across the three lookups, so they fail for the content, the index or the
    // NULL header and not for want of a lock.
    ASSERT_EQ(fs_raw_read_lock(h), FS_RAWR_OK);
    EXPECT_NE(fs_raw_seek_obj(h, &hdr, 1, &a, &b), FS_RAWR_OK);
    EXPECT_NE(fs_raw_seek_obj_by_idx(h, &hdr, 0xFFFFFFFFu, &a, &b, &c), FS_RAWR_OK);
    EXPECT_NE(fs_raw_seek_obj(h, nullptr, 1, &a, &b), FS_RAWR_OK);
    EXPECT_EQ(fs_raw_unlock(h), FS_RAWR_OK);
    EXPECT_EQ(x_fm_close(h), FMR_OK);
}

// Copies, small text reads, volume labels and device queries with NULL
// paths and outputs, tiny buffers and a file copied onto itself.
TEST_F(FmBadInput, CopiesLabelsAndSmallBuffers) {
    EXPECT_NE(x_fm_copy_file(NULL_HANDLE, nullptr, NULL_HANDLE, (mp_ + "/c").c_str(), nullptr), FMR_OK);
    EXPECT_NE(x_fm_copy_file(NULL_HANDLE, file_.c_str(), NULL_HANDLE, nullptr, nullptr), FMR_OK);
    // A copy that emptied its target before reading the source would destroy the file here;
    // TearDown would then find the ten digits gone.
    EXPECT_NE(x_fm_copy_file(NULL_HANDLE, file_.c_str(), NULL_HANDLE, file_.c_str(), nullptr), FMR_OK);
    EXPECT_NE(x_fm_copy_file(sema_, file_.c_str(), NULL_HANDLE, (mp_ + "/c").c_str(), nullptr), FMR_OK);
    EXPECT_NE(x_fm_copy_dir(NULL_HANDLE, nullptr, NULL_HANDLE, (mp_ + "/cd").c_str(), nullptr), FMR_OK);
    // The target lies inside the source, so a copy that went ahead could meet its own output while
    // walking the directory.
    EXPECT_NE(x_fm_copy_dir(NULL_HANDLE, mp_.c_str(), NULL_HANDLE, (mp_ + "/inside").c_str(), nullptr), FMR_OK)
        << "a directory copied into itself";
    (void)x_fm_delete_dir(NULL_HANDLE, (mp_ + "/inside").c_str());  // only if a partial copy was left
    HANDLE_T copy = NULL_HANDLE;
    EXPECT_NE(x_fm_async_copy_file(NULL_HANDLE, nullptr, NULL_HANDLE, "/x", nullptr, nullptr, &copy), FMR_OK);
    EXPECT_NE(x_fm_async_copy_file(NULL_HANDLE, file_.c_str(), NULL_HANDLE, "/x", nullptr, nullptr, nullptr), FMR_OK);

    HANDLE_T h = NULL_HANDLE;
    ASSERT_EQ(x_fm_open(NULL_HANDLE, file_.c_str(), FM_OPEN_READ, 0, 0, &h), FMR_OK);
    // Filled with 'x' so that a byte written beyond the given size shows up.
    char line[4] = {'x', 'x', 'x', 'x'};
    // With a size of 1 the call may either refuse or store an empty string. Either way line[1]
    // must still be 'x' afterwards.
    int32_t rc = x_fm_fgets(h, line, 1);
    if (rc == FMR_OK) {
        EXPECT_EQ(line[0], '\0');  // room for the terminator only
    }
    EXPECT_EQ(line[1], 'x');
    EXPECT_EQ(x_fm_fgets(h, line, sizeof line), FMR_OK);
    // A size of 4 leaves room for three characters and the terminator. The file holds ten digits
    // and no newline, so the size is what ends the read, at a length of 3.
    EXPECT_EQ(std::strlen(line), 3u);
    EXPECT_EQ(x_fm_close(h), FMR_OK);

    char label[2];
    uint32_t size = 0;
    rc = x_fm_get_volume_label(NULL_HANDLE, mp_.c_str(), label, &size);
    EXPECT_NE(rc, FMR_OK);
    EXPECT_NE(x_fm_get_volume_label(NULL_HANDLE, mp_.c_str(), nullptr, &size), FMR_OK);
    EXPECT_NE(x_fm_get_volume_label(NULL_HANDLE, mp_.c_str(), label, nullptr), FMR_OK);
    EXPECT_NE(x_fm_get_volume_label(NULL_HANDLE, nullptr, label, &size), FMR_OK);
    size = 0;
    EXPECT_NE(fm_get_volume_label_by_dev(nullptr, 0, label, &size), FMR_OK);
    char dev[4];
    uint32_t type = 0;
    EXPECT_NE(fm_get_dev_info_by_path(NULL_HANDLE, nullptr, dev, sizeof dev, &type), FMR_OK);
    // The array has 4 bytes but the call is told 0, so it has to go by the length passed and
    // refuse.
    rc = fm_get_dev_info_by_path(NULL_HANDLE, file_.c_str(), dev, 0, &type);
    EXPECT_NE(rc, FMR_OK);
    EXPECT_NE(fm_get_xentry_full_path(nullptr, dev, sizeof dev), FMR_OK);
    FM_DIR_INFO_T dinfo{};
    // The path and the output are both good; the call must fail because file_ is not a directory.
    EXPECT_NE(x_fm_get_dir_info(NULL_HANDLE, file_.c_str(), &dinfo), FMR_OK);
    EXPECT_NE(x_fm_get_fs_info(sema_, mp_.c_str(), nullptr), FMR_OK);
    EXPECT_NE(x_fm_make_entry(NULL_HANDLE, (mp_ + "/e").c_str(), 0xFFFFFFFFu, 0xFFFFFFFFu, 0), FMR_OK);
    // Aimed at the fixture's own file, so an entry wrongly deleted would also show in TearDown.
    EXPECT_NE(x_fm_delete_entry(NULL_HANDLE, file_.c_str(), 0), FMR_OK);
    // Any encoding number is taken; an unknown one only fails the label
    // conversions that use it.
    int32_t enc = 0;
    // An ASSERT, because enc is needed to put the setting back: the default encoding is tied to no
    // handle or volume of this case and would otherwise stay at -12345 for the cases that follow.
    ASSERT_EQ(fm_get_default_encoding_type(&enc), FMR_OK);
    EXPECT_EQ(x_fm_set_default_encoding_type(-12345), FMR_OK);
    EXPECT_EQ(x_fm_set_default_encoding_type(enc), FMR_OK);
}

// Flash and device calls given what is no flash partition, NULL records and
// patterns: refused, and the ordinary file keeps its bytes.
TEST_F(FmBadInput, FlashCallsOnOrdinaryFilesAndNullRecords) {
    const uint8_t pat[2] = {0xFF, 0x00};
    // The file is given with a valid pattern, so what is refused is the target, and with exactly
    // FMR_INVAL. The NULL path, NULL pattern and zero pattern length below must answer FMR_ARG
    // instead.
    EXPECT_EQ(x_fm_erase_flash_part(file_.c_str(), pat, sizeof pat), FMR_INVAL);
    EXPECT_NE(x_fm_erase_flash_part(mp_.c_str(), pat, sizeof pat), FMR_OK);
    EXPECT_EQ(x_fm_erase_flash_part(nullptr, pat, sizeof pat), FMR_ARG);
    EXPECT_EQ(x_fm_erase_flash_part(file_.c_str(), nullptr, 2), FMR_ARG);
    EXPECT_EQ(x_fm_erase_flash_part(file_.c_str(), pat, 0), FMR_ARG);
    const std::string longpath = mp_ + "/" + std::string(PATH_MAX * 2, 'q');
    EXPECT_NE(x_fm_erase_flash_part(longpath.c_str(), pat, sizeof pat), FMR_OK);
    FM_FLASH_INFO_T info{};
    EXPECT_EQ(fm_flash_get_info(nullptr, &info), FMR_ARG);
    uint32_t n = 0;
    EXPECT_NE(fm_flash_read(nullptr, 0, g_buf, 4, &n), FMR_OK);
    EXPECT_NE(fm_flash_write(nullptr, 0, g_buf, 4, &n), FMR_OK);
    EXPECT_EQ(_fm_check_mbr(nullptr), 0);
}

}  // namespace
