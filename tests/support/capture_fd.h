// Captures what code writes to a file descriptor (stdout by default); the
// text can be read, and waited on, while the capture lasts.
#ifndef TVMW_TESTS_CAPTURE_FD_H
#define TVMW_TESTS_CAPTURE_FD_H

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace tvmw::test {

class CaptureFd {
public:
    explicit CaptureFd(int fd = STDOUT_FILENO) : fd_(fd) {
        std::fflush(nullptr);
        if (pipe2(pipe_, O_CLOEXEC) != 0) return;
        saved_ = dup(fd_);
        dup2(pipe_[1], fd_);
        close(pipe_[1]);
        pipe_[1] = -1;
        // Drain concurrently so writers never block on a full pipe.
        reader_ = std::thread([this] {
            char buf[4096];
            ssize_t n;
            while ((n = read(pipe_[0], buf, sizeof buf)) > 0) {
                std::lock_guard<std::mutex> lock(mu_);
                text_.append(buf, static_cast<size_t>(n));
                cv_.notify_all();
            }
        });
    }
    virtual ~CaptureFd() { restore(); }
    CaptureFd(const CaptureFd &) = delete;
    CaptureFd &operator=(const CaptureFd &) = delete;

    // Restores the descriptor and answers everything written meanwhile.
    virtual std::string finish() {
        restore();
        return text();
    }

    // Waits until the text from position `from` on holds needle; the deadline
    // only catches a hang.
    bool wait_for(const std::string &needle, size_t from = 0,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return text_.find(needle, from) != std::string::npos; });
    }
    std::string text() {
        std::lock_guard<std::mutex> lock(mu_);
        return text_;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mu_);
        return text_.size();
    }

protected:
    // True the first time only.
    bool restore() {
        if (saved_ < 0) return false;
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
        reader_.join();
        close(pipe_[0]);
        return true;
    }

private:
    int fd_;
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
    std::thread reader_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::string text_;
};

}  // namespace tvmw::test

#endif
