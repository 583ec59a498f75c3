#pragma once

// The fleet file's JSON Schema (engine/fleet/schema/fleet.schema.json, compiled into the executable) and
// validation against it with valijson. valijson reports every failed constraint up the tree
// ("Failed to validate item #0 in array." for each enclosing level); these are reduced to the failures
// themselves, each with the place it concerns and a message written from the schema ("must be at most
// 247", "must be one of "none", "even", "odd"").
//
// Cost: linear in the document. valijson compares every pair of items of an array that must not list a
// value twice, and reports every such pair: that check is made here instead, with a hash of the items,
// and reported once per array. Issues are capped (json_path.hpp), and valijson's own list of failures
// is kept small by validating one device and one fault rule at a time.
//
// Thread safety: the parsed schema is built once, on first use; validation may run on any thread.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fleet/json_path.hpp"

namespace brimlet {

// The schema's text, as shipped.
std::string_view fleet_schema_text();

// Issues of a whole fleet document; empty when it conforms.
JsonIssues validate_fleet_document(const nlohmann::json& document);

// Issues of one device's "faults" array (what fleet_set_faults takes); paths start inside the array.
JsonIssues validate_fault_list(const nlohmann::json& faults);

}  // namespace brimlet
