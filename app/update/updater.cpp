#include "app/update/updater.hpp"

#include "app/update/executable_replacement.hpp"
#include "app/update/http_get.hpp"
#include "app/update/update_url.hpp"

namespace brimlet::update {
namespace {

// Bounds what an update server can make us store: the answer to a check, and an executable.
constexpr std::uint64_t kMaxAnswer = 1 << 20;
constexpr std::uint64_t kMaxDownload = std::uint64_t{512} << 20;
// Offers stay installable for a while (several interface windows may each have checked), not forever.
constexpr std::size_t kMaxPending = 8;

class TextSink : public BodySink {
 public:
  Status begin(std::optional<std::uint64_t>) override { return success(); }
  Status write(std::span<const char> bytes) override {
    text.append(bytes.data(), bytes.size());
    return success();
  }
  std::string text;
};

// Streams the download into the replacement file and reports progress.
class ReplacementSink : public BodySink {
 public:
  ReplacementSink(ExecutableReplacement& file, const DownloadObserver& observer) : file_(file), observer_(observer) {}
  Status begin(std::optional<std::uint64_t> length) override {
    if (observer_.started) observer_.started(length);
    return success();
  }
  Status write(std::span<const char> bytes) override {
    if (auto s = file_.write(bytes); !s) return s;
    if (observer_.chunk) observer_.chunk(bytes.size());
    return success();
  }

 private:
  ExecutableReplacement& file_;
  const DownloadObserver& observer_;
};

Result<std::string> text_field(const nlohmann::json& answer, const char* key, bool required) {
  auto it = answer.find(key);
  if (it == answer.end() || it->is_null()) {
    if (required) return fail(std::string("the update server's answer lacks \"") + key + "\"");
    return std::string();
  }
  if (!it->is_string()) return fail(std::string("the update server's answer has a non-text \"") + key + "\"");
  return it->get<std::string>();
}

}  // namespace

nlohmann::json to_json(const UpdateOffer& offer) {
  return {{"handle", offer.handle},
          {"currentVersion", offer.current_version},
          {"version", offer.version},
          {"date", offer.date},
          {"body", offer.body}};
}

Updater::Updater(UpdaterSettings settings)
    : settings_(std::move(settings)),
      user_agent_("Brimlet/" + settings_.current_version),
      key_(parse_public_key(settings_.public_key)),
      running_(Version::parse(settings_.current_version)) {}

Result<long> Updater::fetch(const std::string& url, BodySink& sink, std::uint64_t max_body) const {
  if (cancelled_) return fail("the updater is shutting down");
  HttpOptions options;
  options.user_agent = user_agent_;
  options.max_body = max_body;
  options.cancel = &cancelled_;
  return http_get(url, sink, options);
}

Result<std::optional<UpdateOffer>> Updater::check() {
  if (settings_.endpoint.empty()) return std::optional<UpdateOffer>();
  if (!key_) return fail("updates are misconfigured: " + key_.error());
  if (!running_) return fail("updates are misconfigured: the running version \"" + settings_.current_version +
                             "\" is not a version number");

  TextSink answer;
  auto url = check_url(settings_.endpoint, settings_.target, settings_.arch, settings_.current_version);
  auto status = fetch(url, answer, kMaxAnswer);
  if (!status) return fail("update check failed: " + status.error());
  if (*status == 204) return std::optional<UpdateOffer>();
  if (*status != 200) return fail("update check failed: the update server answered HTTP " + std::to_string(*status));
  return offer_from_answer(answer.text);
}

// The answer: {"version", "url", "signature", "notes"?, "pub_date"?}.
Result<std::optional<UpdateOffer>> Updater::offer_from_answer(const std::string& text) {
  auto answer = nlohmann::json::parse(text, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return fail("the update server's answer is not a JSON object");
  auto version_text = text_field(answer, "version", true);
  auto url = text_field(answer, "url", true);
  auto signature_text = text_field(answer, "signature", true);
  auto notes = text_field(answer, "notes", false);
  auto date = text_field(answer, "pub_date", false);
  for (const auto* field : {&version_text, &url, &signature_text, &notes, &date})
    if (!*field) return fail(field->error());

  auto version = Version::parse(*version_text);
  if (!version) return fail("the update server offers an invalid version \"" + *version_text + "\"");
  {
    std::lock_guard lock(mutex_);
    const Version& baseline = installed_ ? *installed_ : *running_;
    if (compare(*version, baseline) <= 0) return std::optional<UpdateOffer>();
  }

  // Refuse an offer that could never be installed before showing it to the user.
  if (auto origin = allowed_origin(*url); !origin)
    return fail("the update server offers an unusable download: " + origin.error());
  auto signature = parse_signature(*signature_text);
  if (!signature) return fail(signature.error());
  if (auto s = verify_signer(*key_, *signature); !s) return fail(s.error());

  std::lock_guard lock(mutex_);
  UpdateOffer offer{"update-" + std::to_string(next_handle_++), settings_.current_version, *version_text, *date, *notes};
  if (pending_.size() == kMaxPending) pending_.erase(pending_.begin());
  pending_.emplace_back(offer.handle, Pending{*version, *url, *signature});
  return std::optional<UpdateOffer>(std::move(offer));
}

Status Updater::download_and_install(const std::string& handle, const DownloadObserver& observer) {
  std::optional<Pending> pending;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, update] : pending_)
      if (name == handle) pending = update;
  }
  if (!pending) return fail("no pending update \"" + handle + "\"; check for updates again");
  if (installing_.exchange(true)) return fail("an update is already being installed");
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = false; }
  } release{installing_};

  if (!key_) return fail("updates are misconfigured: " + key_.error());
  if (auto s = verify_signer(*key_, pending->signature); !s) return s;
  if (settings_.executable.empty()) return fail("cannot install the update: the running program's file is unknown");

  auto replacement = ExecutableReplacement::begin(settings_.executable);
  if (!replacement) return fail(replacement.error());
  ReplacementSink sink(*replacement, observer);
  auto status = fetch(pending->url, sink, kMaxDownload);
  if (!status) return fail("update download failed: " + status.error());
  if (*status != 200) return fail("update download failed: the server answered HTTP " + std::to_string(*status));
  if (observer.finished) observer.finished();

  if (auto s = replacement->flush(); !s) return s;
  if (auto s = verify_file(*key_, pending->signature, replacement->temp_path()); !s) return s;
  if (auto s = replacement->commit(); !s) return s;

  std::lock_guard lock(mutex_);
  installed_ = pending->version;
  std::erase_if(pending_, [&](const auto& entry) { return entry.first == handle; });
  return success();
}

}  // namespace brimlet::update
