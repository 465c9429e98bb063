/* The input/output manager: remote-control and keyboard buttons as event
 * codes for input clients, serial ports as io devices, output devices and
 * the auto-sleep timers. */
#ifndef X_IOM_H
#define X_IOM_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Results. */
#define IOMR_OK             ((int32_t)0)
#define IOMR_NOT_INIT       ((int32_t)-1)
#define IOMR_ALREADY_INIT   ((int32_t)-2)
#define IOMR_INV_ARG        ((int32_t)-3)
#define IOMR_INV_FILTER     ((int32_t)-4)
#define IOMR_INV_HANDLE     ((int32_t)-5)
#define IOMR_NO_MEMORY      ((int32_t)-6)
#define IOMR_NOT_SUPPORT    ((int32_t)-7)
#define IOMR_DEV_FULL       ((int32_t)-8)
#define IOMR_CLIENT_FULL    ((int32_t)-9)
#define IOMR_DEV_OPEN_FAIL  ((int32_t)-10)
#define IOMR_TERM_GET_FAIL  ((int32_t)-11)
#define IOMR_DRV_FAIL       ((int32_t)-12)
#define IOMR_TERM_ATTR_FAIL ((int32_t)-13)
#define IOMR_OUTPUT_BUSY    ((int32_t)-15)
#define IOMR_HANDLE_FAIL    ((int32_t)-17)
#define IOMR_TIMER_FAIL     ((int32_t)-18)
#define IOMR_CLI_FAIL       ((int32_t)-19)
#define IOMR_INV_DEV_INDEX  ((int32_t)-20)

/* Handle types. */
#define HT_IOM_INPUT  ((HANDLE_TYPE_T)832)
#define HT_IOM_OUTPUT ((HANDLE_TYPE_T)833)
#define HT_IOM_IO     ((HANDLE_TYPE_T)834)

/* Device types of x_iom_open. */
typedef uint32_t IOM_DEV_TYPE_T;
#define IOM_DEV_TYPE_IN_IRRC      ((IOM_DEV_TYPE_T)1)
#define IOM_DEV_TYPE_IN_KEYBOARD  ((IOM_DEV_TYPE_T)2)
#define IOM_DEV_TYPE_IN_MOUSE     ((IOM_DEV_TYPE_T)3)
#define IOM_DEV_TYPE_IN_ANY       ((IOM_DEV_TYPE_T)4)
#define IOM_DEV_TYPE_OUT_IND_LED  ((IOM_DEV_TYPE_T)5)
#define IOM_DEV_TYPE_OUT_FRNT_PNL ((IOM_DEV_TYPE_T)6)
#define IOM_DEV_TYPE_OUT_ANY      ((IOM_DEV_TYPE_T)7)
#define IOM_DEV_TYPE_IO_UART      ((IOM_DEV_TYPE_T)8)
#define IOM_DEV_TYPE_IO_ANY       ((IOM_DEV_TYPE_T)9)

/* Unit id that matches any unit of an open device. */
#define IOM_UNIT_ANY ((uint16_t)0xFFFF)

/* Kinds passed to a client's callback and to the auto-sleep callback. */
typedef uint32_t IOM_NFY_COND_T;
#define IOM_NFY_COND_BTN_DOWN                  ((IOM_NFY_COND_T)1)
#define IOM_NFY_COND_BTN_UP                    ((IOM_NFY_COND_T)2)
#define IOM_NFY_COND_BTN_REPEAT                ((IOM_NFY_COND_T)3)
#define IOM_NFY_COND_UART_DATA                 ((IOM_NFY_COND_T)5)
#define IOM_NFY_COND_OUTPUT_DONE               ((IOM_NFY_COND_T)6)
#define IOM_NFY_COND_AUTO_SLEEP_STOPPED        ((IOM_NFY_COND_T)7)
#define IOM_NFY_COND_AUTO_SLEEP_FIRST_EXPIRED  ((IOM_NFY_COND_T)8)
#define IOM_NFY_COND_AUTO_SLEEP_SECOND_EXPIRED ((IOM_NFY_COND_T)9)

/* A client's callback: (tag, kind, event code, data). For buttons the data
 * is the event's raw data word for raw clients, else 0; for serial data
 * (kind 5) it is the address of an IOM_UART_DATA_T valid during the call.
 * Buttons (kinds 1-3) and serial data run with no lock of the manager held,
 * on the dispatching thread or the port's reader; a close from another
 * thread waits for a button call of the client under way, so a callback must
 * not wait for a thread that closes its own client. The done notice (kind 6)
 * runs inside x_iom_output, on its caller's thread, with the manager's lock
 * held: it must not wait for another thread that calls the manager. */
