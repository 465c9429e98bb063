// test-labels: threads
// The raw object store from two host threads at once, each on a store and
// targets of its own: every copy holds its own store's bytes, and stores
// set up at once (a file and a device) each get their own fill.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/fm_dev_env.h"
#include "support/loop_count.h"
#include "x_fs_raw.h"

namespace tvmw::test {
namespace {

::testing::Environment *const kRawThreadsEnv = ::testing::AddGlobalTestEnvironment(new FmEnv);

// Runs the bodies on threads of their own, started together; false when
// one has not ended within 10 s (it is left running, and the test fails).
bool run_together(const std::vector<std::function<void()>> &bodies) {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        size_t ready = 0, done = 0;
        bool go = false;
    };
    auto s = std::make_shared<Shared>();
    for (const auto &body : bodies) {
        std::thread([s, body] {
            {
                std::unique_lock<std::mutex> g(s->m);
                ++s->ready;
                s->cv.notify_all();
                s->cv.wait(g, [&] { return s->go; });
            }
            body();
            std::lock_guard<std::mutex> g(s->m);
            ++s->done;
            s->cv.notify_all();
        }).detach();
    }
    std::unique_lock<std::mutex> g(s->m);
    if (!s->cv.wait_for(g, std::chrono::seconds(10), [&] { return s->ready == bodies.size(); })) return false;
    s->go = true;
    s->cv.notify_all();
    return s->cv.wait_for(g, std::chrono::seconds(10), [&] { return s->done == bodies.size(); });
}

class RawThreads : public ::testing::Test {
protected:
    void SetUp() override { mp_ = attach_volume(uniq("rt")); }
    void TearDown() override { detach_volume(mp_); }
    // A store of several copy chunks whose one object holds the fill byte.
    std::string make_store(char fill) {
        const std::string path = mp_ + "/" + uniq("store");
        EXPECT_EQ(fs_raw_init(NULL_HANDLE, path.c_str()), FS_RAWR_OK);
        HANDLE_T h = NULL_HANDLE;
        EXPECT_EQ(x_fm_open(NULL_HANDLE, path.c_str(), FM_OPEN_RDWR, 0644, 0, &h), FMR_OK);
        EXPECT_EQ(fs_raw_write_lock(h), FS_RAWR_OK);
        FS_RAW_HDR_T hdr{};
        uint32_t pos = 0, done = 0;
        const std::string data(kObject, fill);
        EXPECT_EQ(fs_raw_realloc(h, 1, kObject, &hdr, &pos), FS_RAWR_OK);
        EXPECT_EQ(x_fm_write(h, data.data(), kObject, &done), FMR_OK);
        EXPECT_EQ(fs_raw_unlock(h), FS_RAWR_OK);
        EXPECT_EQ(x_fm_close(h), FMR_OK);
        return path;
    }
    static constexpr uint32_t kObject = 1000 * 1024;  // 63 chunks of the copy
    std::string mp_;
};

// Each thread copies its store to targets of its own; every target must
// hold its store's bytes (a buffer shared by the two copies mixed them).
TEST_F(RawThreads, CopiesOfDifferentStoresEachHoldTheirOwnBytes) {
    const int copies = loop_count(20);
    const std::string stores[2] = {make_store('a'), make_store('b')};
    std::vector<std::string> targets[2];
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < copies; ++i) targets[t].push_back(mp_ + "/" + uniq("copy"));
    int32_t answers[2][20] = {};
    std::vector<std::function<void()>> bodies;
    for (int t = 0; t < 2; ++t) {
        bodies.emplace_back([&, t] {
            for (int i = 0; i < copies; ++i)
                answers[t][i] = fs_raw_copy(NULL_HANDLE, stores[t].c_str(), NULL_HANDLE, targets[t][i].c_str());
        });
    }
    ASSERT_TRUE(run_together(bodies)) << "a copy did not end";
    int wrong = 0;
    for (int t = 0; t < 2; ++t) {
        const std::string want = read_real(real(stores[t]));
        for (int i = 0; i < copies; ++i) {
            EXPECT_EQ(answers[t][i], FS_RAWR_OK);
            if (read_real(real(targets[t][i])) != want) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << 2 * copies << " copies";
}

// A file store and a device store set up at once: zeros in the one, 0xFF
// in the other, past each header.
TEST_F(RawThreads, StoresSetUpAtOnceGetTheirOwnFill) {
    const std::string dev = make_image_node(uniq("rtdev"), FM_MODE_TYPE_BLK | FM_MODE_KIND_DEV | 0644, FM_DEV_TYPE_USB,
                                            962, 64 * 1024, 0x5A);
    const std::string file = mp_ + "/" + uniq("store");
    write_real(real(file), std::string(64 * 1024, 'x'));
    int32_t answers[2] = {-1, -1};
    const int rounds = loop_count(10);
    for (int r = 0; r < rounds; ++r) {
        ASSERT_TRUE(run_together({[&] { answers[0] = fs_raw_init(NULL_HANDLE, file.c_str()); },
                                  [&] { answers[1] = fs_raw_init(NULL_HANDLE, dev.c_str()); }}));
        EXPECT_EQ(answers[0], FS_RAWR_OK);
        EXPECT_EQ(answers[1], FS_RAWR_OK);
        EXPECT_EQ(read_real(real(file)).substr(1024), std::string(63 * 1024, '\0'));
        EXPECT_EQ(read_real(real(dev)).substr(1024), std::string(63 * 1024, '\xFF'));
    }
    drop_node(dev);
}

}  // namespace
}  // namespace tvmw::test
