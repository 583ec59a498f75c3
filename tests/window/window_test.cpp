// The desktop window on a virtual X display, as a user meets it: the real brimlet's window, and a
// test page shown in the same window to see where the view may go, where downloads land, that the
// file chooser opens and that the header moves the window.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "tests/window/page_server.hpp"
#include "tests/window/spawned.hpp"
#include "tests/window/virtual_display.hpp"

namespace brimlet::test {
namespace {

namespace fs = std::filesystem;

// A screen whose two thirds are not a whole number of pixels.
constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;

std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until `file` holds `text`.
bool wait_for_content(const fs::path& file, const std::string& text, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (read_file(file) == text) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "brimlet-window-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  // The view's helper processes may still write their caches here for a moment after the window
  // has gone: try again for a while rather than throw from a destructor.
  ~TempDir() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::error_code ec;
    while (fs::remove_all(path_, ec), ec && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Settings for the desktop processes a test starts, so they leave nothing in the real home.
EnvChanges desktop_env(const std::string& display, const fs::path& dir) {
  return {
      {"DISPLAY", display},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"GDK_BACKEND", "x11"},
      {"XDG_CONFIG_HOME", (dir / "config").string()},
      {"XDG_DATA_HOME", (dir / "data-home").string()},
      {"XDG_CACHE_HOME", (dir / "cache").string()},
      // No session bus here; without it the accessibility bridge only waits and warns.
      {"NO_AT_BRIDGE", "1"},
      // Desktop settings from a file in the test's directory, not from dconf, which needs a session bus.
      {"GSETTINGS_BACKEND", "keyfile"},
  };
}

TEST(BrimletWindow, WithoutADisplayItFailsAndPointsToHeadless) {
  TempDir dir;
  const EnvChanges no_display[] = {
      {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
      {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
      // Set, but nothing listens there.
      {{"DISPLAY", (dir.path() / "no-server:0").string()}, {"WAYLAND_DISPLAY", std::nullopt}},
  };
  for (const auto& env : no_display) {
    Spawned app({BRIMLET_EXECUTABLE, "--data-dir", (dir.path() / "data").string()}, env);
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.first_line(), std::nullopt);
    auto code = app.wait_exit();
    ASSERT_TRUE(code);
    EXPECT_GT(*code, 0);
    // The reader thread may take the last line from the pipe a moment after the exit.
    EXPECT_TRUE(app.wait_for_stderr("--headless", 5s)) << app.stderr_text();
    EXPECT_NE(app.stderr_text().find("no display"), std::string::npos) << app.stderr_text();
  }
}

class OnVirtualDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = VirtualDisplay::start(kScreenWidth, kScreenHeight);
    ASSERT_TRUE(screen_) << "Xvfb did not start";
  }

  EnvChanges env() const { return desktop_env(screen_->name(), dir_.path()); }

  TempDir dir_;
  std::unique_ptr<VirtualDisplay> screen_;
};

TEST_F(OnVirtualDisplay, BrimletOpensItsWindowSizedToTheScreenAndEndsOnSigterm) {
  Spawned app({BRIMLET_EXECUTABLE, "--data-dir", (dir_.path() / "data").string()}, env());
  auto line = app.first_line();
  ASSERT_TRUE(line) << app.stderr_text();
  EXPECT_EQ(line->rfind("Brimlet UI: http://127.0.0.1:", 0), 0u) << *line;

  auto window = screen_->wait_for_window("Brimlet");
  ASSERT_TRUE(window) << app.stderr_text();
  EXPECT_EQ(window->width, 911);  // 1366 * 2/3 = 910.67
  EXPECT_EQ(window->height, kScreenHeight - 28);
  EXPECT_LE(std::abs(2 * window->x + window->width - kScreenWidth), 1) << "x " << window->x;
  EXPECT_LE(std::abs(2 * window->y + window->height - kScreenHeight), 1) << "y " << window->y;

  // The page is drawn some time after the window is mapped.
  Picture shot;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  do {
    shot = screen_->capture(*window);
    if (shot.distinct_colours() > 1) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_TRUE(shot.save_png(fs::path(WINDOW_ARTIFACTS) / "brimlet-window.png"));
  EXPECT_GT(shot.distinct_colours(), 1u) << "the window stayed blank";

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
  EXPECT_EQ(screen_->wait_for_window("Brimlet", false, 0ms), std::nullopt);
}

// The test page: a header that moves the window, with a button in it, and areas below, three by three,
// each doing one thing when clicked. Every step the test must see is announced with a request for
// /note/<what>.
constexpr const char* kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>window test page</title><style>
  body { margin: 0; font: 14px sans-serif; }
  header { height: 40px; background: #234; }
  header button { position: absolute; left: 8px; top: 8px; width: 24px; height: 24px; }
  #areas { position: fixed; top: 40px; left: 0; right: 0; bottom: 0; display: grid;
           grid-template: repeat(3, 1fr) / repeat(3, 1fr); }
  #areas > * { display: block; border: 1px solid #fff; }
</style></head><body>
<header data-window-drag><button id="button">i</button></header>
<div id="areas">
  <div id="download" style="background: #c33"></div>
  <div id="popup" style="background: #3c3"></div>
  <a id="link" target="_blank" href="FOREIGN_ORIGIN/link" style="background: #33c"></a>
  <div id="away" style="background: #cc3"></div>
  <div id="elsewhere" style="background: #3cc"></div>
  <div id="reload" style="background: #c3c"></div>
  <div id="chooser" style="background: #999"></div>
</div>
<script>
  const foreign = 'FOREIGN_ORIGIN';
  const note = (what) => fetch('/note/' + what);
  const on = (id, action) => document.getElementById(id).addEventListener('click', action);
  on('button', () => note('button'));
  on('download', () => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(['a,b\n1,2\n'], { type: 'text/csv' }));
    a.download = 'export.csv';
    document.body.appendChild(a);
    a.click();
    a.remove();
  });
  on('popup', () => window.open(foreign + '/popup'));
  on('away', () => { location.href = foreign + '/away'; });
  on('elsewhere', () => { location.href = 'data:text/html,<p>elsewhere</p>'; });
  on('reload', () => location.reload());
  on('chooser', () => {
    const input = document.createElement('input');
    input.type = 'file';
    input.addEventListener('change', async () => note('picked/' + encodeURIComponent((await input.files[0].text()).trim())));
    document.body.appendChild(input);
    input.click();
  });
  addEventListener('load', () => note('ready'));
</script></body></html>)html";

