// test-program: own (forks a child that goes on without exec: no other thread may run)
// The fatal stop: x_dbg_abort ends the process with the restart status, after
// pending output has reached its destination.
#include "x_dbg.h"
#include "platform/restart.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Abort, CodesAreModuleKindAndReason) {
    struct Row {
        const char *what;
        uint32_t code;
        uint32_t expected;
    };
    const Row rows[] = {
        {"environment list mutex", ABORT_CODE(ABORT_MOD_AEE, ABORT_KIND_LOCK, 0), 0x01130000u},
        {"environment auto-free table", ABORT_CODE(ABORT_MOD_AEE, ABORT_KIND_STATE, 1), 0x01120001u},
        {"debug output", ABORT_CODE(ABORT_MOD_DBG, ABORT_KIND_DBG, 0x80), 0x001A0080u},
        {"highest module, widest reason", ABORT_CODE(ABORT_MOD_XML, ABORT_KIND_NONE, 0xFFFF), 0x05A0FFFFu},
        {"file kind", ABORT_CODE(ABORT_MOD_CDB, ABORT_KIND_FILE, 7), 0x00AB0007u},
        {"reason cannot spill into the kind", ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_MEMORY, 0x10002), 0x00310002u},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.code, r.expected);
    }
}

TEST(Abort, EndsWithTheRestartStatusAndNamesLineAndCode) {
    EXPECT_EQ(tvmw::platform::kRestartExitStatus, 86);
    EXPECT_EXIT(x_dbg_abort(1234, ABORT_CODE(ABORT_MOD_OS, ABORT_KIND_MEMORY, 0x80)), testing::ExitedWithCode(86),
                "x_dbg_abort: restart, line 1234, code 0x00310080");
    EXPECT_EXIT(x_dbg_abort(0xFFFFFFFFu, 0xFFFFFFFFu), testing::ExitedWithCode(86), "line 4294967295, code 0xFFFFFFFF");
}

// Output written without a newline into a fully buffered stdout reaches the
// pipe before the process ends: the stop flushes before it restarts.
std::string read_all(int fd) {
    std::string out;
    char chunk[256];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
    close(fd);
    return out;
}

TEST(Abort, PendingStdoutReachesThePipe) {
    int out_pipe[2];
    int err_pipe[2];
    ASSERT_EQ(pipe(out_pipe), 0);
    ASSERT_EQ(pipe(err_pipe), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        static char buf[4096];
        std::setvbuf(stdout, buf, _IOFBF, sizeof buf);
        std::printf("dbg: pending %d", 42);
        x_dbg_abort(77, ABORT_CODE(ABORT_MOD_DBG, ABORT_KIND_DBG, 1));
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    const std::string out = read_all(out_pipe[0]);
    const std::string err = read_all(err_pipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 86);
    EXPECT_EQ(out, "dbg: pending 42");
    EXPECT_EQ(err, "x_dbg_abort: restart, line 77, code 0x001A0001\n");
}

}  // namespace
