#ifndef SCANTAPE_TESTS_SUPPORT_ADDRESS_SANITIZER_H_
#define SCANTAPE_TESTS_SUPPORT_ADDRESS_SANITIZER_H_

// SCANTAPE_ADDRESS_SANITIZER is defined in a build with AddressSanitizer.
// Such a build reserves terabytes of address space for its shadow memory,
// keeps freed memory in quarantine and makes system calls of its own, so
// the tests that measure memory, limit address space or count system calls
// skip there.
#if defined(__SANITIZE_ADDRESS__)
#define SCANTAPE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCANTAPE_ADDRESS_SANITIZER 1
#endif
#endif

// Skips the running test in a build with AddressSanitizer, saying why.
#ifdef SCANTAPE_ADDRESS_SANITIZER
#define SKIP_UNDER_ADDRESS_SANITIZER(why) \
  GTEST_SKIP() << "built with AddressSanitizer, " << why
#else
#define SKIP_UNDER_ADDRESS_SANITIZER(why) \
  do {                                    \
  } while (0)
#endif

#endif  // SCANTAPE_TESTS_SUPPORT_ADDRESS_SANITIZER_H_
