/* The host's handle library as libtvmw uses it.
 *
 * The host process supplies these functions; libtvmw only calls them. Every
 * object that crosses the library's interface is known by a HANDLE_T that
 * records a type, an object pointer, a tag and a free callback. */
#ifndef X_HANDLE_H
#define X_HANDLE_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Results of the handle library. */
#define HR_OK               ((int32_t)0)
#define HR_INV_ARG          ((int32_t)-1)
#define HR_INV_HANDLE       ((int32_t)-2)
#define HR_OUT_OF_HANDLES   ((int32_t)-3)
#define HR_FREE_NOT_ALLOWED ((int32_t)-4) /* the free callback kept the handle */
#define HR_NOT_LINKED       ((int32_t)-5)
#define HR_NOT_INIT         ((int32_t)-6)

/* Type of the handles made by handle_alloc_aux_link_head. */
#define HT_AUX_LINK_HEAD ((HANDLE_TYPE_T)0x0001)

/* Head of a list of several handles on one object. */
typedef struct _HANDLE_LINK_T {
    HANDLE_T h_first;
} HANDLE_LINK_T;

/* Visitor of handle_parse: answer 0 to go on, anything else stops the walk. */
typedef int32_t (*HANDLE_PARSE_FCT_T)(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag,
                                      void *pv_parse_tag);

/* Called when a handle leaves an auxiliary link (freed or delinked), with the
 * object given to handle_alloc_aux_link_head. */
typedef void (*HANDLE_AUX_FCT_T)(void *pv_obj, HANDLE_T h_handle);

/* Free callbacks take the owners' own locks (the widget manager's among
 * them): a host's library must call them with none of its locks held. */
int32_t handle_alloc(HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag, HANDLE_FREE_FCT_T pf_free, HANDLE_T *ph_handle);
/* Calls the free callback (without any lock of the library held) and frees
 * the handle when it answers 1; HR_FREE_NOT_ALLOWED when it answers anything
 * else, or when the handle's free callback is already running. Freeing a
 * handle takes it off its link and its auxiliary link. */
int32_t handle_free(HANDLE_T h_handle, uint8_t ui1_flag);
int32_t handle_get_obj(HANDLE_T h_handle, void **ppv_obj);
int32_t handle_get_type_obj(HANDLE_T h_handle, HANDLE_TYPE_T *pe_type, void **ppv_obj);
/* For callers inside the global critical section: never waits for anything
 * but the library's own short internal lock. */
int32_t handle_get_type_obj_no_prot(HANDLE_T h_handle, HANDLE_TYPE_T *pe_type, void **ppv_obj);
int32_t handle_get_type_obj_tag(HANDLE_T h_handle, HANDLE_TYPE_T *pe_type, void **ppv_obj, void **ppv_tag);
int32_t handle_set_obj(HANDLE_T h_handle, void *pv_obj);

int32_t handle_link_init(HANDLE_LINK_T *pt_head);
int32_t handle_link(HANDLE_LINK_T *pt_head, HANDLE_T h_handle);
int32_t handle_delink(HANDLE_LINK_T *pt_head, HANDLE_T h_handle);
BOOL_T handle_link_is_empty(const HANDLE_LINK_T *pt_head);
/* Visits the handles linked when the walk starts, skipping those freed or
 * delinked by a visitor meanwhile; no lock of the library is held while the
 * visitor runs. */
int32_t handle_parse(HANDLE_LINK_T *pt_head, HANDLE_PARSE_FCT_T pf_parse, void *pv_parse_tag);

/* A group's table is indexed by type - group and covers at most 64 types, and
 * never a type of the next registered group: it must hold an entry (NULL for
 * nothing to do) for every type of the group that handles are made with. */
int32_t handle_set_autofree_tbl(HANDLE_TYPE_T e_group, const HANDLE_AUTOFREE_FCT_T *apf_tbl);
/* Answers the entry's result; HR_OK for a NULL entry, HR_INV_ARG when no
 * table covers the handle's type. */
int32_t handle_autofree(HANDLE_T h_handle);

/* A handle sits on at most one auxiliary link. From the head,
 * handle_next_aux_linked gives the first member, from a member the next one;
 * NULL_HANDLE ends the walk. When the head itself is freed its members leave
 * the link without callback. */
int32_t handle_alloc_aux_link_head(void *pv_obj, HANDLE_AUX_FCT_T pf_aux, HANDLE_T *ph_aux_head);
int32_t handle_link_to_aux(HANDLE_T h_aux_head, HANDLE_T h_handle);
int32_t handle_next_aux_linked(HANDLE_T h_handle, HANDLE_T *ph_next);
int32_t handle_delink_from_aux(HANDLE_T h_handle);

int32_t x_handle_free(HANDLE_T h_handle);
BOOL_T x_handle_valid(HANDLE_T h_handle);
int32_t x_handle_get_type(HANDLE_T h_handle, HANDLE_TYPE_T *pe_type);
int32_t x_handle_get_tag(HANDLE_T h_handle, void **ppv_tag);
int32_t x_handle_set_tag(HANDLE_T h_handle, void *pv_tag);

/* Supplied by the host beside the handle library. */
extern int g_main_argc;
extern char **g_main_argv;
/* Maps the answer of a "/dev/qoal" request made by the named caller. */
int32_t qoal_ioctl_result(int32_t i4_result, const char *ps_caller);

TVMW_EXTERN_C_END

#endif /* X_HANDLE_H */
