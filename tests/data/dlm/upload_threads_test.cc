// test-labels: threads
// The registry and the transfers' buffers between threads: two transfers of
// one tag on two threads, each in its client's callback while the other runs
// and ends, and registry calls from another thread while an upload's client
// waits in its callback. Every transfer has a buffer of its own, nothing is
// freed under a running operation, and the calls that would replace what it
// uses answer busy. Both threads run under one deadline, so a wait that
// never ends fails the test instead of hanging the program.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "tests/data/dlm/dlm_env.h"
#include "tests/storage/fm_env.h"

namespace {

using tvmw::test::Bytes;

::testing::Environment *const g_thr_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

constexpr uint32_t kThrPiece = 512;  // the clients' registered size
constexpr size_t kThrData = 1000;    // two calls a pass: 512 bytes, then 488
// The first call of an upload's writing pass, and the one after it.
constexpr int kThrWriting = 4;
constexpr int kDeadlineSeconds = 10;
constexpr const char *kThrTag = "THR0";
constexpr const char *kThrOtherTag = "THR1";

// Something one thread waits for (bounded) and another makes happen.
struct Signal {
    std::mutex m;
    std::condition_variable cv;
    bool b_set = false;
    void set() {
        std::lock_guard<std::mutex> g(m);
        b_set = true;
        cv.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(kDeadlineSeconds), [this] { return b_set; });
    }
};

// What each thread's client does and sees. Its data restarts after each
// short piece, as the upload expects; a download's pieces are counted.
struct Side {
    Bytes data;
    size_t at = 0;
    int calls = 0;
    size_t got = 0;
    Bytes recv;                 // what a download delivered
    bool b_bad_buffer = false;  // a NULL buffer came
    std::function<void(int)> hook;
};
thread_local Side *tl_side = nullptr;

int32_t thr_client(int32_t mode, uint8_t *buf, int32_t *len) {
    Side *s = tl_side;
    if (s == nullptr) return 1;
    if (s->hook) s->hook(s->calls);
    ++s->calls;
    if (buf == nullptr) {
        s->b_bad_buffer = true;
        return 1;
    }
    if (mode == DLM_MODE_DOWNLOAD) {
        s->got += static_cast<size_t>(*len);
        s->recv.insert(s->recv.end(), buf, buf + *len);
        return 0;
    }
    const size_t n = std::min<size_t>(static_cast<size_t>(*len), s->data.size() - s->at);
    std::memcpy(buf, s->data.data() + s->at, n);
    s->at = n == static_cast<size_t>(*len) ? s->at + n : 0;
    *len = static_cast<int32_t>(n);
    return 0;
}

// One thread's call, run with its client state; done is set when it returns.
struct ThrRun {
    Side side;
    std::function<int32_t()> call;
    int32_t rc = -100;
    Signal done;
};

void *run_main(void *pv) {
    auto *r = static_cast<ThrRun *>(pv);
    tl_side = &r->side;
    r->rc = r->call();
    tl_side = nullptr;
    r->done.set();
    return nullptr;
}

// Runs a and b on threads of their own; true when both ended in time. A
// run that does not end is left behind with its state (never freed).
bool run_both(ThrRun *a, ThrRun *b) {
    pthread_t t[2];
    if (pthread_create(&t[0], nullptr, run_main, a) != 0) return false;
    if (pthread_create(&t[1], nullptr, run_main, b) != 0) {
        (void)pthread_detach(t[0]);
        return false;
    }
    timespec deadline{};
    (void)clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kDeadlineSeconds + 5;
    bool ok = true;
    for (pthread_t &th : t) {
        if (pthread_timedjoin_np(th, nullptr, &deadline) != 0) {
            (void)pthread_detach(th);
            ok = false;
        }
    }
    return ok;
}

class DlmThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (vol().empty()) vol() = tvmw::test::attach_volume("dlmthr");
    }
    static std::string &vol() {
        static std::string v;
        return v;
    }
    void SetUp() override {
        ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
        ASSERT_EQ(x_dlm_reg_append_callback(kThrTag, kThrPiece, thr_client), 0);
        ASSERT_EQ(x_dlm_reg_append_callback(kThrOtherTag, kThrPiece, thr_client), 0);
        dir_ = vol() + "/" + tvmw::test::uniq("thr");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir_.c_str(), 0755), FMR_OK);
    }
    void TearDown() override { x_dlm_release(); }
    std::string dir_;
};

// Two transfers on two threads, the second of tag kThrTag (the control: of
// another tag). Both clients meet in their callbacks; then the first
// transfer ends while the second waits in its next callback, and the second
// goes on. Each answers 0, each client always got a buffer, and each image
// written checks whole.
enum class Second { kUploadOtherTag, kUploadSameTag, kDownloadSameTag };
struct TwoCase {
    const char *name;
    Second e_second;
};
const TwoCase kTwoCases[] = {
    {"upload_other_tag", Second::kUploadOtherTag},
    {"upload_same_tag", Second::kUploadSameTag},
    {"download_same_tag", Second::kDownloadSameTag},
};
void PrintTo(const TwoCase &c, std::ostream *os) { *os << c.name; }

class DlmThreadsTwo : public DlmThreads, public ::testing::WithParamInterface<TwoCase> {};

TEST_P(DlmThreadsTwo, EachTransferHasItsOwnBuffer) {
    const TwoCase &c = GetParam();
    const std::string pa = dir_ + "/a.bin", pb = dir_ + "/b.bin", src = dir_ + "/src.bin";
    if (c.e_second == Second::kDownloadSameTag) {
        // The file the download reads, written beforehand on this thread.
        Side side;
        side.data = tvmw::test::pattern(kThrData, 7);
        tl_side = &side;
        ASSERT_EQ(x_dlm_upload(kThrTag, nullptr, src.c_str()), 0);
        tl_side = nullptr;
    }
    auto *a = new ThrRun;
    auto *b = new ThrRun;
    auto *both_in = new Signal[2];
    a->side.data = tvmw::test::pattern(kThrData, 1);
    b->side.data = tvmw::test::pattern(kThrData, 2);
    a->call = [pa] { return x_dlm_upload(kThrTag, nullptr, pa.c_str()); };
    const char *tag_b = c.e_second == Second::kUploadOtherTag ? kThrOtherTag : kThrTag;
    if (c.e_second == Second::kDownloadSameTag) {
        b->call = [src] { return x_dlm_download_by_tag(src.c_str(), kThrTag, nullptr); };
    } else {
        b->call = [tag_b, pb] { return x_dlm_upload(tag_b, nullptr, pb.c_str()); };
    }
    // A's writing pass waits for B to be inside its transfer; B's next call
    // after that waits for A's upload to have ended.
    const int b_first = c.e_second == Second::kDownloadSameTag ? 0 : kThrWriting;
    a->side.hook = [both_in](int call) {
        if (call != kThrWriting) return;
        both_in[0].set();
        (void)both_in[1].wait();
    };
    b->side.hook = [both_in, a, b_first](int call) {
        if (call == b_first) {
            both_in[1].set();
            (void)both_in[0].wait();
        } else if (call == b_first + 1) {
            (void)a->done.wait();
        }
    };
    if (!run_both(a, b)) {
        ADD_FAILURE() << c.name << ": a transfer is not back";
        return;  // its thread still uses both runs
    }
    EXPECT_FALSE(a->side.b_bad_buffer) << c.name;
    EXPECT_FALSE(b->side.b_bad_buffer) << c.name;
    EXPECT_EQ(a->rc, 0) << c.name;
    EXPECT_EQ(b->rc, 0) << c.name;
    EXPECT_EQ(x_dlm_integrity_check(pa.c_str(), nullptr), 0) << c.name;
    if (c.e_second == Second::kDownloadSameTag) {
        EXPECT_EQ(b->side.got, kThrData) << c.name;
    } else {
        EXPECT_EQ(x_dlm_integrity_check(pb.c_str(), nullptr), 0) << c.name;
    }
    delete a;
    delete b;
    delete[] both_in;
}

