// brimlet with the updater pointed at a test server: the endpoint and the public key come from the
// environment instead of the build, so that the interface's update prompt can be driven end to end
// against a loopback server and a key made for the test. A test program only; it is never
// installed, and the brimlet executable has no such override.

#include <cstdio>
#include <cstdlib>

#include "app/run.hpp"

int main(int argc, char** argv) {
  const char* endpoint = std::getenv("BRIMLET_TESTBED_UPDATE_ENDPOINT");
  const char* key = std::getenv("BRIMLET_TESTBED_UPDATE_PUBKEY");
  if (endpoint == nullptr || key == nullptr) {
    std::fprintf(stderr, "set BRIMLET_TESTBED_UPDATE_ENDPOINT and BRIMLET_TESTBED_UPDATE_PUBKEY\n");
    return 2;
  }
  auto settings = brimlet::UpdaterSettings::from_build();
  settings.endpoint = endpoint;
  settings.public_key = key;
  return brimlet::run(argc, argv, settings);
}
