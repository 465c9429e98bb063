/* Device manager: USB mass-storage hot-plug, automatic mounting under
 * "/mnt/usb", attach and detach notifications, and queries over the
 * attached devices.
 *
 * The host calls dm_init once, after fm_init. Kernel hot-plug events then
 * create device records; a volume that mounts is announced to every
 * registered client with DM_EVT_ATTACH and, when it goes, with
 * DM_EVT_DETACH after it is unmounted. Every call answers a signed 32-bit
 * DMR_* code: 0 success, negative failure. */
#ifndef X_DM_H
#define X_DM_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Result codes. */
#define DMR_OK           ((int32_t)0)
#define DMR_NOT_FOUND    ((int32_t)-1) /* nothing matches, or a name too long */
#define DMR_INV_ARG      ((int32_t)-2)
#define DMR_INV_HANDLE   ((int32_t)-5)
#define DMR_OUT_OF_MEM   ((int32_t)-6)
#define DMR_ALREADY_INIT ((int32_t)-9)
#define DMR_NOT_SUPPORT  ((int32_t)-10)
#define DMR_HANDLE_FAIL  ((int32_t)-11)
#define DMR_OS                                           \
    ((int32_t)-12) /* a lock or OS object failed; also a \
                      (un)registration from a callback */
#define DMR_CREATE_DIR  ((int32_t)-14)
#define DMR_NOT_INIT    ((int32_t)-18)
#define DMR_USBFS_FAIL  ((int32_t)-39)
#define DMR_NO_USB_PORT ((int32_t)-40)

/* Handle types. */
#define HT_DM_DEV ((HANDLE_TYPE_T)3136)
#define HT_DM_NFY ((HANDLE_TYPE_T)3137)

/* Device types. */
#define DM_DEV_TYPE_USB_MASS  ((uint32_t)4)
#define DM_DEV_TYPE_NET_SHARE ((uint32_t)8)

/* Device statuses: class 0x1NN not mounted, class 0x2NN mounted. The class
 * values themselves are wildcards of the dm_get_devices filter. */
#define DM_DEV_STATUS_CLASS_UNMNT ((uint32_t)256)
#define DM_DEV_STATUS_CLASS_MNT   ((uint32_t)512)
#define DM_DEV_STATUS_UNMNT       ((uint32_t)265)
#define DM_DEV_STATUS_MNT         ((uint32_t)519)
#define DM_DEV_STATUS_MNT_OTHER   ((uint32_t)520) /* never set here; no USB-disk details */
#define DM_DEV_STATUS_DLNA_MNT    ((uint32_t)521)
#define DM_DEV_STATUS_SMB_MNT     ((uint32_t)522)

/* Events of the notification callback. */
#define DM_EVT_ATTACH ((uint32_t)513)
#define DM_EVT_DETACH ((uint32_t)514)

#define DM_NAME_LEN     32
#define DM_DEV_NAME_LEN 36
#define DM_PRODUCT_LEN  40

/* What a callback is told; built for the call and valid only during it. */
typedef struct _DM_NFY_DEV_INFO_T {
    HANDLE_T h_dev;      /* HT_DM_DEV */
    HANDLE_T h_dev_root; /* the open directory "/dev" */
    char s_name[DM_NAME_LEN];
    char s_dev_name[DM_DEV_NAME_LEN];
    char s_mnt_path[DM_NAME_LEN];
    uint8_t ui1_usb_port; /* 0-based, from the device's physical path; 0 when unknown and in a replay */
} DM_NFY_DEV_INFO_T;

/* Runs on the device manager's thread (or the registering thread during
 * the replay of dm_reg_nfy_fct). It may query but never register or
 * unregister: those calls answer DMR_OS there. It runs with the
 * registrations' read lock held (the replay: the device list's), so it must
 * not wait for another thread that registers or unregisters (the replay:
 * one whose device comes or goes). */
typedef void (*DM_NFY_FCT_T)(uint32_t ui4_evt, DM_NFY_DEV_INFO_T *pt_info, void *pv_tag);

