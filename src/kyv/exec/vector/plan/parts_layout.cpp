#include "kyv/exec/vector/plan/parts_layout.h"

#include <algorithm>
#include <cstdint>

namespace kyv::vec {

int PartsLayout::path_part(std::string_view name) const {
  for (size_t k = 0; k < parts.size(); ++k)
    if (parts[k].path && *parts[k].path == name) return static_cast<int>(k);
  return -1;
}

int PartsLayout::list_column(std::string_view name) {
  for (const auto& [n, column] : hop_lists)
    if (n == name) {
      listed[static_cast<size_t>(column)] = true;
      return column;
    }
  return -1;
}

std::vector<int> PartsLayout::path_columns(size_t k) const {
  const PartLayout& part = parts[k];
  std::vector<int> out{part.nodes[0]};
  for (size_t i = 0; i < part.rels.size(); ++i) {
    out.push_back(part.rels[i]);
    out.push_back(part.nodes[i + 1]);
  }
  return out;
}

namespace {

// Fills the reaches of every hop whose target binds its column.
void find_reaches(PartsLayout& layout) {
  // Where each node column is bound: (part, position), in walk order.
  std::vector<std::pair<size_t, size_t>> bound_at(kMaxElements, {SIZE_MAX, SIZE_MAX});
  for (size_t k = 0; k < layout.parts.size(); ++k) {
    const PartLayout& part = layout.parts[k];
    for (size_t p = 0; p < part.nodes.size(); ++p)
      if (part.node_bound[p] == Bound::Free) bound_at[static_cast<size_t>(part.nodes[p])] = {k, p};
  }
  // Bound before the pattern: before every position.
  for (const auto& [name, column] : layout.bound_before)
    if (column % 2 == 0) bound_at[static_cast<size_t>(column)] = {0, 0};
  auto before_pattern = [&](int column) {
    for (const auto& [name, c] : layout.bound_before)
      if (c == column) return column % 2 == 0;
    return false;
  };
  for (size_t k = 0; k < layout.parts.size(); ++k) {
    PartLayout& part = layout.parts[k];
    if (part.node_bound[0] != Bound::Free) continue;
    const int start = part.nodes[0];
    for (const PartLayout& other : layout.parts)
      for (size_t j = 0; j < other.rels.size(); ++j) {
        const int u = other.nodes[j], v = other.nodes[j + 1];
        const RelationshipPattern& rel = other.chain->chain[j].first;
        // A variable-length hop joins no two nodes by one relationship.
        if (rel.length) continue;
        if (v == start && before_pattern(u)) part.start_reaches.push_back({u, rel.direction, &rel});
        if (u == start && before_pattern(v)) part.start_reaches.push_back({v, reversed(rel.direction), &rel});
      }
    if (!part.start_reaches.empty()) part.replayed = false;
  }
  for (size_t k = 0; k < layout.parts.size(); ++k) {
    PartLayout& part = layout.parts[k];
    part.reaches.resize(part.rels.size());
    for (size_t i = 0; i < part.rels.size(); ++i) {
      if (part.node_bound[i + 1] != Bound::Free) continue;
      const int target = part.nodes[i + 1];
      const std::pair<size_t, size_t> now{k, i + 1};
      auto before = [&](int column) { return column != target && bound_at[static_cast<size_t>(column)] < now; };
      for (size_t m = k; m < layout.parts.size(); ++m) {
        const PartLayout& later = layout.parts[m];
        for (size_t j = m == k ? i + 1 : 0; j < later.rels.size(); ++j) {
          const int u = later.nodes[j], v = later.nodes[j + 1];
          const RelationshipPattern& rel = later.chain->chain[j].first;
          if (rel.length) continue;
          if (v == target && before(u)) part.reaches[i].push_back({u, rel.direction, &rel});
          if (u == target && before(v)) part.reaches[i].push_back({v, reversed(rel.direction), &rel});
        }
      }
    }
  }
}

}  // namespace

std::unique_ptr<PartsLayout> lay_out_parts(const MatchClause& match) { return lay_out_parts(match, {}, {}); }

std::unique_ptr<PartsLayout> lay_out_parts(const MatchClause& match,
                                           const std::vector<std::pair<std::string, int>>& bound_before,
                                           const std::array<bool, kMaxElements>& taken) {
  if (!match.hints.empty() || match.pattern.parts.empty()) return nullptr;
  auto layout = std::make_unique<PartsLayout>();
  layout->bound_before = bound_before;
  int next_node = 0, next_rel = 1;
  // The variables bound so far: name, column, the part that bound it (an
  // entity bound before the pattern: no part, so every position is later).
  struct Binding {
    std::string name;
    int column;
    size_t part;
    bool list = false;  // a variable-length hop's: named nowhere else
  };
  std::vector<Binding> bound;
  for (const auto& [name, column] : bound_before) bound.push_back({name, column, SIZE_MAX});
  // The next column of the parity of `next` that is not taken.
  auto skip_taken = [&](int& next) {
    while (static_cast<size_t>(next) < kMaxElements && taken[static_cast<size_t>(next)]) next += 2;
  };
  std::vector<std::string> paths;
  auto find = [&](const std::string& name) -> const Binding* {
    for (const Binding& b : bound)
      if (b.name == name) return &b;
    return nullptr;
  };
  // Lays out one position: returns false when the pattern does not fit.
  auto place = [&](size_t k, const std::optional<std::string>& name, bool relationship, PartLayout& part) {
    std::vector<int>& columns = relationship ? part.rels : part.nodes;
    std::vector<Bound>& how = relationship ? part.rel_bound : part.node_bound;
    if (name) {
      if (const Binding* b = find(*name)) {
        if (b->list || (b->column % 2 == 1) != relationship) return false;
        // One relationship is never matched twice within a chain.
        if (relationship && b->part == k) return false;
        columns.push_back(b->column);
        how.push_back(b->part == k ? Bound::Here : Bound::Earlier);
        return true;
      }
    }
    int& next = relationship ? next_rel : next_node;
    skip_taken(next);
    if (static_cast<size_t>(next) >= kMaxElements) return false;
    const int column = next;
    next += 2;
    columns.push_back(column);
    how.push_back(Bound::Free);
    layout->columns[static_cast<size_t>(column)] = true;
    if (name) {
      bound.push_back({*name, column, k});
      layout->variables.emplace_back(*name, column);
    }
    return true;
  };
  // Lays out a variable-length hop's relationship: a new column, its variable
  // (if any) new as well and bound to the list.
  auto place_list = [&](size_t k, const std::optional<std::string>& name, PartLayout& part) {
    if (name && find(*name) != nullptr) return false;
    skip_taken(next_rel);
    if (static_cast<size_t>(next_rel) >= kMaxElements) return false;
    const int column = next_rel;
    next_rel += 2;
    part.rels.push_back(column);
    part.rel_bound.push_back(Bound::Free);
    layout->columns[static_cast<size_t>(column)] = true;
    if (name) {
      bound.push_back({*name, column, k, true});
      layout->variables.emplace_back(*name, -1);
      layout->hop_lists.emplace_back(*name, column);
    }
    return true;
  };
  for (size_t k = 0; k < match.pattern.parts.size(); ++k) {
    const PatternPart& source = match.pattern.parts[k];
    if (source.element.kind() != PatternElement::Kind::Chain) return nullptr;
    PartLayout part;
    part.chain = &source.element.chain();
    part.path = source.variable;
    if (part.path) paths.push_back(*part.path);
    if (part.chain->chain.size() > kMaxHops) return nullptr;
    if (!place(k, part.chain->start.variable, false, part)) return nullptr;
    for (const auto& [rel, node] : part.chain->chain) {
      // A named path over a variable-length hop has no columns to be read from.
      if (rel.length && part.path) return nullptr;
      const bool placed = rel.length ? place_list(k, rel.variable, part) : place(k, rel.variable, true, part);
      if (!placed || !place(k, node.variable, false, part)) return nullptr;
    }
    part.replayed = k > 0 && part.node_bound[0] != Bound::Earlier;
    auto note = [&](int column, Bound how) {
      if (std::find(part.columns.begin(), part.columns.end(), column) == part.columns.end())
        part.columns.push_back(column);
      if (how == Bound::Earlier && std::find(part.shared.begin(), part.shared.end(), column) == part.shared.end())
        part.shared.push_back(column);
    };
    for (size_t i = 0; i < part.nodes.size(); ++i) note(part.nodes[i], part.node_bound[i]);
    for (size_t i = 0; i < part.rels.size(); ++i) note(part.rels[i], part.rel_bound[i]);
    layout->parts.push_back(std::move(part));
  }
  find_reaches(*layout);
  // A path variable names nothing else and is named once.
  for (size_t i = 0; i < paths.size(); ++i) {
    if (find(paths[i]) != nullptr) return nullptr;
    for (size_t j = 0; j < i; ++j)
      if (paths[j] == paths[i]) return nullptr;
  }
  return layout;
}

const NodePattern* looked_up_later(const PartsLayout& layout) {
  const NodePattern& start = layout.parts.front().chain->start;
  if (start.properties) return nullptr;
  for (const PartLayout& part : layout.parts) {
    const PatternChain& chain = *part.chain;
    for (size_t i = 0; i <= chain.chain.size(); ++i) {
      // The row matcher looks no node up past a variable-length hop; the scan
      // walks toward it from the starts that reach it (PartsScan).
      if (i > 0 && chain.chain[i - 1].first.length) break;
      const NodePattern& node = i == 0 ? chain.start : chain.chain[i - 1].second;
      if (&node == &start || node.labels.empty() || !node.properties) continue;
      if (start.variable && node.variable && *node.variable == *start.variable) continue;
      return &node;
    }
  }
  return nullptr;
}

}  // namespace kyv::vec
