/*
 * Splits the WHERE of a pattern of two or more parts into its AND chain and works out, for each
 * conjunct, whether it may fail, which pieces need a guard and which part's rows can settle it.
 * `find_part_filters` drives this: `split_conjuncts` fixes the positions that guards, stages and
 * joins refer to, `GuardFinder` sees just the conjuncts that may fail, and `conjunct_names`
 * supplies the variables that place a conjunct. Nothing is evaluated here. The result points into
 * the WHERE expression, which must outlive it.
 */
#include "kyv/exec/vector/plan/part_filters.h"

#include <algorithm>

#include "kyv/cypher/ast/expression_children.h"

namespace kyv::vec {

namespace {

using Kind = Expression::Kind;

// Bounds the recursion of the walks below. Past it each gives the cautious answer: names unknown,
// piece not covered, or an AND left whole as one conjunct.
constexpr size_t kMaxFilterDepth = 64;

// Collects the names of the variables `e` reads into `names` (each once); false
// when `e` holds what binds names of its own or reads the graph past its
// variables (a pattern, a subquery, a comprehension).
bool conjunct_names(const Expression& e, std::vector<std::string>& names, size_t depth = 0) {
  // On false, `names` may hold just some of the variables, so callers must discard it.
  if (depth > kMaxFilterDepth) return false;
  switch (e.kind()) {
    case Kind::Variable: {
      const std::string& name = e.as<ex::Variable>().name;
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      return true;
    }
    case Kind::ExistsSubquery:
    case Kind::PatternPredicate:
    case Kind::PatternComprehension:
    case Kind::ListComprehension:
    case Kind::CountAll:
    case Kind::Reduce:
    case Kind::Quantifier: return false;
    default: break;
  }
  bool ok = true;
  // The visitor returns nothing and so can't end the walk; testing `ok` first skips the work for
  // the children after a failure.
  for_each_child(e, [&](const Expression& child) { ok = ok && conjunct_names(child, names, depth + 1); });
  return ok;
}

void split_conjuncts(const Expression& e, std::vector<const Expression*>& out, size_t depth = 0) {
  const Expression& at = without_parentheses(e);
  // Left goes before right, so `(a AND b) AND c` gives a, b, c. That written order matters because
  // an AND is judged left to right.
  if (depth <= kMaxFilterDepth && at.is(Kind::BinaryOp) && at.as<ex::BinaryOp>().op == BinaryOperator::And) {
    split_conjuncts(*at.as<ex::BinaryOp>().left, out, depth + 1);
    split_conjuncts(*at.as<ex::BinaryOp>().right, out, depth + 1);
  } else {
    out.push_back(&at);
  }
}

// The first label a node pattern of `layout` naming `name` gives it, or empty.
std::string first_node_label(const PartsLayout& layout, std::string_view name) {
  for (const PartLayout& part : layout.parts) {
    const PatternChain& chain = *part.chain;
    for (size_t i = 0; i <= chain.chain.size(); ++i) {
      const NodePattern& node = i == 0 ? chain.start : chain.chain[i - 1].second;
      if (node.variable && *node.variable == name && !node.labels.empty()) return node.labels.front();
    }
  }
  return {};
}

// Finds the guards of `e`: true when every piece of it that may fail reads one
// node variable of the pattern or none.
class GuardFinder {
 public:
  GuardFinder(const PartsLayout& layout, FunctionRef<bool(std::string_view)> element, WhereAnchor& assumed,
              std::vector<PartGuard>& out)
      : layout_(layout), element_(element), assumed_(assumed), out_(out) {}

