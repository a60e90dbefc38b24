// Helpers of the dump tests: reading a dump text from memory, optionally in
// one-byte chunks so every token crosses a buffer boundary.
#pragma once

#include <string>
#include <string_view>

#include "kyv/dump/byte_streams.h"
#include "kyv/dump/graph_dump.h"
#include "kyv/dump/json_reader.h"

namespace kyv::dump::testing {

struct ReadOutcome {
  bool ok = false;
  std::string error;  // with its position
  GraphDump dump;
};

inline ReadOutcome read_text(std::string_view text, size_t chunk = SIZE_MAX, size_t buffer = size_t{1} << 20) {
  StringSource source(text, chunk);
  JsonReader reader(source, buffer);
  ReadOutcome out;
  out.ok = read_dump(reader, out.dump);
  if (!out.ok) out.error = reader.failure().text();
  return out;
}

// The failure of reading `text`, read whole and in one-byte chunks (both must agree).
inline std::string read_error(std::string_view text) {
  ReadOutcome whole = read_text(text);
  ReadOutcome bytewise = read_text(text, 1, 16);
  if (whole.error != bytewise.error) return "chunked reading differs: " + whole.error + " / " + bytewise.error;
  return whole.ok ? std::string("ok") : whole.error;
}

// A document with one node whose property "p" has the JSON form `value`.
inline std::string document_with_property(std::string_view value) {
  return std::string(R"({"format_version": 1, "kyv_version": "0.4.1", "backend": "PropertyGraph", )"
                     R"("created_at": "x", "nodes": [{"id": 1, "labels": [], "properties": {"p": )") +
         std::string(value) + "}}], \"edges\": []}";
}

// The failure message (without position) of reading a property value form.
inline std::string property_error(std::string_view value) {
  std::string e = read_error(document_with_property(value));
  const size_t at = e.rfind(" at line ");
  return at == std::string::npos ? e : e.substr(0, at);
}

}  // namespace kyv::dump::testing
