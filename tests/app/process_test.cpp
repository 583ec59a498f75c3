// The brimlet executable as a user or script runs it: the printed address, the HTTP API, a clean
// exit on a signal, storage across restarts, and start-up failures.

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/brimlet_process.hpp"

namespace brimlet {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;
using testing::Address;
using testing::Brimlet;
using testing::parse_address;
using testing::post;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brimlet-process-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string data_dir() const { return (dir_ / "data").string(); }

  fs::path dir_;
};

TEST_F(ProcessTest, StoredDataSurvivesARestartAndASignalEndsCleanly) {
  {
    Brimlet app({"--headless", "--data-dir", data_dir()});
    auto line = app.first_line();
    ASSERT_TRUE(line);
    auto at = parse_address(*line);
    ASSERT_TRUE(at) << *line;

    auto [status, body] = post(*at, "storage_set", R"({"key":"brimlet-theme","value":"light"})");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Json::parse(body), (Json{{"ok", nullptr}}));
    EXPECT_EQ(post(*at, "app_version", "").first, 200);

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_exit(), 0);
    EXPECT_EQ(app.rest_of_stdout(), "");
  }
  {
    Brimlet app({"--headless", "--data-dir", data_dir(), "--listen", "localhost:0"});
    auto line = app.first_line();
    ASSERT_TRUE(line);
    auto at = parse_address(*line);
    ASSERT_TRUE(at) << *line;
    auto [status, body] = post(*at, "storage_get_all", "{}");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Json::parse(body), (Json{{"ok", {{"brimlet-theme", "light"}}}}));
    app.signal(SIGINT);
    EXPECT_EQ(app.wait_exit(), 0);
  }
}

TEST_F(ProcessTest, AnUnreadableStorageFileIsKeptAside) {
  fs::create_directories(data_dir());
  std::ofstream(fs::path(data_dir()) / "storage.json") << "{\"brimlet-theme\": ";

  Brimlet app({"--headless", "--data-dir", data_dir(), "--token", "t"});
  auto line = app.first_line();
  ASSERT_TRUE(line);
  Address at{std::stoi(line->substr(line->rfind(':') + 1)), "t"};
  auto [status, body] = post(at, "storage_get_all", "");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(Json::parse(body), (Json{{"ok", Json::object()}}));

  int aside = 0;
  for (const auto& entry : fs::directory_iterator(data_dir())) {
    if (!entry.path().filename().string().starts_with("storage.json.corrupt-")) continue;
    ++aside;
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{\"brimlet-theme\": ");
  }
  EXPECT_EQ(aside, 1);
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(), 0);
  EXPECT_NE(app.stderr_text().find("storage.json.corrupt-"), std::string::npos);
}

TEST_F(ProcessTest, StartUpFailuresExitWithOneMessage) {
  // A port that is taken.
  int busy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string busy_address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  const std::string a_file = (dir_ / "file").string();
  std::ofstream(a_file) << "x";

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string mentions;
  };
  const Case cases[] = {
      {{"--headless", "--bogus"}, 2, "--bogus"},
      {{"--headless", "--listen", "10.1.2.3:0"}, 2, "--allow-remote"},
      {{"--headless", "--listen", "nonsense"}, 2, "nonsense"},
      {{"--headless", "--token", ""}, 2, "--token"},
      {{"--headless", "--listen", busy_address}, 1, busy_address},
      {{"--headless", "--data-dir", a_file + "/sub"}, 1, a_file},
      {{}, 2, "--headless"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "--data-dir") == args.end()) {
      args.push_back("--data-dir");
      args.push_back(data_dir());
    }
    Brimlet app(args);
    EXPECT_EQ(app.wait_exit(), c.exit_code) << c.mentions;
    const std::string err = app.stderr_text();
    EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(app.rest_of_stdout(), "") << c.mentions;
  }
  close(busy);
}

}  // namespace
}  // namespace brimlet
