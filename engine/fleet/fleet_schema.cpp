// valijson aborts the process on a schema it cannot use unless exceptions are enabled.
#define VALIJSON_USE_EXCEPTIONS 1

#include "engine/fleet/fleet_schema.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include "engine/core/json_read.hpp"
#include "engine/fleet/embedded_files.hpp"

namespace brimlet {

namespace {

using nlohmann::json;

struct Compiled {
  json document;
  valijson::Schema schema;
};

// The schema with `root` as the document to validate: "#" for a fleet file, or one of its definitions.
std::unique_ptr<Compiled> compile(std::string_view root) {
  auto compiled = std::make_unique<Compiled>();
  compiled->document = json::parse(fleet_schema_text());
  if (!root.empty())
    compiled->document = {{"definitions", compiled->document["definitions"]},
                          {"allOf", json::array({{{"$ref", std::string(root)}}})}};
  valijson::SchemaParser parser;
  valijson::adapters::NlohmannJsonAdapter adapter(compiled->document);
  parser.populateSchema(adapter, compiled->schema);
  return compiled;
}

const Compiled& fleet_schema() {
  static const auto compiled = compile("");
  return *compiled;
}

const Compiled& faults_schema() {
  static const auto compiled = compile("#/definitions/faults");
  return *compiled;
}

// valijson names each step of a path "[key]" or "[index]" after a leading "<root>". The schema has no
// numeric keys, so a number is a position.
JsonPath path_of(const std::vector<std::string>& context) {
  JsonPath path;
  for (const auto& step : context) {
    if (step.size() < 2 || step.front() != '[' || step.back() != ']') continue;
    auto inner = step.substr(1, step.size() - 2);
    bool number =
        !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (number) {
      path = path / static_cast<std::size_t>(std::stoull(inner));
    } else {
      path = path / inner;
    }
  }
  return path;
}

const json* follow_refs(const json& schema_root, const json* node) {
  for (int hops = 0; node != nullptr && node->is_object() && node->contains("$ref") && hops < 8; ++hops) {
    auto ref = (*node)["$ref"].get<std::string>();
    if (ref.rfind("#/", 0) != 0) return nullptr;
    try {
      node = &schema_root.at(json::json_pointer(ref.substr(1)));
    } catch (const json::exception&) {
      return nullptr;
    }
  }
  return node;
}

// The schema that governs the value at `path`, as far as this schema's shapes go (properties, items).
const json* schema_at(const json& schema_root, const JsonPath& path) {
  const json* node = &schema_root;
  if (node->contains("allOf") && !node->contains("properties")) node = &(*node)["allOf"][0];
  node = follow_refs(schema_root, node);
  for (const auto& step : path.steps()) {
    if (node == nullptr) return nullptr;
    if (const auto* key = std::get_if<std::string>(&step)) {
      auto props = node->find("properties");
      if (props == node->end() || !props->contains(*key)) return nullptr;
      node = &(*props)[*key];
    } else {
      auto items = node->find("items");
      if (items == node->end()) return nullptr;
      node = &*items;
    }
    node = follow_refs(schema_root, node);
  }
  return node;
}

const json* value_at(const json& document, const JsonPath& path) {
  const json* node = &document;
  for (const auto& step : path.steps()) {
    if (const auto* key = std::get_if<std::string>(&step)) {
      if (!node->is_object() || !node->contains(*key)) return nullptr;
      node = &(*node)[*key];
    } else {
      auto i = std::get<std::size_t>(step);
      if (!node->is_array() || i >= node->size()) return nullptr;
      node = &(*node)[i];
    }
  }
  return node;
}

std::string quoted_list(const json& values, std::string_view last_joiner = "or") {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += i + 1 == values.size() ? " " + std::string(last_joiner) + " " : ", ";
    out += values[i].dump();
  }
  return out;
}

std::string a_type(const json& type) {
  auto t = type.is_string() ? type.get<std::string>() : std::string("value");
  if (t == "integer" || t == "array" || t == "object") return "an " + t;
  return "a " + t;
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  auto a = text.find(open);
  if (a == std::string::npos) return {};
  a += open.size();
  auto b = text.find(close, a);
  return b == std::string::npos ? std::string{} : text.substr(a, b - a);
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The fields a oneOf of {"required": [field]} choices asks for, or nothing for any other oneOf.
json one_of_fields(const json* schema) {
  json fields = json::array();
  if (schema == nullptr || !schema->contains("oneOf")) return fields;
  for (const auto& choice : (*schema)["oneOf"]) {
    if (!choice.contains("required") || choice.size() != 1 || choice["required"].size() != 1) return json::array();
    fields.push_back(choice["required"][0]);
  }
  return fields;
}

// Turns valijson's failures into issues: wrapper lines (a failure inside an item or a property, inside
// one choice of several) go, and each remaining one gets a message from the schema.
std::vector<JsonIssue> issues_of(const valijson::ValidationResults& results, const json& schema_root,
                                 const json& document) {
  std::vector<JsonIssue> issues;
  std::vector<std::pair<JsonPath, json>> one_of_failures;
  std::vector<std::pair<JsonPath, std::string>> missing;

  for (auto it = results.begin(); it != results.end(); ++it) {
    const auto& d = it->description;
    auto path = path_of(it->context);
    const json* schema = schema_at(schema_root, path);
    const json* value = value_at(document, path);
    auto describe_value = [&] { return value == nullptr ? std::string() : ", not " + json_read::describe(*value); };

    if (starts_with(d, "Failed to validate against exactly one child schema") ||
        starts_with(d, "Failed to validate against any child schemas allowed by oneOf")) {
      auto fields = one_of_fields(schema);
      if (fields.empty()) {
        issues.push_back({path, "matches none of its allowed shapes"});
      } else {
        one_of_failures.emplace_back(path, fields);
        issues.push_back({path, "needs exactly one of the fields " + quoted_list(fields)});
      }
    } else if (starts_with(d, "Missing required property '")) {
      auto field = between(d, "'", "'");
      missing.emplace_back(path, field);
    } else if (starts_with(d, "Object contains a property that could not be validated")) {
      auto field = between(d, ": '", "'");
      std::string known;
      if (schema != nullptr && schema->contains("properties")) {
        json names = json::array();
        for (const auto& [name, _] : (*schema)["properties"].items())
          if (name != "$schema") names.push_back(name);
        known = " (known fields: " + quoted_list(names, "and") + ")";
      }
      issues.push_back({path / field, "is not a known field" + known});
    } else if (starts_with(d, "Expected number less than or equal to") && schema && schema->contains("maximum")) {
      issues.push_back({path, "must be at most " + (*schema)["maximum"].dump() + describe_value()});
    } else if (starts_with(d, "Expected number greater than or equal to") && schema && schema->contains("minimum")) {
      issues.push_back({path, "must be at least " + (*schema)["minimum"].dump() + describe_value()});
    } else if (starts_with(d, "Value type not permitted") && schema && schema->contains("type")) {
      issues.push_back({path, "must be " + a_type((*schema)["type"]) + describe_value()});
    } else if (starts_with(d, "Failed to match against any enum values") && schema && schema->contains("enum")) {
      issues.push_back({path, "must be one of " + quoted_list((*schema)["enum"]) + describe_value()});
    } else if (starts_with(d, "Array should contain no fewer than") && schema && schema->contains("minItems")) {
      auto n = (*schema)["minItems"].get<int>();
      issues.push_back({path, n == 1 ? "must not be empty" : "must list at least " + std::to_string(n) + " items"});
    } else if (starts_with(d, "Elements at indexes #")) {
      auto first = between(d, "#", " ");
      auto second = between(d, "and #", " ");
      issues.push_back({path, "lists the same value twice (items " + first + " and " + second + ")"});
    } else if (starts_with(d, "String should be no fewer than") && schema && schema->contains("minLength")) {
      auto n = (*schema)["minLength"].get<int>();
      issues.push_back(
          {path, n == 1 ? "must not be empty" : "must have at least " + std::to_string(n) + " characters"});
    } else if (starts_with(d, "String should be no more than") && schema && schema->contains("maxLength")) {
      issues.push_back({path, "must have at most " + (*schema)["maxLength"].dump() + " characters"});
    } else if (starts_with(d, "Failed to validate") ||
               starts_with(d, "Failed to match expected value set by 'const'")) {
      // A failure inside an item, a property or a choice: the failure itself is reported on its own.
    } else {
      issues.push_back({path, d});
    }
  }

  // A field missing from one choice of a oneOf is that oneOf's failure, reported above.
  for (const auto& m : missing) {
    bool choice = std::any_of(one_of_failures.begin(), one_of_failures.end(), [&](const auto& f) {
      return f.first == m.first && std::find(f.second.begin(), f.second.end(), m.second) != f.second.end();
    });
    if (!choice) issues.push_back({m.first / m.second, "is required"});
  }

  std::vector<JsonIssue> unique;
  for (auto& issue : issues) {
    bool seen = std::any_of(unique.begin(), unique.end(),
                            [&](const JsonIssue& u) { return u.path == issue.path && u.message == issue.message; });
    if (!seen) unique.push_back(std::move(issue));
  }
  return unique;
}

std::vector<JsonIssue> validate(const Compiled& compiled, const json& document) {
  valijson::Validator validator;
  valijson::ValidationResults results;
  valijson::adapters::NlohmannJsonAdapter target(document);
  try {
    if (validator.validate(compiled.schema, target, &results)) return {};
  } catch (const std::exception& e) {
    return {{JsonPath{}, std::string("cannot be checked: ") + e.what()}};
  }
  auto issues = issues_of(results, compiled.document, document);
  if (issues.empty()) issues.push_back({JsonPath{}, "does not match the fleet file's schema"});
  return issues;
}

}  // namespace

std::string_view fleet_schema_text() {
  for (const auto& file : schema_files::all())
    if (file.path == "/fleet.schema.json") return file.bytes;
  throw std::logic_error("the fleet schema is not compiled in");
}

std::vector<JsonIssue> validate_fleet_document(const nlohmann::json& document) {
  return validate(fleet_schema(), document);
}

std::vector<JsonIssue> validate_fault_list(const nlohmann::json& faults) { return validate(faults_schema(), faults); }

}  // namespace brimlet
