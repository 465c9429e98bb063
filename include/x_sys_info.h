/* Identity texts of the set: built-in build name, customer and version, and the
 * model name and serial number that the host sets once at start-up. */
#ifndef X_SYS_INFO_H
#define X_SYS_INFO_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* The built-in texts are never NULL. The model name and the serial number
 * are NULL until the host has set them (start_set_model_name,
 * start_set_serial_number): print them only after that, or check. */
TVMW_API const char *x_sys_get_build_name(void);
TVMW_API const char *x_sys_get_customer(void);
TVMW_API const char *x_sys_get_version(void);
TVMW_API const char *x_sys_get_customer_version(void);
TVMW_API const char *x_sys_get_model_name(void);
TVMW_API const char *x_sys_get_serial_number(void);

TVMW_API const char *c_sys_get_build_name(void);
TVMW_API const char *c_sys_get_customer(void);
TVMW_API const char *c_sys_get_version(void);
TVMW_API const char *c_sys_get_customer_version(void);
TVMW_API const char *c_sys_get_model_name(void);
TVMW_API const char *c_sys_get_serial_number(void);

/* Stores the text once. The copy comes from the area at *ppv_addr (advanced
 * past it) or, when *ppv_addr is NULL, from the system allocator. Results:
 * 0; -2 already set; -3 NULL address/size pointer or size 0; -4 no room. */
TVMW_API int32_t start_set_model_name(const char *ps_name, void **ppv_addr, uint32_t *pui4_size);
TVMW_API int32_t start_set_serial_number(const char *ps_serial, void **ppv_addr, uint32_t *pui4_size);
TVMW_API int32_t start_reg_cli(void);

TVMW_EXTERN_C_END

#endif /* X_SYS_INFO_H */