INSTANTIATE_TEST_SUITE_P(Cases, DlmThreadsTwo, ::testing::ValuesIn(kTwoCases),
                         [](const ::testing::TestParamInfo<TwoCase> &i) { return std::string(i.param.name); });

// While an upload's client waits in its writing pass, another thread calls
// the manager; then the client goes on. Nothing the upload uses is freed
// under it: an unregistration or a release unlinks at once (the upload then
// answers DLMR_CLIENT_FAIL, as for a client that unregistered itself) and
// frees once the upload has ended; a new init or buffer answers busy. The
// control row calls nothing.
struct OtherCase {
    const char *name;
    std::function<int32_t()> call;
    int32_t other_rc;
    int32_t upload_rc;
};
const OtherCase kOtherCases[] = {
    {"nothing", [] { return 0; }, 0, 0},
    {"register_other_tag", [] { return x_dlm_reg_append_callback("THR2", kThrPiece, thr_client); }, 0, 0},
    {"unregister_other_tag", [] { return x_dlm_unreg_append_callback(kThrOtherTag); }, 0, 0},
    {"unregister_own_tag", [] { return x_dlm_unreg_append_callback(kThrTag); }, 0, DLMR_CLIENT_FAIL},
    {"release",
     [] {
         x_dlm_release();
         return 0;
     },
     0, DLMR_CLIENT_FAIL},
    {"unregister_and_register_own_tag",
     [] {
         const int32_t r = x_dlm_unreg_append_callback(kThrTag);
         return r != 0 ? r : x_dlm_reg_append_callback(kThrTag, kThrPiece, thr_client);
     },
     0, DLMR_CLIENT_FAIL},
    {"release_and_boot_init",
     [] {
         x_dlm_release();
         return x_dlm_boot_init(tvmw::test::test_template().data());
     },
     DLMR_BUSY, DLMR_CLIENT_FAIL},
    {"boot_init", [] { return x_dlm_boot_init(tvmw::test::test_template().data()); }, DLMR_BUSY, 0},
    {"init", [] { return x_dlm_init(); }, DLMR_BUSY, 0},
    {"set_buffer", [] { return x_dlm_set_buffer(8); }, DLMR_BUSY, 0},
};
void PrintTo(const OtherCase &c, std::ostream *os) { *os << c.name; }

class DlmThreadsOther : public DlmThreads, public ::testing::WithParamInterface<OtherCase> {};

TEST_P(DlmThreadsOther, RegistryCallsFromAnotherThreadFreeNothingUnderTheUpload) {
    const OtherCase &c = GetParam();
    const std::string p = dir_ + "/p.bin";
    auto *up = new ThrRun;
    auto *other = new ThrRun;
    auto *in = new Signal;
    up->side.data = tvmw::test::pattern(kThrData, 3);
    up->side.hook = [in, other](int call) {
        if (call != kThrWriting) return;
        in->set();
        (void)other->done.wait();
    };
    up->call = [p] { return x_dlm_upload(kThrTag, nullptr, p.c_str()); };
    other->call = [in, &c] { return in->wait() ? c.call() : -100; };
    if (!run_both(up, other)) {
        ADD_FAILURE() << c.name << ": a call is not back";
        return;  // its thread still uses both runs
    }
    EXPECT_EQ(other->rc, c.other_rc) << c.name;
    EXPECT_EQ(up->rc, c.upload_rc) << c.name;
    EXPECT_FALSE(up->side.b_bad_buffer) << c.name;
    if (c.upload_rc == 0) {
        EXPECT_EQ(x_dlm_integrity_check(p.c_str(), nullptr), 0) << c.name;
    } else {
        FM_FILE_INFO_T info{};
        EXPECT_EQ(x_fm_get_info_by_name(NULL_HANDLE, p.c_str(), &info), FMR_NO_ENTRY) << c.name << ": nothing left";
    }
    // The manager starts again whole: what the other thread freed went once
    // the upload had ended.
    x_dlm_release();
    ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
    ASSERT_EQ(x_dlm_reg_append_callback(kThrTag, kThrPiece, thr_client), 0);
    Side again;
    again.data = tvmw::test::pattern(kThrData, 4);
    tl_side = &again;
    EXPECT_EQ(x_dlm_upload(kThrTag, nullptr, p.c_str()), 0) << c.name;
    tl_side = nullptr;
    EXPECT_EQ(x_dlm_integrity_check(p.c_str(), nullptr), 0) << c.name;
    delete up;
    delete other;
    delete in;
}

