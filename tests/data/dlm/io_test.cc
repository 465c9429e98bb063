// The download manager's default file access over the file manager: the
// table's functions one by one, then whole operations with a null table on
// the in-memory root file system and on a temporary folder attached as a
// volume.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/data/dlm/dlm_env.h"
#include "tests/storage/fm_env.h"

namespace {

using tvmw::test::Bytes;
using tvmw::test::CodeFile;

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Fixture of the file access tests. It gives names on the two file systems they run over, the
// in-memory root and an attached folder, and looks at the attached folder's files from the host
// side.
class DlmIo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set-up runs again for each suite built on this fixture, so the check keeps them all on
        // one attached volume.
        if (vol().empty()) vol() = tvmw::test::attach_volume("dlmvol");
    }
    static std::string &vol() {
        static std::string v;
        return v;
    }
    // A fresh file name on the volume, or on the root file system.
    static std::string name(bool on_root = false) {
        return (on_root ? std::string("/") : vol() + "/") + tvmw::test::uniq("f");
    }
    // Permission bits of the host file behind a file manager path, without the file type bits. A
    // path that cannot be looked up gives 0, which no expected mode equals.
    static mode_t perm(const std::string &path) {
        struct stat st {};
        return ::stat(tvmw::test::real(path).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

TEST_F(DlmIo, DefaultTableHoldsTheSevenFunctionsInOrder) {
    DLM_IO_FCT_TBL_T *t = x_dlm_get_default_io();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pf_fopen, dlm_fopen);
    EXPECT_EQ(t->pf_fclose, dlm_fclose);
    EXPECT_EQ(t->pf_fread, dlm_fread);
    EXPECT_EQ(t->pf_fwrite, dlm_fwrite);
    EXPECT_EQ(t->pf_feof, dlm_feof);
    EXPECT_EQ(t->pf_file_size, dlm_file_size);
    EXPECT_EQ(t->pf_fseek, dlm_fseek);
    // The table handed out is one writable object shared by its callers. Clearing an entry here
    // shows that the next call returns the same pointer with the entry restored.
    t->pf_fopen = nullptr;
    EXPECT_EQ(x_dlm_get_default_io(), t);
    EXPECT_EQ(t->pf_fopen, dlm_fopen) << "filled again at every call";
}

// One way to open a file. The content in "after" is also compared when the write is refused, so a
// read-only row has to find "old" untouched; only the missing file opened for reading leaves
// before that.
struct ModeCase {
    const char *name;
    int32_t mode;
    bool exists;        // the file is there before the open
    bool writes;        // a write through the handle succeeds
    const char *after;  // content after writing "new" (when writes)
};

// Mode 0 reads, 1 truncates or creates, 2 appends or creates. Mode 7 stands for a value outside
// these and has to behave as reading does.
const ModeCase kModes[] = {
    {"read_missing_fails", 0, false, false, nullptr}, {"read_does_not_write", 0, true, false, "old"},
    {"write_truncates", 1, true, true, "new"},        {"write_creates", 1, false, true, "new"},
    {"append_appends", 2, true, true, "oldnew"},      {"append_creates", 2, false, true, "new"},
    {"other_mode_reads", 7, true, false, "old"},
};

class DlmIoMode : public DlmIo, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DlmIoMode, OpensAsTheModeSays) {
    const ModeCase &c = GetParam();
    for (bool on_root : {false, true}) {
        std::string p = name(on_root);
        if (c.exists) {
            ASSERT_EQ(tvmw::test::fm_put(p, "old"), FMR_OK);
        }
        int64_t h = dlm_fopen(p.c_str(), c.mode);
        // A failed open leaves no handle to close and no file to delete, so the rest of the round
        // is skipped.
        if (!c.exists && c.mode == 0) {
            EXPECT_EQ(h, -1);
            continue;
        }
        ASSERT_GT(h, 0) << p;
        const Bytes nw = bytes_of("new");
        EXPECT_EQ(dlm_fwrite(h, nw.data(), 3), c.writes ? 3 : -1) << on_root;
        EXPECT_EQ(dlm_fclose(h), 0);
        EXPECT_EQ(tvmw::test::fm_get(p), c.after) << on_root;
        // Only a file that dlm_fopen itself created shows the mode it asks for; one that was there
        // before got its permissions from fm_put.
        if (!on_root && c.writes && !c.exists) {
            EXPECT_EQ(perm(p), 0644u) << "created for the owner to write";
        }
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, p.c_str()), FMR_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DlmIoMode, ::testing::ValuesIn(kModes),
                         [](const auto &i) { return std::string(i.param.name); });