typedef void (*IOM_NFY_FCT_T)(void *pv_tag, IOM_NFY_COND_T e_cond, uint32_t ui4_evt_code, uintptr_t z_data);

/* Start-up record of iom_init; zero fields take the defaults. */
typedef struct {
    uint32_t ui4_stack_size; /* 0: 0x800 */
    uint8_t ui1_priority;    /* 0: 128 */
    uint8_t ui1_reserved;
    uint16_t ui2_msgq_depth; /* 0: 32 */
} IOM_INIT_T;

/* Settings of an input client (type 1). */
typedef struct {
    uint64_t ui8_evt_grp_mask; /* bit g - 1 for group g; at most 0x1FFF */
    uint16_t ui2_rpt_delay;    /* 10 ms units, 0: none */
    uint16_t ui2_rpt_itvl;     /* 10 ms units, 0: none */
    uint8_t b_raw;             /* every event, with its raw data word */
    uint8_t aui1_pad[3];
} IOM_INP_SETTING_T;

/* Repeat timing of command 2. */
typedef struct {
    uint16_t ui2_rpt_delay;
    uint16_t ui2_rpt_itvl;
} IOM_RPT_EVT_ITVL_T;

/* A disabled-key filter: enabled and holding codes, mode 0 disables every
 * code not listed, any other mode the codes listed. */
typedef struct {
    uint8_t b_enable;
    uint8_t ui1_mode;
    uint8_t aui1_pad[2];
    uint32_t ui4_evtcode_cnt;
    uint32_t *pui4_evtcode;
} IOM_DISABLE_EVTCODE_T;

/* System-code filter record of command 3, handed to the IR driver. */
typedef struct {
    uint8_t ui1_arg0;
    uint8_t ui1_arg1;
    uint8_t aui1_pad[2];
    uint32_t ui4_arg2;
    uint32_t ui4_arg3;
} IOM_SYS_CODE_FILTER_T;

/* Serial port settings (command 5 and the settings of x_iom_open type 8). */
typedef uint32_t IOM_UART_SPEED_T;    /* 0 75 ... 19 921600 baud; 11 and 16 not supported */
typedef uint32_t IOM_UART_DATA_LEN_T; /* 1-4: 5-8 data bits */
typedef uint32_t IOM_UART_PARITY_T;   /* 0 none, 1 even, 2 odd, 3 mark, 4 space */
typedef uint32_t IOM_UART_STOP_BIT_T; /* 0 one, 2 two */
typedef struct {
    IOM_UART_SPEED_T e_speed;
    IOM_UART_DATA_LEN_T e_data_len;
    IOM_UART_PARITY_T e_parity;
    IOM_UART_STOP_BIT_T e_stop_bit;
} IOM_UART_SETTING_T;

/* Operation modes of command 6. */
#define IOM_UART_OPERATION_MODE_TRANSPARENT ((uint32_t)2)
#define IOM_UART_OPERATION_MODE_NORMAL      ((uint32_t)6)
#define IOM_UART_OPERATION_MODE_FACTORY     ((uint32_t)10)

/* Factory-mode entry sequence of command 8: units of one character. */
typedef struct {
    const char *ps_chars;
    uint32_t ui4_len;
} IOM_UART_MAGIC_UNIT_T;
typedef struct {
    const IOM_UART_MAGIC_UNIT_T *pt_units;
    uint8_t ui1_unit_cnt; /* at most 5 */
} IOM_UART_MAGIC_CHAR_T;

/* Serial data (kind 5) and the block of x_iom_output. */
typedef struct {
    uint32_t ui4_len;
    uint8_t *pui1_data;
} IOM_UART_DATA_T;

