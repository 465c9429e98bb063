/* DLNA version counter: a number a 5-second timer advances while it runs
 * (1, 2, ..., 0x0FFFFFFF, then 0 again). */
#ifndef X_DLNAFS_H
#define X_DLNAFS_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

#define DLNAFS_VERSION_PERIOD_MS ((uint32_t)5000)
#define DLNAFS_VERSION_MAX       ((uint32_t)0x0FFFFFFF)

TVMW_API int32_t dlnafs_version_control_start(void);
TVMW_API int32_t dlnafs_version_control_stop(void);
TVMW_API uint32_t dlnafs_get_latest_version(void);
/* The timer's callback (TIMER_CB_FCT_T): advances the version. */
TVMW_API void dlnafs_timer_nfy(HANDLE_T h_timer, void *pv_tag);

TVMW_EXTERN_C_END

#endif /* X_DLNAFS_H */