// The position is followed through "0123456789": reading 3 gives 3, seeking 4 gives 7, reading '7'
// gives 8, and seeking -2 gives 6. Asking for 16 bytes then returns the 4 that are left and raises
// the end flag.
TEST_F(DlmIo, ReadSeekAndEndFlag) {
    for (bool on_root : {false, true}) {
        std::string p = name(on_root);
        ASSERT_EQ(tvmw::test::fm_put(p, "0123456789"), FMR_OK);
        EXPECT_EQ(dlm_file_size(p.c_str()), 10u);
        int64_t h = dlm_fopen(p.c_str(), 0);
        ASSERT_GT(h, 0);
        uint8_t buf[16] = {};
        EXPECT_EQ(dlm_feof(h), 0);
        EXPECT_EQ(dlm_fread(h, buf, 0), 0);
        EXPECT_EQ(dlm_fread(h, buf, 3), 3);
        EXPECT_EQ(dlm_fseek(h, 4), 0);
        EXPECT_EQ(dlm_fread(h, buf, 1), 1);
        EXPECT_EQ(buf[0], '7');
        EXPECT_EQ(dlm_fseek(h, -2), 0) << "relative, backwards too";
        EXPECT_EQ(dlm_fread(h, buf, 16), 4);
        EXPECT_EQ(Bytes(buf, buf + 4), bytes_of("6789"));
        EXPECT_EQ(dlm_feof(h), 1);
        EXPECT_EQ(dlm_fread(h, buf, 16), 0) << "the end reads as 0 bytes";
        EXPECT_EQ(dlm_fseek(h, -100), -1) << "before the start";
        EXPECT_EQ(dlm_fclose(h), 0);
        EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, p.c_str()), FMR_OK);
    }
}

TEST_F(DlmIo, BadHandlesAndPathsFail) {
    uint8_t buf[4] = {};
    // A negative handle, zero, a large 32-bit value that was not opened, and one beyond 32 bits,
    // whose low half is 0 and would pass for another handle if it were cut to 32 bits.
    for (int64_t h : {int64_t{-1}, int64_t{0}, int64_t{0x7FFFFFFF}, int64_t{1} << 40}) {
        EXPECT_EQ(dlm_fclose(h), -1) << h;
        EXPECT_EQ(dlm_fread(h, buf, 4), -1) << h;
        EXPECT_EQ(dlm_fwrite(h, buf, 4), -1) << h;
        EXPECT_EQ(dlm_feof(h), -1) << h;
        EXPECT_EQ(dlm_fseek(h, 1), -1) << h;
    }
    EXPECT_EQ(dlm_fopen(nullptr, 0), -1);
    // The size has no error value: a missing file and a null path read as 0, just as an empty file
    // would.
    EXPECT_EQ(dlm_file_size((vol() + "/missing").c_str()), 0u);
    EXPECT_EQ(dlm_file_size(nullptr), 0u);
    // A closed handle is stale.
    std::string p = name();
    int64_t h = dlm_fopen(p.c_str(), 1);
    ASSERT_GT(h, 0);
    EXPECT_EQ(dlm_fclose(h), 0);
    EXPECT_EQ(dlm_fclose(h), -1);
    EXPECT_EQ(dlm_fread(h, buf, 4), -1);
}

TEST_F(DlmIo, RenameAndDelete) {
    std::string a = name(), b = name();
    ASSERT_EQ(tvmw::test::fm_put(a, "abc"), FMR_OK);
    EXPECT_EQ(dlm_rename_file(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(dlm_file_size(a.c_str()), 0u);
    EXPECT_EQ(tvmw::test::fm_get(b), "abc");
    EXPECT_EQ(dlm_rename_file(a.c_str(), b.c_str()), -1) << "the source is gone";
    EXPECT_EQ(dlm_delete_file(b.c_str()), 0);
    EXPECT_EQ(dlm_delete_file(b.c_str()), -1);
    EXPECT_EQ(dlm_rename_file(nullptr, b.c_str()), -1);
    EXPECT_EQ(dlm_delete_file(nullptr), -1);
}

// Whole operations with a null table.
std::vector<Bytes> g_io_got;
// Keeps each delivered piece as its own entry, so a test can join them to compare content or count
// them to check the piece size.
int32_t io_collect(int32_t mode, uint8_t *buf, int32_t *len) {
    if (mode != DLM_MODE_DOWNLOAD) return -1;
    g_io_got.emplace_back(buf, buf + *len);
    return 0;
}

Bytes g_io_src;
// The position outlives the call, and a piece shorter than asked sets it back for the next pass.
// With 600 bytes in pieces of 256 the calls give 256, 256 and 88, then start over.
int32_t io_source(int32_t mode, uint8_t *buf, int32_t *len) {
    if (mode != DLM_MODE_UPLOAD) return -1;
    static size_t at = 0;
    size_t n = std::min<size_t>(static_cast<size_t>(*len), g_io_src.size() - at);
    std::memcpy(buf, g_io_src.data() + at, n);
    at = n == static_cast<size_t>(*len) ? at + n : 0;
    *len = static_cast<int32_t>(n);
    return 0;
}

class DlmDefault : public DlmIo, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // The header template has to be in place before a test works on code files. Its customer
        // and model equal CodeFile's defaults, so the two checks switched on in the flags pass.
        ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
        g_io_got.clear();
    }
    void TearDown() override { x_dlm_release(); }
};

