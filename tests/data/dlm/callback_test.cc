// Clients of the download manager that call back in from their callbacks
// (the append client's or the progress function): each transfer with a
// callback that unregisters the client, releases the manager, changes the
// work buffer, inits again or starts another transfer, beside the same
// callback doing nothing. Nothing is freed under the transfer, the bytes a
// client gets are the file's, and the calls it makes answer. A client whose
// thread ends inside a transfer leaves no file open. The same calls from a
// host's file table, and the built-in check from a host's header check.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/data/dlm/dlm_env.h"
#include "tests/support/ending_thread.h"

namespace {

using tvmw::test::Bytes;
using tvmw::test::CodeFile;
using tvmw::test::PosixIo;

::testing::Environment *const g_cb_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::OsEnv);

constexpr char kCbTag[] = "CBK1";
constexpr uint32_t kCbPiece = 4096;
constexpr char kCbOther[] = "OTHR";  // registered, in no file

enum class CallIn {
    kNothing,
    kUnregOwn,
    kUnregOther,
    kRelease,
    kSetBuffer,
    kInit,
    kNestedDownload,
    kNestedByTag,
    kNestedCheck,
    kNestedTagTest,
    kNestedTagList,
    kNestedUpload,
};

struct CallInCase {
    const char *name;
    CallIn e_call;
    int32_t want_answer;  // of the call made inside (a release answers nothing)
    bool b_stops;         // no more data reaches the client after the call
};

const CallInCase kCallIns[] = {
    {"control", CallIn::kNothing, DLMR_OK, false},
    {"unreg_own_tag", CallIn::kUnregOwn, DLMR_OK, true},
    {"release", CallIn::kRelease, DLMR_OK, true},
    {"set_buffer", CallIn::kSetBuffer, DLMR_BUSY, false},
    {"init", CallIn::kInit, DLMR_BUSY, false},
    {"nested_download", CallIn::kNestedDownload, DLMR_BUSY, false},
    {"nested_by_tag", CallIn::kNestedByTag, DLMR_BUSY, false},
    {"unreg_other_tag", CallIn::kUnregOther, DLMR_OK, false},
    {"nested_check", CallIn::kNestedCheck, DLMR_BUSY, false},
    {"nested_tag_test", CallIn::kNestedTagTest, DLMR_BUSY, false},
    {"nested_tag_list", CallIn::kNestedTagList, DLMR_BUSY, false},  // no list
    {"nested_upload", CallIn::kNestedUpload, DLMR_BUSY, false},
};

enum class Transfer { kDownload, kDownloadVerify, kByTag, kByDivision, kUpload };

struct TransferCase {
    const char *name;
    Transfer e_transfer;
};

const TransferCase kTransfers[] = {
    {"download", Transfer::kDownload}, {"download_verify", Transfer::kDownloadVerify},
    {"by_tag", Transfer::kByTag},      {"by_division", Transfer::kByDivision},
    {"upload", Transfer::kUpload},
};

// The client's state: what it got, and the call it makes at its first turn.
struct CbClient {
    CallIn e_call = CallIn::kNothing;
    bool b_from_progress = false;  // the call comes from the progress function
    bool b_end_thread = false;     // the client's thread ends after its call
    std::string path;              // a code file for the nested transfers
    int32_t answer = 1;
    bool b_called = false;
    std::vector<Bytes> got;
    Bytes source;  // upload data
    size_t at = 0;
};
CbClient g_cb;

void call_in() {
    if (g_cb.b_called) return;
    g_cb.b_called = true;
    const Bytes templ = tvmw::test::test_template();
    switch (g_cb.e_call) {
    case CallIn::kNothing: g_cb.answer = DLMR_OK; break;
    case CallIn::kUnregOwn: g_cb.answer = x_dlm_unreg_append_callback(kCbTag); break;
    case CallIn::kRelease:
        x_dlm_release();
        g_cb.answer = DLMR_OK;
        break;
    case CallIn::kSetBuffer: g_cb.answer = x_dlm_set_buffer(64); break;
    case CallIn::kInit: g_cb.answer = x_dlm_boot_init(templ.data()); break;
    case CallIn::kNestedDownload: g_cb.answer = x_dlm_download(g_cb.path.c_str(), PosixIo::table(), 0); break;
    case CallIn::kNestedByTag: g_cb.answer = x_dlm_download_by_tag(g_cb.path.c_str(), kCbTag, PosixIo::table()); break;
    case CallIn::kUnregOther: g_cb.answer = x_dlm_unreg_append_callback(kCbOther); break;
    case CallIn::kNestedCheck: g_cb.answer = x_dlm_integrity_check(g_cb.path.c_str(), PosixIo::table()); break;
    case CallIn::kNestedTagTest: {
        uint8_t buf[16];
        g_cb.answer = x_dlm_tag_test(g_cb.path.c_str(), kCbTag, PosixIo::table(), buf, sizeof buf);
        break;
    }
    case CallIn::kNestedTagList:
        g_cb.answer = x_dlm_get_codefile_tag_list_io(g_cb.path.c_str(), PosixIo::table()) == nullptr ? DLMR_BUSY : 0;
        break;
    case CallIn::kNestedUpload:
        g_cb.answer = x_dlm_upload(kCbOther, PosixIo::table(), (g_cb.path + ".up").c_str());
        break;
    }
}