std::string page_text(const std::string& foreign_origin) {
  std::string page = kPage;
  for (auto at = page.find("FOREIGN_ORIGIN"); at != std::string::npos; at = page.find("FOREIGN_ORIGIN"))
    page.replace(at, 14, foreign_origin);
  return page;
}

// The window probe on the test page, with the desktop's opener replaced by a script that writes down
// what it was given, and the downloads folder in the test's directory.
class TestPageInWindow : public OnVirtualDisplay {
 protected:
  void SetUp() override {
    OnVirtualDisplay::SetUp();
    if (HasFatalFailure()) return;
    const fs::path& dir = dir_.path();
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "config");
    std::ofstream(dir / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s %s\\n' \"$#\" \"$1\" >> '"
                                            << (dir / "opened").string() << "'\n";
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
    std::ofstream(dir / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
    // The file chooser opens with its location field, so that a path can be typed into it at once.
    fs::create_directories(dir / "config" / "glib-2.0" / "settings");
    std::ofstream(dir / "config" / "glib-2.0" / "settings" / "keyfile")
        << "[org/gtk/settings/file-chooser]\nlocation-mode='filename-entry'\nstartup-mode='cwd'\n";

    auto environment = env();
    environment["PATH"] = (dir / "bin").string() + ":" + std::getenv("PATH");
    probe_ = std::make_unique<Spawned>(std::vector<std::string>{WINDOW_PROBE, page_.origin() + "/#token=t"},
                                       environment);
    auto window = screen_->wait_for_window("Brimlet");
    ASSERT_TRUE(window) << probe_->stderr_text();
    window_ = *window;
    ASSERT_TRUE(page_.wait_for("/note/ready")) << probe_->stderr_text();
  }

  fs::path downloads() const { return dir_.path() / "saved"; }
  std::string opened() const { return read_file(dir_.path() / "opened"); }

  // The centre of area `index` of the page (0..2 top row, 3..5 middle, 6..8 bottom) on the screen.
  std::pair<int, int> area(int index) const {
    const int column = index % 3;
    const int row = index / 3;
    const int below_header = window_.height - 40;
    return {window_.x + window_.width * (2 * column + 1) / 6, window_.y + 40 + below_header * (2 * row + 1) / 6};
  }
  void click_area(int index) {
    auto [x, y] = area(index);
    screen_->click(x, y);
  }

  PageServer foreign_{"<p>elsewhere</p>"};
  PageServer page_{page_text(foreign_.origin())};
  std::unique_ptr<Spawned> probe_;
  ScreenWindow window_;
};

enum Area { kDownload, kPopup, kLink, kAway, kElsewhere, kReload, kChooser };

TEST_F(TestPageInWindow, OtherSitesGoToTheBrowserAndTheViewStaysOnItsOrigin) {
  const std::string foreign = foreign_.origin();
  std::string expected;
  for (auto [where, path] : {std::pair{kPopup, "/popup"}, {kLink, "/link"}, {kAway, "/away"}}) {
    click_area(where);
    expected += "1 " + foreign + path + "\n";
    EXPECT_TRUE(wait_for_content(dir_.path() / "opened", expected)) << opened() << probe_->stderr_text();
  }
  click_area(kElsewhere);
  EXPECT_TRUE(probe_->wait_for_stderr("window: blocked navigation to data:text/html")) << probe_->stderr_text();

  // Still the test page, and reloading it is allowed.
  click_area(kReload);
  EXPECT_TRUE(page_.wait_for("/note/ready", 2)) << probe_->stderr_text();
  EXPECT_TRUE(foreign_.requests().empty());
  EXPECT_EQ(opened(), expected);
  std::size_t windows = 0;
  for (const auto& w : screen_->windows()) windows += w.title.empty() ? 0 : 1;
  EXPECT_EQ(windows, 1u) << "a second window opened";
}

TEST_F(TestPageInWindow, DownloadsLandInTheDownloadsFolderBesideEarlierFiles) {
  fs::create_directories(downloads());
  std::ofstream(downloads() / "export.csv") << "earlier";
  const std::string csv = "a,b\n1,2\n";

  click_area(kDownload);
  EXPECT_TRUE(wait_for_content(downloads() / "export (1).csv", csv)) << probe_->stderr_text();
  click_area(kDownload);
  EXPECT_TRUE(wait_for_content(downloads() / "export (2).csv", csv)) << probe_->stderr_text();
  ASSERT_TRUE(probe_->wait_for_stderr("export (2).csv"));

  EXPECT_EQ(read_file(downloads() / "export.csv"), "earlier");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(downloads())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"export.csv", "export (1).csv", "export (2).csv"}));
  EXPECT_TRUE(page_.wait_for("/note/ready", 1, 0ms));
  EXPECT_EQ(opened(), "");
}

