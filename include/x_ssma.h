/* The small-block allocator and the adaptor to the resource-manager driver. */
#ifndef X_SSMA_H
#define X_SSMA_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Length of the allocator's area. */
TVMW_API extern uint32_t buff_size;

TVMW_API void *ssma_init(void *pv_area, uint32_t ui4_len);
TVMW_API void *ssma_alloc(uint32_t ui4_size);
TVMW_API void ssma_free(void *pv_mem);

TVMW_API int32_t adpt_ioctl_init(void);
TVMW_API int32_t adpt_ioctl(uint32_t ui4_cmd, void *pv_arg);
TVMW_API int32_t adpt_ioctl_uninit(void);
TVMW_API int32_t d_set_agt_req_ack_fnt(void);
TVMW_API int32_t d_agt_req_ack(uint16_t ui2_val, uint32_t ui4_val1, uint32_t ui4_val2);
TVMW_API int32_t ioctl_thread_end(void);

TVMW_EXTERN_C_END

#endif /* X_SSMA_H */
