// Start-up shared by the tests of the execution environments: the OS layer
// (tests/os/os_env.h), then aee_init.
#ifndef TVMW_TESTS_AEE_ENV_H
#define TVMW_TESTS_AEE_ENV_H

#include <gtest/gtest.h>

#include "os/os_env.h"
#include "x_aee.h"

namespace tvmw::test {

class AeeEnv : public OsEnv {
public:
    void SetUp() override {
        OsEnv::SetUp();
        if (!first_set_up<AeeEnv>()) return;
        ASSERT_EQ(aee_init(), AEER_OK);
    }
};

}  // namespace tvmw::test

#endif
