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

}  // namespace
