/* Bridge between the process's real standard input/output and the external
 * application manager ("am").
 *
 * cmd_convert_init puts pipes in place of descriptors 0, 1 and 2 and keeps
 * the real ones; the host then calls cmd_convert_monitor in its loop. The
 * monitor frames the manager's input into lines: whenever a whole line is
 * waiting, cmd_convert_get_cmd answers it until the host calls
 * cmd_convert_reset_buf, and the next line follows on the next monitor call.
 * Everything the process prints goes to the real output line by line. */
#ifndef X_CMD_CONVERT_H
#define X_CMD_CONVERT_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Application command codes of cmd_convert_parse_ap_cmd: start, stop, pause
 * and resume of the applications below answer app x 4 + operation (0-23). */
#define CMD_CONVERT_APP_MENU       0
#define CMD_CONVERT_APP_NAVIGATOR  1
#define CMD_CONVERT_APP_EPG        2
#define CMD_CONVERT_APP_WZD        3
#define CMD_CONVERT_APP_MMP        4
#define CMD_CONVERT_APP_DTV        5
#define CMD_CONVERT_OP_START       0
#define CMD_CONVERT_OP_STOP        1
#define CMD_CONVERT_OP_PAUSE       2
#define CMD_CONVERT_OP_RESUME      3
#define CMD_CONVERT_BTN_VOLUM_UP   24
#define CMD_CONVERT_BTN_VOLUM_DOWN 25
#define CMD_CONVERT_BTN_MUTE       26
#define CMD_CONVERT_VIEWPORTMODE   28
#define CMD_CONVERT_STATUS         29
#define CMD_CONVERT_SHUTDOWNED     34
#define CMD_CONVERT_SHUTDOWN_3RD   35
#define CMD_CONVERT_TV_VIDEOONLY   36
#define CMD_CONVERT_TV_VIDEOAUDIO  37
#define CMD_CONVERT_SCR_SAVER_HIDE 38
#define CMD_CONVERT_SCR_SAVER_SHOW 39

/* States of cmd_convert_update_ap_status. */
#define CMD_CONVERT_ST_STARTED 1
#define CMD_CONVERT_ST_RESUMED 2
#define CMD_CONVERT_ST_PAUSED  3
#define CMD_CONVERT_ST_STOPPED 4

/* 0, or -1 (nothing is left changed). Later calls answer -1. */
TVMW_API int32_t cmd_convert_init(void);
/* Restores descriptors 0-2, forwards what the process printed last and
 * frees the bridge; answers 0, or -1 when the bridge is not running. After
 * it every call of the bridge answers -1 until the next cmd_convert_init.
 * It waits for a manager that does not read for about a second at most.
 * Before the descriptors go back, the rest of a message the manager began to
 * take goes out (see CMD_CONVERT_NOT_TAKEN); a rest still not taken when that
 * second is up is dropped and its line ended with a line end, so that what
 * the process writes later starts a line of its own. (Only a manager whose
 * pipe ends with another writer's bytes, or a socket or terminal that takes
 * nothing, can leave that line unended.) A host that ends without it (exit,
 * a return from main, quick_exit) gets the same end of the bridge from the
 * exit handlers, within the same bound; a process that ends by _exit or a
 * signal does not. */
TVMW_API int32_t cmd_convert_exit(void);
/* Waits up to 100 ms for input and forwards it; 0, -1 when not running. */
TVMW_API int32_t cmd_convert_monitor(void);
/* The manager's line waiting to be handled (without its line end; an empty
 * line reads "\n"), or NULL when none is waiting. */
TVMW_API const char *cmd_convert_get_cmd(void);
TVMW_API int32_t cmd_convert_reset_buf(void);
/* 1 idle, 0 while a shutdown of this process is pending. */
TVMW_API int32_t cmd_convert_get_shtdn_status(void);
/* The last value received with a "status" command. */
TVMW_API int32_t cmd_convert_get_param(void);

/* 0: a message from "am" to "cli"; 1: a message from "am" whose first item
 * has a value; -1 otherwise. A line that is not a message is passed to the
 * process's own standard input. */
TVMW_API int32_t cmd_convert_parse(void);
TVMW_API int32_t cmd_convert_parse_cli_cmd(void);
TVMW_API int32_t cmd_convert_parse_ap_cmd(void);
/* 0 with a copy of the head in *pps_head (free it with free); -3 no head,
 * -2 no memory, 1 no message, -1 other failures. */
TVMW_API int32_t cmd_convert_get_headdata(char **pps_head);

/* Answer of the three calls below when the manager did not take the
 * message: it did not read for a second, or it is gone (its end of the real
 * output closed; the bridge then writes nothing more to it). The message is
 * dropped. No call waits longer for the manager, and none ends the process
 * with SIGPIPE.
 *
 * A message the manager has begun to take when the second is up (one longer
 * than its pipe holds) counts as taken: the call answers 0, and the rest goes
 * out before anything else the bridge writes there, as soon as the manager
 * reads, at the latest within cmd_convert_exit (out of memory for the rest:
 * -3, and the cut line is ended). A message of at most PIPE_BUF bytes goes to
 * a pipe in one write, never mixed with another writer's bytes.
 *
 * The bounds hold whoever else writes to the real output (a process forked
 * before cmd_convert_init, a logger): the bridge never waits inside a write.
 * To a pipe it writes through a non-blocking open file description of its
 * own, opened through /proc/self/fd; to a socket with non-blocking sends; to
 * a regular file as it is. To anything else (a terminal, or a pipe that
 * cannot be opened again: no /proc, a pipe of another user) it writes through
 * the process's own description, made non-blocking for each write only and
 * put back at once; another writer of that description that writes in that
 * instant may find it non-blocking too, and a change of that description's
 * flags made in that instant is undone. The flags of the process's
 * descriptions are otherwise left as they are. */
#define CMD_CONVERT_NOT_TAKEN (-3)

/* Status messages to the manager. */
TVMW_API int32_t cmd_convert_update_ap_status(const char *ps_app, int32_t i4_state, int32_t i4_err);
TVMW_API int32_t cmd_convert_put_ap_ret_value(int32_t i4_result, int32_t i4_code);
/* Sends a message of this process to the manager (see the shutdown
 * handshake); NULL does nothing. */
TVMW_API int32_t cmd_convert_send_cmd(const char *ps_msg);
/* Ends a pending shutdown wait: the "shutdowned" message follows at once.
 * Never waits on the manager. */
TVMW_API int32_t cmd_convert_send_shtdn_signal(void);

TVMW_EXTERN_C_END

#endif /* X_CMD_CONVERT_H */
