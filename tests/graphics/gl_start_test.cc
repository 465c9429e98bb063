// A display that cannot start: gl_init answers an error, leaves nothing of
// DirectFB running, keeps its answer, and the process ends normally (with
// its exit handlers, DirectFB's included). Each case starts the graphics in
// a fresh run of the program: the start-up happens once per process.
#include <dirent.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "support/fresh_process.h"
#include "x_gl.h"

namespace {

struct StartCase {
    const char *ps_name;
    const char *ps_args;     // DFBARGS before the module folder
    const char *ps_systems;  // the folder's system modules, nullptr: dummy, fbdev and devmem
};

// The module folder of each case: the fixture's tree with the frame-buffer
// and memory-mapped systems beside its dummy system.
constexpr StartCase kStartCases[] = {
    {"FrameBufferWithoutDevice", "system=fbdev,fbdev=/dev/shm/tvmw-no-frame-buffer", nullptr},
    {"MemoryMappedWithoutVideoMemory", "system=devmem", nullptr},
    {"NoSystemNamedAndTheFolderOffersTheMemoryMappedOne", "wm=default", "libdirectfb_devmem.so"},
    {"SystemTheModuleFolderLacks", "system=x11", nullptr},
    {"WindowManagerTheModuleFolderLacks", "system=dummy,wm=unique", nullptr},
};

void PrintTo(const StartCase &c, std::ostream *os) { *os << c.ps_name; }

const StartCase *g_case = nullptr;

size_t thread_count() {
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

void start_that_cannot_work() {
    namespace fs = std::filesystem;
    const char *ps_tree = std::getenv("TVMW_DFB_MODULE_DIR");
    ASSERT_NE(ps_tree, nullptr);
    const fs::path real = fs::read_symlink(fs::path(ps_tree) / "systems/libdirectfb_dummy.so").parent_path();
    const fs::path tree = "/dev/shm/tvmw-gl-start-" + std::to_string(getpid());
    fs::create_directories(tree / "systems");
    fs::create_directories(tree / "wm");
    for (const char *m : {"libdirectfb_dummy.so", "libdirectfb_fbdev.so", "libdirectfb_devmem.so"}) {
        if (g_case->ps_systems != nullptr && std::strcmp(m, g_case->ps_systems) != 0) continue;
        if (fs::exists(real / m)) fs::create_symlink(real / m, tree / "systems" / m);
    }
    fs::create_symlink(fs::read_symlink(fs::path(ps_tree) / "wm/libdirectfbwm_default.so"),
                       tree / "wm/libdirectfbwm_default.so");
    const std::string args = std::string(g_case->ps_args) + ",quiet,no-sighandler,module-dir=" + tree.string();
    setenv("DFBARGS", args.c_str(), 1);

    const size_t threads = thread_count();
    EXPECT_EQ(gl_init(GL_COLORMODE_ARGB8888, nullptr, nullptr, nullptr), GLR_DRV_ERROR) << args;
    EXPECT_EQ(thread_count(), threads) << "a thread was left running";
    EXPECT_EQ(x_gl_init(GL_COLORMODE_ARGB8888), GLR_DRV_ERROR);  // the answer stays
    HANDLE_T h_screen = NULL_HANDLE;
    EXPECT_NE(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &h_screen), GLR_OK);
    std::error_code ec;
    fs::remove_all(tree, ec);
    std::fflush(nullptr);
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

class GlStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(GlStart, DisplayThatCannotStartAnswersAnError) {
    g_case = &GetParam();
    tvmw::test::in_fresh_process(start_that_cannot_work);
}

INSTANTIATE_TEST_SUITE_P(GlStart, GlStart, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase> &i) { return std::string(i.param.ps_name); });

// A helper the host forks after the graphics started ends by exit (as one
// does when its exec fails) or, the control, by _exit: DirectFB's core and
// threads are the parent's, so the child ends with its own status either way.
struct ForkedEndCase {
    const char *ps_name;
    bool b_exit_handlers;  // the child ends by exit, not _exit
};
constexpr ForkedEndCase kForkedEndCases[] = {{"underscore_exit", false}, {"exit", true}};
void PrintTo(const ForkedEndCase &c, std::ostream *os) { *os << c.ps_name; }
const ForkedEndCase *g_forked_end = nullptr;

void forked_child_ends() {
    ASSERT_EQ(x_gl_init(GL_COLORMODE_ARGB8888), GLR_OK);
    HANDLE_T h_screen = NULL_HANDLE;
    ASSERT_EQ(x_gl_screen_open("snk_MainDisp", nullptr, nullptr, &h_screen), GLR_OK);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (g_forked_end->b_exit_handlers) std::exit(7);
        _exit(7);
    }
    int status = 0;
    // The deadline only catches a hang.
    ASSERT_TRUE(tvmw::test::ended_by(pid, std::chrono::seconds(10), &status)) << "the child hung";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
    EXPECT_EQ(x_gl_obj_free(h_screen), GLR_OK);  // the parent's graphics go on
}

class GlForkedEnd : public ::testing::TestWithParam<ForkedEndCase> {};

TEST_P(GlForkedEnd, AForkedChildEndsWithItsStatus) {
    g_forked_end = &GetParam();
    tvmw::test::in_fresh_process(forked_child_ends);
}

INSTANTIATE_TEST_SUITE_P(Rows, GlForkedEnd, ::testing::ValuesIn(kForkedEndCases),
                         [](const ::testing::TestParamInfo<ForkedEndCase> &i) { return std::string(i.param.ps_name); });

}  // namespace
