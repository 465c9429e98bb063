// The storage scenario's mount calls and programs, and its FAT stand-in.
//
// Every mount call and every checker or driver run is written, in order, to
// one platform log under the root, which the transcript prints. Inside a
// private mount namespace the kernel is asked first; only there can anything
// be mounted for real (ntfs-3g's FUSE mounts), and it vanishes with the
// namespace's last process. The FAT stand-in "mounts" an image the kernel
// refused by unpacking it into the mount point with mtools, and packs the
// mount point back into the image at unmount, so the image stays the stick.
#include "demo/storage_mounter.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ftw.h>
#include <map>
#include <mutex>
#include <thread>

extern char **environ;

namespace sdemo {
namespace {

struct MounterState {
    std::mutex mtx;
    std::string root, log;
    bool b_private = false;
    bool b_fat_stand_in = false;
    std::map<std::string, std::string> fake;  // mount point -> image
    off_t printed = 0;
};

MounterState &st() {
    static MounterState s;
    return s;
}

std::string errno_name(int err) {
    const char *n = strerrorname_np(err);
    return n != nullptr ? n : "errno " + std::to_string(err);
}

void log_line(const std::string &line) {
    int fd = open(st().log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string l = line + "\n";
    (void)!write(fd, l.data(), l.size());  // a lost line shows in the transcript check
    (void)close(fd);
}

std::string hex(unsigned long v) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%lx", v);
    return b;
}

// Runs argv to its end, stdout into *out when given (else discarded) and
// stderr discarded; its exit status, or -1.
int run(const std::vector<std::string> &args, std::string *out) {
    int fds[2] = {-1, -1};
    if (out != nullptr && pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out != nullptr) {
        posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (out != nullptr) {
        (void)close(fds[1]);
        char buf[4096];
        ssize_t n;
        while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
        (void)close(fds[0]);
    }
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The entries of the image's root, as mtools names them ("::/x", "::/d/"):
// false when mtools cannot read it as FAT.
bool fat_entries(const std::string &img, std::vector<std::string> *names) {
    std::string text;
    if (run({program("mdir"), "-b", "-i", img, "::/"}, &text) != 0) return false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        if (nl > pos) names->push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return true;
}

int unpack(const std::string &img, const std::string &dir) {
    std::vector<std::string> names;
    if (!fat_entries(img, &names)) return -1;
    if (names.empty()) return 0;
    return run({program("mcopy"), "-s", "-n", "-m", "-i", img, "::/*", dir + "/"}, nullptr);
}

int remove_one(const char *p, const struct stat *, int, struct FTW *ftw) {
    return ftw->level == 0 ? 0 : remove(p);  // the mount point itself stays
}

// The mount point's content replaces the image's (the label stays), and the
// mount point is left empty, as an unmounted directory is.
int pack(const std::string &img, const std::string &dir) {
    std::vector<std::string> names;
    if (!fat_entries(img, &names)) return -1;
    for (const std::string &n : names) {
        bool is_dir = !n.empty() && n.back() == '/';
        std::string name = is_dir ? n.substr(0, n.size() - 1) : n;
        if (run({program(is_dir ? "mdeltree" : "mdel"), "-i", img, name}, nullptr) != 0) return -1;
    }
    std::vector<std::string> args = {program("mcopy"), "-s", "-o", "-m", "-i", img};
    size_t fixed = args.size();
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                args.push_back(dir + "/" + e->d_name);
            }
        }
        (void)closedir(d);
    }
    int rc = 0;
    if (args.size() > fixed) {
        args.push_back("::/");
        rc = run(args, nullptr);
    }
    if (rc == 0 && nftw(dir.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS) != 0) rc = -1;
    return rc;
}

int demo_mount(const char *src, const char *target, const char *type, unsigned long flags, const void *data) {
    MounterState &s = st();
    std::lock_guard<std::mutex> guard(s.mtx);
    std::string line = std::string("mount ") + src + " on " + target + " type " + type + " flags " + hex(flags);
    int err = ENODEV;
    if (s.b_private) {
        if (::mount(src, target, type, flags, data) == 0) {
            log_line(line + ": mounted by the kernel");
            return 0;
        }
        err = errno;
        log_line(line + ": refused by the kernel (" + errno_name(err) + ")");
    } else {
        log_line(line + ": kernel not asked (no private mount namespace)");
    }
    if (!s.b_fat_stand_in || std::strcmp(type, "vfat") != 0) {
        errno = err;
        return -1;
    }
    int rc = unpack(src, target);
    log_line(std::string("fake vfat: ") + src + " unpacked into " + target +
             " with mcopy: " + (rc == 0 ? "accepted" : "refused"));
    if (rc != 0) {
        errno = EINVAL;  // what the kernel says of a volume it cannot read
        return -1;
    }
    s.fake[target] = src;
    return 0;
}

int demo_umount2(const char *target, int flags) {
    MounterState &s = st();
    std::lock_guard<std::mutex> guard(s.mtx);
    std::string line = std::string("umount2 ") + target + " flags " + hex(static_cast<unsigned long>(flags));
    auto it = s.fake.find(target);
    if (it != s.fake.end()) {
        int rc = pack(it->second, target);
        log_line(line + ": fake vfat packed back into " + it->second + " with mcopy: " + std::to_string(rc));
        s.fake.erase(it);
        if (rc == 0) return 0;
        errno = EIO;
        return -1;
    }
    if (!s.b_private) {
        log_line(line + ": not mounted");
        errno = EINVAL;
        return -1;
    }
    int rc = ::umount2(target, flags);
    int err = errno;
    log_line(line + ": " + (rc == 0 ? std::string("0") : errno_name(err)));
    errno = err;
    return rc;
}

int demo_remount(const char *target, unsigned long flags) {
    log_line(std::string("remount ") + target + " flags " + hex(flags) + ": refused (EINVAL)");
    errno = EINVAL;
    return -1;
}

// The program, through a small script that appends "run <name> <args>: exit
// N" to the platform log after the program ends.
std::string logged_program(const std::string &name) {
    const std::string real = program(name.c_str());
    MounterState &s = st();
    if (real.empty() || real.find('\'') != std::string::npos || s.log.find('\'') != std::string::npos) return "";
    const std::string path = s.root + "/bin/" + name;
    FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return "";
    std::fprintf(f, "#!/bin/sh\n'%s' \"$@\"\nrc=$?\necho \"run %s $*: exit $rc\" >>'%s'\nexit $rc\n", real.c_str(),
                 name.c_str(), s.log.c_str());
    bool ok = std::fclose(f) == 0 && chmod(path.c_str(), 0755) == 0;
    return ok ? path : "";
}

}  // namespace

