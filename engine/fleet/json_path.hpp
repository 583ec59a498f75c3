#pragma once

// A place in a JSON document: object keys and array positions from the root, as errors name them
// ("devices[2].faults[0].rate"), and an issue found there.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace brimlet {

using JsonPathStep = std::variant<std::string, std::size_t>;

class JsonPath {
 public:
  JsonPath() = default;
  JsonPath(std::initializer_list<JsonPathStep> steps) : steps_(steps) {}

  JsonPath operator/(JsonPathStep step) const {
    JsonPath out = *this;
    out.steps_.push_back(std::move(step));
    return out;
  }

  JsonPath operator/(const JsonPath& more) const {
    JsonPath out = *this;
    out.steps_.insert(out.steps_.end(), more.steps_.begin(), more.steps_.end());
    return out;
  }

  const std::vector<JsonPathStep>& steps() const { return steps_; }
  bool empty() const { return steps_.empty(); }
  // The path without its first `n` steps.
  JsonPath tail(std::size_t n) const;

  // "devices[2].faults[0].rate"; "" for the root.
  std::string text() const;

  bool operator==(const JsonPath&) const = default;

 private:
  std::vector<JsonPathStep> steps_;
};

// Something wrong with the value at `path` (for a missing or unknown field: the field's own place).
struct JsonIssue {
  JsonPath path;
  std::string message;
};

}  // namespace brimlet
