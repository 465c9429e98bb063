// Reading a volume label from the output of "blkid".
#ifndef TVMW_STORAGE_FM_VOL_LABEL_H
#define TVMW_STORAGE_FM_VOL_LABEL_H

#include <cstddef>
#include <string>

namespace tvmw::fm {

// The label of the device's line in blkid output: the first line that
// begins with the device path and ':', whose text after ": " begins with
// LABEL=" ; the label ends at the closing quote (or the end of the line).
// Empty when there is no such line or no label.
std::string blkid_label(const char *ps_text, size_t z_len, const char *ps_dev);

// The file-system kind of the device's line (its last TYPE="..." field, which
// blkid prints last, so that a label holding those bytes is not taken for
// it). Empty when there is no such line or no kind.
std::string blkid_type(const char *ps_text, size_t z_len, const char *ps_dev);

}  // namespace tvmw::fm

#endif
