// Label path normalisation.
#include "storage/fm_label_path.h"

#include <cstring>

namespace tvmw::fm {

// Compacts in place: i reads ahead while out marks the end of the kept text. "/a/./b/../c/"
// becomes "/a/c/" and 5 is returned. The buffer needs room for two bytes even when the text is
// empty, since that case writes "/" and the terminator.
size_t normalize_label_path(char *s) {
    size_t len = std::strlen(s);
    bool lead = len > 0 && s[0] == '/';
    bool trail = false;
    // Kept components are compacted to the front of s, '/'-separated.
    size_t out = lead ? 1 : 0;
    size_t i = 0;
    while (i < len) {
        while (i < len && s[i] == '/') ++i;
        if (i >= len) {
            trail = true;
            break;
        }
        size_t j = i;
        while (j < len && s[j] != '/') ++j;
        size_t n = j - i;
        bool at_end = j >= len;
        if (n == 1 && s[i] == '.') {
            if (at_end) trail = true;
        } else if (n == 2 && s[i] == '.' && s[i + 1] == '.') {
            // Drop the component before it, if any.
            size_t base = lead ? 1 : 0;
            if (out > base) {
                size_t k = out;
                // An earlier ".." can leave a '/' at the end of the kept text, so step over it
                // first: for "a/b/../.." the second ".." starts from "a/" and empties it.
                if (k > base && s[k - 1] == '/') --k;
                while (k > base && s[k - 1] != '/') --k;
                out = k;
            }
            if (at_end) trail = true;
        } else {
            size_t base = lead ? 1 : 0;
            if (out > base && s[out - 1] != '/') s[out++] = '/';
            // Source and target may overlap, hence memmove.
            std::memmove(s + out, s + i, n);
            out += n;
            if (at_end) trail = false;
        }
        i = j;
    }
    size_t base = lead ? 1 : 0;
    if (out > base && s[out - 1] == '/') --out;  // re-added below when wanted
    if (trail && out > base) s[out++] = '/';
    if (out == 0) s[out++] = '/';
    s[out] = '\0';
    return out;
}

}  // namespace tvmw::fm