INSTANTIATE_TEST_SUITE_P(Cases, DlmThreadsOther, ::testing::ValuesIn(kOtherCases),
                         [](const ::testing::TestParamInfo<OtherCase> &i) { return std::string(i.param.name); });

// While a download's client (no check asked, so the data comes straight
// from the manager's work buffer) waits in its first piece, another thread
// runs an operation on another code file. One that reads a code file
// through the manager's work buffer answers DLMR_BUSY instead of filling
// that buffer under the download; one that needs no file read (a division
// download, an upload) runs beside it (the controls). The download answers
// 0 and its client gets exactly the file's bytes.
struct WorkCase {
    const char *name;
    std::function<int32_t(const std::string &, const std::string &)> call;  // other code file, folder
    int32_t other_rc;
};
const DLM_IO_FCT_TBL_T *posix_io() { return tvmw::test::PosixIo::table(); }
tvmw::test::CodeFile work_file(uint32_t seed) {
    tvmw::test::CodeFile cf;
    cf.blocks.push_back({kThrTag, tvmw::test::pattern(3000, seed), false});
    cf.blocks.push_back({kThrOtherTag, tvmw::test::pattern(kThrData, seed + 1), false});
    return cf;
}
const WorkCase kWorkCases[] = {
    {"division",
     [](const std::string &, const std::string &) {
         const Bytes all = work_file(20).build();
         // The second block, header and data, as a division delivers it.
         const Bytes blk(all.end() - static_cast<long>(60 + kThrData), all.end());
         return x_dlm_download_by_division(static_cast<uint32_t>(blk.size()), blk.data(), kThrOtherTag);
     },
     0},
    {"upload",
     [](const std::string &, const std::string &dir) {
         return x_dlm_upload(kThrOtherTag, nullptr, (dir + "/up.bin").c_str());
     },
     0},
    {"download", [](const std::string &p, const std::string &) { return x_dlm_download(p.c_str(), posix_io(), 0); },
     DLMR_BUSY},
    {"download_by_tag",
     [](const std::string &p, const std::string &) {
         return x_dlm_download_by_tag(p.c_str(), kThrOtherTag, posix_io());
     },
     DLMR_BUSY},
    {"integrity_check",
     [](const std::string &p, const std::string &) { return x_dlm_integrity_check(p.c_str(), posix_io()); }, DLMR_BUSY},
    {"tag_test",
     [](const std::string &p, const std::string &) {
         Bytes b(kThrData);
         return x_dlm_tag_test(p.c_str(), kThrOtherTag, posix_io(), b.data(), kThrData);
     },
     DLMR_BUSY},
    {"tag_list",
     [](const std::string &p, const std::string &) {
         return x_dlm_get_codefile_tag_list_io(p.c_str(), posix_io()) != nullptr ? 0 : DLMR_BUSY;
     },
     DLMR_BUSY},
    {"read_header",
     [](const std::string &p, const std::string &) { return dlm_read_codefile_header(p.c_str(), posix_io(), 144); },
     DLMR_BUSY},
    {"locate_header",
     [](const std::string &p, const std::string &) { return dlm_locate_codefile_header(p.c_str(), posix_io()); },
     DLMR_BUSY},
};
void PrintTo(const WorkCase &c, std::ostream *os) { *os << c.name; }

