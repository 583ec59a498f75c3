#pragma once

// BRIMLET_ADDRESS_SANITIZER is defined in a build with AddressSanitizer, whichever compiler made it (GCC
// defines __SANITIZE_ADDRESS__, clang answers __has_feature), for the tests whose bounds or means differ
// in an instrumented build.

#if defined(__SANITIZE_ADDRESS__)
#define BRIMLET_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIMLET_ADDRESS_SANITIZER 1
#endif
#endif
