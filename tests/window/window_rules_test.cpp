// The window's rules without a display: where its view may go, where downloads land, where it is
// placed at start.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/window/download_folder.hpp"
#include "app/window/navigation_policy.hpp"
#include "app/window/placement.hpp"

namespace brimlet {
namespace {

namespace fs = std::filesystem;

TEST(WebOrigin, IsSchemeHostAndPortWhateverTheSpelling) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4000/#token=abc", "http://127.0.0.1:4000"},
      {"HTTP://LocalHost:4000/x?y", "http://localhost:4000"},
      {"http://example.org/", "http://example.org:80"},
      {"https://example.org", "https://example.org:443"},
      {"http://[::1]:4000/", "http://::1:4000"},
      // The part before "@" is a user name, not the host.
      {"http://127.0.0.1:4000@elsewhere.example/", "http://elsewhere.example:80"},
      {"blob:http://127.0.0.1:4000/6f1c-22", "http://127.0.0.1:4000"},
      {"blob:blob:http://127.0.0.1:4000/6f1c-22", std::nullopt},
      {"blob:null/6f1c-22", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"data:text/html,<p>x</p>", std::nullopt},
      {"about:blank", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"http:///nohost", std::nullopt},
      {"not an address", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(web_origin(c.url), c.origin) << c.url;
}

TEST(JudgeNavigation, KeepsTheViewOnTheInterfaceAndSendsOtherSitesToTheBrowser) {
  const std::string interface = "http://127.0.0.1:4000";
  using V = NavigationVerdict;
  struct Case {
    const char* target;
    bool new_window;
    V verdict;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4000/#token=abc", false, V::allow},  // the start and every reload
      {"http://127.0.0.1:4000/other/page", false, V::allow},
      {"blob:http://127.0.0.1:4000/6f1c-22", false, V::allow},  // a CSV export
      {"http://localhost:4000/", false, V::open_externally},    // same server, another origin
      {"http://127.0.0.1:4001/", false, V::open_externally},
      {"https://127.0.0.1:4000/", false, V::open_externally},
      {"http://127.0.0.1:4000@elsewhere.example/", false, V::open_externally},
      {"https://example.org/manual", false, V::open_externally},
      {"https://example.org/manual", true, V::open_externally},
      {"http://127.0.0.1:4000/", true, V::open_externally},  // a new window is never the view itself
      {"blob:http://127.0.0.1:4000/6f1c-22", true, V::block},
      {"blob:https://example.org/6f1c-22", false, V::block},
      {"file:///etc/passwd", false, V::block},
      {"file:///etc/passwd", true, V::block},
      {"about:blank", false, V::block},
      {"data:text/html,<p>x</p>", false, V::block},
      {"javascript:alert(1)", true, V::block},
      {"mailto:someone@example.org", true, V::block},
      {"ftp://example.org/file", false, V::block},
      {"", false, V::block},
  };
  for (const auto& c : cases)
    EXPECT_EQ(judge_navigation(interface, c.target, c.new_window), c.verdict)
        << c.target << (c.new_window ? " (new window)" : "");
}

TEST(StartPlacement, TwoThirdsWideFullHeightLessPanelCentredOnTheMonitor) {
  struct Case {
    Rect monitor;
    std::optional<Rect> window;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, Rect{320, 14, 1280, 1052}},
      {{0, 0, 1366, 768}, Rect{228, 14, 911, 740}},     // 910.67 rounds up
      {{0, 0, 1000, 700}, Rect{167, 14, 667, 672}},     // 666.67 rounds up
      {{0, 0, 1001, 700}, Rect{167, 14, 667, 672}},     // 667.33 rounds down
      {{1920, 0, 2560, 1440}, Rect{1920 + 427, 14, 1707, 1412}},  // the second of two monitors
      {{0, -1080, 1920, 1080}, Rect{320, -1066, 1280, 1052}},     // a monitor above the first
      {{0, 0, 0, 0}, std::nullopt},
      {{0, 0, 1920, 28}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(start_placement(c.monitor), c.window) << c.monitor.width << "x" << c.monitor.height;
}

TEST(SafeDownloadName, KeepsOnlyAFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"export.csv", "export.csv"},
      {"Traffic log 2024-05-01.csv", "Traffic log 2024-05-01.csv"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"dir/", "download"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
  };
  for (const auto& [suggested, name] : cases) EXPECT_EQ(safe_download_name(suggested), name) << suggested;
}

class DownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brimlet-downloads-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.insert(entry.path().filename().string());
    return out;
  }

  fs::path dir_;
};

TEST_F(DownloadFolder, NumbersTheNameBeforeTheExtensionAndNeverTouchesAnExistingFile) {
  write(dir_ / "export.csv", "mine");
  write(dir_ / "export (1).csv", "mine too");
  struct Case {
    const char* name;
    const char* reserved;
  };
  const Case cases[] = {
      {"export.csv", "export (2).csv"},
      {"export.csv", "export (3).csv"},
      {"fresh.csv", "fresh.csv"},
      {"fresh.csv", "fresh (1).csv"},
      {"README", "README"},
      {"README", "README (1)"},
      {".env", ".env"},
      {".env", ".env (1)"},
      {"log.tar.gz", "log.tar.gz"},
      {"log.tar.gz", "log.tar (1).gz"},
  };
  for (const auto& c : cases) {
    auto reserved = reserve_download_file(dir_, c.name);
    ASSERT_TRUE(reserved) << reserved.error();
    EXPECT_EQ(*reserved, dir_ / c.reserved);
    EXPECT_TRUE(fs::is_regular_file(*reserved));
    EXPECT_EQ(fs::file_size(*reserved), 0u);
  }
  EXPECT_EQ(read(dir_ / "export.csv"), "mine");
  EXPECT_EQ(read(dir_ / "export (1).csv"), "mine too");
}

TEST_F(DownloadFolder, MakesAMissingFolderAndReportsOneItCannotWriteTo) {
  auto nested = reserve_download_file(dir_ / "Downloads" / "exports", "a.csv");
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(*nested, dir_ / "Downloads" / "exports" / "a.csv");

  write(dir_ / "not-a-folder", "x");
  auto blocked = reserve_download_file(dir_ / "not-a-folder", "a.csv");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("not-a-folder"), std::string::npos) << blocked.error();

  auto too_long = reserve_download_file(dir_, std::string(300, 'x') + ".csv");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(names(), (std::set<std::string>{"Downloads", "not-a-folder"}));
}

}  // namespace
}  // namespace brimlet
