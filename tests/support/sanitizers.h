// Which sanitizer a test file is compiled under, whichever compiler builds
// it: gcc says so with __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang
// only through __has_feature. Test the two names below, never the
// compilers' own.
#ifndef TVMW_TESTS_SUPPORT_SANITIZERS_H
#define TVMW_TESTS_SUPPORT_SANITIZERS_H

#if defined(__SANITIZE_ADDRESS__)
#define TVMW_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVMW_TEST_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define TVMW_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TVMW_TEST_TSAN 1
#endif
#endif

#endif
