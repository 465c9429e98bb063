// Completion threads of asynchronous transfers.
#include "storage/fm_aio.h"
#include "util/never_destroyed.h"

#include <errno.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace tvmw::fm {
namespace {

// Never destroyed: a static condition variable's destructor at exit would
// wait for a waiter.
struct Live {
    std::mutex m;
    std::condition_variable cv;
    uint32_t n = 0;  // completion threads not past their last step
};
Live &live() {
    static util::NeverDestroyed<Live> l;
    return *l;
}

struct Thread {
    void *(*waiter)(void *);
    void *arg;
};

void *thread_main(void *pv) {
    const Thread t = *static_cast<Thread *>(pv);
    delete static_cast<Thread *>(pv);
    // The count falls as the thread's last step, also when the client's
    // callback ends the thread (the unwind runs it).
    struct Ended {
        ~Ended() {
            Live &l = live();
            std::lock_guard<std::mutex> g(l.m);
            --l.n;
            l.cv.notify_all();
        }
    } ended;
    return t.waiter(t.arg);
}

void *waiter(void *pv_job) {
    auto *job = static_cast<AioJob *>(pv_job);
    const struct aiocb *list[1] = {&job->cb};
    while (aio_error(&job->cb) == EINPROGRESS) (void)aio_suspend(list, 1, nullptr);  // EINTR: wait again
    int err = aio_error(&job->cb);
    ssize_t n = aio_return(&job->cb);  // also releases the request's slot
    job->pf_done(job, err, err == 0 ? n : 0);
    return nullptr;
}

}  // namespace

bool aio_start(AioJob *job, bool read) {
    job->cb.aio_sigevent.sigev_notify = SIGEV_NONE;
    if ((read ? aio_read(&job->cb) : aio_write(&job->cb)) != 0) return false;
    // No thread for the completion: it is waited for and reported here.
    if (!completion_thread(waiter, job)) (void)waiter(job);
    return true;
}

bool completion_thread(void *(*waiter)(void *), void *arg) {
    auto *t = new (std::nothrow) Thread{waiter, arg};
    if (t == nullptr) return false;
    Live &l = live();
    {
        std::lock_guard<std::mutex> g(l.m);
        ++l.n;
    }
    pthread_attr_t attr;
    pthread_t tid;
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
        (void)pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);  // cannot fail for this value
        started = pthread_create(&tid, &attr, thread_main, t) == 0;
        (void)pthread_attr_destroy(&attr);
    }
    if (!started) {
        delete t;
        std::lock_guard<std::mutex> g(l.m);
        --l.n;
        l.cv.notify_all();
    }
    return started;
}

bool completion_threads_idle(uint32_t ui4_ms) {
    Live &l = live();
    std::unique_lock<std::mutex> g(l.m);
    return l.cv.wait_for(g, std::chrono::milliseconds(ui4_ms), [&] { return l.n == 0; });
}

}  // namespace tvmw::fm
