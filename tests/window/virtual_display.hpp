#pragma once

// An X server of the test's own (Xvfb) and what a user would see and do on it: the windows on the
// screen, their pixels, pointer clicks and drags, typing.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/window/spawned.hpp"

typedef struct _XDisplay Display;

namespace brimlet::test {

struct ScreenWindow {
  unsigned long id = 0;
  std::string title;  // _NET_WM_NAME, else WM_NAME
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row

  std::size_t distinct_colours() const;
  bool save_png(const std::filesystem::path& file) const;
};

class VirtualDisplay {
 public:
  // Starts Xvfb on a free display number (it picks one and reports it) with one screen of this size.
  static std::unique_ptr<VirtualDisplay> start(int width, int height);
  ~VirtualDisplay();

  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

  // The mapped top-level windows with a part on the screen, in stacking order. (GTK keeps helper
  // windows mapped off the screen, with the application's name as their title.)
  std::vector<ScreenWindow> windows();
  // The window `id` as it is now, if it is still one of those.
  std::optional<ScreenWindow> window(unsigned long id);
  // Waits for a mapped top-level window whose title is `title` (with `other_than`: any other title).
  std::optional<ScreenWindow> wait_for_window(const std::string& title, bool other_than = false,
                                              std::chrono::milliseconds limit = 60s);

  Picture capture(const ScreenWindow& area);

  void move_pointer(int x, int y);
  void click(int x, int y);
  // The primary button, held down at (x, y) and let go wherever the pointer then is.
  void press(int x, int y);
  void release();
  // Waits until no client holds the pointer grabbed (a window move by the toolkit holds it till done).
  bool wait_until_pointer_free(std::chrono::milliseconds limit = 10s);
  // Types printable ASCII text, then Return when asked.
  void type(const std::string& text, bool then_return);

 private:
  VirtualDisplay() = default;
  void sync();

  std::unique_ptr<Spawned> server_;
  std::string name_;
  Display* display_ = nullptr;
};

}  // namespace brimlet::test
