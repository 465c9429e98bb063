// Shared by the compression tests: the once-per-process start-up (handle
// library, OS layer, the zip and Huffman engines), an open-engine fixture and
// a time-bounded call for inputs that used to make the engines spin.
#ifndef TVMW_TESTS_COMPRESS_CL_TEST_ENV_H
#define TVMW_TESTS_COMPRESS_CL_TEST_ENV_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "os/os_env.h"
#include "x_cl.h"
#include "x_handle.h"
#include "x_os.h"

namespace tvmw::test {

class ClEnvironment : public OsEnv {
public:
    ClEnvironment() : OsEnv(true) {}
    void SetUp() override {
        OsEnv::SetUp();
        if (!first_set_up<ClEnvironment>()) return;
        ASSERT_EQ(x_cl_zip_init(), 1);
        ASSERT_EQ(x_cl_huffman_init(), 1);
    }
};

// Opens one engine per test and closes it after.
class EngineTest : public ::testing::Test {
protected:
    void open(const char *ps_name) { ASSERT_EQ(x_cl_open_eng(ps_name, nullptr, nullptr, &eng_), CLR_OK) << ps_name; }
    void TearDown() override {
        if (eng_ != NULL_HANDLE) {
            EXPECT_EQ(x_cl_close(eng_), CLR_OK);
        }
    }
    HANDLE_T eng_ = NULL_HANDLE;
};

// Runs fn on a thread of its own and answers its result. A call that has not
// returned after the deadline is a hang: the thread cannot be stopped, so the
// test program ends at once with a failure.
template <typename F>
auto bounded(F fn, std::chrono::seconds limit = std::chrono::seconds(20)) -> decltype(fn()) {
    using R = decltype(fn());
    auto pt_done = std::make_shared<std::promise<R>>();
    std::future<R> f = pt_done->get_future();
    std::thread([fn, pt_done]() mutable { pt_done->set_value(fn()); }).detach();
    if (f.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "call did not return within " << limit.count() << " s";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    return f.get();
}

}  // namespace tvmw::test

#endif  // TVMW_TESTS_COMPRESS_CL_TEST_ENV_H
