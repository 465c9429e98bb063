// A file held open for reading while a caller acts on its name (a rename
// into place, a delete of its own side file): what the name holds is the
// volume's answer for the name compared with its answer through the held
// handle, never with another lookup of the same name. While a file is held
// open its inode number is its own (a FAT or exFAT volume numbers a file
// anew only once the kernel has forgotten it); the size and modification
// time keep a file of another volume mounted over the folder, which may
// carry the same number, from passing for it. A file deleted through the
// file manager while open keeps its name until its last handle closes, and
// that close removes it under whatever name it has by then: it is no longer
// the caller's to rename.
#ifndef TVMW_STORAGE_FM_HELD_H
#define TVMW_STORAGE_FM_HELD_H

#include "storage/fm_lib.h"
#include "x_fm.h"

namespace tvmw::fm {

// A name's bytes folded as a turn's key folds them, so that every spelling
// a volume takes for one name gives one key: ASCII letters in lower case
// (FAT, exFAT, NTFS), and every other character of UTF-8 as one mark (its
// lead byte gives the mark, the bytes that follow it are folded away):
// exFAT folds letters beyond ASCII by its up-case table ("\xC3\x89" and
// "\xC3\xA9", E and e with an acute, name one file there), which this
// library does not carry. Names that differ only there share a key and
// merely take turns. A volume that folds a letter beyond ASCII into an
// ASCII one is not met.
inline bool folded_away(uint8_t c) { return c >= 0x80 && c < 0xC0; }
inline uint8_t fold_name_char(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 'a');
    return c >= 0x80 ? 0x80 : c;
}

// Two looks at one file: the same number, type, size and modification time.
inline bool same_file(const FM_FILE_INFO_T &a, const FM_FILE_INFO_T &b) {
    return (a.ui4_mode & FM_MODE_TYPE_MASK) == FM_MODE_TYPE_FILE &&
           (b.ui4_mode & FM_MODE_TYPE_MASK) == FM_MODE_TYPE_FILE && a.ui4_inode == b.ui4_inode &&
           a.ui8_size == b.ui8_size && a.i8_modify_time == b.i8_modify_time;
}

// Whether two names (from h_dir) may be one file: a rename a cut left half
// done (ntfs-3g) holds one file under both, and deleting or writing either
// then loses the other. False only where the volume answers two files, or
// one name missing; where the file manager cannot tell, true.
inline bool maybe_one_file(HANDLE_T h_dir, const char *ps_a, const char *ps_b) {
    FM_FILE_INFO_T a{};
    FM_FILE_INFO_T b{};
    const int32_t ra = x_fm_get_info_by_name(h_dir, ps_a, &a);
    const int32_t rb = x_fm_get_info_by_name(h_dir, ps_b, &b);
    if (ra == FMR_NO_ENTRY || rb == FMR_NO_ENTRY) return false;
    return ra != FMR_OK || rb != FMR_OK || same_file(a, b);
}

// Whether ps_path (from h_dir) names the open file h_file now, not deleted
// meanwhile. False where the file manager cannot tell.
inline bool names_open_file(HANDLE_T h_dir, const char *ps_path, HANDLE_T h_file) {
    FM_FILE_INFO_T mine{};
    FM_FILE_INFO_T there{};
    uint8_t deleted = 1;
    return ps_path != nullptr && x_fm_get_info_by_name(h_dir, ps_path, &there) == FMR_OK &&
           x_fm_get_info_by_handle(h_file, &mine) == FMR_OK && same_file(mine, there) &&
           fm_deleted_by_handle(h_file, &deleted) == FMR_OK && deleted == 0;
}

class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile() { (void)close(); }  // opened for reading: nothing to sync
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    // Opens the file at the name: FMR_OK, or the open's answer.
    int32_t open(HANDLE_T h_dir, const char *ps_path) {
        (void)close();  // opened for reading: nothing to sync
        const int32_t rc = x_fm_open(h_dir, ps_path, FM_OPEN_READ, 0, 0, &h_);
        if (rc != FMR_OK) h_ = NULL_HANDLE;
        return rc;
    }
    // Opens the name and keeps it when it is the file h_other holds open.
    bool open_same(HANDLE_T h_dir, const char *ps_path, HANDLE_T h_other) {
        if (open(h_dir, ps_path) == FMR_OK && names_open_file(h_dir, ps_path, h_other) &&
            names_open_file(h_dir, ps_path, h_)) {
            return true;
        }
        (void)close();  // opened for reading: nothing to sync
        return false;
    }
    bool held() const { return h_ != NULL_HANDLE; }
    HANDLE_T h() const { return h_; }
    bool named(HANDLE_T h_dir, const char *ps_path) const {
        return h_ != NULL_HANDLE && names_open_file(h_dir, ps_path, h_);
    }
    // Deletes the held file at the name while the name holds it: it goes at
    // its last close. Whether the delete was taken (it may still fail at
    // that close).
    bool drop_at(HANDLE_T h_dir, const char *ps_path) const {
        if (!named(h_dir, ps_path)) return false;
        const int32_t rc = x_fm_delete_file(h_dir, ps_path);
        return rc == FMR_OK || rc == FMR_BUSY;
    }
    // The close's answer: a delete asked while the file was held is carried
    // out here, and answers its failure.
    int32_t close() {
        const int32_t rc = h_ != NULL_HANDLE ? x_fm_close(h_) : FMR_OK;
        h_ = NULL_HANDLE;
        return rc;
    }

private:
    HANDLE_T h_ = NULL_HANDLE;
};

}  // namespace tvmw::fm

#endif
