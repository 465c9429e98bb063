// Rectangles and colours compared and printed in test expectations
// (GL_RECT_T and GL_COLOR_T are global types: found by argument lookup).
#ifndef TVMW_TESTS_SUPPORT_GL_OPS_H
#define TVMW_TESTS_SUPPORT_GL_OPS_H

#include <cstring>
#include <ostream>

#include "x_gl.h"

inline bool operator==(const GL_RECT_T &a, const GL_RECT_T &b) {
    return a.i4_left == b.i4_left && a.i4_top == b.i4_top && a.i4_right == b.i4_right && a.i4_bottom == b.i4_bottom;
}
inline std::ostream &operator<<(std::ostream &os, const GL_RECT_T &r) {
    return os << "{" << r.i4_left << ", " << r.i4_top << ", " << r.i4_right << ", " << r.i4_bottom << "}";
}
inline bool operator==(const GL_COLOR_T &a, const GL_COLOR_T &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline std::ostream &operator<<(std::ostream &os, const GL_COLOR_T &c) {
    return os << "{a " << unsigned{c.a} << ", r " << unsigned{c.u1.r} << ", g " << unsigned{c.u2.g} << ", b "
              << unsigned{c.u3.b} << "}";
}

#endif
