// Start-up of the formatted-text document's test program: the OS layer with
// a default allocator the tests can make refuse (support/fail_alloc.h).
#ifndef TVMW_TESTS_WGL_HTMGR_ENV_H
#define TVMW_TESTS_WGL_HTMGR_ENV_H

#include "os/os_env.h"
#include "support/fail_alloc.h"
#include "x_mem.h"

namespace tvmw::test {

class HtmgrEnv : public OsEnv {
public:
    void SetUp() override {
        if (first_set_up<HtmgrEnv>()) {
            ASSERT_EQ(os_init_def_part_ops(test_malloc, test_realloc, test_calloc, std::free), 0);
        }
        OsEnv::SetUp();
    }
};

}  // namespace tvmw::test

#endif
