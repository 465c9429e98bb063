// The names of result codes, for the line editor's error report: a command's
// answer belongs to the result family of the component whose table holds it.
#include "cli/cli_internal.h"
#include "x_clib.h"
#include "x_fm.h"
#include "x_iom.h"
#include "x_os.h"

namespace tvmw::cli {
namespace {

// Turns a numeric result code into printable text, given the directory whose command returned it.
// Each component has a constant table of code and text pairs, and a further table ties directory
// names to those tables. The lookup first picks the table by directory, then scans it for the
// code, so the same number can read differently under two directories. All of it is constant data,
// so lookups need no lock or set-up call.
struct Name {
    int32_t i4_code;
    const char *ps_name;
};
// The # operator takes the argument as spelled, so the text is the constant's identifier while the
// first member gets its value. Passing a bare number would compile but print only that number.
#define TVMW_CLI_NAME(code) \
    { code, #code }
// CLIR_OK has no entry here, so success is not given a name.
constexpr Name kClir[] = {
    TVMW_CLI_NAME(CLIR_NOT_INIT),
    TVMW_CLI_NAME(CLIR_ALREADY_INIT),
    TVMW_CLI_NAME(CLIR_NOT_FOUND),
    TVMW_CLI_NAME(CLIR_INV_ARG),
    TVMW_CLI_NAME(CLIR_NO_HANDLER),
    TVMW_CLI_NAME(CLIR_ALIAS_TOO_LONG),
    TVMW_CLI_NAME(CLIR_ALIAS_NAME_TOO_LONG),
    TVMW_CLI_NAME(CLIR_CAT_FULL),
    TVMW_CLI_NAME(CLIR_ALIAS_FULL),
    TVMW_CLI_NAME(CLIR_INV_CMD),
    TVMW_CLI_NAME(CLIR_INV_DIR),
    TVMW_CLI_NAME(CLIR_ACCESS_DENIED),
    TVMW_CLI_NAME(CLIR_INIT_FAILED),
    TVMW_CLI_NAME(CLIR_NO_MEM),
    TVMW_CLI_NAME(CLIR_EXIST),
};
constexpr Name kOsr[] = {
    TVMW_CLI_NAME(OSR_WOULD_BLOCK),    TVMW_CLI_NAME(OSR_EXIST),    TVMW_CLI_NAME(OSR_INV_ARG),
    TVMW_CLI_NAME(OSR_TIMEOUT),        TVMW_CLI_NAME(OSR_NO_MEM),   TVMW_CLI_NAME(OSR_NOT_EXIST),
    TVMW_CLI_NAME(OSR_NOT_INIT),       TVMW_CLI_NAME(OSR_DELETED),  TVMW_CLI_NAME(OSR_TOO_MANY),
    TVMW_CLI_NAME(OSR_TOO_BIG),        TVMW_CLI_NAME(OSR_NO_MSG),   TVMW_CLI_NAME(OSR_INV_HANDLE),
    TVMW_CLI_NAME(OSR_FAIL),           TVMW_CLI_NAME(OSR_CORRUPT),  TVMW_CLI_NAME(OSR_PART_FIXED),
    TVMW_CLI_NAME(OSR_OUT_OF_HANDLES), TVMW_CLI_NAME(OSR_CLI_FAIL), TVMW_CLI_NAME(OSR_KEY_EXIST),
    TVMW_CLI_NAME(OSR_KEY_NOT_EXIST),
};
constexpr Name kFmr[] = {
    TVMW_CLI_NAME(FMR_ARG),
    TVMW_CLI_NAME(FMR_HANDLE),
    TVMW_CLI_NAME(FMR_INVAL),
    TVMW_CLI_NAME(FMR_CORE),
    TVMW_CLI_NAME(FMR_EXIST),
    TVMW_CLI_NAME(FMR_NO_ENTRY),
    TVMW_CLI_NAME(FMR_NOT_DIR),
    TVMW_CLI_NAME(FMR_IS_DIR),
    TVMW_CLI_NAME(FMR_DIR_NOT_EMPTY),
    TVMW_CLI_NAME(FMR_NAME_TOO_LONG),
    TVMW_CLI_NAME(FMR_INVALID_SEEK),
    // The fm table's commands answer -12 for a wrong usage (after printing
    // their usage line) or a failed query; in this table it means that, not
    // a busy device.
    {FMR_BUSY, "usage or query failed"},
    TVMW_CLI_NAME(FMR_EOF),
    TVMW_CLI_NAME(FMR_LOCK_FAIL),
    TVMW_CLI_NAME(FMR_WOULD_BLOCK),
    TVMW_CLI_NAME(FMR_PERM_DENY),
    TVMW_CLI_NAME(FMR_ACCESS_DENY),
    TVMW_CLI_NAME(FMR_NOT_INIT),
    TVMW_CLI_NAME(FMR_ASYNC_NOT_SUPPORTED),
    TVMW_CLI_NAME(FMR_DEVICE_ERROR),
    TVMW_CLI_NAME(FMR_NO_DEVICE),
    TVMW_CLI_NAME(FMR_BUF_TOO_SMALL),
    TVMW_CLI_NAME(FMR_NO_SPACE),
    TVMW_CLI_NAME(FMR_CROSS_FS),
    TVMW_CLI_NAME(FMR_CLI_FAIL),
    TVMW_CLI_NAME(FMR_DEVICE_REMOVED),
    TVMW_CLI_NAME(FMR_OUT_OF_RANGE),
    TVMW_CLI_NAME(FMR_SAME_FILE),
    TVMW_CLI_NAME(FMR_ABORTED),
    TVMW_CLI_NAME(FMR_REMOUNT_FAIL),
    TVMW_CLI_NAME(FMR_NOT_IMPLEMENTED),
};
constexpr Name kIomr[] = {
    TVMW_CLI_NAME(IOMR_NOT_INIT),       TVMW_CLI_NAME(IOMR_ALREADY_INIT),  TVMW_CLI_NAME(IOMR_INV_ARG),
    TVMW_CLI_NAME(IOMR_INV_FILTER),     TVMW_CLI_NAME(IOMR_INV_HANDLE),    TVMW_CLI_NAME(IOMR_NO_MEMORY),
    TVMW_CLI_NAME(IOMR_NOT_SUPPORT),    TVMW_CLI_NAME(IOMR_DEV_FULL),      TVMW_CLI_NAME(IOMR_CLIENT_FULL),
    TVMW_CLI_NAME(IOMR_DEV_OPEN_FAIL),  TVMW_CLI_NAME(IOMR_TERM_GET_FAIL), TVMW_CLI_NAME(IOMR_DRV_FAIL),
    TVMW_CLI_NAME(IOMR_TERM_ATTR_FAIL), TVMW_CLI_NAME(IOMR_OUTPUT_BUSY),   TVMW_CLI_NAME(IOMR_HANDLE_FAIL),
    TVMW_CLI_NAME(IOMR_TIMER_FAIL),     TVMW_CLI_NAME(IOMR_CLI_FAIL),      TVMW_CLI_NAME(IOMR_INV_DEV_INDEX),
};
#undef TVMW_CLI_NAME

// An array passed on as a pointer loses its length, so z_num travels with pt_names and bounds the
// scan.
struct Family {
    const char *ps_dir;  // the component's directory record ("" for the mandatory table)
    const Name *pt_names;
    size_t z_num;
};
// N is deduced from the array argument, so adding or removing a name needs no count to be updated
// by hand.
template <size_t N>
constexpr Family family(const char *ps_dir, const Name (&at)[N]) {
    return {ps_dir, at, N};
}
// The directories of the library's own tables ("dbg" answers the command
// line's codes).
constexpr Family kFamilies[] = {
    family("", kClir), family("dbg", kClir), family("os", kOsr), family("fm", kFmr), family("iom", kIomr),
};

}  // namespace

// Returns static text the caller must not free, or nullptr when there is no name, which the caller
// has to handle. For example, "fm" with FMR_BUSY passes over "", "dbg" and "os", then yields
// "usage or query failed".
const char *result_name(const char *ps_dir, int32_t i4_code) {
    // Null means no directory at all and is kept apart from "", which selects the first family.
    if (ps_dir == nullptr) return nullptr;
    for (const Family &f : kFamilies) {
        if (x_strcmp(f.ps_dir, ps_dir) != 0) continue;
        for (size_t i = 0; i < f.z_num; ++i) {
            if (f.pt_names[i].i4_code == i4_code) return f.pt_names[i].ps_name;
        }
        // The search ends with the matching directory: trying other families could put another
        // component's name on the same number. A second row for one directory would therefore
        // never be reached.
        return nullptr;
    }
    return nullptr;
}

}  // namespace tvmw::cli