// The root file system holds small files only: the blocks there are short.
TEST_P(DlmDefault, OperationsWithANullTable) {
    const bool on_root = GetParam();
    const size_t big = on_root ? 700 : 9000;
    CodeFile cf;
    cf.prefix = true;
    cf.flags = DLM_CHECK_CUSTOMER | DLM_CHECK_MODEL;
    Bytes a = tvmw::test::pattern(big, 1), b = tvmw::test::pattern(33, 2);
    // An encrypted block whose length is no multiple of 16 (9000 leaves 8 bytes, 700 leaves 12), a
    // plain one of odd length, and an empty one.
    cf.blocks = {{"AAAA", a, true}, {"BBBB", b, false}, {"CCCC", Bytes(), false}};
    const Bytes file = cf.build();
    std::string p = name(on_root);
    ASSERT_EQ(tvmw::test::fm_put(p, std::string(file.begin(), file.end())), FMR_OK);

    EXPECT_EQ(x_dlm_integrity_check(p.c_str(), nullptr), 0);
    // The header is found behind the 128 bytes that the prefix option puts in front.
    EXPECT_EQ(i4_codefile_header_offset, 128);
    // Only "AAAA" gets a client; the download below still succeeds with the other two blocks in
    // the file.
    ASSERT_EQ(x_dlm_reg_append_callback("AAAA", 512, io_collect), 0);
    EXPECT_EQ(x_dlm_download(p.c_str(), nullptr, 1), 0);
    Bytes got;
    for (const Bytes &g : g_io_got) got.insert(got.end(), g.begin(), g.end());
    EXPECT_EQ(got, a);
    g_io_got.clear();
    EXPECT_EQ(x_dlm_download_by_tag(p.c_str(), "AAAA", nullptr), 0);
    // The count is rounded up: 9000 bytes come in 18 pieces of 512, 700 bytes in 2. Clearing the
    // list first keeps the full download's pieces out of it.
    EXPECT_EQ(g_io_got.size(), (big + 511) / 512);
    Bytes part(33);
    EXPECT_EQ(x_dlm_tag_test(p.c_str(), "BBBB", nullptr, part.data(), 33), 0);
    EXPECT_EQ(part, b);

    std::string order;
    // The list runs from the last block of the file to the first. The tag is taken as exactly 4
    // characters, so no terminator is relied on.
    for (DLM_TAG_LIST_T *l = x_dlm_get_codefile_tag_list(p.c_str()); l != nullptr; l = l->pt_next) {
        order += std::string(l->ac_tag, 4) + ":" + std::to_string(l->ui4_length) + " ";
    }
    EXPECT_EQ(order, "CCCC:0 BBBB:33 AAAA:" + std::to_string(big) + " ");

    // An upload through the default table replaces an older file.
    ASSERT_EQ(x_dlm_reg_append_callback("UPLD", 256, io_source), 0);
    g_io_src = tvmw::test::pattern(600, 3);
    std::string out = name(on_root);
    // The older file is longer than the new image, so bytes left over from it would show in the
    // size.
    ASSERT_EQ(tvmw::test::fm_put(out, std::string(2000, 'x')), FMR_OK);
    EXPECT_EQ(x_dlm_upload("UPLD", nullptr, out.c_str()), 0);
    // 144 bytes of file header and 60 of block header come before the 600 bytes of data, 804 in
    // all.
    EXPECT_EQ(dlm_file_size(out.c_str()), 204u + 600u);
    EXPECT_EQ(x_dlm_integrity_check(out.c_str(), nullptr), 0);
    if (!on_root) {
        EXPECT_EQ(perm(out), 0644u);
    }

    EXPECT_EQ(x_dlm_integrity_check(name(on_root).c_str(), nullptr), DLMR_OPEN_FAIL) << "missing file";
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, p.c_str()), FMR_OK);
    EXPECT_EQ(x_fm_delete_file(NULL_HANDLE, out.c_str()), FMR_OK);
}

INSTANTIATE_TEST_SUITE_P(Volumes, DlmDefault, ::testing::Bool(),
                         [](const auto &i) { return std::string(i.param ? "root_fs" : "attached_folder"); });

}  // namespace
