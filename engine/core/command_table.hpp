#pragma once

// The table of named engine commands. The interface server invokes commands through it by name with
// one JSON object of arguments; every invocation gets exactly one Reply.
//
// Thread safety: commands are added during start-up, before the first invoke; invoke may then be
// called from any thread, and `done` may run on any engine thread (or inline, before invoke returns).

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brimlet {

struct Reply {
  enum class Status {
    ok,               // the command succeeded; `value` is its result (null for none)
    failed,           // the command ran and failed; `error` is its text
    bad_invocation,   // the arguments were missing or ill-typed; the command did not run
    unknown_command,  // no command of that name
  };
  Status status = Status::ok;
  nlohmann::json value;
  std::string error;
  // When not empty: the result already written as JSON text, in place of `value` (large results,
  // which then never become a tree of JSON values).
  std::string value_text;

  static Reply ok(nlohmann::json v) { return {Status::ok, std::move(v), {}, {}}; }
  static Reply ok_text(std::string json_text) { return {Status::ok, nullptr, {}, std::move(json_text)}; }
  static Reply failed(std::string e) { return {Status::failed, nullptr, std::move(e), {}}; }
  static Reply bad_invocation(std::string e) { return {Status::bad_invocation, nullptr, std::move(e), {}}; }

  // The result as JSON text, whichever way the command gave it.
  std::string value_json() const;
};

// Thrown by argument readers before a command does anything; the table turns it into bad_invocation.
struct InvocationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One argument a command declares: its key and whether the command needs it.
struct Param {
  std::string name;
  bool required = true;
};
using Params = std::vector<Param>;
inline Param optional_param(std::string name) { return {std::move(name), false}; }

// Named access to a command's argument object. Reading a key the command did not declare, or a declared
// key the other way (required or optional), is a fault of the command (std::logic_error): the
// declaration is what list_commands reports, so it cannot drift from what the command reads. Without
// `declared` (readers checked on their own, as the wire fuzzer does) any key may be read.
class Args {
 public:
  explicit Args(const nlohmann::json& object, const Params* declared = nullptr) : j_(object), declared_(declared) {}

  template <class T>
  T get(std::string_view key) const;  // required argument

  template <class T>
  T get_or(std::string_view key, T fallback) const;  // optional argument

  const nlohmann::json& raw() const { return j_; }

 private:
  void check_declared(std::string_view key, bool required) const;

  const nlohmann::json& j_;
  const Params* declared_;
};

class CommandTable {
 public:
  using Done = std::function<void(Reply)>;
  // Starts one invocation; must call `done` exactly once.
  using Starter = std::function<void(nlohmann::json args, Done done)>;

  // `params`: every argument the command reads.
  void add(std::string name, Starter starter, Params params);
  bool contains(std::string_view name) const;
  std::vector<std::string> names() const;
  // Every command by name with its arguments: [{"name", "arguments": [{"name", "required"}]}].
  nlohmann::json describe() const;

  // `args` must be a JSON object or null (no arguments).
  void invoke(std::string_view name, nlohmann::json args, Done done) const;

 private:
  struct Entry {
    Starter starter;
    Params params;
  };
  std::map<std::string, Entry, std::less<>> commands_;
};

}  // namespace brimlet

#include "engine/core/json_read.hpp"

namespace brimlet {

template <class T>
T Args::get(std::string_view key) const {
  check_declared(key, true);
  auto it = j_.find(key);
  if (it == j_.end()) throw InvocationError("missing argument `" + std::string(key) + "`");
  try {
    return json_read::read<T>(*it);
  } catch (const json_read::ReadError& e) {
    throw InvocationError("invalid argument `" + std::string(key) + "`: " + e.what());
  }
}

template <class T>
T Args::get_or(std::string_view key, T fallback) const {
  check_declared(key, false);
  auto it = j_.find(key);
  if (it == j_.end() || it->is_null()) return fallback;
  try {
    return json_read::read<T>(*it);
  } catch (const json_read::ReadError& e) {
    throw InvocationError("invalid argument `" + std::string(key) + "`: " + e.what());
  }
}

}  // namespace brimlet
