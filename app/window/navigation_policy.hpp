#pragma once

// Where the window's web view may go. The view shows the interface and nothing else: pages of other
// sites belong in the user's browser, and anything that is not a web page is refused.

#include <optional>
#include <string>
#include <string_view>

namespace brimlet {

enum class NavigationVerdict {
  allow,            // load it in the view
  open_externally,  // hand it to the desktop's opener and stay
  block,            // refuse and stay
};

// "scheme://host:port" of an http(s) address, with the scheme and host in lower case and the default
// port spelled out; a blob: address has the origin of the address inside it. Nothing for any other
// address: it has no origin that could equal the interface's.
std::optional<std::string> web_origin(std::string_view url);

// What to do with a request to show `target`, either in the view itself or, with `new_window`, in a
// window of its own (target=_blank links, window.open).
NavigationVerdict judge_navigation(std::string_view interface_origin, std::string_view target, bool new_window);

}  // namespace brimlet