  // Descends through operators that add no failure of their own and records a guard at the largest
  // piece that may fail. On false, `out_` may already hold guards from a left operand, so the list
  // counts as complete only when the result is true.
  bool cover(const Expression& e, size_t depth = 0) {
    if (depth > kMaxFilterDepth) return false;
    if (expression_cannot_fail(e, element_, assumed_)) return true;
    switch (e.kind()) {
      case Kind::Parenthesized: return cover(*e.as<ex::Parenthesized>().inner, depth + 1);
      case Kind::BinaryOp: {
        const auto& b = e.as<ex::BinaryOp>();
        if (never_fails_by_itself(b.op)) return cover(*b.left, depth + 1) && cover(*b.right, depth + 1);
        // This operator may itself fail, so the operands aren't examined apart: the whole
        // operation becomes one guard below.
        break;
      }
      case Kind::StringPredicate: {
        const auto& s = e.as<ex::StringPredicate>();
        return cover(*s.left, depth + 1) && cover(*s.right, depth + 1);
      }
      case Kind::NullPredicate: return cover(*e.as<ex::NullPredicate>().operand, depth + 1);
      default: break;
    }
    // The piece as a whole: it may fail only through the one node it reads.
    std::vector<std::string> names;
    if (!conjunct_names(e, names) || names.size() > 1) return false;
    PartGuard guard;
    guard.piece = &e;
    if (names.size() == 1) {
      const int column = column_of(names.front());
      // Node columns are even and relationship columns odd. The -1 covers a variable-length hop's
      // variable as well as a name bound before the pattern, which `variables` doesn't list.
      if (column < 0 || column % 2 != 0) return false;
      guard.variable = names.front();
      guard.label = first_node_label(layout_, guard.variable);
    }
    // A piece that reads no variable is recorded with `variable` and `label` empty.
    out_.push_back(std::move(guard));
    return true;
  }

  int column_of(std::string_view name) const {
    for (const auto& [n, column] : layout_.variables)
      if (n == name) return column;
    return -1;
  }