/* Commands of x_iom_set and x_iom_get. */
typedef uint32_t IOM_SET_TYPE_T;
typedef uint32_t IOM_GET_TYPE_T;
#define IOM_SET_EVT_SRC_MASK          ((IOM_SET_TYPE_T)0)
#define IOM_SET_EVT_GRP_MASK          ((IOM_SET_TYPE_T)1)
#define IOM_SET_RPT_EVT_ITVL          ((IOM_SET_TYPE_T)2)
#define IOM_SET_SYS_CODE_FILTER       ((IOM_SET_TYPE_T)3)
#define IOM_SET_IRRC_PROTOCOL         ((IOM_SET_TYPE_T)4)
#define IOM_SET_UART_SETTING          ((IOM_SET_TYPE_T)5)
#define IOM_SET_UART_OPERATION_MODE   ((IOM_SET_TYPE_T)6)
#define IOM_SET_IRRC_DISABLEKEYS      ((IOM_SET_TYPE_T)7)
#define IOM_SET_UART_MAGIC_CHAR       ((IOM_SET_TYPE_T)8)
#define IOM_GET_EVT_SRC_MASK          ((IOM_GET_TYPE_T)0)
#define IOM_GET_EVT_GRP_MASK          ((IOM_GET_TYPE_T)1)
#define IOM_GET_RPT_EVT_ITVL          ((IOM_GET_TYPE_T)2)
#define IOM_GET_SYS_CODE_FILTER       ((IOM_GET_TYPE_T)3)
#define IOM_GET_IRRC_PROTOCOL         ((IOM_GET_TYPE_T)4)
#define IOM_GET_UART_SETTING          ((IOM_GET_TYPE_T)5)
#define IOM_GET_UART_OPERATION_MODE   ((IOM_GET_TYPE_T)6)
#define IOM_GET_IRRC_DISABLEKEYS_CNT  ((IOM_GET_TYPE_T)7)
#define IOM_GET_IRRC_DISABLEKEYS_INFO ((IOM_GET_TYPE_T)8)

/* Auto-sleep: time-outs in seconds since the last button (0: none; with both
 * set the first is the shorter), and the callback that hears kinds 7, 8 and
 * 9. Without a callback the second expiry presses the power button. Kinds 8
 * and 9 run on "iom_sleep" with no lock held; kind 7 runs inside the setting
 * or the button's restart that stops the timers, with the manager's lock
 * held: it may set the timers again, but must not wait for another thread
 * that calls the manager. */
typedef void (*IOM_AUTO_SLEEP_NFY_FCT_T)(IOM_NFY_COND_T e_cond, void *pv_tag);
typedef struct {
    uint32_t ui4_first_timeout;
    uint32_t ui4_second_timeout;
    IOM_AUTO_SLEEP_NFY_FCT_T pf_nfy;
    void *pv_tag;
} IOM_AUTO_SLEEP_T;

/* Raw IR conversions. */
typedef struct {
    uint32_t ui4_raw_bits;
    uint32_t ui4_evt_code; /* out */
} IOM_RAW_BITS_T;
typedef struct {
    uint8_t ui1_reserved;
    uint8_t ui1_cmd;
    uint8_t aui1_pad[2];
    uint32_t ui4_evt_code; /* out */
} IOM_RAW_DATA_T;

/* Event codes: bits 28-31 source, 16-23 group, 0-15 index. */
#define IOM_GET_EVT_SRC(c) (((uint32_t)(c) >> 28) & 0xFu)
#define IOM_GET_EVT_GRP(c) (((uint32_t)(c) >> 16) & 0xFFu)
#define BTN_INVALID        ((uint32_t)0xEF000)
#define BTN_DIGIT_0        ((uint32_t)0x10030)
#define BTN_DIGIT_9        ((uint32_t)0x10039)
#define BTN_DIGIT_DOT      ((uint32_t)0x1F004)
#define BTN_CURSOR_LEFT    ((uint32_t)0x3F000)
#define BTN_CURSOR_RIGHT   ((uint32_t)0x3F001)
#define BTN_CURSOR_UP      ((uint32_t)0x3F002)
#define BTN_CURSOR_DOWN    ((uint32_t)0x3F003)
#define BTN_SELECT         ((uint32_t)0x4F000)
#define BTN_EXIT           ((uint32_t)0x4F001)
#define BTN_ENTER          ((uint32_t)0x4F003)
#define BTN_PRG_UP         ((uint32_t)0x5F000)
#define BTN_POWER          ((uint32_t)0x8F000)
#define BTN_MENU           ((uint32_t)0x8F001)
/* Keyboard keys (group 12): the key symbol with modifier bits 0x100 << i. */
#define BTN_KB_BASE ((uint32_t)0xC0000)

