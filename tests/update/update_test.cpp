// The updater end to end through the command table, against a loopback update server and updates
// signed at test time with the minisign tool.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "app/update/app_services.hpp"
#include "tests/update/fake_http_server.hpp"

namespace fs = std::filesystem;
using brimlet::CommandTable;
using brimlet::EventBus;
using brimlet::Reply;
using brimlet::UpdaterSettings;
using brimlet::test::FakeHttpServer;
using brimlet::test::Route;
using nlohmann::json;

namespace {

const std::string kAnswerPath = "/update/linux/x86_64/1.0.0";
const std::string kFilePath = "/files/brimlet";
const std::string kOldProgram = "#!/bin/sh\necho old\n";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
}

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "brimlet-update-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string base64(const std::string& text) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    std::size_t chunk = std::min<std::size_t>(3, text.size() - i);
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 3; ++j)
      n = n << 8 | (j < chunk ? static_cast<unsigned char>(text[i + j]) : 0);
    for (std::size_t j = 0; j < 4; ++j) out += j <= chunk ? digits[(n >> (18 - 6 * j)) & 63] : '=';
  }
  return out;
}

// Two minisign key pairs and a new program signed with the first, made once per run.
struct Keys {
  fs::path dir = make_temp_dir();
  std::string program;  // the update's content
  std::string public_key_b64;  // as the build setting holds it

  Keys() {
    // Large enough to arrive in several chunks.
    program = "#!/bin/sh\necho new\n" + std::string(300000, '#') + "\n";
    write_file(dir / "program", program);
    run("minisign -G -W -p " + (dir / "main.pub").string() + " -s " + (dir / "main.key").string());
    run("minisign -G -W -p " + (dir / "other.pub").string() + " -s " + (dir / "other.key").string());
    public_key_b64 = base64(read_file(dir / "main.pub"));
  }
  ~Keys() { fs::remove_all(dir); }

  // The signature file's text for `program` signed by `key` ("main" or "other").
  std::string sign(const std::string& key, bool legacy = false) const {
    auto sig = dir / (key + (legacy ? ".legacy" : "") + ".minisig");
    if (!fs::exists(sig))
      run("minisign -S -W " + std::string(legacy ? "-l " : "") + "-s " + (dir / (key + ".key")).string() + " -m " +
          (dir / "program").string() + " -x " + sig.string() + " -t 'brimlet 1.1.0 for linux x86_64'");
    return read_file(sig);
  }
};

const Keys& keys() {
  static Keys k;
  return k;
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(folder.c_str(), 0755);
    subscription = events.subscribe([this](const EventBus::Frame& batch) {
      auto emitted = json::parse("[" + batch->objects() + "]");
      std::lock_guard lock(events_mutex);
      for (auto& e : emitted) progress.push_back(std::move(e));
    });
    reset();
  }

  // The old program installed, a valid update on the server, services not yet registered.
  void reset() {
    table.reset();
    write_file(program, kOldProgram);
    ::chmod(program.c_str(), 0751);
    settings = {server.base_url(), keys().public_key_b64, "1.0.0", "linux", "x86_64", program};
    serve_answer("1.1.0", keys().sign("main"));
    server.set(kFilePath, {200, keys().program, {}, {}});
  }

  void TearDown() override {
    events.unsubscribe(subscription);
    fs::remove_all(folder);
  }

  void serve_answer(const std::string& version, const std::string& signature, std::string url = "") {
    json answer = {{"version", version},
                   {"notes", "Faster polling"},
                   {"pub_date", "2024-05-01T12:00:00Z"},
                   {"url", url.empty() ? server.base_url() + kFilePath : url},
                   {"signature", signature}};
    server.set(kAnswerPath, {200, answer.dump(), {{"Content-Type", "application/json"}}, {}});
  }

  // Registers the services afresh, so that a test may change `settings` first.
  Reply invoke(const std::string& name, json args = json::object()) {
    if (!table) {
      table = std::make_unique<CommandTable>();
      brimlet::register_app_services(*table, pool.get_executor(), events, settings);
    }
    auto reply = std::make_shared<std::promise<Reply>>();
    auto answered = reply->get_future();
    table->invoke(name, std::move(args), [reply](Reply r) { reply->set_value(std::move(r)); });
    return answered.get();
  }

  // Checks, then installs what was offered: the first error, or "" once installed.
  std::string update() {
    auto offer = invoke("updater_check");
    if (offer.status != Reply::Status::ok) return offer.error;
    if (offer.value.is_null()) return "no update offered";
    auto installed = invoke("updater_download_and_install", {{"handle", offer.value["handle"]}});
    return installed.status == Reply::Status::ok ? "" : installed.error;
  }

  void expect_nothing_installed() {
    EXPECT_EQ(read_file(program), kOldProgram);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "a leftover file";
  }

  FakeHttpServer server;
  fs::path folder = make_temp_dir();
  fs::path program = folder / "brimlet";
  UpdaterSettings settings;
  boost::asio::thread_pool pool{2};
  EventBus events;
  EventBus::Subscription subscription = 0;
  std::mutex events_mutex;
  std::vector<json> progress;
  std::unique_ptr<CommandTable> table;
};

