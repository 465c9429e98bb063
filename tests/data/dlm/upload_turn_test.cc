// The turns of code-file uploads seen from the clients' callbacks: two
// threads whose clients each upload (or check) the file the other thread
// writes, and a client whose thread ends inside its callback. Every call
// runs on a thread of its own and is waited for with a deadline, so a wait
// that never ends fails the test instead of hanging the program.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "tests/data/dlm/dlm_env.h"
#include "tests/storage/fm_env.h"

namespace {

using tvmw::test::Bytes;

::testing::Environment *const g_turn_env = ::testing::AddGlobalTestEnvironment(new tvmw::test::FmEnv);

constexpr uint32_t kTurnPiece = 512;  // the clients' registered size
constexpr const char *kTurnTags[] = {"TRN0", "TRN1", "TRN2", "TRN3"};
// With 1,000 bytes of data a pass takes two calls (512 bytes, then 488):
// call 4 is the first of the writing pass, where the upload holds its turn.
constexpr int kWritingCall = 4;
constexpr auto kDeadline = std::chrono::seconds(10);

// Client i's data, restarted after each short piece as the upload expects,
// and what it does at each of its calls before giving its piece.
struct TurnClient {
    Bytes data;
    size_t at = 0;
    int calls = 0;
    std::function<void(int)> hook;
};
TurnClient g_turn_clients[4];

template <int I>
int32_t turn_client(int32_t mode, uint8_t *buf, int32_t *len) {
    TurnClient &c = g_turn_clients[I];
    if (mode != DLM_MODE_UPLOAD) return 1;
    if (c.hook) c.hook(c.calls);
    ++c.calls;
    const size_t n = std::min<size_t>(static_cast<size_t>(*len), c.data.size() - c.at);
    std::memcpy(buf, c.data.data() + c.at, n);
    c.at = n == static_cast<size_t>(*len) ? c.at + n : 0;
    *len = static_cast<int32_t>(n);
    return 0;
}

int32_t turn_upload(const std::string &path, int client) {
    g_turn_clients[client].at = 0;
    g_turn_clients[client].calls = 0;
    return x_dlm_upload(kTurnTags[client], nullptr, path.c_str());
}

// A call on a thread of its own, waited for with a deadline. A call that
// does not end is left behind with its state (it is never freed).
struct Bounded {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::function<void()> f;
    };
    explicit Bounded(std::function<void()> f) : s(new Shared) {
        s->f = std::move(f);
        pthread_t t;
        ok = pthread_create(&t, nullptr, run, s) == 0 && pthread_detach(t) == 0;
    }
    // Also a thread that ends inside the call (its frames unwind) is done.
    static void *run(void *arg) {
        struct Done {
            Shared *sh;
            ~Done() {
                std::lock_guard<std::mutex> g(sh->m);
                sh->done = true;
                sh->cv.notify_all();
            }
        } done{static_cast<Shared *>(arg)};
        done.sh->f();
        return nullptr;
    }
    // True when the call ended in time; its state is freed then.
    bool ended() {
        bool d = false;
        {
            std::unique_lock<std::mutex> g(s->m);
            d = s->cv.wait_for(g, kDeadline, [this] { return s->done; });
        }
        if (d) delete s;
        s = nullptr;
        return d;
    }
    Shared *s;
    bool ok = false;
};

// Two callbacks meet: each says it is there and waits (bounded) for the other.
struct Meeting {
    std::mutex m;
    std::condition_variable cv;
    int there = 0;
    void arrive() {
        std::unique_lock<std::mutex> g(m);
        ++there;
        cv.notify_all();
        (void)cv.wait_for(g, kDeadline, [this] { return there >= 2; });  // a late one fails the test elsewhere
    }
};