/* One entry of the keyboard-to-IR map; the map ends with key 0xFF. */
typedef struct {
    uint32_t ui4_key;
    uint32_t ui4_evt_code;
    const char *ps_name;
} KB_IR_KEY_MAP_T;
TVMW_API extern const KB_IR_KEY_MAP_T t_kb_ir_key_map[];

/* Start-up: brings up the graphics library in the given mode (a
 * GL_COLORMODE_T) and its main window, the key thread, the serial threads,
 * the auto-sleep timers and the "iom" commands. */
TVMW_API int32_t iom_init(uint32_t ui4_ignored, const IOM_INIT_T *pt_init, uint32_t ui4_gl_mode);
TVMW_API int32_t iom_op_init(uint32_t ui4_ignored, const IOM_INIT_T *pt_init, uint32_t ui4_gl_mode);
TVMW_API BOOL_T iom_is_init(void);

TVMW_API int32_t x_iom_open(IOM_DEV_TYPE_T e_dev_type, uint16_t ui2_unit_id, const char *ps_dev_name,
                            const void *pv_setting, void *pv_tag, IOM_NFY_FCT_T pf_nfy, HANDLE_T *ph_dev);
TVMW_API int32_t x_iom_close(HANDLE_T h_dev);
TVMW_API int32_t x_iom_set(HANDLE_T h_dev, IOM_SET_TYPE_T e_set_type, const void *pv_set_info, size_t z_set_info_len);
TVMW_API int32_t x_iom_get(HANDLE_T h_dev, IOM_GET_TYPE_T e_get_type, void *pv_get_info, size_t *pz_get_info_len);
TVMW_API int32_t x_iom_output(HANDLE_T h_dev, const IOM_UART_DATA_T *pt_data);

TVMW_API int32_t x_iom_set_global_disable_evtcode(const IOM_DISABLE_EVTCODE_T *pt_filter);
TVMW_API int32_t x_iom_get_global_disable_evtcode(IOM_DISABLE_EVTCODE_T *pt_filter);
TVMW_API uint32_t x_iom_get_global_disable_evtcode_cnt(void);

/* Button injection through the key thread (repeats, recorder, filters). */
TVMW_API int32_t x_iom_send_evt(uint32_t ui4_evt_code, uint32_t ui4_hold_ms);
TVMW_API int32_t x_iom_send_raw_data(uint32_t ui4_raw_data, uint32_t ui4_hold_ms);
TVMW_API int32_t x_iom_send_evt_single(uint32_t ui4_evt_code, BOOL_T b_pressed);
TVMW_API int32_t x_iom_convert_raw_bits_to_evt_code(HANDLE_T h_dev, IOM_RAW_BITS_T *pt_raw);
TVMW_API int32_t x_iom_convert_raw_data_to_evt_code(HANDLE_T h_dev, IOM_RAW_DATA_T *pt_raw);

TVMW_API int32_t x_iom_set_auto_sleep_timer_ex(const IOM_AUTO_SLEEP_T *pt_auto_sleep);
TVMW_API int32_t iom_op_set_auto_sleep_timer(const IOM_AUTO_SLEEP_T *pt_auto_sleep);
TVMW_API int32_t x_iom_set_auto_sleep_timer(uint32_t ui4_seconds);

/* Switches: IR input (1 at start) and the key monitor (0 at start). */
TVMW_API void iom_op_set_in_irrc(BOOL_T b_on);
TVMW_API void iom_inp_dptr_set_key_mon(BOOL_T b_on);
TVMW_API uint64_t iom_inp_dptr_get_evt_src_mask(void);
TVMW_API void iom_inp_dptr_set_evt_src_mask(uint64_t ui8_mask);
TVMW_API uint16_t iom_op_get_dbg_level(void);
TVMW_API BOOL_T iom_op_set_dbg_level(uint16_t ui2_level);

/* The "iom" command table and the "kbir" command. */
TVMW_API int32_t iom_cli_init(void);
TVMW_API int32_t kbir_main(int32_t i4_argc, const char **pps_argv);

/* The key generator is not built in: status 0, the others do nothing. */
TVMW_API uint32_t iom_key_gen_get_status(void);
TVMW_API void iom_key_gen_set_status(uint32_t ui4_status);
TVMW_API void iom_key_gen_signal(void);
TVMW_API void iom_key_gen_show_log(void);
TVMW_API void iom_key_gen_clear_log(void);

TVMW_EXTERN_C_END

#endif /* X_IOM_H */
