// Normalisation of a directory label's path text.
#ifndef TVMW_STORAGE_FM_LABEL_PATH_H
#define TVMW_STORAGE_FM_LABEL_PATH_H

#include <cstddef>

namespace tvmw::fm {

// In place on a NUL-terminated text: runs of '/' become one, "." components
// go, ".." goes with the component before it (never above the start), other
// names stay, a trailing '/' stays, an empty result becomes "/". Answers the
// new length.
size_t normalize_label_path(char *ps_path);

}  // namespace tvmw::fm

#endif
