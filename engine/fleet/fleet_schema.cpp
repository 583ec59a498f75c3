// valijson aborts the process on a schema it cannot use unless exceptions are enabled.
#define VALIJSON_USE_EXCEPTIONS 1

#include "engine/fleet/fleet_schema.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>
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
  json document;   // for the messages: the schema as written, with this piece's root
  json validated;  // what valijson checks: the same without "uniqueItems" (checked by check_arrays)
  valijson::Schema schema;
};

void strip_unique_items(json& node) {
  if (node.is_object()) {
    node.erase("uniqueItems");
    for (auto& [_, child] : node.items()) strip_unique_items(child);
  } else if (node.is_array()) {
    for (auto& child : node) strip_unique_items(child);
  }
}

std::unique_ptr<Compiled> compile(json document) {
  auto compiled = std::make_unique<Compiled>();
  compiled->document = std::move(document);
  compiled->validated = compiled->document;
  strip_unique_items(compiled->validated);
  valijson::SchemaParser parser;
  valijson::adapters::NlohmannJsonAdapter adapter(compiled->validated);
  parser.populateSchema(adapter, compiled->schema);
  return compiled;
}

// The pieces a document is validated in. The shells leave the items of "devices" (or of a fault list)
// to the pieces of their own, so that valijson's list of failures holds one item's at a time.
enum class Piece { fleet, fleet_shell, device_shell, faults, faults_shell, fault };

json piece_document(Piece piece) {
  json whole = json::parse(fleet_schema_text());
  json shallow = whole["definitions"];
  shallow["faults"]["items"] = json::object();
  auto rooted = [](json definitions, const char* ref) {
    return json{{"definitions", std::move(definitions)}, {"allOf", json::array({{{"$ref", ref}}})}};
  };
  switch (piece) {
    case Piece::fleet: return whole;
    case Piece::fleet_shell: {
      json shell = whole;
      shell["definitions"] = shallow;
      shell["properties"]["devices"]["items"] = json::object();
      return shell;
    }
    case Piece::device_shell: return rooted(shallow, "#/definitions/device");
    case Piece::faults: return rooted(whole["definitions"], "#/definitions/faults");
    case Piece::faults_shell: return rooted(shallow, "#/definitions/faults");
    case Piece::fault: return rooted(whole["definitions"], "#/definitions/fault");
  }
  return whole;
}