class DlmTurn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (vol().empty()) vol() = tvmw::test::attach_volume("dlmturn");
    }
    static std::string &vol() {
        static std::string v;
        return v;
    }
    void SetUp() override {
        ASSERT_EQ(x_dlm_boot_init(tvmw::test::test_template().data()), 0);
        ASSERT_EQ(x_dlm_reg_append_callback(kTurnTags[0], kTurnPiece, turn_client<0>), 0);
        ASSERT_EQ(x_dlm_reg_append_callback(kTurnTags[1], kTurnPiece, turn_client<1>), 0);
        ASSERT_EQ(x_dlm_reg_append_callback(kTurnTags[2], kTurnPiece, turn_client<2>), 0);
        ASSERT_EQ(x_dlm_reg_append_callback(kTurnTags[3], kTurnPiece, turn_client<3>), 0);
        for (int i = 0; i < 4; ++i) g_turn_clients[i] = TurnClient{tvmw::test::pattern(1000, 40 + i), 0, 0, {}};
        dir_ = vol() + "/" + tvmw::test::uniq("turn");
        ASSERT_EQ(x_fm_create_dir(NULL_HANDLE, dir_.c_str(), 0755), FMR_OK);
    }
    void TearDown() override {
        for (TurnClient &c : g_turn_clients) c.hook = nullptr;
        x_dlm_release();
    }
    std::string dir_;
};

// Thread A uploads PA and thread B uploads PB; once both hold their turns,
// A's client acts on PB and B's on PA from their callbacks. Neither waits
// for the other: the crossed call answers at once (busy for an upload, no
// file for a check of a file whose cut replacement the other thread owns),
// and both outer uploads write their images.
enum class Cross { kNothing, kUpload, kCheck };
struct CrossCase {
    const char *name;
    Cross cross;
    int32_t crossed_rc;
};
const CrossCase kCrossCases[] = {
    {"nothing", Cross::kNothing, -100},
    {"upload", Cross::kUpload, DLMR_WRITE_FAIL},
    {"check", Cross::kCheck, DLMR_BUSY},
};
void PrintTo(const CrossCase &c, std::ostream *os) { *os << c.name; }

class DlmTurnCross : public DlmTurn, public ::testing::WithParamInterface<CrossCase> {};

TEST_P(DlmTurnCross, CrossedCallsFromCallbacksAnswerAtOnce) {
    const CrossCase &c = GetParam();
    const std::string paths[2] = {dir_ + "/a.bin", dir_ + "/b.bin"};
    // Both cross while both hold their turns: they meet before and after.
    auto before = std::make_shared<Meeting>();
    auto after = std::make_shared<Meeting>();
    auto crossed = std::make_shared<std::array<int32_t, 2>>();
    for (int i = 0; i < 2; ++i) {
        (*crossed)[i] = -100;
        g_turn_clients[i].hook = [i, c, before, after, crossed, other = paths[1 - i]](int call) {
            if (call != kWritingCall) return;
            before->arrive();
            if (c.cross == Cross::kUpload) (*crossed)[i] = turn_upload(other, 2 + i);
            if (c.cross == Cross::kCheck) (*crossed)[i] = x_dlm_integrity_check(other.c_str(), nullptr);
            after->arrive();
        };
    }
    auto rc = std::make_shared<std::array<int32_t, 2>>();
    rc->fill(-100);
    Bounded a([rc, p = paths[0]] { (*rc)[0] = turn_upload(p, 0); });
    Bounded b([rc, p = paths[1]] { (*rc)[1] = turn_upload(p, 1); });
    ASSERT_TRUE(a.ok && b.ok);
    const bool a_ended = a.ended();
    const bool b_ended = b.ended();
    ASSERT_TRUE(a_ended && b_ended) << "the uploads wait for each other";
    EXPECT_EQ((*crossed)[0], c.crossed_rc);
    EXPECT_EQ((*crossed)[1], c.crossed_rc);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ((*rc)[i], 0) << i;
        EXPECT_EQ(x_dlm_integrity_check(paths[i].c_str(), nullptr), 0) << i;
        EXPECT_EQ(tvmw::test::fm_get(paths[i]).size(), 204u + 1000u) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, DlmTurnCross, ::testing::ValuesIn(kCrossCases),
                         [](const ::testing::TestParamInfo<CrossCase> &i) { return std::string(i.param.name); });