/* One (device type, status) pair; 0 matches any, and a status of
 * DM_DEV_STATUS_CLASS_* any status of that class. */
typedef struct _DM_DEV_FILTER_T {
    uint32_t ui4_dev_type;
    uint32_t ui4_status;
} DM_DEV_FILTER_T;

typedef struct _DM_NFY_FILTER_T {
    DM_DEV_FILTER_T *pt_pairs;
    uint32_t ui4_num_pairs;
} DM_NFY_FILTER_T;

typedef struct _DM_DEV_KEY_T {
    uint32_t ui4_dev_type;
    uint32_t ui4_status;
    uint32_t ui4_id_1;
} DM_DEV_KEY_T;

typedef struct _DM_DEV_ENTRY_T {
    uint32_t ui4_dev_type;
    uint32_t ui4_status;
    uint32_t ui4_id_1;
    uint32_t ui4_id_2;
    uint8_t ui1_id;
    HANDLE_T h_dev;
} DM_DEV_ENTRY_T;

typedef struct _DM_DEVICE_INFO_T {
    uint32_t ui4_dev_type;
    uint32_t ui4_status;
    uint8_t aui1_rsv_1[48];
    uint32_t ui4_id_1;
    uint32_t ui4_id_2;
    uint32_t ui4_id_3;
    uint32_t ui4_id_4;
    uint8_t aui1_rsv_2[4];
    char s_product[DM_PRODUCT_LEN]; /* always terminated */
    uint32_t ui4_mem_align;         /* 32 for USB disks */
    uint8_t ui1_one;                /* always 1 */
    uint8_t aui1_rsv_3[12];
    uint64_t ui8_capacity; /* bytes */
    uint64_t ui8_blk_count;
    uint32_t ui4_blk_size;
    uint32_t ui4_usb_attr_1; /* 2 for USB disks */
    uint32_t ui4_usb_attr_2; /* 2 for USB disks */
    uint8_t aui1_rsv_4[36];
    HANDLE_T h_dev_root;
    char s_dev_name[100];
} DM_DEVICE_INFO_T;

/* Start-up and notifications. The argument of dm_init is not used. */
TVMW_API int32_t dm_init(void *pv_init);
TVMW_API int32_t dm_cli_init(void);
TVMW_API int32_t dm_reg_nfy_fct(uint32_t ui4_class, DM_NFY_FCT_T pf_nfy, DM_NFY_FILTER_T *pt_filter, void *pv_tag,
                                HANDLE_T *ph_nfy);
TVMW_API int32_t dm_unreg_nfy_fct(HANDLE_T h_nfy);
TVMW_API int32_t dm_handle_free_fct(HANDLE_T h_handle, HANDLE_TYPE_T e_type, void *pv_obj, void *pv_tag,
                                    uint8_t ui1_flag);
/* The 0-based port of the first "/usbN/" (N 1 to 9) of a device path. */
TVMW_API int32_t dm_get_changed_usb_port(const char *ps_path, uint8_t *pui1_port);
TVMW_API uint16_t dm_get_dbg_level(void);
TVMW_API BOOL_T dm_set_dbg_level(uint16_t ui2_level);

/* Queries. */
TVMW_API int32_t dm_get_device(DM_DEV_KEY_T *pt_key, HANDLE_T *ph_dev);
/* *pui4_num: the array's capacity in, the entries written out. */
TVMW_API int32_t dm_get_devices(DM_NFY_FILTER_T *pt_filter, DM_DEV_ENTRY_T *pt_devs, uint32_t *pui4_num);
TVMW_API int32_t dm_get_device_info(HANDLE_T h_dev, DM_DEVICE_INFO_T *pt_info);
TVMW_API int32_t dm_get_usb_port_number(uint8_t *pui1_num);
/* 1 when an attached USB interface is neither mass storage nor a hub. */
TVMW_API int32_t dm_usb_non_mass_storage_device(void);

