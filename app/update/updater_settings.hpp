#pragma once

#include <filesystem>
#include <string>

namespace brimlet {

// What the updater needs to know; the build supplies all of it (see from_build).
struct UpdaterSettings {
  std::string endpoint;         // base address of the update server; empty turns checking off
  std::string public_key;       // base64 of the minisign public-key file (comment line and key line)
  std::string current_version;  // the running version
  std::string target;           // operating system, as the update server names it ("linux")
  std::string arch;             // processor architecture ("x86_64", "aarch64", ...)
  std::filesystem::path executable;  // the file an update replaces; empty: the running program

  // The values configured for this build (BRIMLET_UPDATE_ENDPOINT, BRIMLET_UPDATE_PUBKEY and the
  // project version).
  static UpdaterSettings from_build();
};

}  // namespace brimlet
