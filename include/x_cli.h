/* The debug command line: command tables, parser, access rights, aliases,
 * console input with its line editor, and hot keys. */
#ifndef X_CLI_H
#define X_CLI_H

#include <stdarg.h>
#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Results of the command line. */
#define CLIR_OK                  ((int32_t)0)
#define CLIR_NOT_INIT            ((int32_t)-1)
#define CLIR_ALREADY_INIT        ((int32_t)-2)
#define CLIR_NOT_FOUND           ((int32_t)-3) /* no hot key has the code */
#define CLIR_INV_ARG             ((int32_t)-4)
#define CLIR_NO_HANDLER          ((int32_t)-5)
#define CLIR_ALIAS_TOO_LONG      ((int32_t)-6)
#define CLIR_ALIAS_NAME_TOO_LONG ((int32_t)-7)
#define CLIR_CAT_FULL            ((int32_t)-8)
#define CLIR_ALIAS_FULL          ((int32_t)-9)
#define CLIR_INV_CMD             ((int32_t)-10)
#define CLIR_INV_DIR             ((int32_t)-11)
#define CLIR_ACCESS_DENIED       ((int32_t)-12)
#define CLIR_INIT_FAILED         ((int32_t)-13) /* a queue or the thread could not be made */
#define CLIR_NO_MEM              ((int32_t)-14)
#define CLIR_EXIST               ((int32_t)-15) /* the hot-key code is registered already */

/* Access rights: a record may be used when its right is >= the current one. */
#define CLI_ACCESS_SUPERVISOR ((uint32_t)0)
#define CLI_ACCESS_ADMIN      ((uint32_t)1)
#define CLI_ACCESS_GUEST      ((uint32_t)2)
#define CLI_ACCESS_HIDDEN     ((uint32_t)3)

/* Command categories. */
#define CLI_CAT_ROOT    ((uint32_t)0)
#define CLI_CAT_BASIC   ((uint32_t)1)
#define CLI_CAT_APP     ((uint32_t)2)
#define CLI_CAT_MW      ((uint32_t)3)
#define CLI_CAT_DRV     ((uint32_t)4)
#define CLI_CAT_TEST    ((uint32_t)5)
#define CLI_CAT_QORTOOL ((uint32_t)6)

/* Groups (bits of the 64-bit group mask given when a table is attached). */
#define CLI_GRP_NONE ((uint32_t)0)
#define CLI_GRP_PIPE ((uint32_t)0x1)
#define CLI_GRP_GUI  ((uint32_t)0x2)
#define CLI_GRP_EPG  ((uint32_t)0x4)
#define CLI_GRP_DRV  ((uint32_t)0x8)

/* A command handler. The vector's first element is the last component of the
 * command path ("sdl" for the line "mw.dbg.sdl e"). */
typedef int32_t (*CLI_CMD_FCT_T)(int32_t i4_argc, const char **pps_argv);

/* One command record; a table is an array of them ended by a NULL name. A
 * record without handler is a directory of its sub-table; a record without
 * help text is never listed. */
typedef struct _CLI_CMD_REC_T {
    const char *ps_cmd_str;
    const char *ps_cmd_abbr_str;
    CLI_CMD_FCT_T pf_exec_fct;
    const struct _CLI_CMD_REC_T *pt_next_level;
    const char *ps_cmd_help_str;
    uint32_t ui4_sub_level; /* CLI_ACCESS_* */
} CLI_CMD_REC_T;

/* Command-line states. */
#define CLI_STATE_ON     ((uint32_t)0)
#define CLI_STATE_PASSWD ((uint32_t)1)
#define CLI_STATE_OFF    ((uint32_t)2)

/* Output modes, switched by Ctrl-D. */
#define CLI_OUT_ALL      ((uint32_t)0)
#define CLI_OUT_CLI_ONLY ((uint32_t)1)
#define CLI_OUT_BUFFER   ((uint32_t)2)

/* Start-up record of cli_init; NULL or zero fields mean the defaults
 * (8192 bytes of stack, priority 235, 2048 queued characters). */
typedef struct {
    uint32_t ui4_stack_size;
    uint8_t ui1_priority;
    uint16_t ui2_num_msgs;
} CLI_INIT_T;

