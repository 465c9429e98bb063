// Start-up shared by the teletext data tests: the OS layer (for the memory
// partitions of the node pools), with an allocator a test can make refuse.
#ifndef TVMW_TESTS_WGL_WIDGETS_TTX_ENV_H
#define TVMW_TESTS_WGL_WIDGETS_TTX_ENV_H

#include <cstdlib>

#include "os/os_env.h"
#include "support/fail_alloc.h"

namespace tvmw::test {

class TtxEnv : public OsEnv {
public:
    void SetUp() override {
        if (first_set_up<TtxEnv>()) {
            ASSERT_EQ(os_init_def_part_ops(test_malloc, test_realloc, test_calloc, std::free), 0);
        }
        OsEnv::SetUp();
    }
};

inline ::testing::Environment *const g_ttx_env = ::testing::AddGlobalTestEnvironment(new TtxEnv);

}  // namespace tvmw::test

#endif  // TVMW_TESTS_WGL_WIDGETS_TTX_ENV_H
