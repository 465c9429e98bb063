// Collects, from any thread of a stress test, the calls that answered a code
// outside the ones the test allows; the first few are kept, by name and code,
// for the failure message.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

namespace tvmw::test {

class UnexpectedAnswers {
public:
    void note(const char *ps_call, int32_t i4_got, std::initializer_list<int32_t> allowed) {
        for (int32_t k : allowed) {
            if (i4_got == k) return;
        }
        if (i_count_.fetch_add(1) < kKept) {
            std::lock_guard<std::mutex> lk(mu_);
            s_text_ += std::string(ps_call) + " answered " + std::to_string(i4_got) + "; ";
        }
    }
    int count() const { return i_count_.load(); }
    std::string text() const {
        std::lock_guard<std::mutex> lk(mu_);
        return s_text_;
    }

private:
    static constexpr int kKept = 5;
    std::atomic<int> i_count_{0};
    mutable std::mutex mu_;
    std::string s_text_;
};

}  // namespace tvmw::test
