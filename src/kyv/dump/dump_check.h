// What the dump reader would refuse, found before anything is written: floats
// that are NaN or infinite, texts that are not well-formed UTF-8, values nested
// deeper than the reader's depth limit allows at their place, and temporal values
// whose text the reader cannot take back (years beyond the extended range,
// offsets of a day or more, broken clock fields).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kyv/value/property_value.h"
#include "kyv/store/properties_ref.h"

namespace kyv::dump {

// Levels of nesting the reader has left for a property value of a node and of a
// relationship: its limit (127 open containers) less those of the document frame.
inline constexpr int kNodeValueLevels = 127 - 4;
inline constexpr int kRelationshipValueLevels = 127 - 5;

// Why `value` cannot be saved, or nothing. `levels`: the nesting it may use, each
// List or Map and each temporal record costing two levels, other tagged values one,
// a bare Null none.
std::optional<std::string> property_value_problem(const PropertyValue& value, int levels);

// Why a property map cannot be saved, naming the key.
std::optional<std::string> property_map_problem(PropertiesRef map, int levels);

// A text that is not well-formed UTF-8.
std::optional<std::string> text_problem(std::string_view text);

}  // namespace kyv::dump
