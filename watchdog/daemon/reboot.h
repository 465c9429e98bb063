#ifndef QOR_WD_REBOOT_H
#define QOR_WD_REBOOT_H

namespace qor_wd {

enum class RebootRun { kRan, kMissing, kFailed };

// Runs the reboot program (no shell, no arguments) and waits for it.
RebootRun run_reboot(const char *program);

}  // namespace qor_wd

#endif  // QOR_WD_REBOOT_H
