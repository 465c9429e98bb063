// Internals shared by the parser, the mandatory commands, the line editor and
// the password step of the command line.
#ifndef TVMW_CLI_INTERNAL_H
#define TVMW_CLI_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "x_cli.h"

namespace tvmw::cli {

constexpr int32_t kMaxArgs = 16;
constexpr size_t kMaxArgLen = 127;
constexpr size_t kLineLen = 256;  // a command line with its NUL
constexpr uint32_t kNumCats = 7;

// Arguments of one parse; they live on the parsing caller's stack, so
// concurrent parses share nothing here.
struct Args {
    int32_t i4_argc = 0;
    const char *aps_argv[kMaxArgs] = {};
    char aac_store[kMaxArgs][kMaxArgLen + 1] = {};
};

// Splits a line into arguments appended to pt_args (quotes, '#' comments,
// 127-character words, at most 16 arguments).
void tokenize(const char *ps_line, Args &t_args);

// The parser's recursive lock (an OS-layer mutex made by cli_init). Every
// reader and writer of the tables, aliases, directory and prompt holds it.
class ParserLock {
public:
    ParserLock();
    ~ParserLock();
    ParserLock(const ParserLock &) = delete;
    ParserLock &operator=(const ParserLock &) = delete;

private:
    HANDLE_T h_;
};
int32_t parser_lock_create();
void parser_lock_delete();

// With the lock held.
void list_current_dir();
void copy_prompt(char *ps_buf, size_t z_size);
int32_t change_dir(const char *ps_path);

// Mandatory commands that walk the tables (they take the lock themselves).
int32_t cmd_sgdl(int32_t i4_argc, const char **pps_argv);
int32_t cmd_gd_l(int32_t i4_argc, const char **pps_argv);
int32_t cmd_group(int32_t i4_argc, const char **pps_argv);
int32_t cmd_module(int32_t i4_argc, const char **pps_argv);
int32_t cmd_alias(int32_t i4_argc, const char **pps_argv);
int32_t cmd_ls(int32_t i4_argc, const char **pps_argv);
int32_t cmd_cd(int32_t i4_argc, const char **pps_argv);

// The mandatory table (the other handlers live in cli_cmds.cc).
extern const CLI_CMD_REC_T kMandatoryTbl[];

// The access-right names printed by "su" and "whoami".
const char *right_name(uint32_t ui4_right);

// State of the input side, for the commands.
bool inited();
HANDLE_T ctrl_b_msgq();

// Ctrl-B for commands that loop: a loop drains the queue before it starts
// (a Ctrl-B typed while nothing ran is not meant for it), then polls it
// without waiting between rounds.
void drain_ctrl_b();
bool ctrl_b_pending();

// The control-statement callback offered to the debug output.
void ctrl_stmt_cb(const char *ps_text);
#ifdef TVMW_TEST_SEAMS
// Test seam (only in the static test library): the number of statements the
// callback holds back in output mode 2 (at most 256).
uint32_t held_stmts();
#endif

// The name of a command's result code ("FMR_BUSY"), by the result family of
// the component whose directory (ps_dir, "" for the mandatory commands) holds
// the command; nullptr when the family or the code is not known.
const char *result_name(const char *ps_dir, int32_t i4_code);
// The same for the command the last parse on this thread ran.
const char *last_result_name(int32_t i4_code);

// Console output: formatted into 511 characters and written as it is.
void print(const char *ps_format, ...) __attribute__((format(printf, 1, 2)));
void print_prompt();

// The keyed derivation of the password step: the first 32 bits of
// HMAC-SHA-256(key, "<level>:<challenge>"). False without a key.
bool expected_answer(uint32_t ui4_level, const char *ps_challenge, uint32_t *pui4_answer);
// HMAC-SHA-256 of a message under a key.
void hmac_sha256(const uint8_t *pui1_key, size_t z_key_len, const uint8_t *pui1_msg, size_t z_msg_len,
                 uint8_t (&aui1_mac)[32]);
// Loads the key from the environment unless the host set one.
void load_key_from_env();

}  // namespace tvmw::cli

#endif
