#include "app/options.hpp"

#include <cstdio>

#include <CLI/CLI.hpp>

#include "app/services.hpp"

namespace brimlet {

std::variant<Options, ExitNow> parse_options(int argc, char** argv) {
  Options options;
  std::string listen_text = "127.0.0.1:0";
  std::string data_dir;
  std::string token;

  CLI::App cli("Brimlet: a Modbus test tool. Opens its window, or with --headless serves the interface and "
               "prints its address.",
               "brimlet");
  cli.footer("\nSimulated devices, one or a fleet, without a window: brimlet simulate --help");
  cli.set_version_flag("--version", app_version());
  cli.add_flag("--headless", options.headless, "No window: serve the interface and print its address");
  cli.add_option("--listen", listen_text, "Where the interface server listens, HOST:PORT (port 0: any free port)")
      ->capture_default_str();
  cli.add_flag("--allow-remote", options.allow_remote, "Allow --listen on an address other than loopback");
  auto* token_option = cli.add_option("--token", token, "The access token (default: 32 random bytes, hex)");
  auto* dir_option = cli.add_option("--data-dir", data_dir,
                                    "Stored interface data (default: $XDG_CONFIG_HOME/brimlet or ~/.config/brimlet)");
  cli.add_flag("--verbose", options.verbose, "Write the developer log to standard error");
  CaptureOption capture(cli);

  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return ExitNow{cli.exit(e)};
  } catch (const CLI::CallForVersion& e) {
    return ExitNow{cli.exit(e)};
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "brimlet: %s (see --help)\n", e.what());
    return ExitNow{2};
  }

  auto capture_request = capture.capture_request();
  if (!capture_request) {
    std::fprintf(stderr, "brimlet: %s (see --help)\n", capture_request.error().c_str());
    return ExitNow{2};
  }
  options.capture = std::move(*capture_request);

  auto listen = parse_listen_address(listen_text);
  if (!listen) {
    std::fprintf(stderr, "brimlet: --listen: %s\n", listen.error().c_str());
    return ExitNow{2};
  }
  if (!is_loopback_host(listen->host) && !options.allow_remote) {
    std::fprintf(stderr,
                 "brimlet: --listen %s is reachable from other machines; add --allow-remote to allow that\n",
                 listen_text.c_str());
    return ExitNow{2};
  }
  options.listen = *listen;

  if (*token_option) {
    if (token.empty()) {
      std::fprintf(stderr, "brimlet: --token must not be empty\n");
      return ExitNow{2};
    }
    options.token = token;
  }
  if (*dir_option) {
    if (data_dir.empty()) {
      std::fprintf(stderr, "brimlet: --data-dir must not be empty\n");
      return ExitNow{2};
    }
    options.data_dir = data_dir;
  }
  return options;
}

}  // namespace brimlet
