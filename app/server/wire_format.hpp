#pragma once

// The JSON messages of the interface server, without any networking: reading a WebSocket call or
// an HTTP API body, and writing replies. Every reader returns an error text instead of throwing.

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "engine/core/command_table.hpp"
#include "engine/core/result.hpp"

namespace brimlet::wire {

// `{"id": ..., "cmd": "name", "args": {...}}`; the id is echoed as given, of any JSON type.
struct Call {
  nlohmann::json id;
  std::string cmd;
  nlohmann::json args;  // null when absent
};

// A frame that cannot be run; `id` is the frame's id when it could be read, else null.
struct Rejection {
  nlohmann::json id;
  std::string error;
};

std::variant<Call, Rejection> read_call(std::string_view text);

// `{"id":..,"ok":..}` or `{"id":..,"error":".."}`.
std::string reply_frame(const nlohmann::json& id, const Reply& reply);
std::string error_frame(const nlohmann::json& id, std::string_view error);

// The arguments of `POST /api/<cmd>`: a JSON object, or an empty body for none (null).
Result<nlohmann::json> read_api_args(std::string_view body);

std::string ok_body(const Reply& reply);         // {"ok": ...}
std::string error_body(std::string_view error);  // {"error": "..."}

}  // namespace brimlet::wire
