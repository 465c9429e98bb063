// test-labels: directfb
// The headless DirectFB set-up every graphics test runs on: the dummy system
// from a module tree that holds no graphics or input drivers, the screen size
// from DFBARGS, and a software-rendered surface that can be read back.
#include <directfb.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool is_dir(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// DirectFB starts once per process and stays up until the process ends:
// taking the whole interface down and up again between tests races its own
// event threads.
IDirectFB *shared_dfb() {
    static IDirectFB *pt_dfb = [] {
        IDirectFB *p = nullptr;
        if (DirectFBInit(nullptr, nullptr) != DFB_OK || DirectFBCreate(&p) != DFB_OK)
            return static_cast<IDirectFB *>(nullptr);
        return p;
    }();
    return pt_dfb;
}

class DfbHeadless : public ::testing::Test {
protected:
    void SetUp() override {
        const char *ps_tree = std::getenv("TVMW_DFB_MODULE_DIR");
        ASSERT_NE(ps_tree, nullptr) << "run through ctest: the module tree is a test fixture";
        tree_ = ps_tree;
        dfb_ = shared_dfb();
        ASSERT_NE(dfb_, nullptr);
    }
    std::string tree_;
    IDirectFB *dfb_ = nullptr;
};

TEST_F(DfbHeadless, TreeHoldsNoDrivers) {
    EXPECT_TRUE(is_dir(tree_ + "/systems"));
    EXPECT_FALSE(is_dir(tree_ + "/gfxdrivers"));
    EXPECT_FALSE(is_dir(tree_ + "/inputdrivers"));
}

TEST_F(DfbHeadless, PrimaryLayerHasTheModeOfDfbArgs) {
    IDirectFBDisplayLayer *layer = nullptr;
    ASSERT_EQ(dfb_->GetDisplayLayer(dfb_, DLID_PRIMARY, &layer), DFB_OK);
    DFBDisplayLayerConfig cfg{};
    EXPECT_EQ(layer->GetConfiguration(layer, &cfg), DFB_OK);
    EXPECT_EQ(cfg.width, 1280);
    EXPECT_EQ(cfg.height, 720);
    (void)layer->Release(layer);  // a failed release changes nothing for the test
}

TEST_F(DfbHeadless, SurfaceFillReadsBack) {
    DFBSurfaceDescription desc{};
    desc.flags = static_cast<DFBSurfaceDescriptionFlags>(DSDESC_WIDTH | DSDESC_HEIGHT | DSDESC_PIXELFORMAT);
    desc.width = 8;
    desc.height = 4;
    desc.pixelformat = DSPF_ARGB;
    IDirectFBSurface *surf = nullptr;
    ASSERT_EQ(dfb_->CreateSurface(dfb_, &desc, &surf), DFB_OK);
    ASSERT_EQ(surf->Clear(surf, 0x12, 0x34, 0x56, 0x78), DFB_OK);
    void *pv = nullptr;
    int pitch = 0;
    ASSERT_EQ(surf->Lock(surf, DSLF_READ, &pv, &pitch), DFB_OK);
    uint32_t px = 0;
    std::memcpy(&px, static_cast<const char *>(pv) + 3 * pitch + 7 * 4, sizeof px);
    EXPECT_EQ(px, 0x78123456u);  // ARGB in a native 32-bit word
    (void)surf->Unlock(surf);    // the surface goes next
    (void)surf->Release(surf);
}

}  // namespace
