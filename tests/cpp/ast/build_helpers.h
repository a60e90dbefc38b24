// Building query texts into debug texts, for the builder's tables.
#pragma once

#include <string>

#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/ast/debug_text.h"

namespace kyv::testing_tree {

// The debug texts of the built statements, one a line, or the error's text.
inline std::string built_text(const std::string& query) {
  auto built = parse_statements(query);
  if (!built.ok()) return built.error().to_string();
  std::string out;
  for (const auto& s : built.value()) {
    if (!out.empty()) out += "\n";
    out += format_debug(s);
  }
  return out;
}

// The debug text of the expression of RETURN <expression>, or the error's text.
inline std::string expression_text(const std::string& expression) {
  auto built = parse_statements("RETURN " + expression);
  if (!built.ok()) return built.error().to_string();
  const auto& items = built->at(0).query.parts.at(0).clauses.at(0).return_().projection.items.items;
  return format_debug(items.at(0).expression);
}

}  // namespace kyv::testing_tree