/* The public layer: the calls above under their public names. */
TVMW_API int32_t x_dm_get_device(DM_DEV_KEY_T *pt_key, HANDLE_T *ph_dev);
TVMW_API int32_t x_dm_get_devices(DM_NFY_FILTER_T *pt_filter, DM_DEV_ENTRY_T *pt_devs, uint32_t *pui4_num);
TVMW_API int32_t x_dm_get_device_info(HANDLE_T h_dev, DM_DEVICE_INFO_T *pt_info);
TVMW_API int32_t x_dm_get_usb_port_number(uint8_t *pui1_num);
TVMW_API int32_t x_dm_reg_nfy_fct(uint32_t ui4_class, DM_NFY_FCT_T pf_nfy, DM_NFY_FILTER_T *pt_filter, void *pv_tag,
                                  HANDLE_T *ph_nfy);
TVMW_API int32_t x_dm_unreg_nfy_fct(HANDLE_T h_nfy);
/* 1: devices are always mounted automatically. */
TVMW_API int32_t x_dm_query_automnt(void);

/* Optical drives, hard disks, NAND and Bluetooth are not supported: each
 * answers DMR_NOT_SUPPORT and touches nothing. */
#define DM_UNSUPPORTED_CALLS(X)      \
    X(x_dm_odd_spindle_control)      \
    X(x_dm_hdd_spindle_control)      \
    X(x_dm_odd_tray_control)         \
    X(x_dm_odd_read_dvd_struct)      \
    X(x_dm_odd_read_kcd)             \
    X(x_dm_odd_com_report_key)       \
    X(x_dm_odd_com_send_key)         \
    X(x_dm_odd_com_get_feature)      \
    X(x_dm_odd_read_cd)              \
    X(x_dm_odd_read_cd_async)        \
    X(x_dm_odd_read_cd_text)         \
    X(x_dm_odd_read_disc_info)       \
    X(x_dm_odd_get_standby_timer)    \
    X(x_dm_hdd_get_standby_timer)    \
    X(x_dm_odd_set_standby_timer)    \
    X(x_dm_hdd_set_standby_timer)    \
    X(x_dm_odd_flush_cache)          \
    X(x_dm_hdd_flush_cache)          \
    X(x_dm_odd_low_format)           \
    X(x_dm_nand_low_format)          \
    X(x_dm_odd_disc_finalize)        \
    X(x_dm_odd_disc_unfinalize)      \
    X(x_dm_odd_disc_upgrade)         \
    X(x_dm_odd_set_io_speed)         \
    X(x_dm_odd_hw_reset)             \
    X(x_dm_odd_release_bus)          \
    X(x_dm_odd_test_unit_ready)      \
    X(x_dm_odd_get_event_status)     \
    X(x_dm_odd_mechanism_status)     \
    X(x_dm_odd_set_book_type)        \
    X(x_dm_odd_report_key)           \
    X(x_dm_odd_send_key)             \
    X(x_dm_odd_flashless_download)   \
    X(x_dm_odd_set_transfer_mode)    \
    X(x_dm_odd_read_buffer_capacity) \
    X(x_dm_odd_do_opc)               \
    X(x_dm_odd_read_dvd_structure)   \
    X(x_dm_odd_vendor_inquiry)       \
    X(x_dm_odd_auto_tune)            \
    X(x_dm_odd_get_med_nwa)          \
    X(x_dm_odd_get_med_toc_hdr)      \
    X(x_dm_odd_get_med_toc_ent)      \
    X(x_dm_odd_get_sess_ns)          \
    X(x_dm_odd_get_sess_inf)         \
    X(x_dm_odd_get_trk_ns)           \
    X(x_dm_odd_get_trk_inf)          \
    X(x_dm_odd_get_sector_sz)        \
    X(x_dm_odd_get_last_sense_key)   \
    X(x_dm_odd_get_current_speed)    \
    X(x_dm_bt_send_io_req)           \
    X(x_dm_bt_get_io_req_num)

#define DM_DECLARE_UNSUPPORTED(name) TVMW_API int32_t name(void);
DM_UNSUPPORTED_CALLS(DM_DECLARE_UNSUPPORTED)
#undef DM_DECLARE_UNSUPPORTED

TVMW_EXTERN_C_END

#endif /* X_DM_H */
