#include "reboot.h"

#include <cerrno>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace qor_wd {

namespace {
constexpr int kExecFailed = 127;
}

RebootRun run_reboot(const char *program) {
    if (access(program, F_OK) != 0) {
        return RebootRun::kMissing;
    }
    // What is printed before must reach the console before the set restarts.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        char *const argv[] = {const_cast<char *>(program), nullptr};
        execv(program, argv);
        // A script without a "#!" line: run it through the shell, as
        // system() and execvp() do.
        if (errno == ENOEXEC) {
            char *const sh_argv[] = {const_cast<char *>("sh"), const_cast<char *>(program), nullptr};
            execv("/bin/sh", sh_argv);
        }
        _exit(kExecFailed);
    }
    int status = 0;
    if (child > 0) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }
    if (child < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == kExecFailed)) {
        std::printf("{WatchDog}run %s failed(%d)\n", program, child < 0 ? -1 : kExecFailed);
        return RebootRun::kFailed;
    }
    return RebootRun::kRan;
}

}  // namespace qor_wd