class DlmThreadsWork : public DlmThreads, public ::testing::WithParamInterface<WorkCase> {};

TEST_P(DlmThreadsWork, OneFileReadAtATimeInTheWorkBuffer) {
    const WorkCase &c = GetParam();
    const tvmw::test::TempDir tmp;
    const std::string fa = tmp.write("a.bin", work_file(10).build());
    const std::string fb = tmp.write("b.bin", work_file(20).build());
    auto *dl = new ThrRun;
    auto *other = new ThrRun;
    auto *in = new Signal;
    other->side.data = tvmw::test::pattern(kThrData, 5);
    dl->side.hook = [in, other](int call) {
        if (call != 0) return;
        in->set();
        (void)other->done.wait();
    };
    dl->call = [fa] { return x_dlm_download(fa.c_str(), posix_io(), 0); };
    other->call = [in, &c, fb, this] { return in->wait() ? c.call(fb, dir_) : -100; };
    if (!run_both(dl, other)) {
        ADD_FAILURE() << c.name << ": a call is not back";
        return;  // its thread still uses both runs
    }
    EXPECT_EQ(other->rc, c.other_rc) << c.name;
    EXPECT_EQ(dl->rc, 0) << c.name;
    Bytes want = tvmw::test::pattern(3000, 10);
    const Bytes second = tvmw::test::pattern(kThrData, 11);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_TRUE(dl->side.recv == want) << c.name << ": the download's client got other bytes";
    delete dl;
    delete other;
    delete in;
}

INSTANTIATE_TEST_SUITE_P(Cases, DlmThreadsWork, ::testing::ValuesIn(kWorkCases),
                         [](const ::testing::TestParamInfo<WorkCase> &i) { return std::string(i.param.name); });

// Block lists read on one thread while another releases the manager and
// starts it again, round after round: the list a thread was answered is its
// own, kept until its next list, and another thread's release frees nothing
// it reads (a sanitizer run reports a race, a use after free or a double
// free otherwise). Each list answered is whole or none at all.
TEST_F(DlmThreads, BlockListsBesideReleasesFromAnotherThread) {
    constexpr int kRounds = 200;
    const tvmw::test::TempDir tmp;
    const std::string f = tmp.write("list.bin", work_file(30).build());
    auto *lists = new ThrRun;
    auto *releases = new ThrRun;
    lists->call = [f] {
        int32_t bad = 0;
        for (int i = 0; i < kRounds; ++i) {
            int n = 0;
            for (const DLM_TAG_LIST_T *e = x_dlm_get_codefile_tag_list_io(f.c_str(), posix_io()); e != nullptr;
                 e = e->pt_next) {
                ++n;
            }
            if (n != 0 && n != 2) ++bad;
        }
        return bad;
    };
    releases->call = [] {
        for (int i = 0; i < kRounds; ++i) {
            x_dlm_release();
            (void)x_dlm_boot_init(tvmw::test::test_template().data());  // busy while a list is read
        }
        return 0;
    };
    if (!run_both(lists, releases)) {
        ADD_FAILURE() << "a thread is not back";
        return;  // its thread still uses both runs
    }
    EXPECT_EQ(lists->rc, 0) << "lists neither whole nor none";
    x_dlm_release();
    ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
    const DLM_TAG_LIST_T *l = x_dlm_get_codefile_tag_list_io(f.c_str(), posix_io());
    ASSERT_NE(l, nullptr);
    EXPECT_NE(l->pt_next, nullptr);
    delete lists;
    delete releases;
}

}  // namespace
