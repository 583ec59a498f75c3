include(CMakeDependentOption)
option(BRIMLET_FUZZ "Build only the libFuzzer targets (needs clang)" OFF)
# A fuzz build instruments everything for libFuzzer; the test suites are not built there.
cmake_dependent_option(BRIMLET_BUILD_TESTS "Build the test suites" ON "NOT BRIMLET_FUZZ" OFF)
option(BRIMLET_BUILD_BENCH "Build the benchmarks" OFF)
# Off: an executable for servers and containers (`brimlet --headless`, `brimlet simulate`) built without
# GTK and WebKitGTK; asked for a window, it says to use --headless.
option(BRIMLET_WINDOW "Build the desktop window (GTK 3 and WebKitGTK)" ON)
option(BRIMLET_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(BRIMLET_SANITIZE_THREAD "Build with ThreadSanitizer (the engine's suites: see tests/tsan.supp)" OFF)
if(BRIMLET_SANITIZE AND BRIMLET_SANITIZE_THREAD)
  message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer: use two build directories")
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# Debug information costs a fifth of the compile time of the Asio-heavy files and most of the link
# time. The checking builds (sanitizers, fuzzers) and CI need only line tables for their reports
# (-g1, their default; CI's plain build sets it too); empty keeps what the build type gives.
set(debug_info_default "")
if(BRIMLET_SANITIZE OR BRIMLET_SANITIZE_THREAD OR BRIMLET_FUZZ)
  set(debug_info_default -g1)
endif()
set(BRIMLET_DEBUG_INFO "${debug_info_default}" CACHE STRING "Debug information option added after the build type's flags (-g1: line tables)")
if(BRIMLET_DEBUG_INFO)
  add_compile_options(${BRIMLET_DEBUG_INFO})
endif()

# lld links the large test executables several times faster than the default linker.
find_program(BRIMLET_LLD ld.lld)
option(BRIMLET_USE_LLD "Link with lld when it is installed" ON)
if(BRIMLET_USE_LLD AND BRIMLET_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(BRIMLET_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fno-sanitize=function)  # see BRIMLET_FUZZ below
  endif()
  add_link_options(-fsanitize=address,undefined)
endif()

if(BRIMLET_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(BRIMLET_FUZZ)
  # -fno-sanitize=function: clang 14 cannot emit that check's data for coroutines ("Cannot represent a
  # difference across sections"). Drop it once the fuzz build uses a newer clang.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
