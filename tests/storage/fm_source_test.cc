// The storage sources never hand a command to a shell and never name a
// fixed temporary directory: programs run from argument vectors, and every
// file goes where the platform seam says.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> sources() {
    std::vector<std::string> out;
    std::string dir = std::string(TVMW_SOURCE_DIR) + "/storage";
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 3 && (n.compare(n.size() - 3, 3, ".cc") == 0 || n.compare(n.size() - 2, 2, ".h") == 0)) {
            out.push_back(dir + "/" + n);
        }
    }
    closedir(d);
    return out;
}

TEST(StorageSources, NoShellAndNoFixedTemporaryPaths) {
    std::vector<std::string> files = sources();
    ASSERT_GT(files.size(), 10u);
    for (const std::string &f : files) {
        std::ifstream in(f);
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        for (const char *bad : {R"((^|[^A-Za-z0-9_])(system|popen)\s*\()", R"("/tmp)", R"(/bin/sh)"}) {
            EXPECT_FALSE(std::regex_search(text, std::regex(bad))) << f << " holds " << bad;
        }
    }
}

}  // namespace
