#include "app/capture_option.hpp"

#include <CLI/CLI.hpp>

#include "engine/capture/pcapng_writer.hpp"
#include "engine/core/size_duration_text.hpp"

namespace brimlet {

CaptureOption::CaptureOption(CLI::App& cli)
    : file_option_(cli.add_option("--pcapng", file_,
                                  "Write the Modbus traffic to this capture file as it passes (Wireshark, tshark)")),
      rotate_option_(cli.add_option("--pcapng-rotate", rotate_,
                                    "With --pcapng: go on in a new file when one reaches this size (10MB)")) {}

Result<std::optional<CaptureRequest>> CaptureOption::capture_request() const {
  if (*rotate_option_ && !*file_option_) return fail("--pcapng-rotate needs --pcapng");
  if (!*file_option_) return std::optional<CaptureRequest>{};
  if (file_.empty()) return fail("--pcapng must not be empty");
  CaptureRequest request{file_, 0};
  if (*rotate_option_) {
    auto size = parse_size(rotate_);
    if (!size) return fail("--pcapng-rotate: " + size.error());
    request.rotate_bytes = *size;
  }
  return std::optional<CaptureRequest>(std::move(request));
}

}  // namespace brimlet