int32_t cb_client(int32_t mode, uint8_t *buf, int32_t *len) {
    if (mode == DLM_MODE_DOWNLOAD) {
        // The piece is taken before the call: a buffer freed or moved by
        // the call would show as other bytes or a sanitizer report.
        g_cb.got.emplace_back(buf, buf + *len);
        if (!g_cb.b_from_progress) call_in();
        if (g_cb.b_end_thread) pthread_exit(nullptr);
        return 0;
    }
    if (!g_cb.b_from_progress) call_in();
    const size_t n = std::min<size_t>(static_cast<size_t>(*len), g_cb.source.size() - g_cb.at);
    if (n != 0) std::memcpy(buf, g_cb.source.data() + g_cb.at, n);
    g_cb.at += n;
    if (static_cast<int32_t>(n) != *len) g_cb.at = 0;  // the next pass starts again
    *len = static_cast<int32_t>(n);
    return 0;
}

void cb_progress(uint32_t) {
    if (g_cb.b_from_progress) call_in();
}

class DlmCallInBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
        // Settings other suites of the program leave behind.
        ASSERT_EQ(x_dlm_reg_hdr_callback(nullptr), 0);
        ASSERT_EQ(x_dlm_reg_version_compare_callback(nullptr), 0);
        ASSERT_EQ(x_dlm_set_ignore_check_item(0), 0);
        g_cb = CbClient{};
        PosixIo::s_empty_reads = 0;
        ASSERT_EQ(x_dlm_register_progress_notify(cb_progress), 0);
        ASSERT_EQ(x_dlm_register_tag_progress_notify(cb_progress), 0);
    }
    void TearDown() override {
        g_cb = CbClient{};
        x_dlm_release();
        (void)x_dlm_register_progress_notify(nullptr);      // always 0
        (void)x_dlm_register_tag_progress_notify(nullptr);  // always 0
    }
    // One folder for the suite: each test writes its files afresh.
    static void SetUpTestSuite() {
        if (s_dir == nullptr) s_dir = new tvmw::test::TempDir;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static inline tvmw::test::TempDir *s_dir = nullptr;
};

class DlmCallIn : public DlmCallInBase,
                  public ::testing::WithParamInterface<std::tuple<TransferCase, CallInCase, bool>> {};

