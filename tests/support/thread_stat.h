// The kernel's view of this process's threads by name (/proc/self/task),
// for tests that must know a thread sleeps or how much it ran.
#ifndef TVMW_TESTS_SUPPORT_THREAD_STAT_H
#define TVMW_TESTS_SUPPORT_THREAD_STAT_H

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tvmw::test {

// The fields after the name in parentheses of /proc/<tid>/stat (the state
// letter first) of each thread of that name; none when there is no such
// thread or /proc cannot be read.
inline std::vector<std::string> thread_stats(const char *ps_name) {
    std::vector<std::string> stats;
    DIR *d = opendir("/proc/self/task");
    if (d == nullptr) return stats;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        char line[512] = {};
        if (FILE *f = std::fopen((dir + "/comm").c_str(), "r")) {
            if (std::fgets(line, sizeof line, f) == nullptr) line[0] = '\0';
            std::fclose(f);
        }
        line[std::strcspn(line, "\n")] = '\0';
        if (std::strcmp(line, ps_name) != 0) continue;
        line[0] = '\0';
        if (FILE *f = std::fopen((dir + "/stat").c_str(), "r")) {
            if (std::fgets(line, sizeof line, f) == nullptr) line[0] = '\0';
            std::fclose(f);
        }
        const char *p = std::strrchr(line, ')');
        if (p != nullptr && p[1] == ' ') stats.emplace_back(p + 2);
    }
    closedir(d);
    return stats;
}

}  // namespace tvmw::test

#endif
