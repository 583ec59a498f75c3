// Compiled with the build's updater settings as definitions, so that changing them rebuilds only
// this file.

#include "app/update/updater_settings.hpp"

namespace brimlet {
namespace {

constexpr const char* kArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "i686";
#elif defined(__arm__)
    "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    "riscv64";
#else
#error "name this processor architecture for the update server"
#endif

}  // namespace

UpdaterSettings UpdaterSettings::from_build() {
  return {BRIMLET_UPDATE_ENDPOINT, BRIMLET_UPDATE_PUBKEY, BRIMLET_VERSION, "linux", kArch, {}};
}

}  // namespace brimlet
