// The desktop window: a GTK window holding one WebKit view on the interface server's address.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/window/download_folder.hpp"
#include "app/window/navigation_policy.hpp"
#include "app/window/placement.hpp"
#include "app/window/window_module.hpp"

namespace brimlet {
namespace {

constexpr const char* kTitle = "Brimlet";
constexpr int kInitialWidth = 960;
constexpr int kInitialHeight = 640;
constexpr const char* kOpener = "xdg-open";
constexpr const char* kDragMessage = "windowDrag";

// Pressing the primary button on an element marked data-window-drag, but not on a control inside it,
// asks the window to follow the pointer. A page that handles the press itself can preventDefault().
constexpr const char* kDragScript = R"js(
document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || event.defaultPrevented || !(event.target instanceof Element)) return;
  if (!event.target.closest('[data-window-drag]')) return;
  if (event.target.closest('button, a, input, select, textarea, label, [role="button"], [contenteditable]')) return;
  window.webkit.messageHandlers.windowDrag.postMessage(null);
});
)js";

// Set once by the module's entry point, before any window exists.
const WindowHost* host = nullptr;

template <class... Parts>
void dev_log(const Parts&... parts) {
  if (!host->verbose) return;
  std::ostringstream out;
  (out << ... << parts);
  host->log_line(out.str());
}

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

class GtkWebWindow final : public Window {
 public:
  GtkWebWindow() : loop_(g_main_loop_new(nullptr, FALSE)) {}
  ~GtkWebWindow() override { g_main_loop_unref(loop_); }

  void run(const std::string& url) override {
    if (quit_requested_) return;
    interface_origin_ = web_origin(url).value_or("");
    build(url);
    g_main_loop_run(loop_);
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  void quit() override {
    quit_requested_ = true;
    // The idle source holds its own reference to the loop: it may still be pending after run()
    // returned and this object is gone.
    g_idle_add_full(G_PRIORITY_DEFAULT, quit_loop, g_main_loop_ref(loop_),
                    reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
  }

 private:
  void build(const std::string& url) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), kTitle);
    gtk_window_set_icon_name(GTK_WINDOW(window_), "brimlet");
    gtk_window_set_default_size(GTK_WINDOW(window_), kInitialWidth, kInitialHeight);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    // Nothing the view keeps (cache, cookies, local storage) needs to outlive the process: the
    // interface stores its data in the engine.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(kDragScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content, kDragMessage);
    g_signal_connect(content, (std::string("script-message-received::") + kDragMessage).c_str(),
                     G_CALLBACK(on_drag_message), this);

    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    gtk_container_add(GTK_CONTAINER(window_), view);

    place_on_monitor();
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  }

  // Sized once, before the window is shown, for the monitor it is about to appear on.
  void place_on_monitor() {
    gtk_widget_realize(window_);
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gtk_widget_get_window(window_));
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);  // logical pixels: GDK has divided by the scale factor
    auto place = start_placement(Rect{area.x, area.y, area.width, area.height});
    if (!place) return;
    gtk_window_resize(GTK_WINDOW(window_), place->width, place->height);
    gtk_window_move(GTK_WINDOW(window_), place->x, place->y);
  }

  static void on_destroy(GtkWidget*, GtkWebWindow* self) {
    self->window_ = nullptr;
    g_main_loop_quit(self->loop_);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   GtkWebWindow* self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own: show it or download it
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // target=_blank links come here; the view never opens a second window.
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (self->follow(action, new_window)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  // window.open() asks for a view without a policy decision first. Returning none refuses it.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, GtkWebWindow* self) {
    self->follow(action, true);
    return nullptr;
  }

  // Whether the view may go where `action` leads; an address for the browser is handed to it here.
  bool follow(WebKitNavigationAction* action, bool new_window) const {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri != nullptr ? uri : "";
    switch (judge_navigation(interface_origin_, target, new_window)) {
      case NavigationVerdict::allow:
        return true;
      case NavigationVerdict::open_externally:
        if (auto started = host->spawn_detached({kOpener, target}); started) {
          dev_log("window: opened ", target, " with ", kOpener);
        } else {
          dev_log("window: cannot start ", kOpener, ": ", started.error());
        }
        return false;
      case NavigationVerdict::block:
        dev_log("window: blocked navigation to ", target);
        return false;
    }
    return false;
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    dev_log("window: the web process ended (",
            reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit or ended by the shell", ")");
  }

  static void on_drag_message(WebKitUserContentManager*, WebKitJavascriptResult*, GtkWebWindow* self) {
    if (self->window_ == nullptr) return;
    GdkWindow* gdk_window = gtk_widget_get_window(self->window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
    // The message arrives after the press went through the web process; if the button is already up,
    // a move started now would follow the pointer until the next click.
    GdkModifierType buttons{};
    gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &buttons);
    if ((buttons & GDK_BUTTON1_MASK) == 0) return;
    int root_x = 0;
    int root_y = 0;
    gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
    gtk_window_begin_move_drag(GTK_WINDOW(self->window_), 1, root_x, root_y, GDK_CURRENT_TIME);
    dev_log("window: moving with the pointer");
  }

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, GtkWebWindow*) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  }

  static gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
    auto reserved = reserve_download_file(downloads_folder(), safe_download_name(suggested ? suggested : ""));
    if (!reserved) {
      dev_log("window: download refused: ", reserved.error());
      webkit_download_cancel(download);
      return TRUE;
    }
    g_object_set_data_full(G_OBJECT(download), "brimlet-reserved", g_strdup(reserved->c_str()), g_free);
    // The empty file only holds the name; the download replaces it.
    webkit_download_set_allow_overwrite(download, TRUE);
    gchar* destination = g_filename_to_uri(reserved->c_str(), nullptr, nullptr);
    webkit_download_set_destination(download, destination);
    g_free(destination);
    return TRUE;
  }

  static void on_download_finished(WebKitDownload* download, gpointer) {
    if (auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), "brimlet-reserved")))
      dev_log("window: saved ", path);
  }

  // Leaves no empty placeholder behind for a download that never arrived.
  static void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
    auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), "brimlet-reserved"));
    dev_log("window: download failed: ", error != nullptr ? error->message : "");
    std::error_code ec;
    if (path != nullptr && std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0)
      std::filesystem::remove(path, ec);
  }

  GMainLoop* loop_;
  std::atomic<bool> quit_requested_{false};
  std::string interface_origin_;
  GtkWidget* window_ = nullptr;
};

Result<std::unique_ptr<Window>> open_toolkit(const char* display) {
  g_set_prgname("brimlet");
  g_set_application_name(kTitle);
  if (!gtk_init_check(nullptr, nullptr))
    return fail(std::string("no display available: cannot open the display \"") + display + "\"");
  // GTK adopted the user's locale; the engine formats and parses numbers and must keep the C rules.
  std::setlocale(LC_NUMERIC, "C");
  return std::unique_ptr<Window>(std::make_unique<GtkWebWindow>());
}

}  // namespace
}  // namespace brimlet

extern "C" __attribute__((visibility("default"))) void brimlet_window_module_make(
    const brimlet::WindowHost* host, brimlet::Result<std::unique_ptr<brimlet::Window>>* made) {
  brimlet::host = host;
  const char* x11 = std::getenv("DISPLAY");
  *made = brimlet::open_toolkit(x11 != nullptr && *x11 != '\0' ? x11 : std::getenv("WAYLAND_DISPLAY"));
}
