#include "app/update/app_services.hpp"

#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/process/process_image.hpp"
#include "app/update/updater.hpp"
#include "engine/core/command_registration.hpp"

namespace brimlet {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

constexpr const char* kProgressEvent = "update-progress";

struct Services {
  Services(EventBus& events, const UpdaterSettings& settings, Result<ProcessImage> image)
      : events(events), image(std::move(image)), updater(with_executable(settings, this->image)) {}

  ~Services() {
    updater.cancel();
    workers.join();
  }

  static UpdaterSettings with_executable(UpdaterSettings settings, const Result<ProcessImage>& image) {
    if (settings.executable.empty() && image) settings.executable = image->executable;
    return settings;
  }

  EventBus& events;
  Result<ProcessImage> image;
  update::Updater updater;
  // Transfers block, so they run here, off the engine's io threads; two, so that a check need not
  // wait for a download.
  asio::thread_pool workers{2};
};

// The coroutines below keep temporaries out of co_await expressions and use no capturing lambda
// coroutines: g++ 12 frees or copies such temporaries wrongly (use-after-free and bad-free under
// ASan). Delete this note once the compiler is newer and ASan stays quiet without it.

template <class R>
asio::awaitable<void> run_into(std::function<R()> work, std::shared_ptr<std::optional<R>> result) {
  result->emplace(work());
  co_return;
}

// Runs blocking `work` on the worker thread; the caller resumes on its own executor. The caller's
// frame holds `services` meanwhile, so that the last owner never goes away on the worker thread
// (which would have it join itself): `work` may use it through a plain pointer.
template <class R>
asio::awaitable<R> on_worker(std::shared_ptr<Services> services, std::function<R()> work) {
  auto result = std::make_shared<std::optional<R>>();
  auto task = run_into<R>(std::move(work), result);
  co_await asio::co_spawn(services->workers, std::move(task), asio::use_awaitable);
  co_return std::move(**result);
}

asio::awaitable<CommandResult> check(std::shared_ptr<Services> services) {
  using Offer = Result<std::optional<update::UpdateOffer>>;
  std::function<Offer()> work = [s = services.get()] { return s->updater.check(); };
  auto offer = co_await on_worker(services, std::move(work));
  if (!offer) co_return fail(offer.error());
  if (!*offer) co_return json(nullptr);
  co_return update::to_json(**offer);
}

asio::awaitable<CommandResult> download_and_install(std::shared_ptr<Services> services, std::string handle) {
  std::function<Status()> work = [s = services.get(), handle] {
    auto emit = [&events = s->events](const char* name, json data) {
      events.emit(kProgressEvent, {{"event", name}, {"data", std::move(data)}});
    };
    update::DownloadObserver observer;
    observer.started = [&](std::optional<std::uint64_t> length) {
      emit("Started", length ? json{{"contentLength", *length}} : json::object());
    };
    observer.chunk = [&](std::size_t length) { emit("Progress", {{"chunkLength", length}}); };
    observer.finished = [&] { emit("Finished", json::object()); };
    return s->updater.download_and_install(handle, observer);
  };
  auto status = co_await on_worker(services, std::move(work));
  if (!status) co_return fail(status.error());
  co_return json(nullptr);
}

}  // namespace

void register_app_services(CommandTable& table, asio::any_io_executor executor, EventBus& events,
                           const UpdaterSettings& settings) {
  auto services = std::make_shared<Services>(events, settings, ProcessImage::capture());

  add_async(table, executor, "updater_check", Params{}, [services](Args) { return check(services); });
  add_async(table, executor, "updater_download_and_install", {{"handle"}}, [services](Args args) {
    return download_and_install(services, args.get<std::string>("handle"));
  });
  add_sync(table, "process_restart", Params{}, [services](const Args&) -> CommandResult {
    if (!services->image) return fail("cannot restart: " + services->image.error());
    auto status = restart(*services->image);
    return fail(status.error());
  });
}

}  // namespace brimlet
