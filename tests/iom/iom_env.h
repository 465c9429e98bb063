// Start-up shared by the input manager's tests (handle library, OS layer on
// the manual tick, command line, debug output, then the manager on the
// headless display, once per program), and a client that records what it
// is told.
#ifndef TVMW_TESTS_IOM_IOM_ENV_H
#define TVMW_TESTS_IOM_IOM_ENV_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "handle_host.h"
#include "os/os_env.h"
#include "x_cli.h"
#include "x_dbg.h"
#include "x_gl.h"
#include "x_iom.h"

namespace tvmw::test {

class IomEnv : public OsEnv {
public:
    void SetUp() override {
        OsEnv::SetUp();
        if (std::getenv("DFBARGS") == nullptr) setenv("DFBARGS", "system=dummy,mode=1280x720,quiet,no-sighandler", 1);
        ASSERT_EQ(cli_init(nullptr), CLIR_OK);
        ASSERT_EQ(dbg_output_init(), DBGR_OK);
        IOM_INIT_T t_init{};
        ASSERT_EQ(iom_init(0, &t_init, GL_COLORMODE_ARGB8888), IOMR_OK);
    }
};

struct Ev {
    uint32_t ui4_kind;
    uint32_t ui4_code;
    uintptr_t z_data;
    bool operator==(const Ev &o) const {
        return ui4_kind == o.ui4_kind && ui4_code == o.ui4_code && z_data == o.z_data;
    }
};

inline std::ostream &operator<<(std::ostream &os, const Ev &e) {
    return os << "{kind " << e.ui4_kind << ", 0x" << std::hex << e.ui4_code << ", 0x" << e.z_data << std::dec << "}";
}

// What one client was told, waitable.
class Events {
public:
    static void nfy(void *pv_tag, IOM_NFY_COND_T e_cond, uint32_t ui4_code, uintptr_t z_data) {
        auto *self = static_cast<Events *>(pv_tag);
        std::lock_guard<std::mutex> lock(self->mu_);
        self->evs_.push_back(Ev{e_cond, ui4_code, z_data});
        self->cv_.notify_all();
    }
    std::vector<Ev> list() {
        std::lock_guard<std::mutex> lock(mu_);
        return evs_;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mu_);
        return evs_.size();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mu_);
        evs_.clear();
    }
    // Waits until n events arrived; the deadline only catches a hang.
    bool wait(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return evs_.size() >= n; });
    }
    // Waits until an event of that kind arrived.
    bool wait_kind(uint32_t ui4_kind, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, limit, [&] {
            for (const Ev &e : evs_) {
                if (e.ui4_kind == ui4_kind) return true;
            }
            return false;
        });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Ev> evs_;
};

inline IOM_INP_SETTING_T in_setting(uint64_t ui8_grp, uint16_t ui2_delay = 0, uint16_t ui2_itvl = 0,
                                    uint8_t b_raw = 0) {
    IOM_INP_SETTING_T t{};
    t.ui8_evt_grp_mask = ui8_grp;
    t.ui2_rpt_delay = ui2_delay;
    t.ui2_rpt_itvl = ui2_itvl;
    t.b_raw = b_raw;
    return t;
}

// An input client on remote-control unit 0 that records into ev.
inline HANDLE_T open_in(Events &ev, const IOM_INP_SETTING_T &t_set) {
    HANDLE_T h = NULL_HANDLE;
    EXPECT_EQ(x_iom_open(IOM_DEV_TYPE_IN_IRRC, 0, nullptr, &t_set, &ev, Events::nfy, &h), IOMR_OK);
    return h;
}

// Each test frees every handle it made.
class IomTest : public ::testing::Test {
protected:
    void SetUp() override { live_ = handle_lib_live_count(); }
    void TearDown() override { EXPECT_EQ(handle_lib_live_count(), live_) << "handles left by the test"; }
    uint32_t live_ = 0;
};

}  // namespace tvmw::test

#endif
