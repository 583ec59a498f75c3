#pragma once

// Checks the update server for a newer signed version, and downloads, verifies and installs one.
// Nothing is installed unless the download is complete and its minisign signature verifies against
// the build's public key, with the trusted comment intact.
//
// Thread safety: every member may be called from any thread. check and download_and_install block
// for network transfers: call them from a worker thread, never from an engine io thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/update/minisign.hpp"
#include "app/update/updater_settings.hpp"
#include "app/update/version.hpp"
#include "engine/core/result.hpp"

namespace brimlet::update {

class BodySink;

// A newer version on offer, as the interface receives it.
struct UpdateOffer {
  std::string handle;  // names the pending update in download_and_install
  std::string current_version;
  std::string version;
  std::string date;  // as the server gave it; "" when it gave none
  std::string body;  // release notes; "" when the server gave none
};

nlohmann::json to_json(const UpdateOffer& offer);

// Told about the download as it goes; called on the downloading thread.
struct DownloadObserver {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
  std::function<void()> finished;  // the download is complete; verification and installation follow
};

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // A newer version, nothing (no endpoint configured, no update, or not newer), or why not.
  Result<std::optional<UpdateOffer>> check();

  Status download_and_install(const std::string& handle, const DownloadObserver& observer);

  // Aborts transfers under way and refuses new ones; for shutting down.
  void cancel() { cancelled_ = true; }

 private:
  struct Pending {
    Version version;
    std::string url;
    Signature signature;
  };

  Result<long> fetch(const std::string& url, BodySink& sink, std::uint64_t max_body) const;
  Result<std::optional<UpdateOffer>> offer_from_answer(const std::string& answer);

  UpdaterSettings settings_;
  std::string user_agent_;
  Result<PublicKey> key_;
  std::optional<Version> running_;

  std::mutex mutex_;  // guards the members below
  std::vector<std::pair<std::string, Pending>> pending_;  // oldest first
  std::uint64_t next_handle_ = 1;
  std::optional<Version> installed_;  // installed but not yet running

  std::atomic<bool> installing_{false};
  std::atomic<bool> cancelled_{false};
};

}  // namespace brimlet::update
