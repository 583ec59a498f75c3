// The brimlet executable as a user or script runs it: the printed address, the HTTP API, a clean
// exit on a signal, storage across restarts, and start-up failures.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace brimlet {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

class Brimlet {
 public:
  explicit Brimlet(std::vector<std::string> args) {
    args.insert(args.begin(), BRIMLET_EXECUTABLE);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~Brimlet() {
    if (pid_ > 0 && !exit_code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  // The first line on standard output, without its newline; nullopt on end of output or time-out.
  std::optional<std::string> first_line() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return std::nullopt;
  }

  // The exit code once the process has ended (at most 30 s), else nullopt. -signal when killed.
  std::optional<int> wait_exit() {
    for (int i = 0; i < 3000; ++i) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return exit_code_;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  void signal(int sig) { kill(pid_, sig); }

  // What is left on an output once the process has ended.
  std::string rest_of_stdout() { return drain(out_); }
  std::string stderr_text() { return drain(err_); }

 private:
  static std::string drain(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::optional<int> exit_code_;
};

struct Address {
  int port = 0;
  std::string token;
};

std::optional<Address> parse_address(const std::string& line) {
  static const std::regex form(R"(Brimlet UI: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
  std::smatch m;
  if (!std::regex_match(line, m, form)) return std::nullopt;
  return Address{std::stoi(m[1]), m[2]};
}

// POST /api/<cmd>; returns the status code and the body.
std::pair<int, std::string> post(const Address& at, const std::string& cmd, const std::string& body) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(at.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return {0, "connect failed"};
  }
  std::ostringstream req;
  req << "POST /api/" << cmd << " HTTP/1.1\r\nHost: 127.0.0.1:" << at.port << "\r\nAuthorization: Bearer "
      << at.token << "\r\nContent-Type: application/json\r\nContent-Length: " << body.size()
      << "\r\nConnection: close\r\n\r\n"
      << body;
  const std::string text = req.str();
  send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string res;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) res.append(buf, static_cast<std::size_t>(n));
  close(fd);
  auto split = res.find("\r\n\r\n");
  if (res.size() < 12 || split == std::string::npos) return {0, res};
  return {std::stoi(res.substr(9, 3)), res.substr(split + 4)};
}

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
