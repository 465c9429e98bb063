// File manager start-up: the entry cache, the root file system on "/",
// "/mnt" and the Linux back end.
#include <cstring>

#include "storage/fm_dev_priv.h"
#include "storage/fm_internal.h"
#include "x_cli.h"
#include "x_fm_mfw.h"

namespace tvmw::fm {

FmState &state() {
    static FmState s;
    return s;
}

namespace {

void undo(FmState &s) {
    for (HANDLE_T *h : {&s.h_cache_sema, &s.h_mount_sema, &s.h_copy_sema}) {
        if (*h != NULL_HANDLE) (void)x_sema_delete(*h);  // made here, unused
        *h = NULL_HANDLE;
    }
    cache_reset();
    s.pt_reg_head = nullptr;
    s.pt_mount_head = nullptr;
    s.pt_root = nullptr;
    s.pt_root_mount = nullptr;
}

}  // namespace
}  // namespace tvmw::fm

extern "C" int32_t fm_init(void) {
    using namespace tvmw::fm;
    FmState &s = state();
    // Set only once everything is up: a start-up whose last step failed is
    // finished by the next call instead of being taken for done.
    static std::atomic<bool> b_up{false};
    if (b_up.load()) return FMR_OK;
    if (s.b_inited.load()) {
        if (x_fm_linux_init() != FMR_OK) return FMR_CORE;
        b_up.store(true);
        return FMR_OK;
    }
    int32_t rc = x_fm_mfw_init();
    if (rc != FMR_OK) return rc;
    // A set without the debug console still needs its files: only a table
    // the running console refuses is a failure.
    rc = fm_cli_init();
    if (rc != FMR_OK && cli_is_inited()) return rc;
    rc = fm_buf_init();
    if (rc != FMR_OK) return rc;
    tvmw::fm::dev::install_dev_ops();
    s.pt_reg_head = nullptr;
    s.pt_mount_head = nullptr;
    cache_reset();
    if (x_sema_create(&s.h_cache_sema, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK ||
        x_sema_create(&s.h_mount_sema, SEMA_TYPE_MUTEX, X_SEMA_STATE_UNLOCK) != OSR_OK ||
        x_sema_create(&s.h_copy_sema, SEMA_TYPE_BINARY, X_SEMA_STATE_UNLOCK) != OSR_OK) {
        undo(s);
        return FMR_CORE;
    }
    FM_FS_REG_T *reg = rootfs_init();
    if (reg == nullptr) {
        undo(s);
        return FMR_CORE;
    }
    reg->pt_next = nullptr;
    reg->ppt_prev = &s.pt_reg_head;
    s.pt_reg_head = reg;

    FM_XENTRY_T *root = fm_get_new_xentry("/");
    if (root == nullptr || fm_xentry_lock(root, 1) != FMR_OK) {
        undo(s);
        return FMR_CORE;
    }
    root->ui4_mode = FM_MODE_TYPE_DIR | 0755;
    fm_xentry_ref(root);
    s.pt_root = root;
    FM_MOUNT_T *m = new_mount(root);
    rc = m == nullptr ? FMR_CORE : mount_core(m, reg, nullptr, root, nullptr, true);
    (void)fm_xentry_unlock(root);  // held since it was made
    if (rc != FMR_OK) {
        x_mem_free(m);
        undo(s);
        return rc;
    }
    root->pt_mount = m;
    s.pt_root_mount = m;
    m->pt_next = nullptr;
    m->ppt_prev = &s.pt_mount_head;
    s.pt_mount_head = m;

    FM_CREATE_ARG_T mnt{nullptr, nullptr, FM_MODE_TYPE_DIR | 0666, 0, 0, nullptr};
    rc = ufs_make_entry(nullptr, "/mnt", &mnt);
    if (rc != FMR_OK && rc != FMR_EXIST) {
        undo(s);
        return rc;
    }
    s.b_inited.store(true);  // the registry takes file systems from here on
    if (x_fm_linux_init() != FMR_OK) return FMR_CORE;
    b_up.store(true);
    return FMR_OK;
}
