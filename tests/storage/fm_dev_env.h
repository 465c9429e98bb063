// Device nodes for the device-layer tests: nodes in "/dev" over image files
// under the private root, flash nodes over the platform's NAND stand-in, and
// access to a node's entry and open-device record.
#ifndef TVMW_TESTS_STORAGE_FM_DEV_ENV_H
#define TVMW_TESTS_STORAGE_FM_DEV_ENV_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "storage/fm_env.h"
#include "x_fm_dev.h"

namespace tvmw::test {

constexpr uint32_t kNodeBlk = FM_MODE_TYPE_BLK | 0644;
constexpr uint32_t kNodeChr = FM_MODE_TYPE_CHR | 0644;

// A node "/dev/<name>" whose image file holds size bytes of fill.
inline std::string make_image_node(const std::string &name, uint32_t mode, uint16_t type, uint16_t minor, uint64_t size,
                                   uint8_t fill = 0) {
    std::string path = "/dev/" + name;
    EXPECT_EQ(x_fm_make_entry(NULL_HANDLE, path.c_str(), mode, type, minor), FMR_OK) << path;
    int fd = open(real(path).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    std::vector<uint8_t> buf(64 * 1024, fill);
    for (uint64_t pos = 0; pos < size; pos += buf.size()) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - pos));
        EXPECT_EQ(pwrite(fd, buf.data(), n, static_cast<off_t>(pos)), static_cast<ssize_t>(n));
    }
    close(fd);
    return path;
}

// A flash node over a fresh NAND stand-in.
inline std::string make_flash_node(const std::string &name, uint32_t mode, const tvmw::platform::FakeNand &nand,
                                   uint16_t type = FM_DEV_TYPE_FLASH2, uint16_t minor = 0) {
    std::string path = "/dev/" + name;
    EXPECT_EQ(x_fm_make_entry(NULL_HANDLE, path.c_str(), mode, type, minor), FMR_OK) << path;
    EXPECT_TRUE(tvmw::platform::storage_fake_nand_make(real(path), nand));
    return path;
}

inline tvmw::platform::FakeNand nand_of(const std::string &path) {
    tvmw::platform::FakeNand n;
    EXPECT_TRUE(tvmw::platform::storage_fake_nand_state(real(path), &n));
    return n;
}

inline void drop_node(const std::string &path) {
    tvmw::platform::storage_fake_nand_drop(real(path));
    EXPECT_EQ(x_fm_delete_entry(NULL_HANDLE, path.c_str(), FM_MODE_TYPE_BLK), FMR_OK) << path;
    (void)unlink(real(path).c_str());  // an image may be missing on purpose
}

// The cached entry of a node (valid while a handle keeps it).
inline FM_XENTRY_T *entry_of(const std::string &path) {
    char name[FM_NAME_BUF_LEN];
    FM_LOOKUP_T lk{};
    lk.ps_name = name;
    if (fm_ufs_lookup(NULL_HANDLE, path.c_str(), FM_UFS_EXIST, 0, &lk) != FMR_OK) return nullptr;
    return lk.pt_xent;
}

inline std::vector<uint8_t> image_bytes(const std::string &path, uint64_t off, size_t n) {
    std::vector<uint8_t> out(n);
    int fd = open(real(path).c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pread(fd, out.data(), n, static_cast<off_t>(off)), static_cast<ssize_t>(n));
    close(fd);
    return out;
}

inline void image_put(const std::string &path, uint64_t off, const std::vector<uint8_t> &data) {
    int fd = open(real(path).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), static_cast<off_t>(off)), static_cast<ssize_t>(data.size()));
    close(fd);
}

// Descriptors of this process open on a node's image.
inline int fds_on(const std::string &path) {
    std::string want = real(path);
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        char link[64], target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t len = readlink(link, target, sizeof target - 1);
        if (len <= 0) continue;
        target[len] = '\0';
        if (want == target) ++n;
    }
    return n;
}

inline std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

// Runs body with the platform record changed by edit, then restores it.
class PlatformScope {
public:
    template <class F>
    explicit PlatformScope(F edit) : saved_(tvmw::platform::storage_platform()) {
        tvmw::platform::StoragePlatform p = saved_;
        edit(p);
        tvmw::platform::storage_platform_set(p);
    }
    ~PlatformScope() { tvmw::platform::storage_platform_set(saved_); }

private:
    tvmw::platform::StoragePlatform saved_;
};

}  // namespace tvmw::test

#endif
