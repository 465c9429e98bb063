// Captures what a block of code writes to a file descriptor (stdout by default).
#ifndef TVMW_TESTS_CAPTURE_FD_H
#define TVMW_TESTS_CAPTURE_FD_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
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
            while ((n = read(pipe_[0], buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(n));
        });
    }
    ~CaptureFd() { finish(); }

    // Restores the descriptor and answers everything written meanwhile.
    const std::string &finish() {
        if (saved_ >= 0) {
            std::fflush(nullptr);
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
            reader_.join();
            close(pipe_[0]);
        }
        return text_;
    }

private:
    int fd_;
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
    std::thread reader_;
    std::string text_;
};

}  // namespace tvmw::test

#endif