/* Start-up; 0, CLIR_ALREADY_INIT, or CLIR_INIT_FAILED when a queue or the
 * thread could not be created (nothing is left half made; it may be retried). */
TVMW_API int32_t cli_init(const CLI_INIT_T *pt_init);
TVMW_API BOOL_T cli_is_inited(void);

/* Tables, parser and aliases. */
TVMW_API int32_t x_cli_attach_cmd_tbl(const CLI_CMD_REC_T *pt_tbl, uint32_t ui4_category, uint32_t ui4_group_mask_lo,
                                      uint32_t ui4_group_mask_hi);
TVMW_API int32_t cli_parser_clear_cmd_tbl(void);
TVMW_API int32_t x_cli_parser(const char *ps_cmd);
TVMW_API int32_t x_cli_parser_arg(const char *ps_format, ...) __attribute__((format(printf, 1, 2)));
TVMW_API int32_t cli_parser(const char *ps_cmd);
TVMW_API int32_t x_cli_attach_alias(const char *ps_name, const char *ps_text);
TVMW_API int32_t cli_alias_attach(const char *ps_name, const char *ps_text);
/* The answer is a copy that stays valid until the alias changes again. */
TVMW_API const char *cli_alias_search(const char *ps_token);
TVMW_API void cli_alias_init(void);
TVMW_API void cli_parser_list_mandatory_tbl_cmd(void);
TVMW_API const char *cli_get_prompt_str_buf(void);

/* The "kbir" command belongs to the input manager, which fills this in when
 * it starts; until then "kbir" answers CLIR_INV_CMD. NULL unregisters. */
TVMW_API int32_t x_cli_reg_kbir(CLI_CMD_FCT_T pf_kbir);

/* Access right and state. */
TVMW_API int32_t cli_set_access_right(uint32_t ui4_right);
TVMW_API uint32_t cli_get_access_right(void);
TVMW_API uint32_t cli_get_state(void);

/* Console input. */
TVMW_API void cli_input_handler(uint32_t ui4_char, uint32_t ui4_data);
TVMW_API char cli_get_char(void);
TVMW_API char cli_get_char_timeout(uint32_t ui4_ms);
TVMW_API char x_cli_get_char_timeout(uint32_t ui4_ms);
/* Hidden entry of at most 256 characters and never more than z_size - 1;
 * answers the character that ended it (0 on a bad argument). */
TVMW_API char cli_get_string(char *ps_buf, size_t z_size);
TVMW_API const HANDLE_T *cli_get_ctrl_b_msgq_hdl(void);
/* The line editor echoes accepted characters when on (off by default, where a
 * console driver echoes); a host that puts its terminal in raw mode turns it on. */
TVMW_API void x_cli_set_echo(BOOL_T b_echo);

/* Password step: a random challenge, answered by the first 32 bits (in
 * hexadecimal) of HMAC-SHA-256 over "<level>:<challenge>" keyed with the
 * maintenance key. The key is a setting: x_cli_set_passwd_key, or else the
 * environment variable TVMW_CLI_KEY read at cli_init. Without a key every
 * answer is refused. */
TVMW_API int32_t x_cli_passwd(uint32_t ui4_level);
TVMW_API int32_t x_cli_set_passwd_key(const void *pv_key, size_t z_len);

/* Hot keys: four digit keys (0x10030-0x10039) form a BCD code. */
typedef void (*CLI_HOTKEY_FCT_T)(uint16_t ui2_code, void *pv_tag);
TVMW_API int32_t x_cli_ui_hotkey_register(uint16_t ui2_code, CLI_HOTKEY_FCT_T pf_fct, void *pv_tag);
TVMW_API int32_t x_cli_ui_send_hotkeys(const uint32_t *pui4_codes, uint32_t ui4_count);

/* Debug-level helpers for components' "sdl"/"gdl" commands. */
TVMW_API int32_t x_cli_parse_dbg_level(int32_t i4_argc, const char **pps_argv, uint16_t *pui2_level);
TVMW_API int32_t x_cli_show_dbg_level(uint16_t ui2_level);
TVMW_API int32_t x_cli_parse_tms_level(int32_t i4_argc, const char **pps_argv, uint16_t *pui2_level);
TVMW_API int32_t x_cli_show_tms_level(uint16_t ui2_level);

TVMW_EXTERN_C_END

#endif /* X_CLI_H */