struct ValidCase {
  const char* name;
  bool legacy;
  bool base64_signature;
  bool same_host_redirect;
};

class InstallsValidUpdate : public UpdaterTest, public ::testing::WithParamInterface<ValidCase> {};

TEST_P(InstallsValidUpdate, ReplacesTheExecutableAndReportsProgress) {
  const auto& c = GetParam();
  auto signature = keys().sign("main", c.legacy);
  std::string url;
  if (c.same_host_redirect) {
    url = server.base_url() + "/latest";
    server.set("/latest", {302, "", {{"Location", kFilePath}}, {}});
  }
  serve_answer("1.1.0", c.base64_signature ? base64(signature) : signature, url);

  auto offer = invoke("updater_check");
  ASSERT_EQ(offer.status, Reply::Status::ok) << offer.error;
  ASSERT_TRUE(offer.value.is_object());
  EXPECT_EQ(offer.value["currentVersion"], "1.0.0");
  EXPECT_EQ(offer.value["version"], "1.1.0");
  EXPECT_EQ(offer.value["date"], "2024-05-01T12:00:00Z");
  EXPECT_EQ(offer.value["body"], "Faster polling");

  auto installed = invoke("updater_download_and_install", {{"handle", offer.value["handle"]}});
  ASSERT_EQ(installed.status, Reply::Status::ok) << installed.error;
  EXPECT_TRUE(installed.value.is_null());

  EXPECT_EQ(read_file(program), keys().program);
  struct stat info {};
  ASSERT_EQ(::stat(program.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0751u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "a leftover file";

  std::lock_guard lock(events_mutex);
  ASSERT_GE(progress.size(), 3u);
  for (const auto& frame : progress) EXPECT_EQ(frame["event"], "update-progress");
  EXPECT_EQ(progress.front()["payload"], json({{"event", "Started"}, {"data", {{"contentLength", keys().program.size()}}}}));
  EXPECT_EQ(progress.back()["payload"], json({{"event", "Finished"}, {"data", json::object()}}));
  std::size_t sum = 0;
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    EXPECT_EQ(progress[i]["payload"]["event"], "Progress");
    sum += progress[i]["payload"]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(sum, keys().program.size());

  // Installed, the same version is no longer offered.
  EXPECT_TRUE(invoke("updater_check").value.is_null());
}

INSTANTIATE_TEST_SUITE_P(Signatures, InstallsValidUpdate,
                         ::testing::Values(ValidCase{"Prehashed", false, false, false},
                                           ValidCase{"LegacyInBase64", true, true, false},
                                           ValidCase{"AfterSameHostRedirect", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, OffersOnlyANewerVersion) {
  struct Case {
    const char* served;  // nullptr: the server answers 204
    bool offered;
  } cases[] = {
      {"1.1.0", true},    {"v1.0.1", true},    {"1.0.1-beta.2", true}, {"2.0.0+build.7", true},
      {"1.0.0", false},   {"0.9.12", false},   {"1.0.0-rc.1", false},  {nullptr, false},
  };
  for (const auto& c : cases) {
    if (c.served)
      serve_answer(c.served, keys().sign("main"));
    else
      server.set(kAnswerPath, {204, "", {}, {}});
    auto reply = invoke("updater_check");
    ASSERT_EQ(reply.status, Reply::Status::ok) << reply.error;
    EXPECT_EQ(reply.value.is_object(), c.offered) << (c.served ? c.served : "204");
  }
}

TEST_F(UpdaterTest, NoEndpointMeansNoUpdate) {
  settings.endpoint = "";
  auto reply = invoke("updater_check");
  EXPECT_EQ(reply.status, Reply::Status::ok);
  EXPECT_TRUE(reply.value.is_null());
}

TEST_F(UpdaterTest, RefusesAnUpdateItCannotTrust) {
  const std::string good = keys().sign("main");
  auto with_line = [&](std::size_t index, const std::string& replacement) {
    std::vector<std::string> lines;
    std::istringstream in(good);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    lines.at(index) = replacement;
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
  };
  std::string flipped = keys().program;
  flipped[flipped.size() / 2] ^= 0x01;

  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* error;  // part of the expected error text
  } cases[] = {
      {"flipped byte", [&] { server.set(kFilePath, {200, flipped, {}, {}}); }, "does not match its signature"},
      {"another key", [&] { serve_answer("1.1.0", keys().sign("other")); }, "signed with another key"},
      {"edited trusted comment",
       [&] { serve_answer("1.1.0", with_line(2, "trusted comment: brimlet 9.9.9 for linux x86_64")); },
       "trusted comment"},
      {"truncated download", [&] { server.set(kFilePath, {200, keys().program, {}, 1000}); }, "truncated"},
      {"redirect to another host",
       [&] {
         server.set(kFilePath, {302, "", {{"Location", "http://127.0.0.2:" + std::to_string(server.port()) + "/x"}}, {}});
       },
       "another host"},
      {"plain-http download elsewhere", [&] { serve_answer("1.1.0", good, "http://192.0.2.10/brimlet"); }, "https"},
      {"plain-http endpoint elsewhere", [&] { settings.endpoint = "http://192.0.2.10"; }, "https"},
      {"download not found", [&] { server.set(kFilePath, {404, "gone", {}, {}}); }, "HTTP 404"},
      {"garbage signature", [&] { serve_answer("1.1.0", "not a signature"); }, "signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.arrange();
    auto error = update();
    EXPECT_NE(error.find(c.error), std::string::npos) << "error: " << error;
    expect_nothing_installed();
  }
}

TEST_F(UpdaterTest, RefusesToInstallWhereItMayNotWrite) {
  ::chmod(folder.c_str(), 0555);
  // Root may write anywhere: act as an ordinary user meanwhile (the effective id decides).
  bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::seteuid(65534), 0);
  }
  auto error = update();
  if (as_root) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  ::chmod(folder.c_str(), 0755);
  EXPECT_NE(error.find("not writable"), std::string::npos) << "error: " << error;
  expect_nothing_installed();
}

TEST_F(UpdaterTest, AnswersEveryInvocation) {
  EXPECT_EQ(invoke("updater_download_and_install", {{"handle", "update-99"}}).status, Reply::Status::failed);
  EXPECT_EQ(invoke("updater_download_and_install").status, Reply::Status::bad_invocation);
  EXPECT_EQ(invoke("updater_download_and_install", {{"handle", 5}}).status, Reply::Status::bad_invocation);
}

}  // namespace
