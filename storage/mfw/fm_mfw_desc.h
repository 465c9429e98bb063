// The descriptor of a multi-part file: its 1024 bytes, the part-name
// pattern and the paths of the parts. Descriptors come from removable media,
// so nothing here trusts them: the pattern must hold exactly one integer
// conversion and name a file of the series' own directory.
#ifndef TVMW_STORAGE_FM_MFW_DESC_H
#define TVMW_STORAGE_FM_MFW_DESC_H

#include <cstddef>
#include <cstdint>

#include "x_fm_mfw.h"

namespace tvmw::fm::mfw {

constexpr size_t kDescSize = FM_MFW_DESC_SIZE;
constexpr uint16_t kDescVersion = 4;

// The fields of a descriptor that passed every check.
struct Desc {
    uint32_t ui4_count = 0;
    uint8_t ui1_separate = 0;  // placement flag as stored
    uint8_t ui1_len = 0;
    char s_pattern[FM_MFW_PATTERN_MAX + 1] = {};
};

// True when the pattern (n bytes, not terminated) is one the parts may be
// named by: literal text without '/' or NUL, "%%", and exactly one
// conversion %[0][width]{d,u,x,X,o} with a width of at most 20.
bool pattern_ok(const char *ps_pattern, size_t z_len);

// Formats part i's name into buf (size bytes); false when the pattern is
// refused or the name does not fit.
bool part_name(const char *ps_pattern, uint32_t ui4_index, char *ps_buf, size_t z_size);

// Builds the 1024 bytes; false for a refused pattern.
bool encode(uint32_t ui4_kind, const char *ps_pattern, uint32_t ui4_count, uint8_t *pui1_out);
// Reads 1024 bytes; false when they are not a descriptor (an ordinary file).
bool decode(const uint8_t *pui1_in, Desc *pt_desc);

void info_free(FM_MFW_INFO_T *pt_info);

// What reading a path's descriptor found, for the calls that forward a
// plain file to their x_fm_* twin.
enum class Probe : uint8_t {
    kPlain,   // no descriptor: nothing at the path, no file there, or its
              // bytes are no descriptor; the twin answers for the path
    kSeries,  // a descriptor: complete byte and info (when asked) filled in
    kFailed,  // a file that could not be opened or read, or a series whose
              // parts could not be looked up: the code is the answer, never
              // the twin's
};
// Reads the descriptor at the path as _fm_mfw_read_desc does; *pi4_rc is
// what that call answers (the open's failure when it failed, 0 for a file
// that is no descriptor).
Probe probe(HANDLE_T h_dir, const char *ps_path, uint8_t *pb_complete, FM_MFW_INFO_T *pt_info, int32_t *pi4_rc);

// The paths of a series' parts, formed one at a time in one buffer taken up
// front: a walk over the parts never stops halfway for want of memory.
class PartPaths {
public:
    explicit PartPaths(const FM_MFW_INFO_T &t);
    ~PartPaths();
    PartPaths(const PartPaths &) = delete;
    PartPaths &operator=(const PartPaths &) = delete;
    // False when the buffer could not be had.
    bool ok() const { return ps_buf_ != nullptr; }
    // Part i's path, valid until the next call; null when its name does not
    // form (a pattern refused).
    const char *at(uint32_t ui4_index);

private:
    const char *ps_pattern_;
    char *ps_buf_ = nullptr;
    size_t z_dir_ = 0, z_size_ = 0;
};

// Deletes the parts from index first on while they exist: parts past the
// descriptor's count, which a cut between the count's rewrite and the
// parts' change left behind. 0 once a missing part is reached, else the
// code of what stopped it.
int32_t delete_strays(const FM_MFW_INFO_T &t, uint32_t ui4_first);

// One part of an open series: its index, where it lies in the stream, and
// what the service knows of its file: the volume's number for it (its
// inode) when the service learnt it, and the size the service last left
// it at.
struct Part {
    uint32_t ui4_idx;
    uint64_t ui8_start, ui8_end;
    uint32_t ui4_inode;
    uint64_t ui8_size;
};

// Whether the file a part's name holds now (fi, looked up by the name) is
// taken for that part's file: the same number, or, on a volume that numbers
// a file anew once the kernel forgets it (renumbers: FAT and exFAT, where
// nothing holds a part's file open between calls), a file of the size the
// service left it at (a file of another size the user put in the part's
// place is not taken). Elsewhere a changed number is another file: the
// user's, whatever its size.
bool still_part(const FM_FILE_INFO_T &fi, const Part &p, bool renumbers);

// Deletes a series' files as _fm_mfw_delete_files does; the first n_known
// parts, whose files the service knows (known[i] for part i), only while
// their names still hold files taken for them (still_part): a file of the
// user's put in a part's place stays.
int32_t delete_files(const FM_MFW_INFO_T &t, const Part *known, uint32_t n_known);

// Writes the descriptor of kind 1 into the start of part 0 at path, only
// when the file there, held open for the write, is a file of the size the
// creation made part 0 whose first 1024 bytes are zeros, and of the number
// it had (pui4_inode; null on a volume that renumbers) (a file of the
// user's keeps its bytes). -6 when another file (or none) is there. Written:
// the descriptor's bytes went to the file (a failure after that may have
// left them on the volume).
int32_t write_desc_into(const char *ps_path, const char *ps_pattern, uint32_t ui4_count, uint64_t ui8_size,
                        const uint32_t *pui4_inode, bool *pb_written);
// Writes a descriptor of kind 0 into a new file at path (made exclusively);
// written as above.
int32_t write_desc_new(const char *ps_path, const char *ps_pattern, uint32_t ui4_count, bool *pb_written);

}  // namespace tvmw::fm::mfw

// Internal calls of the multi-part service (not exported).
extern "C" {
int32_t _fm_mfw_write_desc(uint32_t ui4_kind, const char *ps_path, const char *ps_pattern, uint32_t ui4_count,
                           uint8_t b_create);
int32_t _fm_mfw_read_desc(HANDLE_T h_dir, const char *ps_path, uint8_t *pb_multi, uint8_t *pb_complete,
                          FM_MFW_INFO_T *pt_info);
char *_fm_mfw_part_path(const char *ps_dir, const char *ps_pattern, uint32_t ui4_index);
char *_fm_mfw_join_path(const char *ps_dir, const char *ps_name);
int32_t _fm_mfw_delete_files(const FM_MFW_INFO_T *pt_info);
}

#endif