TEST_P(DlmCallIn, TransferKeepsItsNodeBufferAndBytes) {
    const TransferCase &t = std::get<0>(GetParam());
    const CallInCase &c = std::get<1>(GetParam());
    // Three pieces: 4096, 4096 and 1808 bytes; the call comes at the first.
    const Bytes data = tvmw::test::pattern(10000, 7);
    CodeFile cf;
    cf.blocks = {{kCbTag, data, true}};
    const Bytes image = cf.build();
    const std::string path = s_dir->write("cb.bin", image);
    g_cb.e_call = c.e_call;
    g_cb.b_from_progress = std::get<2>(GetParam());
    g_cb.path = path;
    ASSERT_EQ(x_dlm_reg_append_callback(kCbTag, kCbPiece, cb_client), 0);
    ASSERT_EQ(x_dlm_reg_append_callback(kCbOther, kCbPiece, cb_client), 0);
    if (t.e_transfer == Transfer::kUpload && c.e_call == CallIn::kNestedUpload) {
        GTEST_SKIP() << "an upload inside an upload follows the upload's own rules";
    }

    int32_t rc = DLMR_INV_ARG;
    const std::string out = s_dir->path("up.bin");
    switch (t.e_transfer) {
    case Transfer::kDownload: rc = x_dlm_download(path.c_str(), PosixIo::table(), 0); break;
    case Transfer::kDownloadVerify: rc = x_dlm_download(path.c_str(), PosixIo::table(), 1); break;
    case Transfer::kByTag: rc = x_dlm_download_by_tag(path.c_str(), kCbTag, PosixIo::table()); break;
    case Transfer::kByDivision: {
        const Bytes block(image.begin() + DLM_CODEFILE_HDR_SIZE, image.end());
        rc = x_dlm_download_by_division(static_cast<uint32_t>(block.size()), block.data(), kCbTag);
        break;
    }
    case Transfer::kUpload:
        g_cb.source = data;
        rc = x_dlm_upload(kCbTag, PosixIo::table(), out.c_str());
        break;
    }
    EXPECT_TRUE(g_cb.b_called);
    EXPECT_EQ(g_cb.answer, c.want_answer);
    if (t.e_transfer == Transfer::kUpload) {
        // A client gone before its data was written fails the upload; the
        // others write the whole image.
        if (c.b_stops) {
            EXPECT_EQ(rc, DLMR_CLIENT_FAIL);
            return;
        }
        EXPECT_EQ(rc, DLMR_OK);
        EXPECT_EQ(x_dlm_integrity_check(out.c_str(), PosixIo::table()), DLMR_OK);
        return;
    }
    EXPECT_EQ(rc, DLMR_OK);
    Bytes all;
    for (const Bytes &b : g_cb.got) all.insert(all.end(), b.begin(), b.end());
    if (c.b_stops) {
        // The whole-file download reports progress before its first piece.
        const bool b_none =
            g_cb.b_from_progress && (t.e_transfer == Transfer::kDownload || t.e_transfer == Transfer::kDownloadVerify);
        EXPECT_EQ(g_cb.got.size(), b_none ? 0u : 1u) << "pieces after the client left";
        EXPECT_EQ(all, Bytes(data.begin(), data.begin() + (b_none ? 0 : kCbPiece)));
    } else {
        EXPECT_EQ(g_cb.got.size(), 3u);
        EXPECT_TRUE(all == data) << "the client got other bytes than the file's";
    }
    // A release from the callback took effect once the transfer ended.
    if (c.e_call == CallIn::kRelease) {
        EXPECT_EQ(x_dlm_get_download_hdr(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DlmCallIn,
                         ::testing::Combine(::testing::ValuesIn(kTransfers), ::testing::ValuesIn(kCallIns),
                                            ::testing::Bool()),
                         [](const auto &i) {
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name +
                                    (std::get<2>(i.param) ? "_from_progress" : "_from_client");
                         });

int open_files() {
    int n = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) ++n;
        ::closedir(d);
    }
    return n;
}

struct EndRun {
    std::string path;
};

void *end_main(void *pv) {
    auto *run = static_cast<EndRun *>(pv);
    (void)x_dlm_download(run->path.c_str(), PosixIo::table(), 1);  // the client ends the thread inside
    return nullptr;
}

// A client that unregisters itself and ends its thread in its first piece:
// the transfer's file is closed and the node freed (a sanitizer run reports
// a leak otherwise), and the next transfer starts afresh.
TEST_F(DlmCallInBase, AClientThreadEndingInsideLeavesNothingOpen) {
    CodeFile cf;
    cf.blocks = {{kCbTag, tvmw::test::pattern(10000, 8), true}};
    EndRun run{s_dir->write("end.bin", cf.build())};
    ASSERT_EQ(x_dlm_reg_append_callback(kCbTag, kCbPiece, cb_client), 0);
    g_cb.e_call = CallIn::kUnregOwn;
    g_cb.b_end_thread = true;
    const int before = open_files();
    ASSERT_TRUE(tvmw::test::run_thread_within(end_main, &run)) << "the client's thread is not back";
    EXPECT_EQ(g_cb.answer, DLMR_OK);
    EXPECT_EQ(g_cb.got.size(), 1u);
    EXPECT_EQ(open_files(), before) << "the transfer's file stayed open";
    g_cb = CbClient{};
    ASSERT_EQ(x_dlm_reg_append_callback(kCbTag, kCbPiece, cb_client), 0);
    EXPECT_EQ(x_dlm_download(run.path.c_str(), PosixIo::table(), 1), DLMR_OK);
    EXPECT_EQ(g_cb.got.size(), 3u);
}

// A host's file table whose seek makes the call: the table runs inside the
// operation as a client does. The whole-file download with verify seeks
// back before its first piece; the block list seeks past each block once
// it listed it.
int64_t io_fopen(const char *path, int32_t mode) { return PosixIo::fopen(path, mode); }
int32_t io_fclose(int64_t h) { return PosixIo::fclose(h); }
int32_t io_fread(int64_t h, uint8_t *buf, uint32_t n) { return PosixIo::fread(h, buf, n); }
int32_t io_fwrite(int64_t h, const uint8_t *buf, uint32_t n) { return PosixIo::fwrite(h, buf, n); }
int32_t io_feof(int64_t h) { return PosixIo::feof(h); }
uint64_t io_file_size(const char *path) { return PosixIo::file_size(path); }
int32_t io_fseek(int64_t h, int32_t off) {
    call_in();
    return PosixIo::fseek(h, off);
}
int32_t ignoring_client(int32_t, uint8_t *, int32_t *) { return 0; }
const DLM_IO_FCT_TBL_T kCallingIo = {io_fopen, io_fclose, io_fread, io_fwrite, io_feof, io_file_size, io_fseek};

class DlmTableCallIn : public DlmCallInBase, public ::testing::WithParamInterface<CallInCase> {};

TEST_P(DlmTableCallIn, DownloadAndBlockListKeepWhatTheyRead) {
    const CallInCase &c = GetParam();
    const Bytes data = tvmw::test::pattern(10000, 9);
    CodeFile cf;
    cf.blocks = {{kCbTag, data, true}, {kCbOther, tvmw::test::pattern(300, 3), false}};
    const std::string path = s_dir->write("io.bin", cf.build());
    g_cb.path = path;

    // The download: the call comes before the first piece.
    ASSERT_EQ(x_dlm_reg_append_callback(kCbTag, kCbPiece, cb_client), 0);
    ASSERT_EQ(x_dlm_reg_append_callback(kCbOther, kCbPiece, ignoring_client), 0);
    g_cb.e_call = c.e_call;
    EXPECT_EQ(x_dlm_download(path.c_str(), &kCallingIo, 1), DLMR_OK);
    EXPECT_TRUE(g_cb.b_called);
    EXPECT_EQ(g_cb.answer, c.want_answer);
    Bytes all;
    for (const Bytes &b : g_cb.got) all.insert(all.end(), b.begin(), b.end());
    EXPECT_TRUE(all == (c.b_stops ? Bytes() : data)) << "the client got other bytes than the file's";

    // The block list: the call comes once the first block is listed, and
    // the list answered holds both blocks.
    x_dlm_release();
    ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
    g_cb = CbClient{};
    g_cb.path = path;
    g_cb.e_call = c.e_call;
    ASSERT_EQ(x_dlm_reg_append_callback(kCbTag, kCbPiece, cb_client), 0);
    ASSERT_EQ(x_dlm_reg_append_callback(kCbOther, kCbPiece, ignoring_client), 0);
    const DLM_TAG_LIST_T *list = x_dlm_get_codefile_tag_list_io(path.c_str(), &kCallingIo);
    EXPECT_TRUE(g_cb.b_called);
    EXPECT_EQ(g_cb.answer, c.want_answer);
    std::vector<std::string> tags;
    for (const DLM_TAG_LIST_T *e = list; e != nullptr; e = e->pt_next) tags.emplace_back(e->ac_tag, DLM_TAG_SIZE);
    EXPECT_EQ(tags, (std::vector<std::string>{kCbOther, kCbTag})) << "blocks in reverse order";
}

INSTANTIATE_TEST_SUITE_P(Cases, DlmTableCallIn, ::testing::ValuesIn(kCallIns),
                         [](const auto &i) { return std::string(i.param.name); });

// A host's header check that runs the built-in check beside its own: the
// call from inside the host's function is the built-in check, not the
// host's function again.
std::string g_hdr_path;
int g_hdr_calls = 0;
int32_t hdr_check_calling_in(const char *path) {
    if (++g_hdr_calls > 3) return DLMR_CLIENT_FAIL;  // bounds the test on a manager that calls this again
    EXPECT_STREQ(path, g_hdr_path.c_str());
    return x_dlm_integrity_check(path, PosixIo::table());
}

TEST_F(DlmCallInBase, HeaderCheckFunctionRunsTheBuiltInCheck) {
    CodeFile cf;
    cf.blocks = {{kCbTag, tvmw::test::pattern(5000, 4), true}};
    Bytes image = cf.build();
    g_hdr_path = s_dir->write("hdr_ok.bin", image);
    ASSERT_EQ(x_dlm_reg_hdr_callback(hdr_check_calling_in), 0);
    g_hdr_calls = 0;
    EXPECT_EQ(x_dlm_integrity_check(g_hdr_path.c_str(), PosixIo::table()), DLMR_OK);
    EXPECT_EQ(g_hdr_calls, 1);
    // A changed byte is caught by the built-in digest.
    image.back() ^= 0x5A;
    g_hdr_path = s_dir->write("hdr_bad.bin", image);
    g_hdr_calls = 0;
    EXPECT_EQ(x_dlm_integrity_check(g_hdr_path.c_str(), PosixIo::table()), DLMR_DIGEST_DIFF);
    EXPECT_EQ(g_hdr_calls, 1);
    (void)x_dlm_reg_hdr_callback(nullptr);  // always 0
}

}  // namespace