// A client's thread that ends inside its callback (in a counting pass, or
// in the writing pass while the upload holds its turn) takes nothing with
// it: later uploads of the path from other threads, one after another, do
// not wait and write their images whole; the path never holds a torn one.
TEST_F(DlmTurn, AThreadEndingInItsCallbackLeavesNoTurnBehind) {
    struct Case {
        const char *name;
        int exit_at;  // -1: the control, a client that does nothing
    };
    const Case cases[] = {{"nothing", -1}, {"counting", 1}, {"writing", kWritingCall}};
    for (const Case &c : cases) {
        const std::string path = dir_ + "/" + tvmw::test::uniq("ends");
        g_turn_clients[0].hook = [c](int call) {
            if (call == c.exit_at) pthread_exit(nullptr);
        };
        auto first = std::make_shared<int32_t>(-100);
        Bounded ending([first, path] { *first = turn_upload(path, 0); });
        ASSERT_TRUE(ending.ok);
        ASSERT_TRUE(ending.ended()) << c.name;
        EXPECT_EQ(*first, c.exit_at < 0 ? 0 : -100) << c.name;
        g_turn_clients[0].hook = nullptr;
        // Several threads in turn: a new one may be given the ended one's id.
        for (int round = 0; round < 4; ++round) {
            auto rc = std::make_shared<int32_t>(-100);
            const int client = 1 + round % 2;
            Bounded later([rc, path, client] { *rc = turn_upload(path, client); });
            ASSERT_TRUE(later.ok);
            ASSERT_TRUE(later.ended()) << c.name << ": the upload of round " << round << " waits";
            EXPECT_EQ(*rc, 0) << c.name << " round " << round;
            EXPECT_EQ(x_dlm_integrity_check(path.c_str(), nullptr), 0) << c.name << " round " << round;
        }
    }
}

// A client calls the manager from its callback while its upload writes P:
// each call answers at once (an upload of P itself, which the thread
// writes, -16; a check or a block list, busy, as inside every operation),
// another
// upload with the client's own tag gets a buffer of its own, and the outer
// upload still writes its image whole. The control row's callback calls
// nothing.
TEST_F(DlmTurn, CallsFromAnUploadsCallbackAnswer) {
    const std::string p = dir_ + "/p.bin", q = dir_ + "/q.bin", missing = dir_ + "/missing.bin";
    ASSERT_EQ(turn_upload(p, 1), 0);
    struct Row {
        const char *name;
        std::function<int32_t()> call;
        int32_t inner_rc;
    };
    const Row rows[] = {
        {"nothing", [] { return 0; }, 0},
        {"upload_same_path", [&] { return turn_upload(p, 2); }, DLMR_WRITE_FAIL},
        {"upload_other_path", [&] { return turn_upload(q, 2); }, 0},
        {"upload_same_tag", [&] { return x_dlm_upload(kTurnTags[0], nullptr, q.c_str()); }, 0},
        {"check_same_path", [&] { return x_dlm_integrity_check(p.c_str(), nullptr); }, DLMR_BUSY},
        {"check_missing_path", [&] { return x_dlm_integrity_check(missing.c_str(), nullptr); }, DLMR_BUSY},
        {"tag_list_same_path", [&] { return x_dlm_get_codefile_tag_list(p.c_str()) != nullptr ? 0 : -1; }, -1},
    };
    for (const Row &r : rows) {
        auto inner = std::make_shared<int32_t>(-100);
        auto once = std::make_shared<bool>(false);
        g_turn_clients[0].hook = [&r, inner, once](int call) {
            if (call != kWritingCall || *once) return;
            *once = true;
            *inner = r.call();
        };
        auto rc = std::make_shared<int32_t>(-100);
        Bounded outer([rc, p] { *rc = turn_upload(p, 0); });
        ASSERT_TRUE(outer.ok);
        ASSERT_TRUE(outer.ended()) << r.name << ": the upload waits";
        g_turn_clients[0].hook = nullptr;
        EXPECT_EQ(*inner, r.inner_rc) << r.name;
        EXPECT_EQ(*rc, 0) << r.name;
        EXPECT_EQ(x_dlm_integrity_check(p.c_str(), nullptr), 0) << r.name;
        EXPECT_EQ(tvmw::test::fm_get(p).size(), 204u + 1000u) << r.name;
    }
}

}  // namespace
