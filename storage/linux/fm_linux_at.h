// Linux back end: paths resolved inside their volume at each system call.
//
// A volume's content is outside input and may change between two calls (a
// network or user-space volume, a stick that answers differently, another
// process writing in an attached folder): a directory the entry cache holds
// may have become a link since it was looked up. So no call takes a whole
// real path. Each resolves the entry's path below a descriptor of its
// volume's mount point, held from the mount to the unmount, refusing a link
// at any component: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where
// the kernel has it, else a walk by openat, component by component, with
// O_NOFOLLOW. Calls on a name use the *at forms on the directory that holds
// it, resolved the same way.
#ifndef TVMW_STORAGE_FM_LINUX_AT_H
#define TVMW_STORAGE_FM_LINUX_AT_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "storage/fm_internal.h"
#include "storage/linux/fm_linux_desc.h"

namespace tvmw::fm::linuxfs {

// The path of (directory, entry, name) inside the entry's volume.
class VolPath {
public:
    VolPath() = default;
    VolPath(const VolPath &) = delete;
    VolPath &operator=(const VolPath &) = delete;
    ~VolPath();

    // Answers what real_path answers for the same arguments (the checks of
    // a name and of the path's length are the same), -4 when the entry
    // lies in no volume of this back end.
    int32_t set(const FM_XENTRY_T *dir, const FM_XENTRY_T *e, const char *name);
    // The real path, for bookkeeping and messages only: never opened.
    const std::string &real() const { return real_; }

    // Opens the object (flags get O_NOFOLLOW and O_CLOEXEC): a descriptor,
    // or -1 with errno (ELOOP where a component is a link).
    int open(int flags, mode_t mode = 0);
    // The directory holding the last component, and that component, for
    // the *at calls: -1 with errno when the directory cannot be resolved.
    // The volume's root is its own mount point's "."; the descriptor stays
    // with this record.
    int dir_fd();
    const char *leaf() const { return leaf_; }
    // The volume's root (an O_PATH descriptor held while the record lives).
    int base_fd() const { return base_; }
    // lstat of the object, inside the volume: 0 or -1 with errno.
    int stat(struct stat *st);

private:
    BaseFd *base_fd_ = nullptr;  // held while the record lives
    int base_ = -1;              // its descriptor
    int dir_ = -1;               // the last component's directory, once resolved
    bool own_dir_ = false;       // dir_ is ours to close
    std::string rel_;            // path below the mount point, "" for its root
    size_t leaf_at_ = 0;         // where the last component starts in rel_
    const char *leaf_ = ".";
    std::string real_;
};

// The volume's answer of a look at a name (fm_internal.h, CheckedStatScope): kept
// for the path only while a scope lives on the thread; taken once, by the
// same path (the same volume's root and the same names) in the same scope.
void checked_stat_keep(const VolPath &path, const struct stat &st);
bool checked_stat_take(const VolPath &path, struct stat *st);

// A folder opened for reading through its path (a link in its place is
// refused): null with errno.
DIR *open_dir_nofollow(VolPath *path);
// The file manager's mode word of what st describes.
uint32_t mode_of(const struct stat &st);

// The mount point's descriptor a volume's paths are resolved below: opened
// at the mount (through the parent volume when the mount point lies in one
// of this back end's volumes), held by the root's node. Null with errno.
BaseFd *open_mount_base(const FM_XENTRY_T *mp, const std::string &mp_real);
// The root's node lets go of its descriptor (closed with its last holder).
void release_mount_base(FsNode *root_node);

// Every directory descriptor the back end hands the kernel for a call on a
// name passes here on its way (the descriptor is answered as it is).
int at_dir(int fd);

#ifdef TVMW_TEST_SEAMS
// A test's observer of the descriptors at_dir sees (nullptr: none).
void set_at_dir_observer(void (*pf_observe)(int fd));
#endif

}  // namespace tvmw::fm::linuxfs

#endif
