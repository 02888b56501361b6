// TS_ADDRESS_SANITIZER is 1 in an address-sanitizer build. Such a build
// reserves terabytes of address space and keeps freed memory in quarantine,
// so tests that measure memory through RLIMIT_AS or the resident set skip
// those measurements there. GCC and clang say they are such a build
// differently.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TS_ADDRESS_SANITIZER
#define TS_ADDRESS_SANITIZER 0
#endif