const Compiled& compiled(Piece piece) {
  static const std::unique_ptr<Compiled> pieces[] = {
      compile(piece_document(Piece::fleet)),        compile(piece_document(Piece::fleet_shell)),
      compile(piece_document(Piece::device_shell)), compile(piece_document(Piece::faults)),
      compile(piece_document(Piece::faults_shell)), compile(piece_document(Piece::fault)),
  };
  return *pieces[static_cast<int>(piece)];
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

// A piece's document gives its root as "allOf": [{"$ref": ...}].
const json* root_of(const json& schema_root) {
  if (schema_root.contains("allOf") && !schema_root.contains("properties")) return &schema_root["allOf"][0];
  return &schema_root;
}

// The schema that governs the value at `path`, as far as this schema's shapes go (properties, items).
const json* schema_at(const json& schema_root, const JsonPath& path) {
  const json* node = follow_refs(schema_root, root_of(schema_root));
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
  if (type.is_array()) {
    std::string out;
    for (std::size_t i = 0; i < type.size(); ++i) out += (i == 0 ? "" : i + 1 == type.size() ? " or " : ", ") + a_type(type[i]);
    return out;
  }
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
    } else if (starts_with(d, "Failed to match regex") && schema && schema->contains("pattern")) {
      issues.push_back({path, "must match " + (*schema)["pattern"].dump() + describe_value()});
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

  // valijson may fail one constraint on several paths to the same place (through a choice and around it).
  std::vector<JsonIssue> unique;
  std::set<std::pair<std::string, std::string>> seen;
  for (auto& issue : issues)
    if (seen.emplace(issue.path.text(), issue.message).second) unique.push_back(std::move(issue));
  return unique;
}

// The checks valijson would make quadratic or unbounded, made in one pass over the document: an array
// that lists a value twice (once per array, with the first repeat), an array longer than its schema
// allows (its items are not looked into; `too_long` is set, as valijson would report each of them).
void check_arrays(const json& schema_root, const json* schema, const json& value, const JsonPath& path,
                  JsonIssues& out, bool& too_long) {
  schema = follow_refs(schema_root, schema);
  if (schema == nullptr || !schema->is_object()) return;
  if (value.is_array()) {
    bool repeats = false;
    if (schema->value("uniqueItems", false)) {
      std::unordered_map<json, std::size_t> first;
      for (std::size_t i = 0; i < value.size() && !repeats; ++i) {
        auto [at, fresh] = first.emplace(value[i], i);
        if (!fresh) {
          out.push_back({path, "lists the same value twice (items " + std::to_string(at->second) + " and " +
                                   std::to_string(i) + ")"});
          repeats = true;
        }
      }
    }
    if (auto max = schema->find("maxItems"); max != schema->end() && value.size() > max->get<std::size_t>()) {
      if (!repeats)
        out.push_back({path, "must list at most " + max->dump() + " items, not " + std::to_string(value.size())});
      too_long = true;
      return;
    }
    if (auto items = schema->find("items"); items != schema->end())
      for (std::size_t i = 0; i < value.size(); ++i)
        check_arrays(schema_root, &*items, value[i], path / i, out, too_long);
  } else if (value.is_object()) {
    auto props = schema->find("properties");
    if (props == schema->end()) return;
    for (const auto& [key, child] : value.items())
      if (auto p = props->find(key); p != props->end())
        check_arrays(schema_root, &*p, child, path / key, out, too_long);
  }
}

// Adds the issues of `value` against one piece, their paths under `at`.
void validate(Piece piece, const json& value, const JsonPath& at, JsonIssues& out) {
  const Compiled& compiled_piece = compiled(piece);
  valijson::Validator validator;
  valijson::adapters::NlohmannJsonAdapter target(value);
  try {
    // Without a list of results valijson stops at the first failure: the cheap answer for what conforms.
    if (validator.validate(compiled_piece.schema, target, nullptr)) return;
    valijson::ValidationResults results;
    validator.validate(compiled_piece.schema, target, &results);
    auto issues = issues_of(results, compiled_piece.document, value);
    if (issues.empty()) issues.push_back({JsonPath{}, "does not match the fleet file's schema"});
    for (auto& issue : issues) out.push_back({at / issue.path, std::move(issue.message)});
  } catch (const std::exception& e) {
    out.push_back({at, std::string("cannot be checked: ") + e.what()});
  }
}

}  // namespace

std::string_view fleet_schema_text() {
  for (const auto& file : schema_files::all())
    if (file.path == "/fleet.schema.json") return file.bytes;
  throw std::logic_error("the fleet schema is not compiled in");
}

void append(JsonIssues& to, const JsonIssues& from) {
  for (const auto& issue : from) to.push_back(issue);
  to.add_left_out(from.left_out());
}

JsonIssues validate_fleet_document(const nlohmann::json& document) {
  JsonIssues array_issues, issues;
  const json& schema = compiled(Piece::fleet).document;
  bool too_long = false;
  check_arrays(schema, root_of(schema), document, {}, array_issues, too_long);
  if (too_long) return array_issues;
  validate(Piece::fleet_shell, document, {}, issues);
  const auto devices = document.is_object() ? document.find("devices") : document.end();
  if (devices == document.end() || !devices->is_array()) return issues;
  for (std::size_t i = 0; i < devices->size(); ++i) {
    const json& device = (*devices)[i];
    const JsonPath at = JsonPath{"devices"} / i;
    validate(Piece::device_shell, device, at, issues);
    const auto faults = device.is_object() ? device.find("faults") : device.end();
    if (faults == device.end() || !faults->is_array()) continue;
    for (std::size_t k = 0; k < faults->size(); ++k) validate(Piece::fault, (*faults)[k], at / "faults" / k, issues);
  }
  append(issues, array_issues);
  return issues;
}

JsonIssues validate_fault_list(const nlohmann::json& faults) {
  JsonIssues array_issues, issues;
  const json& schema = compiled(Piece::faults).document;
  bool too_long = false;
  check_arrays(schema, root_of(schema), faults, {}, array_issues, too_long);
  if (too_long) return array_issues;
  validate(Piece::faults_shell, faults, {}, issues);
  if (faults.is_array())
    for (std::size_t k = 0; k < faults.size(); ++k) validate(Piece::fault, faults[k], JsonPath{} / k, issues);
  append(issues, array_issues);
  return issues;
}

}  // namespace brimlet