 private:
  const PartsLayout& layout_;
  FunctionRef<bool(std::string_view)> element_;
  WhereAnchor& assumed_;
  std::vector<PartGuard>& out_;
};

// The part that binds `column` first.
int part_binding(const PartsLayout& layout, int column) {
  // A shared column is listed in several parts; going upward from 0 makes the part that bound it
  // win.
  for (size_t k = 0; k < layout.parts.size(); ++k) {
    const auto& columns = layout.parts[k].columns;
    if (std::find(columns.begin(), columns.end(), column) != columns.end()) return static_cast<int>(k);
  }
  return -1;
}

// The names `e` reads with their columns, and the parts that bind them first
// (the lowest and the highest); false when it reads what no part binds.
bool side_reads(const Expression& e, const PartsLayout& layout, std::vector<std::pair<std::string, int>>& reads,
                int& low, int& high) {
  std::vector<std::string> names;
  if (!conjunct_names(e, names) || names.empty()) return false;
  // Both start outside the valid range, so the first name sets them; `names` isn't empty here.
  low = static_cast<int>(layout.parts.size());
  high = -1;
  for (const std::string& name : names) {
    int column = -1;
    for (const auto& [n, col] : layout.variables)
      if (n == name) column = col;
    const int at = column < 0 ? -1 : part_binding(layout, column);
    if (at < 0) return false;
    low = std::min(low, at);
    high = std::max(high, at);
    reads.emplace_back(name, column);
  }
  return true;
}

// `conjunct` as the join of a replayed part that shares no column (see above).
std::optional<std::pair<size_t, PartJoin>> part_join_of(const Expression& conjunct, const PartsLayout& layout) {
  if (!conjunct.is(Kind::BinaryOp) || conjunct.as<ex::BinaryOp>().op != BinaryOperator::Equal) return std::nullopt;
  const auto& equal = conjunct.as<ex::BinaryOp>();
  // Tries each side as `own`. For `a.id = b.id + 1` with a in part 0 and b in part 1, turn 0 has
  // own at 0 and outer at 1 and is refused; turn 1 has own `b.id + 1` at 1 and outer at 0, giving
  // a join for part 1. A fresh `join` each turn drops reads left by a refused one.
  for (int turn = 0; turn < 2; ++turn) {
    PartJoin join;
    join.own = &without_parentheses(turn == 0 ? *equal.left : *equal.right);
    join.outer = &without_parentheses(turn == 0 ? *equal.right : *equal.left);
    int own_low = 0, own_high = 0, outer_low = 0, outer_high = 0;
    if (!side_reads(*join.own, layout, join.own_reads, own_low, own_high) ||
        !side_reads(*join.outer, layout, join.outer_reads, outer_low, outer_high))
      continue;
    // Own must lie in a single part and outer wholly before it, since the earlier row has to be
    // complete when its bucket is looked up.
    if (own_low != own_high || outer_high >= own_low) continue;
    const PartLayout& part = layout.parts[static_cast<size_t>(own_low)];
    if (!part.replayed || !part.shared.empty()) continue;
    return std::make_pair(static_cast<size_t>(own_low), std::move(join));
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<PartFilters> find_part_filters(const Expression& where, const PartsLayout& layout,
                                               FunctionRef<bool(std::string_view)> element) {
  if (layout.parts.size() < 2) return nullptr;
  auto filters = std::make_unique<PartFilters>();
  split_conjuncts(where, filters->conjuncts);
  const size_t count = filters->conjuncts.size();
  filters->cannot_fail.assign(count, 0);
  filters->guards.resize(count);
  filters->guarded.assign(count, 0);
  filters->at_row.resize(layout.parts.size());
  filters->at_load.resize(layout.parts.size());
  filters->joins.resize(layout.parts.size());
  for (size_t c = 0; c < count; ++c) {
    const Expression& conjunct = *filters->conjuncts[c];
    filters->cannot_fail[c] = expression_cannot_fail(conjunct, element, filters->assumed);
    if (!filters->cannot_fail[c]) {
      GuardFinder finder(layout, element, filters->assumed, filters->guards[c]);
      filters->guarded[c] = finder.cover(conjunct);
    }
    // The first fitting equality in written order becomes the part's join; later ones remain
    // ordinary conjuncts. A joining conjunct still goes on to be placed at a stage.
    if (auto join = part_join_of(conjunct, layout); join && !filters->joins[join->first]) {
      join->second.conjunct = c;
      filters->joins[join->first] = std::move(join->second);
    }
    // The part the conjunct may be judged at: the last one it reads.
    std::vector<std::string> names;
    // A conjunct skipped here or below keeps its position and its failure flags, which judging its
    // neighbours depends on.
    if (!conjunct_names(conjunct, names)) continue;
    std::vector<std::pair<std::string, int>> reads;
    // Stays 0 for a conjunct that reads no variable, so it is judged on the first part's rows.
    int part = 0;
    bool placed = true;
    for (const std::string& name : names) {
      int column = -1;
      for (const auto& [n, col] : layout.variables)
        if (n == name) column = col;
      const int at = column < 0 ? -1 : part_binding(layout, column);
      if (at < 0) {
        placed = false;
        break;
      }
      part = std::max(part, at);
      reads.emplace_back(name, column);
    }
    if (!placed) continue;
    const PartLayout& l = layout.parts[static_cast<size_t>(part)];
    // Tests the columns the part writes, shared ones included. In `(a)-->(b), (c)-->(a)`, `a.x <
    // c.y` reads columns 0 and 4, both written by replayed part 1, so it is judged at load
    // although part 0 bound a.
    const bool own = !names.empty() && l.replayed &&
                     std::all_of(reads.begin(), reads.end(), [&](const auto& read) {
                       return std::find(l.columns.begin(), l.columns.end(), read.second) != l.columns.end();
                     });
    PartStage& stage = own ? filters->at_load[static_cast<size_t>(part)] : filters->at_row[static_cast<size_t>(part)];
    stage.conjuncts.push_back(c);
    for (auto& read : reads)
      if (std::find(stage.reads.begin(), stage.reads.end(), read) == stage.reads.end()) stage.reads.push_back(read);
  }
  // The last part's rows are the pairs themselves, which the WHERE judges anyway.
  filters->at_row.back() = PartStage{};
  bool any = false;
  for (size_t k = 0; k < layout.parts.size(); ++k)
    any = any || !filters->at_row[k].conjuncts.empty() || !filters->at_load[k].conjuncts.empty() ||
          filters->joins[k].has_value();
  if (!any) return nullptr;
  return filters;
}

}  // namespace kyv::vec
