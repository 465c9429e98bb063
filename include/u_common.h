/* Common types of libtvmw: handles, handle types, free callbacks, export macro. */
#ifndef U_COMMON_H
#define U_COMMON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TVMW_EXTERN_C_BEGIN extern "C" {
#define TVMW_EXTERN_C_END   }
#else
#define TVMW_EXTERN_C_BEGIN
#define TVMW_EXTERN_C_END
#endif

/* Marks a function or datum exported by libtvmw; everything else is hidden. */
#if defined(TVMW_BUILDING_LIBRARY)
#define TVMW_API __attribute__((visibility("default")))
#else
#define TVMW_API
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef uint8_t BOOL_T;

/* A 32-bit handle issued by the host's handle library; 0 is no handle. */
typedef uint32_t HANDLE_T;
#define NULL_HANDLE ((HANDLE_T)0)

/* 16-bit type recorded with every handle. */
typedef uint16_t HANDLE_TYPE_T;

/* Free callback given when a handle is allocated: answer 1 when the object is
 * released and the handle may go, 0 when the handle must stay. */
typedef int32_t (*HANDLE_FREE_FCT_T)(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag,
                                     uint8_t ui1_flag);

/* Entry of a handle-type group's auto-free table (indexed by type - group). */
typedef int32_t (*HANDLE_AUTOFREE_FCT_T)(HANDLE_T h_handle, HANDLE_TYPE_T e_type);

/* UTF-16 code unit of all text inside the library. */
typedef uint16_t UTF16_T;

#endif /* U_COMMON_H */
