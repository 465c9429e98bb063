/* A watched process for the watchdog tests: links libqor_watchdog and
 * registers threads on command. Commands arrive one a line on stdin:
 *   reg NAME           the main thread registers
 *   spawn NAME         a new thread registers and then waits
 *   end K              the K-th spawned thread (from 1) returns and is joined
 *   many N PREFIX      N threads register at once as PREFIX00, PREFIX01...
 * Replies go to descriptor 3 ("ok RESULT PID TID", "ended K", "ok COUNT_OF_60"),
 * so that the library's own messages on stdout stay apart. Written in C: it
 * also shows that the public header serves a C caller. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "qor_watchdog.h"

#define MAX_WORKERS 64

struct worker {
    pthread_t thread;
    char name[160];
    int32_t result;
    long tid;
    int wake[2];
    sem_t registered;
    pthread_barrier_t *start;
};

static struct worker workers[MAX_WORKERS];
static int worker_count;
static FILE *reply;

static void *worker_main(void *arg) {
    struct worker *w = arg;
    char c;
    if (w->start != NULL) {
        pthread_barrier_wait(w->start);
    }
    w->result = qor_wd_reg(w->name);
    w->tid = syscall(SYS_gettid);
    sem_post(&w->registered);
    while (read(w->wake[0], &c, 1) < 0 && errno == EINTR) {}
    return NULL;
}

static struct worker *start_worker(const char *name, pthread_barrier_t *start) {
    struct worker *w;
    if (worker_count == MAX_WORKERS) {
        return NULL;
    }
    w = &workers[worker_count++];
    snprintf(w->name, sizeof w->name, "%s", name);
    w->start = start;
    if (pipe(w->wake) != 0 || sem_init(&w->registered, 0, 0) != 0 ||
        pthread_create(&w->thread, NULL, worker_main, w) != 0) {
        return NULL;
    }
    return w;
}

static void await_registered(struct worker *w) {
    while (sem_wait(&w->registered) != 0 && errno == EINTR) {}
}

static void many(int n, const char *prefix) {
    pthread_barrier_t start;
    struct worker *started[MAX_WORKERS];
    char name[160];
    int i, ok = 0;
    if (n < 1 || n > MAX_WORKERS - worker_count) {
        fprintf(reply, "bad count\n");
        return;
    }
    pthread_barrier_init(&start, NULL, (unsigned)n);
    for (i = 0; i < n; i++) {
        snprintf(name, sizeof name, "%s%02d", prefix, i);
        started[i] = start_worker(name, &start);
    }
    for (i = 0; i < n; i++) {
        await_registered(started[i]);
        ok += started[i]->result == 60;
    }
    /* Every worker has passed the barrier once it has registered. */
    pthread_barrier_destroy(&start);
    fprintf(reply, "ok %d\n", ok);
}

int main(void) {
    char line[256], arg[128];
    int number;
    reply = fdopen(3, "w");
    if (reply == NULL) {
        return 1;
    }
    setvbuf(reply, NULL, _IOLBF, 0);
    setvbuf(stdout, NULL, _IOLBF, 0);
    while (fgets(line, sizeof line, stdin) != NULL) {
        if (sscanf(line, "reg %127s", arg) == 1) {
            int32_t result = qor_wd_reg(arg);
            fprintf(reply, "ok %d %d %ld\n", (int)result, (int)getpid(), (long)syscall(SYS_gettid));
        } else if (sscanf(line, "spawn %127s", arg) == 1) {
            struct worker *w = start_worker(arg, NULL);
            if (w == NULL) {
                fprintf(reply, "no thread\n");
                continue;
            }
            await_registered(w);
            fprintf(reply, "ok %d %d %ld\n", (int)w->result, (int)getpid(), w->tid);
        } else if (sscanf(line, "end %d", &number) == 1 && number >= 1 && number <= worker_count) {
            struct worker *w = &workers[number - 1];
            if (write(w->wake[1], "x", 1) != 1 || pthread_join(w->thread, NULL) != 0) {
                fprintf(reply, "no end\n");
                continue;
            }
            fprintf(reply, "ended %d\n", number);
        } else if (sscanf(line, "many %d %127s", &number, arg) == 2) {
            many(number, arg);
        } else {
            fprintf(reply, "unknown\n");
        }
    }
    return 0;
}
