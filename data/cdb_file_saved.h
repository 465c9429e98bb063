// What a file saved to a path is: the objects of its databases, one after
// the other, closed by a seal that a save writes last. The seal is itself an
// object of metadata version 7 (magic, metadata, an engine name, no section,
// CRC and end magic), so every reader of the format steps over it or never
// reaches it: a host loads its databases one by one and stops after the
// last, and the check of a saved file of earlier versions of this library
// takes it for one more object that checks. It describes no database (no
// key, no field: a load of it answers DBR_FILE_READ), and its common data
// say how many objects stand before it, their length and a CRC of their
// CRCs: a file whose seal is whole holds every object the save wrote, as
// the save wrote them. Files saved before the seal existed have none and
// still open where they stand at the path; a "<path>.tmp" only counts with
// its seal.
#ifndef TVMW_DATA_CDB_FILE_SAVED_H
#define TVMW_DATA_CDB_FILE_SAVED_H

#include <cstdint>

#include "x_fm.h"

namespace tvmw::db::file {

// An open file, locked, closed with the scope.
class File {
public:
    File() = default;
    ~File() { (void)close(); }  // the answer that counts was asked with close()
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    int32_t open(HANDLE_T h_dir, const char *ps_path, uint32_t ui4_flags, uint32_t ui4_lock) {
        int32_t r = x_fm_open(h_dir, ps_path, ui4_flags, 0644, 0, &h_);
        if (r != FMR_OK) {
            h_ = NULL_HANDLE;
            return r;
        }
        r = x_fm_lock(h_, ui4_lock);
        if (r != FMR_OK) (void)close();  // nothing was written
        return r;
    }
    // The answer of the close (the Linux back end syncs there).
    int32_t close() {
        if (h_ == NULL_HANDLE) return FMR_OK;
        (void)x_fm_unlock(h_);  // ours; a close releases it in any case
        int32_t r = x_fm_close(h_);
        h_ = NULL_HANDLE;
        return r;
    }
    HANDLE_T h() const { return h_; }
    HANDLE_T release() {
        HANDLE_T h = h_;
        h_ = NULL_HANDLE;
        return h;
    }

private:
    HANDLE_T h_ = NULL_HANDLE;
};

// What a check found in a file.
enum class Saved : uint8_t {
    kMissing,  // nothing at the name
    kWhole,    // every object checks, no seal (a file of earlier versions)
    kSealed,   // every object checks and the seal counts them all
    kDamaged,  // the bytes are there and do not check: never a saved file
    kUnknown,  // could not be read (a read failed, memory ran out): may be whole
};

// The seal's sum of the objects written so far.
struct SealSum {
    uint16_t ui2_count = 0;
    uint64_t ui8_len = 0;
    uint32_t ui4_crcs = 0xFFFFFFFFu;
    // One more object of ui8_len bytes whose stored CRC is ui4_crc.
    void add(uint64_t ui8_len_obj, uint32_t ui4_crc);
};

// The seal at the file's position (its write lock held): false when a write
// fails.
bool write_seal(HANDLE_T h_file, const SealSum &t_sum);

// Checks the open file from its start: every object, and the seal where
// there is one (the position is left anywhere).
Saved check_saved(HANDLE_T h_file);

// Opens ps_path for reading (read-locked) and checks it; the open file is
// kept in *ph_file when it is whole or sealed and ph_file is not null (the
// caller closes it).
Saved probe_saved(HANDLE_T h_dir, const char *ps_path, HANDLE_T *ph_file = nullptr);

// The skip test's end: the rest of the file from the position is nothing,
// or exactly the seal of t_sum.
bool ends_with_seal(HANDLE_T h_file, const SealSum &t_sum);

// The CRC stored in the trailer of the object that ends at ui8_end.
bool stored_crc(HANDLE_T h_file, uint64_t ui8_end, uint32_t *pui4_crc);

}  // namespace tvmw::db::file

#endif
