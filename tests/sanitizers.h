// KESTRANE_ASAN, defined in a build under AddressSanitizer, by GCC's macro or
// clang's feature test: its shadow memory cannot live under an address-space
// limit, so the tests that set one run only without it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KESTRANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRANE_ASAN 1
#endif
#endif
