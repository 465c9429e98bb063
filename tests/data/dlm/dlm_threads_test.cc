// test-labels: threads
// The download manager's process-wide helpers from two host threads at
// once: a text split with dlm_strtok on one thread goes on with its own
// tokens while another thread splits a text of its own in between, and the
// shared digest and default table are used from both without a race.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loop_count.h"
#include "x_dlm.h"

namespace {

// Steps of two threads taken in turn: each waits for its turn (up to 10 s).
class Turns {
public:
    bool wait(int turn) {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, std::chrono::seconds(10), [&] { return turn_ == turn; });
    }
    void pass() {
        std::lock_guard<std::mutex> g(m_);
        ++turn_;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int turn_ = 0;
};

TEST(DlmSharedHelpers, TokensOfATextStayItsOwnWhileAnotherThreadSplitsOne) {
    Turns turns;
    std::vector<std::string> mine, other;
    std::thread b([&] {
        char text[] = "7_8_9";
        if (!turns.wait(1)) return;
        for (char *t = dlm_strtok(text, "_"); t != nullptr; t = dlm_strtok(nullptr, "_")) other.push_back(t);
        turns.pass();
    });
    char text[] = "1.2.3";
    mine.push_back(dlm_strtok(text, "."));
    turns.pass();  // the other thread splits its text now
    ASSERT_TRUE(turns.wait(2)) << "the other thread did not split its text";
    for (char *t = dlm_strtok(nullptr, "."); t != nullptr; t = dlm_strtok(nullptr, ".")) mine.push_back(t);
    b.join();
    EXPECT_EQ(mine, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(other, (std::vector<std::string>{"7", "8", "9"}));
}

// The digest's context is the process's (what two threads put in mixes, as
// the calls promise); each call runs whole, so nothing of it races.
TEST(DlmSharedHelpers, SharedDigestAndDefaultTableFromTwoThreads) {
    int rounds = tvmw::test::loop_count(200);
    auto body = [rounds] {
        const uint8_t data[64] = {1, 2, 3};
        uint8_t out[32];
        for (int i = 0; i < rounds; ++i) {
            dlm_digest_init();
            dlm_digest_update(data, sizeof data);
            dlm_digest_final(out);
            for (int k = 16; k < 32; ++k) ASSERT_EQ(out[k], 0) << "byte " << k;
            ASSERT_NE(x_dlm_get_default_io(), nullptr);
        }
    };
    std::thread a(body), b(body);
    a.join();
    b.join();
}

}  // namespace
