// Reading YAML scalars the way front matter means them. yaml-cpp leaves plain
// scalars untyped; these follow YAML 1.2's core schema (null, booleans,
// integers, reals), and quoted scalars are always strings.
#pragma once

#include <optional>
#include <string>
#include <yaml-cpp/yaml.h>

namespace quillet::index::links {

enum class ScalarType { String, Integer, Real, Boolean, Null };

ScalarType scalar_type(const YAML::Node& node);

// The text of a scalar used as a tag: a string as is, a real as written, an
// integer in decimal, a boolean as "true"/"false"; none for anything else.
// (yaml-cpp resolves aliases to their values, so an alias counts as its value.)
std::optional<std::string> yaml_scalar_text(const YAML::Node& node);

} // namespace quillet::index::links
