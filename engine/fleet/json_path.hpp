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

// The issues found in one document: the first ones in full, the rest only counted, so that a hostile
// document (thousands of bad items) costs neither memory nor screens of text.
template <class Issue>
class CappedIssues {
 public:
  static constexpr std::size_t kKept = 20;

  void push_back(Issue issue) {
    if (kept_.size() < kKept)
      kept_.push_back(std::move(issue));
    else
      ++left_out_;
  }

  // Issues found elsewhere and not kept there either.
  void add_left_out(std::size_t count) { left_out_ += count; }

  bool empty() const { return kept_.empty() && left_out_ == 0; }
  std::size_t size() const { return kept_.size() + left_out_; }
  // Found but not kept.
  std::size_t left_out() const { return left_out_; }
  const Issue& front() const { return kept_.front(); }
  auto begin() const { return kept_.begin(); }
  auto end() const { return kept_.end(); }

 private:
  std::vector<Issue> kept_;
  std::size_t left_out_ = 0;
};

using JsonIssues = CappedIssues<JsonIssue>;

// "... and 380 more" after the issues shown; empty when none were left out.
inline std::string more_issues_text(std::size_t left_out) {
  return left_out == 0 ? std::string() : "... and " + std::to_string(left_out) + " more";
}

}  // namespace brimlet
