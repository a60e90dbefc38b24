/*
 * Lays each path out as one run of ids in a shared vector, with a begin and a length per row, so
 * rows whose walks differ in length need no fixed width. Planning stores the chain and its path
 * name in the plan. During the scan, write_id_path appends one run per match, and readers know the
 * column by a one-entry list holding a negative marker that no element index can equal.
 */
#include "kyv/exec/vector/scan/id_paths.h"

#include <algorithm>

#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/scan/variable_hops.h"

namespace kyv::vec {

const PatternChain* walked_path_chain(const MatchClause& match) {
  if (!match.hints.empty() || match.pattern.parts.size() != 1) return nullptr;
  const PatternPart& part = match.pattern.parts.front();
  if (!part.variable || part.element.kind() != PatternElement::Kind::Chain) return nullptr;
  const PatternChain& chain = part.element.chain();
  if (chain.chain.size() > kMaxHops || !has_variable_hop(chain)) return nullptr;
  std::vector<std::pair<std::string, int>> variables;
  if (!chain_variables(chain, variables)) return nullptr;
  for (const auto& [name, element] : variables)
    if (name == *part.variable) return nullptr;
  return &chain;
}

void plan_walked_path(BatchPlan& plan, const MatchClause& match) {
  const PatternChain* chain = walked_path_chain(match);
  if (chain == nullptr) return;
  plan.chain = chain;
  plan.chain_path = *match.pattern.parts.front().variable;
}

namespace {

// No element has it: the list naming the path column holds it alone.
constexpr int kIdPathColumn = -2;

}  // namespace

std::vector<int> id_path_columns() { return {kIdPathColumn}; }

bool is_id_path(const std::vector<int>& columns) { return columns.size() == 1 && columns.front() == kIdPathColumn; }

void write_id_path(PathColumn& column, size_t row, const std::array<uint64_t, kMaxElements>& ids, size_t hops,
                   const VariableHops& variable) {
  // Only the ids are dropped. The begin and length vectors keep their size between batches, so
  // entries past the rows written may hold old values.
  if (row == 0) column.ids.clear();
  if (column.begin.size() <= row) {
    // Rows come in order: room doubles as the batch's columns do.
    const size_t rows = std::max(Batch::kFirstCapacity, 2 * column.begin.size());
    column.begin.resize(rows);
    column.length.resize(rows);
  }
  // A start node, one single hop and a walk of two steps give 1 + 2 + 4 = 7 ids, so the next row
  // begins 7 further on.
  const size_t begin = column.ids.size();
  column.ids.push_back(ids[0]);
  for (size_t k = 0; k < hops; ++k) {
    if (variable.variable(k)) {
      variable.append_steps(k, column.ids);
      continue;
    }
    column.ids.push_back(ids[2 * k + 1]);
    column.ids.push_back(ids[2 * k + 2]);
  }
  column.begin[row] = begin;
  column.length[row] = column.ids.size() - begin;
}

}  // namespace kyv::vec