TEST_F(TestPageInWindow, AFileInputOpensTheChooserAndThePageReadsTheChosenFile) {
  const fs::path chosen = dir_.path() / "import.csv";
  std::ofstream(chosen) << "unit-7\n";

  click_area(kChooser);
  auto chooser = screen_->wait_for_window("Brimlet", true);
  ASSERT_TRUE(chooser) << probe_->stderr_text();
  screen_->move_pointer(chooser->x + chooser->width / 2, chooser->y + chooser->height / 2);
  screen_->type(chosen.string(), true);
  EXPECT_TRUE(page_.wait_for("/note/picked/unit-7")) << probe_->stderr_text();
}

TEST_F(TestPageInWindow, DraggingTheHeaderMovesTheWindowButItsButtonDoesNot) {
  const int start_x = window_.x;
  const int start_y = window_.y;
  screen_->press(window_.x + 300, window_.y + 20);
  ASSERT_TRUE(probe_->wait_for_stderr("window: moving with the pointer")) << probe_->stderr_text();
  for (int step = 1; step <= 10; ++step) screen_->move_pointer(window_.x + 300 + 12 * step, window_.y + 20 + 8 * step);
  screen_->release();

  // The window follows the pointer as its process gets to the motion events.
  std::optional<ScreenWindow> moved;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    moved = screen_->window(window_.id);
    if (moved && moved->x == start_x + 120 && moved->y == start_y + 80) break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->x - start_x, 120);
  EXPECT_EQ(moved->y - start_y, 80);

  ASSERT_TRUE(screen_->wait_until_pointer_free());

  // Pressed on the button, moved away and back: a click, and the window stays.
  const int button_x = moved->x + 20;
  const int button_y = moved->y + 20;
  screen_->press(button_x, button_y);
  screen_->move_pointer(button_x + 120, button_y + 80);
  screen_->move_pointer(button_x, button_y);
  screen_->release();
  ASSERT_TRUE(page_.wait_for("/note/button"));
  auto after = screen_->window(window_.id);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->x, moved->x);
  EXPECT_EQ(after->y, moved->y);
  const std::string log = probe_->stderr_text();
  EXPECT_EQ(log.find("window: moving with the pointer"), log.rfind("window: moving with the pointer"));
}

}  // namespace
}  // namespace brimlet::test
