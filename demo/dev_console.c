/* memmem */
#define _GNU_SOURCE

#include "dev_console.h"

#include <errno.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "x_cli.h"

/* Known to every development machine, and printed when used: it guards
 * nothing that matters. */
static const char k_dev_key[] = "tvmw-development-key";

/* "dd/mm/yyyy hh:mm:ss", the challenge the command line prints, then "-". */
static const char k_shape[] = "00/00/0000 00:00:00-";
#define CHALLENGE_LEN 19

static char g_key[257];
static int g_out = -1;             /* where standard output went */
static int g_pipe[2] = {-1, -1};   /* standard output -> watcher */
static int g_answer[2] = {-1, -1}; /* watcher -> console reader */
static pthread_t g_watcher;
static int g_running;

static void write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= (size_t)w;
    }
}

/* The start of the last challenge in the text, or NULL. */
static const char *find_challenge(const char *ps_text, size_t z_len) {
    const size_t z_shape = sizeof k_shape - 1;
    const char *found = NULL;
    size_t i, k;
    for (i = 0; i + z_shape <= z_len; ++i) {
        for (k = 0; k < z_shape; ++k) {
            char c = ps_text[i + k];
            if (k_shape[k] == '0' ? (c < '0' || c > '9') : c != k_shape[k]) break;
        }
        if (k == z_shape) found = ps_text + i;
    }
    return found;
}

/* The answer of the switch-on step (level 1): the first 32 bits of
 * HMAC-SHA-256 over "1:<challenge>" under the key, in hexadecimal. */
static int make_answer(const char *ps_challenge, char ac_answer[10]) {
    char ac_msg[2 + CHALLENGE_LEN + 1];
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    snprintf(ac_msg, sizeof ac_msg, "1:%.*s", CHALLENGE_LEN, ps_challenge);
    if (HMAC(EVP_sha256(), g_key, (int)strlen(g_key), (const unsigned char *)ac_msg, strlen(ac_msg), mac, &len) ==
            NULL ||
        len < 4) {
        return -1;
    }
    snprintf(ac_answer, 10, "%02x%02x%02x%02x\r", mac[0], mac[1], mac[2], mac[3]);
    return 0;
}

/* Passes everything on; until the first challenge is answered, keeps the last
 * stretch of output to find it in ("Password: " follows the challenge). */
static void *watch(void *pv) {
    char buf[1024];
    char win[256];
    size_t z_win = 0;
    int answered = 0;
    (void)pv;
    for (;;) {
        ssize_t n = read(g_pipe[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        write_all(g_out, buf, (size_t)n);
        if (answered) continue;
        if ((size_t)n >= sizeof win) {
            memcpy(win, buf + n - (ssize_t)sizeof win, sizeof win);
            z_win = sizeof win;
        } else {
            size_t keep = z_win + (size_t)n > sizeof win ? sizeof win - (size_t)n : z_win;
            memmove(win, win + z_win - keep, keep);
            memcpy(win + keep, buf, (size_t)n);
            z_win = keep + (size_t)n;
        }
        {
            const char *ps = find_challenge(win, z_win);
            char ac_answer[10];
            if (ps != NULL && memmem(ps, z_win - (size_t)(ps - win), "Password: ", 10) != NULL &&
                make_answer(ps, ac_answer) == 0) {
                write_all(g_answer[1], ac_answer, strlen(ac_answer));
                answered = 1;
            }
        }
    }
    return NULL;
}

int dev_console_start(void) {
    const char *ps_env = getenv("TVMW_CLI_KEY");
    const int b_env = ps_env != NULL && ps_env[0] != '\0' && strlen(ps_env) < sizeof g_key;
    snprintf(g_key, sizeof g_key, "%s", b_env ? ps_env : k_dev_key);
    if (x_cli_set_passwd_key(g_key, strlen(g_key)) != CLIR_OK) return -1;
    if (b_env) {
        printf("development console: the key of TVMW_CLI_KEY answers the switch-on\n\r");
    } else {
        printf("development console: TVMW_CLI_KEY is unset, the fixed development key \"%s\" answers the switch-on\n\r",
               k_dev_key);
    }
    fflush(stdout);
    if (pipe(g_pipe) != 0) return -1;
    if (pipe(g_answer) != 0 || (g_out = dup(STDOUT_FILENO)) < 0) {
        close(g_pipe[0]);
        close(g_pipe[1]);
        return -1;
    }
    if (dup2(g_pipe[1], STDOUT_FILENO) < 0 || pthread_create(&g_watcher, NULL, watch, NULL) != 0) {
        (void)dup2(g_out, STDOUT_FILENO); /* as it was; nothing else to do */
        return -1;
    }
    close(g_pipe[1]);
    g_pipe[1] = -1;
    g_running = 1;
    /* Written to a pipe now: unbuffered, so that lines keep their order. */
    setvbuf(stdout, NULL, _IONBF, 0);
    return g_answer[0];
}

void dev_console_stop(void) {
    if (!g_running) return;
    fflush(stdout);
    /* The last write end goes: the watcher passes on the rest and ends.
     * Should that fail, the watcher goes on passing output on. */
    if (dup2(g_out, STDOUT_FILENO) >= 0) pthread_join(g_watcher, NULL);
    g_running = 0;
}
