// Reading a record of the dump: from an object (members in any order, unknown
// members skipped, a repeated member "duplicate field `x`", the first missing one
// in declaration order "missing field `x`") or from an array (members by
// position; too few "invalid length N, expected <length text>", too many
// "trailing characters").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "kyv/dump/json_reader.h"
#include "kyv/store/function_ref.h"

namespace kyv::dump {

struct RecordForm {
  std::string_view name;         // "struct GraphNode"
  std::string_view length_text;  // "struct GraphNode with 3 elements"
  std::initializer_list<std::string_view> members;
  uint32_t optional_members = 0;  // bit i: member i may be absent from the object form
};

// Reads an array (anything else fails with the invalid type "a sequence"), calling
// `read_element()` for each element with the reader standing before it.
bool read_elements(JsonReader& reader, FunctionRef<bool()> read_element);

// Reads the record at the reader's place; `read_member(i)` reads the value of
// member i (the reader stands before it).
bool read_record(JsonReader& reader, const RecordForm& form, FunctionRef<bool(size_t)> read_member);

}  // namespace kyv::dump
