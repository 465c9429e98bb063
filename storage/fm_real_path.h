// Real paths of entries.
#ifndef TVMW_STORAGE_FM_REAL_PATH_H
#define TVMW_STORAGE_FM_REAL_PATH_H

#include <string>

#include "x_fm_ufs.h"

namespace tvmw::fm {

// The set's path of (directory, entry, name): the name, the directory (or
// the entry) and its ancestors, then each tree's mount point and its
// ancestors. -10 beyond 64 components, -3 for a name that is not one
// component.
int32_t system_path(const FM_XENTRY_T *dir, const FM_XENTRY_T *e, const char *name, std::string *out);
// The same, for a caller that holds the names' lock (NamesGuard) already.
int32_t system_path_named(const FM_XENTRY_T *dir, const FM_XENTRY_T *e, const char *name, std::string *out);
// The same under the platform's root prefix: the path the process opens.
int32_t real_path(const FM_XENTRY_T *dir, const FM_XENTRY_T *e, const char *name, std::string *out);

}  // namespace tvmw::fm

#endif
