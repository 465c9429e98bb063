// Message-queue round trip between two threads, side by side with a POSIX
// message-queue pair (mq_send/mq_receive) and a pipe pair: the client sends a
// message, an echo thread sends it back. Only threads of the OS layer may
// wait in x_msg_q_receive, so the libtvmw client loop runs in one.
//
// The headline figures come from two pinned processors, as `make
// bench-report` runs it (the line below): `taskset -c 0,1 msgq_bench`. Run
// unpinned, receivers that spin on otherwise idle processors answer at once
// and flatter the round trip; two processors for two threads is what the
// set gives them.
// bench-cpus: 2
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mqueue.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "handle_host.h"
#include "os/os_internal.h"
#include "tests/os/os_thread_runner.h"
#include "x_msg_q.h"
#include "x_thread.h"

namespace {

constexpr uint8_t kStop = 0xFF;

// Runs fn on a new thread of the OS layer and waits until it has returned.
class OsThread : public tvmw::test::OsThreadRunner {
public:
    explicit OsThread(std::function<void()> fn) : OsThreadRunner(std::move(fn), 100) {}
    ~OsThread() {
        while (!join(std::chrono::hours(1))) {}
    }
};

bool recv_msgq(HANDLE_T h, void *pv_buf, size_t z_size) {
    uint16_t idx = 0;
    return x_msg_q_receive(&idx, pv_buf, &z_size, &h, 1, X_MSGQ_OPTION_WAIT) == OSR_OK;
}

void BM_TvmwMsgQRoundTrip(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    HANDLE_T ping = NULL_HANDLE, pong = NULL_HANDLE;
    if (x_msg_q_create(&ping, "bench_ping", size, 4) != OSR_OK ||
        x_msg_q_create(&pong, "bench_pong", size, 4) != OSR_OK) {
        state.SkipWithError("x_msg_q_create failed");
        return;
    }
    std::vector<uint8_t> msg(size, 1), back(size);
    {
        OsThread echo([&] {
            std::vector<uint8_t> buf(size);
            while (recv_msgq(ping, buf.data(), size) && buf[0] != kStop) {
                x_msg_q_send(pong, buf.data(), size, 0);
            }
        });
        OsThread client([&] {
            for (auto _ : state) {
                x_msg_q_send(ping, msg.data(), size, 0);
                recv_msgq(pong, back.data(), size);
            }
            msg[0] = kStop;
            x_msg_q_send(ping, msg.data(), size, 0);
        });
    }
    x_msg_q_delete(ping);
    x_msg_q_delete(pong);
}

void BM_PosixMqRoundTrip(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    char name_ping[32], name_pong[32];
    std::snprintf(name_ping, sizeof name_ping, "/tvmw_bench_ping_%d", getpid());
    std::snprintf(name_pong, sizeof name_pong, "/tvmw_bench_pong_%d", getpid());
    struct mq_attr attr = {};
    attr.mq_maxmsg = 4;
    attr.mq_msgsize = static_cast<long>(size);
    mqd_t ping = mq_open(name_ping, O_CREAT | O_EXCL | O_RDWR, 0600, &attr);
    mqd_t pong = mq_open(name_pong, O_CREAT | O_EXCL | O_RDWR, 0600, &attr);
    mq_unlink(name_ping);
    mq_unlink(name_pong);
    if (ping == static_cast<mqd_t>(-1) || pong == static_cast<mqd_t>(-1)) {
        state.SkipWithError("mq_open failed");
        return;
    }
    std::vector<char> msg(size, 1), back(size);
    std::thread echo([&] {
        std::vector<char> buf(size);
        while (mq_receive(ping, buf.data(), size, nullptr) > 0 && static_cast<uint8_t>(buf[0]) != kStop) {
            mq_send(pong, buf.data(), size, 0);
        }
    });
    for (auto _ : state) {
        mq_send(ping, msg.data(), size, 0);
        mq_receive(pong, back.data(), size, nullptr);
    }
    msg[0] = static_cast<char>(kStop);
    mq_send(ping, msg.data(), size, 0);
    echo.join();
    mq_close(ping);
    mq_close(pong);
}

void BM_PipeRoundTrip(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    int ping[2], pong[2];
    if (pipe(ping) != 0 || pipe(pong) != 0) {
        state.SkipWithError("pipe failed");
        return;
    }
    auto read_all = [](int fd, char *p, size_t n) {
        while (n > 0) {
            ssize_t r = read(fd, p, n);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    };
    std::vector<char> msg(size, 1), back(size);
    std::thread echo([&] {
        std::vector<char> buf(size);
        while (read_all(ping[0], buf.data(), size) && static_cast<uint8_t>(buf[0]) != kStop) {
            if (write(pong[1], buf.data(), size) < 0) break;
        }
    });
    for (auto _ : state) {
        if (write(ping[1], msg.data(), size) < 0) break;
        read_all(pong[0], back.data(), size);
    }
    msg[0] = static_cast<char>(kStop);
    if (write(ping[1], msg.data(), size) < 0) std::perror("write");
    echo.join();
    for (int fd : {ping[0], ping[1], pong[0], pong[1]}) close(fd);
}

BENCHMARK(BM_TvmwMsgQRoundTrip)->Arg(16)->Arg(256)->UseRealTime();
BENCHMARK(BM_PosixMqRoundTrip)->Arg(16)->Arg(256)->UseRealTime();
BENCHMARK(BM_PipeRoundTrip)->Arg(16)->Arg(256)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    if (handle_lib_init(0) != 0 || x_rtos_init() != OSR_OK || os_init(nullptr, 1) != OSR_OK) {
        std::fprintf(stderr, "OS layer start-up failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
