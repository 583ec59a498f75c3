#include "tests/window/virtual_display.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <thread>
#include <unordered_set>

namespace brimlet::test {

std::size_t Picture::distinct_colours() const {
  return std::unordered_set<std::uint32_t>(rgb.begin(), rgb.end()).size();
}

bool Picture::save_png(const std::filesystem::path& file) const {
  std::vector<guchar> bytes;
  bytes.reserve(rgb.size() * 3);
  for (auto p : rgb) {
    bytes.push_back(static_cast<guchar>(p >> 16));
    bytes.push_back(static_cast<guchar>(p >> 8));
    bytes.push_back(static_cast<guchar>(p));
  }
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(bytes.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height, width * 3, nullptr, nullptr);
  std::filesystem::create_directories(file.parent_path());
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(int width, int height) {
  // Xvfb writes the display number it chose to the descriptor given with -displayfd once it accepts
  // clients: a readiness signal and no guessing at free numbers.
  int ready[2];
  if (pipe(ready) != 0) return nullptr;
  fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  std::unique_ptr<VirtualDisplay> self(new VirtualDisplay);
  self->server_ = std::make_unique<Spawned>(
      std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                               std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                               "-noreset"},
      EnvChanges{});
  close(ready[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{ready[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(ready[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(ready[0]);
  if (number.empty()) return nullptr;
  self->name_ = ":" + number;
  // Windows come and go while the test looks at them; a request about one that just went is answered
  // with an error, which must not end the test (Xlib's own handler exits).
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  self->display_ = XOpenDisplay(self->name_.c_str());
  if (self->display_ == nullptr) return nullptr;
  return self;
}

VirtualDisplay::~VirtualDisplay() {
  if (display_ != nullptr) XCloseDisplay(display_);
  if (server_) {
    server_->signal(SIGTERM);
    server_->wait_exit(10s);
  }
}

void VirtualDisplay::sync() { XSync(display_, False); }

namespace {

std::string window_title(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count;
  unsigned long after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

}  // namespace

std::vector<ScreenWindow> VirtualDisplay::windows() {
  std::vector<ScreenWindow> out;
  Window root_return;
  Window parent;
  Window* children = nullptr;
  unsigned count = 0;
  const Window root = DefaultRootWindow(display_);
  if (!XQueryTree(display_, root, &root_return, &parent, &children, &count)) return out;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    ScreenWindow w;
    w.id = children[i];
    w.title = window_title(display_, children[i]);
    Window child;
    XTranslateCoordinates(display_, children[i], root, 0, 0, &w.x, &w.y, &child);
    w.width = attributes.width;
    w.height = attributes.height;
    const Screen* screen = attributes.screen;
    if (w.x + w.width <= 0 || w.y + w.height <= 0 || w.x >= screen->width || w.y >= screen->height) continue;
    out.push_back(std::move(w));
  }
  if (children != nullptr) XFree(children);
  return out;
}

std::optional<ScreenWindow> VirtualDisplay::window(unsigned long id) {
  for (auto& w : windows())
    if (w.id == id) return w;
  return std::nullopt;
}

std::optional<ScreenWindow> VirtualDisplay::wait_for_window(const std::string& title, bool other_than,
                                                            std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    for (auto& w : windows())
      if (other_than ? !w.title.empty() && w.title != title : w.title == title) return w;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

Picture VirtualDisplay::capture(const ScreenWindow& area) {
  Picture picture;
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  if (image == nullptr) return picture;
  picture.width = area.width;
  picture.height = area.height;
  picture.rgb.reserve(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
  // A 24-bit TrueColor screen, as started above: the pixel value is 0xRRGGBB.
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x)
      picture.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
  XDestroyImage(image);
  return picture;
}

void VirtualDisplay::move_pointer(int x, int y) {
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  sync();
}

void VirtualDisplay::click(int x, int y) {
  move_pointer(x, y);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  sync();
}

void VirtualDisplay::press(int x, int y) {
  move_pointer(x, y);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  sync();
}

void VirtualDisplay::release() {
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  sync();
}

bool VirtualDisplay::wait_until_pointer_free(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (XGrabPointer(display_, DefaultRootWindow(display_), False, 0, GrabModeAsync, GrabModeAsync, None, None,
                     CurrentTime) == GrabSuccess) {
      XUngrabPointer(display_, CurrentTime);
      sync();
      return true;
    }
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

void VirtualDisplay::type(const std::string& text, bool then_return) {
  const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  auto press = [&](KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    sync();
  };
  for (char c : text) {
    // Latin-1 keysyms equal their character codes.
    press(static_cast<KeySym>(static_cast<unsigned char>(c)));
  }
  if (then_return) press(XK_Return);
}

}  // namespace brimlet::test
