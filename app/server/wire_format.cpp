#include "app/server/wire_format.hpp"

#include <optional>

#include "engine/core/json_read.hpp"

namespace brimlet::wire {
namespace {

using Json = nlohmann::json;

std::string dump(const Json& j) {
  // Command results may carry bytes from the outside (device paths, system texts) that are not UTF-8.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Parsed {
  Json value;
  std::optional<std::string> duplicate_key;
};

Result<Parsed> parse(std::string_view text) {
  try {
    auto strict = json_read::parse_strict(text);
    return Parsed{std::move(strict.value), std::move(strict.duplicate_key)};
  } catch (const Json::exception& e) {
    // A syntax error, a number out of the double's range (1e400) or nesting too deep. Drop the library's
    // "[json.exception.parse_error.101] " tag; keep its position and reason.
    std::string what = e.what();
    auto tag_end = what.find("] ");
    return fail("invalid JSON: " + (tag_end == std::string::npos ? what : what.substr(tag_end + 2)));
  }
}

std::string duplicate_error(const std::string& key) { return "duplicate field `" + key + "`"; }

}  // namespace

std::variant<Call, Rejection> read_call(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) return Rejection{nullptr, parsed.error()};
  Json& message = parsed->value;
  if (!message.is_object()) return Rejection{nullptr, "invalid message: expected a JSON object"};

  Json id = nullptr;
  if (auto it = message.find("id"); it != message.end()) id = std::move(*it);
  if (parsed->duplicate_key) {
    // A repeated id cannot be echoed faithfully.
    if (*parsed->duplicate_key == "id") id = nullptr;
    return Rejection{std::move(id), duplicate_error(*parsed->duplicate_key)};
  }

  auto cmd = message.find("cmd");
  if (cmd == message.end()) return Rejection{std::move(id), "missing field `cmd`"};
  if (!cmd->is_string())
    return Rejection{std::move(id), "invalid field `cmd`: " + json_read::describe(*cmd) + ", expected a string"};

  Call call{std::move(id), cmd->get<std::string>(), nullptr};
  if (auto args = message.find("args"); args != message.end()) call.args = std::move(*args);
  return call;
}

std::string reply_frame(const Json& id, const Reply& reply) {
  if (reply.status == Reply::Status::ok) return "{\"id\":" + dump(id) + ",\"ok\":" + reply.value_json() + "}";
  return error_frame(id, reply.error);
}

std::string error_frame(const Json& id, std::string_view error) {
  return "{\"id\":" + dump(id) + ",\"error\":" + dump(Json(error)) + "}";
}

Result<Json> read_api_args(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json(nullptr);
  auto parsed = parse(body);
  if (!parsed) return fail(parsed.error());
  if (parsed->duplicate_key) return fail(duplicate_error(*parsed->duplicate_key));
  if (!parsed->value.is_object()) return fail("invalid arguments: expected a JSON object");
  return std::move(parsed->value);
}

std::string ok_body(const Reply& reply) { return "{\"ok\":" + reply.value_json() + "}"; }

std::string error_body(std::string_view error) { return "{\"error\":" + dump(Json(error)) + "}"; }

}  // namespace brimlet::wire
