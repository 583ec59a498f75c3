# Precompiled headers: Asio, the JSON library and the standard headers most files use are parsed once
# per build directory instead of once per file. One target compiles them; every target with the same
# flags reuses that result. brimlet_precompile_headers() is called once, after every directory has been
# added, and picks the targets itself, so a new library or test needs no entry here.
#
# Off by default (they only pay in a build from nothing; CI's builds turn them on). clang reads only the
# parts of the image a file uses: a third of the sanitizer builds' time. GCC maps the whole 170 MB image
# into every file, which costs the light library files more than they save, so with GCC only the test
# programs use one (a quarter off each: they all include GoogleTest, Asio and the engine). GCC's image
# also differs on every rebuild, which ccache then cannot share.
option(BRIMLET_PCH "Precompile the heavy library headers (Asio, JSON)" OFF)
# ccache caches files built with a precompiled header only with these settings.
if(BRIMLET_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-Xclang -fno-pch-timestamp)
  endif()
endif()

set(BRIMLET_PCH_HEADERS
  <boost/asio/any_io_executor.hpp>
  <boost/asio/as_tuple.hpp>
  <boost/asio/awaitable.hpp>
  <boost/asio/co_spawn.hpp>
  <boost/asio/experimental/awaitable_operators.hpp>
  <boost/asio/io_context.hpp>
  <boost/asio/ip/tcp.hpp>
  <boost/asio/posix/stream_descriptor.hpp>
  <boost/asio/post.hpp>
  <boost/asio/steady_timer.hpp>
  <boost/asio/strand.hpp>
  <boost/asio/thread_pool.hpp>
  <boost/asio/use_awaitable.hpp>
  <nlohmann/json.hpp>
  <algorithm>
  <chrono>
  <filesystem>
  <memory>
  <mutex>
  <optional>
  <string>
  <string_view>
  <vector>)

# Targets that keep their own flags (position-independent or hidden-visibility code, the toolkit's
# -pthread in the window tests) or use none of these headers (the compiled library implementations
# themselves, the libmodbus peer, the window's rules, which do not link Asio's compiled part that the
# header's error categories then need) are left as they are.
set(BRIMLET_PCH_SKIP brimlet_asio brimlet_beast brimlet_libmodbus_peer window_tests window_rules_tests)

function(brimlet_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    brimlet_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# One target compiles the headers for a set of flags. GoogleTest's targets add -pthread, which a
# precompiled header must have been built with, so the test programs get a second one that also holds
# gtest.h.
function(brimlet_pch_host name)
  file(WRITE ${PROJECT_BINARY_DIR}/${name}.cpp "// The precompiled headers' own target.\n")
  add_library(${name} OBJECT ${PROJECT_BINARY_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE Boost::headers nlohmann_json::nlohmann_json ${ARGN})
endfunction()

function(brimlet_precompile_headers)
  if(NOT BRIMLET_PCH)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    brimlet_pch_host(brimlet_pch)
    target_precompile_headers(brimlet_pch PRIVATE ${BRIMLET_PCH_HEADERS})
  endif()
  if(BRIMLET_BUILD_TESTS)
    find_package(GTest REQUIRED)
    brimlet_pch_host(brimlet_pch_gtest GTest::gtest)
    target_precompile_headers(brimlet_pch_gtest PRIVATE ${BRIMLET_PCH_HEADERS} <gtest/gtest.h>)
  endif()

  brimlet_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(target MATCHES "^brimlet_pch" OR target IN_LIST BRIMLET_PCH_SKIP OR pic OR visibility
       OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT libraries MATCHES "GTest::")
      continue()
    endif()
    if(libraries MATCHES "GTest::")
      target_precompile_headers(${target} REUSE_FROM brimlet_pch_gtest)
    else()
      target_precompile_headers(${target} REUSE_FROM brimlet_pch)
    endif()
  endforeach()
endfunction()