std::string program(const char *name) {
    std::string dirs = getenv("PATH") != nullptr ? getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    size_t pos = 0;
    while (pos <= dirs.size()) {
        size_t c = dirs.find(':', pos);
        if (c == std::string::npos) c = dirs.size();
        std::string p = dirs.substr(pos, c - pos) + "/" + name;
        if (c > pos && p[0] == '/' && access(p.c_str(), X_OK) == 0) return p;
        pos = c + 1;
    }
    return "";
}

bool private_mounts(std::string *why) {
    if (unshare(CLONE_NEWNS) != 0) {
        *why = "unshare of the mount namespace refused (" + errno_name(errno) + ")";
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = "mounts could not be made private (" + errno_name(errno) + ")";
        return false;
    }
    st().b_private = true;
    return true;
}

void mounter_install(const std::string &root, bool b_fat_stand_in, tvmw::platform::StoragePlatform *p) {
    MounterState &s = st();
    s.root = root;
    s.log = root + "/platform.log";
    s.b_fat_stand_in = b_fat_stand_in;
    (void)mkdir((root + "/bin").c_str(), 0755);  // may exist
    p->mount = demo_mount;
    p->umount2 = demo_umount2;
    p->remount = demo_remount;
    p->fsck_fat = logged_program("fsck.fat");
    p->ntfsfix = logged_program("ntfsfix");
    p->ntfs_3g = logged_program("ntfs-3g");
    const std::string none = root + "/none";
    for (std::string *prog : {&p->fsck_fat, &p->ntfsfix, &p->ntfs_3g}) {
        if (prog->empty()) *prog = none;
    }
    if (s.b_private) {
        // FUSE drivers daemonise: their processes come back here, so that
        // the scenario can wait for them to write everything out.
        (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
}

std::vector<std::string> mounter_new_lines() {
    MounterState &s = st();
    std::vector<std::string> lines;
    int fd = open(s.log.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lines;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = pread(fd, buf, sizeof buf, s.printed + static_cast<off_t>(text.size()))) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    (void)close(fd);
    size_t end = text.rfind('\n');
    if (end == std::string::npos) return lines;
    s.printed += static_cast<off_t>(end + 1);
    size_t pos = 0;
    while (pos <= end) {
        size_t nl = text.find('\n', pos);
        std::string l = text.substr(pos, nl - pos);
        for (size_t at; !s.root.empty() && (at = l.find(s.root)) != std::string::npos;) l.erase(at, s.root.size());
        lines.push_back(l);
        pos = nl + 1;
    }
    return lines;
}

int run_quiet(const std::vector<std::string> &args) { return run(args, nullptr); }

bool wait_children(int secs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(secs);
    for (;;) {
        pid_t r = waitpid(-1, nullptr, WNOHANG);
        if (r < 0 && errno == ECHILD) return true;
        if (r > 0) continue;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace sdemo
