#ifndef QOR_WD_REBOOT_H
#define QOR_WD_REBOOT_H

namespace qor_wd {

enum class RebootRun { kRan, kMissing, kFailed };

// Runs the reboot program (no arguments; a script without "#!" through
// /bin/sh) and waits for it.
RebootRun run_reboot(const char *program);

}  // namespace qor_wd

#endif  // QOR_WD_REBOOT_H
