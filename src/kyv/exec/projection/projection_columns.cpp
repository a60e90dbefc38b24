/*
 * Builds the column names in item order, one per item, so callers can match names to items by
 * position; equal names are kept as they are.
 */
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection/projection.h"

namespace kyv {

std::vector<std::string> projection_column_names(const std::vector<ProjectionItem>& items) {
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const ProjectionItem& item : items) {
    if (item.alias) {
      names.push_back(*item.alias);
    } else if (item.original_text) {
      names.push_back(*item.original_text);
    } else {
      names.push_back(expression_to_text(item.expression));
    }
  }
  return names;
}

}  // namespace kyv
