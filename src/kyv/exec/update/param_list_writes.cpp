#include "kyv/exec/update/param_list_writes.h"


#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/gathered_foreach.h"
#include "kyv/exec/update/param_list_create.h"
#include "kyv/exec/update/param_list_lookup.h"
#include "kyv/exec/update/param_list_merge.h"
#include "kyv/exec/update/param_list_merge_point.h"
#include "kyv/exec/update/row_values.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/interned_names.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

// Rows between two polls of the writing loops.
constexpr size_t kPollRows = 1024;

// The list `UNWIND $p AS r` unwinds, when its expression is a parameter
// holding a non-empty list; nullptr otherwise.
const ValueList* unwound_list(const UnwindClause& unwind, const EvalContext& base) {
  const auto* parameter = unwind.expression.get_if<ex::Parameter>();
  if (parameter == nullptr) return nullptr;
  const Value* value = base.parameter(parameter->name);
  if (value == nullptr || !value->is(Value::Kind::List) || value->as_list().empty()) return nullptr;
  return &value->as_list();
}

// At most this many parts are looked up.
constexpr size_t kMostParts = 4;

// The node patterns of a looked-up MATCH, held in place (there are at most
// kMostParts of them).
class NodeParts {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const NodePattern* front() const { return parts_[0]; }
  const NodePattern* operator[](size_t i) const { return parts_[i]; }
  const NodePattern* const* begin() const { return parts_.data(); }
  const NodePattern* const* end() const { return parts_.data() + size_; }
  // REQUIRES: size() < kMostParts.
  void push_back(const NodePattern* part) { parts_[size_++] = part; }

 private:
  std::array<const NodePattern*, kMostParts> parts_{};
  size_t size_ = 0;
};

// The node patterns of `match` when it is `MATCH (a:L {k: <row value>}), ...`:
// one to kMostParts parts, each one named node (no name twice, none the row's
// `row`), no WHERE, no hints, property maps that read only the row, the
// parameters and literals; empty otherwise. `row` is nullptr without an UNWIND.
NodeParts looked_up_nodes(const MatchClause& match, const std::string* row) {
  NodeParts nodes;
  const size_t count = match.pattern.parts.size();
  if (match.where_clause || !match.hints.empty() || count == 0 || count > kMostParts) return {};
  for (const PatternPart& part : match.pattern.parts) {
    if (part.variable || part.element.kind() != PatternElement::Kind::Chain) return {};
    const PatternChain& chain = part.element.chain();
    if (!chain.chain.empty() || !chain.start.variable || !chain.start.properties) return {};
    const std::string& name = *chain.start.variable;
    if (row != nullptr && name == *row) return {};
    for (const NodePattern* before : nodes)
      if (*before->variable == name) return {};
    if (chain.start.properties->kind() == PatternProperties::Kind::Map)
      for (const auto& [key, value] : chain.start.properties->map())
        if (!reads_only_row(value, row != nullptr ? *row : std::string())) return {};
    nodes.push_back(&chain.start);
  }
  return nodes;
}

// True when every parameter the node patterns' maps read is given.
bool parameters_given(const NodeParts& nodes, const EvalContext& base) {
  for (const NodePattern* node : nodes) {
    const PatternProperties& properties = *node->properties;
    if (properties.kind() == PatternProperties::Kind::Parameter) {
      if (base.parameter(properties.parameter()) == nullptr) return false;
      continue;
    }
    for (const auto& [key, value] : properties.map())
      if (const auto* parameter = value.get_if<ex::Parameter>(); parameter && base.parameter(parameter->name) == nullptr)
        return false;
  }
  return true;
}

// True when every element of `list` is a map.
bool all_maps(const ValueList& list) {
  for (const Value& v : list)
    if (!v.is(Value::Kind::Map)) return false;
  return true;
}

// True when every item of `set` is `v.key = <row value>` or `v += <row value>`.
bool sets_row_values(const SetClause& set, const std::string& node, const std::string& row) {
  for (const SetItem& item : set.items) {
    if (item.kind() == SetItem::Kind::MergeProperties) {
      const auto& m = std::get<set_item::MergeProperties>(item.value);
      if (m.variable != node || !reads_only_row(m.value, row)) return false;
      continue;
    }
    if (item.kind() != SetItem::Kind::Property) return false;
    const auto& p = std::get<set_item::Property>(item.value);
    const auto* target = p.target.get_if<ex::Variable>();
    if (target == nullptr || target->name != node || !reads_only_row(p.value, row)) return false;
  }
  return true;
}

// True when an item of `items` merges a map (`v += ...`).
bool merges_maps(const std::vector<SetItem>& items) {
  return std::any_of(items.begin(), items.end(),
                     [](const SetItem& item) { return item.kind() == SetItem::Kind::MergeProperties; });
}


// One row per element of `list`, `name` bound.
RecordSet unwound_rows(const ValueList& list, const std::string& name) {
  const LayoutRef layout = layout_appending(nullptr, name);
  RecordSet rows;
  rows.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (i % kPollRows == 0) poll_interrupt();
    Record& row = rows.emplace_back(layout);
    row.value(0) = list[i];
  }
  return rows;
}

// `UNWIND $p AS r <closing updating clause>`: the rows the UNWIND gives, run
// through the clause as the row pipeline's last step runs them (nothing reads
// the rows after it).
ExecResult<QueryResult> write_unwound(Executor& executor, const Clause& clause, const EvalContext& base,
                                      RecordSet rows) {
  QueryResult result;
  std::optional<ExecStatus> gathered;
  if (clause.kind == Clause::Kind::Foreach)
    gathered = run_gathered_foreach(executor, clause.foreach(), base, rows, result.stats);
  auto done = gathered ? std::move(*gathered)
              : clause.kind == Clause::Kind::Set
                  ? apply_set(executor, clause.set().items, base, rows, result.stats, /*rows_read_after=*/false)
                  : run_updating_clause(executor, clause, base, rows, result.stats, /*rows_read_after=*/false);
  if (!done.ok()) return ExecResult<QueryResult>(done.take_error());
  result.stats.derive_counters();
  return ExecResult<QueryResult>(std::move(result));
}

// The rows of `[UNWIND $p AS r] MATCH <looked-up nodes>`: for each element of
// `list` (one Null element without an UNWIND), the product of the parts'
// candidates, each part's in the store's order, every match of the first part
// with every match of the second and so on, as the row pipeline joins them.
// The rows hold r (with an UNWIND) and the nodes, in that order.
class LookedUpRows {
 public:
  LookedUpRows(Executor& executor, const ValueList& list, const std::string* row_name,
               const NodeParts& nodes, const EvalContext& base)
      : executor_(executor), evaluator_(executor.evaluator()), list_(list), nodes_(nodes),
        context_(EvalContext::layered_over(base)), kept_(nodes.front()) {
    if (row_name != nullptr) {
      row_ = Record(layout_appending(nullptr, *row_name));
      layout_ = row_.layout_ref();
    }
    context_.view_record(row_);
    with_row_ = row_name != nullptr;
    // The parts' label and key numbers, as earlier runs of the part found them.
    static_assert(kMostParts <= vec::KeptPlan::kKeptNumbers);
    if (const match_detail::NodeNumbers* kept = kept_.kept_numbers()) {
      std::copy_n(kept, kMostParts, numbers_.begin());
    } else {
      numbers_.fill(match_detail::NodeConstraint::unknown_numbers());
    }
  }
  ~LookedUpRows() {
    if (match_detail::NodeNumbers* kept = kept_.kept_numbers()) std::copy_n(numbers_.begin(), kMostParts, kept);
  }
  LookedUpRows(const LookedUpRows&) = delete;
  LookedUpRows& operator=(const LookedUpRows&) = delete;

  // The label and key numbers of part `p`'s lookups: those an earlier run of
  // the same part found, and those found so far.
  void start_from(size_t p, const match_detail::NodeNumbers& numbers) { numbers_[p] = numbers; }
  const match_detail::NodeNumbers& numbers(size_t p) const { return numbers_[p]; }

  // Binds element i in the context the parts' maps are read in.
  [[gnu::always_inline]] void view_element(size_t i) {
    if (with_row_) row_.value(0) = list_[i];
  }
  EvalContext& context() { return context_; }
  const ExpressionEvaluator& evaluator() const { return evaluator_; }

  // Calls found(id) for each candidate of part `p` for the element in view, in
  // the store's order.
  template <typename Found>
  ExecStatus candidates(size_t p, Found&& found) {
    match_detail::NodeConstraint test(*nodes_[p]);
    test.start_from(numbers_[p]);
    auto done = match_detail::for_each_node_candidate(executor_.store, evaluator_, context_, test,
                                                      [&](const NodeView& view) {
                                                        poll_interrupt();
                                                        found(view.id());
                                                        return true;
                                                      });
    numbers_[p] = test.numbers();
    if (!done.ok()) return done.take_error();
    return Unit{};
  }
  // The candidates of part `p` for the element in view, as node ids.
  ExecStatus candidates(size_t p, std::vector<uint64_t>& out) {
    out.clear();
    return candidates(p, [&](uint64_t id) { out.push_back(id); });
  }

  // Whether every part's candidates may be looked up a batch of elements at a
  // time (matches_in_batches): each part of one label and a written map, every
  // element a map and every parameter given, so that no value read and no test
  // can fail.
  bool looks_up_in_batches(const EvalContext& base) const {
    if (!with_row_ || !all_maps(list_) || !parameters_given(nodes_, base)) return false;
    for (const NodePattern* node : nodes_)
      if (node->labels.size() != 1 || node->properties->kind() != PatternProperties::Kind::Map ||
          node->properties->map().size() == 0)
        return false;
    return true;
  }

  // Every element's candidates of part `p` as (element, node id), in the
  // order candidates() gives them element after element: the values of the
  // map's first entry looked up through the store a batch at a time, each
  // candidate then tested as the pattern's own test does.
  // REQUIRES: looks_up_in_batches().
  ExecStatus matches_in_batches(size_t p, std::vector<std::pair<size_t, uint64_t>>& matches) {
    constexpr size_t kBatch = 256;
    const NodePattern& node = *nodes_[p];
    const ExpressionMap& map = node.properties->map();
    const size_t width = map.size();
    std::vector<PropertyValue> values;
    values.reserve(kBatch);
    std::array<LookupWalk, kBatch> walks;
    std::vector<std::pair<size_t, uint64_t>> found;  // the batch's, by element
    // The batch's maps, element after element: no value read can fail, so that
    // every entry is read before the first candidate.
    std::vector<Value> read(std::min(kBatch, list_.size()) * width);
    std::vector<Value> wanted(width);
    std::vector<size_t> positions(width, 0);  // of the map's entries in the last element
    match_detail::NodeConstraint test(node);
    std::optional<ExecutionError> error;
    for (size_t begin = 0; begin < list_.size(); begin += kBatch) {
      const size_t end = std::min(list_.size(), begin + kBatch);
      values.clear();
      for (size_t i = begin; i < end; ++i) {
        view_element(i);
        for (size_t e = 0; e < width; ++e) {
          auto value = row_value(evaluator_, map.at_index(e).second, list_[i], context_, positions[e]);
          if (!value.ok()) return value.take_error();
          read[(i - begin) * width + e] = std::move(*value);
        }
        values.push_back(stored_form(read[(i - begin) * width]));
      }
      found.clear();
      size_t tested = SIZE_MAX;  // the element `test` holds the values of
      test.start_from(numbers_[p]);
      // With one entry, a plain pair of values is compared in place.
      const PropertyKey plain_key = width == 1 ? find_property_key(map.at_index(0).first) : kNoPropertyKey;
      executor_.store.for_each_node_with_label_property_of_each(
          node.labels.front(), map.at_index(0).first, values,
          [&](size_t i, const NodeView& view) {
            poll_interrupt();
            if (error) return false;
            if (const std::optional<bool> held = holds_plainly(view, plain_key, read[i * width])) {
              if (*held) found.emplace_back(begin + i, view.id());
              return true;
            }
            if (tested != begin + i) {
              tested = begin + i;
              for (size_t e = 0; e < width; ++e) wanted[e] = read[i * width + e];
              test.take_values(wanted);
            }
            auto ok = test.test(evaluator_, context_, view);
            numbers_[p] = test.numbers();
            if (!ok.ok()) {
              error = std::move(ok.error());
              return false;
            }
            if (*ok) found.emplace_back(tested, view.id());
            return true;
          },
          walks.data());
      if (error) return fail(std::move(*error));
      // In element order: the batch's matches, and for a value the store does
      // not look up, the element's own walk.
      size_t next = 0;
      for (size_t i = begin; i < end; ++i) {
        if (walks[i - begin] == LookupWalk::NotIndexable) {
          view_element(i);
          KYV_TRY_STATUS(candidates(p, [&](uint64_t id) { matches.emplace_back(i, id); }));
          continue;
        }
        for (; next < found.size() && found[next].first == i; ++next) matches.push_back(found[next]);
      }
    }
    if (with_row_) row_.value(0) = Value::null();
    return Unit{};
  }

  // Every row, for the clause after the MATCH. Called once. With `in_batches`
  // (looks_up_in_batches()), each part's candidates of every element are
  // looked up first, a batch of elements at a time.
  ExecResult<RecordSet> rows(bool in_batches) {
    for (const NodePattern* node : nodes_) layout_ = layout_appending(layout_.get(), *node->variable);
    RecordSet out;
    std::vector<std::vector<uint64_t>> found(nodes_.size());
    const size_t first = with_row_ ? 1 : 0;
    // Each part's (element, id) pairs by element, and how far each is read.
    std::vector<std::vector<std::pair<size_t, uint64_t>>> batched(in_batches ? nodes_.size() : 0);
    std::vector<size_t> read(batched.size(), 0);
    for (size_t p = 0; p < batched.size(); ++p) KYV_TRY_STATUS(matches_in_batches(p, batched[p]));
    for (size_t i = 0; i < list_.size(); ++i) {
      view_element(i);
      bool any = true;
      for (size_t p = 0; p < nodes_.size() && any; ++p) {
        if (in_batches) {
          found[p].clear();
          auto& pairs = batched[p];
          while (read[p] < pairs.size() && pairs[read[p]].first < i) ++read[p];
          for (size_t at = read[p]; at < pairs.size() && pairs[at].first == i; ++at) found[p].push_back(pairs[at].second);
        } else {
          KYV_TRY_STATUS(candidates(p, found[p]));
        }
        any = !found[p].empty();
      }
      if (!any) continue;
      std::vector<size_t> at(nodes_.size(), 0);
      while (true) {
        Record& row = out.emplace_back(layout_);
        if (with_row_) row.value(0) = list_[i];
        for (size_t p = 0; p < nodes_.size(); ++p) row.value(first + p) = node_value(found[p][at[p]]);
        size_t p = nodes_.size();
        while (p > 0 && ++at[p - 1] == found[p - 1].size()) at[--p] = 0;
        if (p == 0) break;
      }
    }
    if (with_row_) row_.value(0) = Value::null();
    return out;
  }

 private:
  Value node_value(uint64_t id) const {
    if (PendingEntities* pending = executor_.store.pending_entities()) return Value::pending_node(id, *pending);
    auto value = read_node_value(executor_.store, id);
    return value ? *value : Value::null();
  }

  Executor& executor_;
  const ExpressionEvaluator evaluator_;
  const ValueList& list_;
  const NodeParts& nodes_;
  EvalContext context_;
  Record row_;  // r alone, viewed by context_
  LayoutRef layout_;  // r, until rows() adds the nodes
  bool with_row_ = false;
  // Leased under the first part's pattern: where the parts' numbers are kept.
  vec::KeptPlan kept_;
  std::array<match_detail::NodeNumbers, kMostParts> numbers_;
};

// Every row's matches of the one looked-up node, each as (row, node id), rows
// in order and each row's nodes in candidate order.
ExecStatus looked_up_matches(LookedUpRows& looked_up, const ValueList& list, bool in_batches,
                             std::vector<std::pair<size_t, uint64_t>>& matches) {
  matches.reserve(list.size());
  if (in_batches) return looked_up.matches_in_batches(0, matches);
  for (size_t i = 0; i < list.size(); ++i) {
    looked_up.view_element(i);
    KYV_TRY_STATUS(looked_up.candidates(0, [&](uint64_t id) { matches.emplace_back(i, id); }));
  }
  return Unit{};
}

// True when `clause` is `SET v:A:B ...` or `REMOVE v.k, v:A ...` on `node`
// alone: writes that read no value, so that no row can fail them.
bool writes_node_labels_or_removes(const Clause& clause, const std::string& node) {
  if (clause.kind == Clause::Kind::Set) {
    for (const SetItem& item : clause.set().items)
      if (item.kind() != SetItem::Kind::Labels || std::get<set_item::Labels>(item.value).variable != node) return false;
    return true;
  }
  if (clause.kind != Clause::Kind::Remove) return false;
  for (const RemoveItem& item : clause.remove().items) {
    if (item.kind() == RemoveItem::Kind::Labels) {
      if (std::get<remove_item::Labels>(item.value).variable != node) return false;
      continue;
    }
    const auto* target = std::get<remove_item::Property>(item.value).target.get_if<ex::Variable>();
    if (target == nullptr || target->name != node) return false;
  }
  return true;
}

// The last label this thread numbered (a short one), held in the thread's
// static room: no lookup of the thread's storage beyond its address.
struct LastLabel {
  uint32_t number = InternedNames::kNone;
  uint8_t size = 0;
  char text[27] = {};
};
constinit thread_local LastLabel last_label [[gnu::tls_model("initial-exec")]];

// The interned number of `label`. A loop of calls writes one label again and
// again: the last label this thread numbered is answered without hashing it
// (a name's number never changes once interned).
uint32_t label_number_of(const std::string& label) {
  LastLabel& last = last_label;
  if (last.number != InternedNames::kNone && label.size() == last.size &&
      std::memcmp(label.data(), last.text, last.size) == 0)
    return last.number;
  const uint32_t number = InternedNames::labels().intern(label);
  if (label.size() <= sizeof(last.text)) {
    std::memcpy(last.text, label.data(), label.size());
    last.size = static_cast<uint8_t>(label.size());
    last.number = number;
  }
  return number;
}

// `[UNWIND $p AS r] MATCH (v ...) SET v:A` or `... REMOVE v.k, v:A`, closing
// (writes_node_labels_or_removes): every row's node found, then the clause's
// writes on the found nodes, in the order the row pipeline makes them.
// `matched`, when given, receives every row's match as (row, node id), in order.
ExecStatus write_looked_up_nodes(Executor& executor, LookedUpRows& looked_up, const ValueList& list,
                                 const Clause& update, bool in_batches, QueryResult& result,
                                 std::vector<std::pair<size_t, uint64_t>>* matched = nullptr) {
  // The found ids in row order. One row (no UNWIND) mostly finds a node or
  // two: those are held in place.
  constexpr size_t kInPlace = 4;
  std::array<uint64_t, kInPlace> few;
  size_t count = 0;
  std::vector<uint64_t> more;
  auto keep = [&](uint64_t id) {
    if (count < kInPlace) {
      few[count] = id;
    } else {
      if (count == kInPlace) more.assign(few.begin(), few.end());
      more.push_back(id);
    }
    ++count;
  };
  std::vector<std::pair<size_t, uint64_t>> matches;
  if (!in_batches && list.size() == 1) {
    looked_up.view_element(0);
    KYV_TRY_STATUS(looked_up.candidates(0, keep));
  } else {
    if (auto found = looked_up_matches(looked_up, list, in_batches, matches); !found.ok())
      return found.take_error();
    for (const auto& [row, id] : matches) keep(id);
  }
  const std::span<const uint64_t> ids = count <= kInPlace ? std::span<const uint64_t>(few.data(), count)
                                                           : std::span<const uint64_t>(more);
  if (matched != nullptr) {
    if (!in_batches && list.size() == 1) {
      for (const uint64_t id : ids) matched->emplace_back(0, id);
    } else {
      *matched = std::move(matches);
    }
  }
  if (update.kind == Clause::Kind::Set) {
    // The labels' numbers, found at the first match (which the first label
    // written gets in any case) and kept for the rest; the first few in place.
    constexpr size_t kNumbered = 8;
    std::array<uint32_t, kNumbered> numbers;
    for (size_t m = 0; m < ids.size(); ++m) {
      if (m % kPollRows == 0) poll_interrupt();
      size_t at = 0;
      for (const SetItem& item : update.set().items)
        for (const std::string& label : std::get<set_item::Labels>(item.value).labels) {
          result.stats.added_labels.insert(label);
          uint32_t number = 0;
          if (at < kNumbered) {
            if (m == 0) numbers[at] = label_number_of(label);
            number = numbers[at];
          } else {
            number = label_number_of(label);
          }
          ++at;
          auto added = executor.store.add_label_numbered(ids[m], number, label);
          if (!added.ok()) return added.take_error();
        }
    }
  } else {
    auto removed = remove_from_nodes(executor.store, update.remove().items, ids, result.stats);
    if (!removed.ok()) return removed.take_error();
  }
  result.stats.derive_counters();
  return Unit{};
}

// set_looked_up's writes when an item merges a map: every item's value (or
// map) of every match, checked before the first write, then each match's items
// written in turn, as the row pipeline applies its pending writes.
[[gnu::noinline]] ExecStatus set_looked_up_maps(Executor& executor, LookedUpRows& looked_up, const ValueList& list,
                              const std::vector<SetItem>& items,
                              const std::vector<std::pair<size_t, uint64_t>>& matches, QueryResult& result) {
  struct Written {
    PropertyValue value;              // a property item's
    std::optional<PropertyMap> map;   // a merge's (none: the source is no map, nothing written)
  };
  std::vector<Written> written;
  written.reserve(matches.size() * items.size());
  std::vector<size_t> positions(items.size(), 0);  // of the items' entries in the last element
  for (size_t m = 0; m < matches.size(); ++m) {
    if (m % kPollRows == 0) poll_interrupt();
    const Value& element = list[matches[m].first];
    looked_up.view_element(matches[m].first);
    for (size_t k = 0; k < items.size(); ++k) {
      Written& w = written.emplace_back();
      if (items[k].kind() == SetItem::Kind::MergeProperties) {
        auto source = row_value(looked_up.evaluator(), std::get<set_item::MergeProperties>(items[k].value).value,
                                element, looked_up.context(), positions[k]);
        if (!source.ok()) return source.take_error();
        w.map = merged_item_map(*source);
        continue;
      }
      auto value = row_value(looked_up.evaluator(), std::get<set_item::Property>(items[k].value).value, element,
                             looked_up.context(), positions[k]);
      if (!value.ok()) return value.take_error();
      if (auto checked = check_property_value(*value); !checked.ok()) return checked.take_error();
      w.value = value_to_property_value(std::move(*value));
    }
  }
  for (size_t m = 0; m < matches.size(); ++m) {
    if (m % kPollRows == 0) poll_interrupt();
    const uint64_t id = matches[m].second;
    for (size_t k = 0; k < items.size(); ++k) {
      Written& w = written[m * items.size() + k];
      if (items[k].kind() == SetItem::Kind::MergeProperties) {
        if (w.map) KYV_TRY_STATUS(merge_into_node(executor.store, id, std::move(*w.map), result.stats));
        continue;
      }
      const std::string& key = std::get<set_item::Property>(items[k].value).key;
      KYV_TRY_STATUS(executor.store.set_node_property(id, key, std::move(w.value)));
      result.stats.set_node_properties.insert(id, key);
    }
  }
  result.stats.derive_counters();
  return Unit{};
}

// `[UNWIND $p AS r] MATCH (v ...) SET v.a = ..., ...`, closing, the values
// reading only r, the parameters and literals: the matches of every row, then
// every value, then the writes, in the row pipeline's order.
// `matched`, when given, receives every row's match as (row, node id), in order.
ExecStatus set_looked_up(Executor& executor, LookedUpRows& looked_up, const ValueList& list,
                         const std::vector<SetItem>& items, bool in_batches, QueryResult& result,
                         std::vector<std::pair<size_t, uint64_t>>* matched = nullptr) {
  std::vector<std::pair<size_t, uint64_t>> matches;
  if (auto found = looked_up_matches(looked_up, list, in_batches, matches); !found.ok())
    return found.take_error();
  if (matches.empty()) {
    // Nothing to write: the statistics of a SET that found no node.
    result.stats.derive_counters();
    return Unit{};
  }
  if (merges_maps(items)) {
    KYV_TRY_STATUS(set_looked_up_maps(executor, looked_up, list, items, matches, result));
    if (matched != nullptr) *matched = std::move(matches);
    return Unit{};
  }

  // Every written value, checked before the first write.
  std::vector<PropertyValue> values;
  values.reserve(matches.size() * items.size());
  std::vector<size_t> positions(items.size(), 0);  // of the items' entries in the last element
  for (size_t m = 0; m < matches.size(); ++m) {
    if (m % kPollRows == 0) poll_interrupt();
    const Value& element = list[matches[m].first];
    looked_up.view_element(matches[m].first);
    for (size_t k = 0; k < items.size(); ++k) {
      auto value = row_value(looked_up.evaluator(), std::get<set_item::Property>(items[k].value).value, element,
                             looked_up.context(), positions[k]);
      if (!value.ok()) return value.take_error();
      if (auto checked = check_property_value(*value); !checked.ok())
        return checked.take_error();
      values.push_back(value_to_property_value(std::move(*value)));
    }
  }

  // The writes, in order.
  PropertyKeySet& counted = result.stats.set_node_properties;
  // The items' key numbers in the statistics, looked up once (a few held inline).
  constexpr size_t kInlineKeys = 8;
  std::array<uint32_t, kInlineKeys> inline_numbers;
  std::vector<uint32_t> more_numbers;
  if (items.size() > kInlineKeys) more_numbers.resize(items.size());
  uint32_t* key_numbers = items.size() > kInlineKeys ? more_numbers.data() : inline_numbers.data();
  for (size_t k = 0; k < items.size(); ++k)
    key_numbers[k] = counted.key_number(std::get<set_item::Property>(items[k].value).key);
  // A batch of matches at a time, one item's key over the batch's nodes at a
  // time: each node ends with the values and the key order that writing its
  // items in turn, node after node, gives.
  std::vector<PropertyKey> keys(items.size());
  for (size_t k = 0; k < items.size(); ++k) keys[k] = intern_property_key(std::get<set_item::Property>(items[k].value).key);
  std::vector<uint64_t> ids;
  std::vector<PropertyValue> column;
  counted.reserve(matches.size() * items.size());
  for (size_t begin = 0; begin < matches.size(); begin += kPollRows) {
    const size_t end = std::min(matches.size(), begin + kPollRows);
    ids.clear();
    for (size_t m = begin; m < end; ++m) ids.push_back(matches[m].second);
    for (size_t k = 0; k < items.size(); ++k) {
      column.clear();
      for (size_t m = begin; m < end; ++m) column.push_back(std::move(values[m * items.size() + k]));
      auto written = executor.store.exchange_node_properties(ids, keys[k], column, nullptr);
      if (!written.ok()) return written.take_error();
    }
    for (uint64_t id : ids)
      for (size_t k = 0; k < items.size(); ++k) counted.insert(id, key_numbers[k]);
  }
  result.stats.derive_counters();
  if (matched != nullptr) *matched = std::move(matches);
  return Unit{};
}

// The part's result made where run_param_list_writes hands it back:
// `write(result)` fills it, or its error takes its place.
template <typename Write>
std::optional<ExecResult<QueryResult>> result_in_place(Write&& write) {
  std::optional<ExecResult<QueryResult>> done(std::in_place, std::in_place);
  if (ExecStatus status = write(**done); !status.ok()) done.emplace(status.take_error());
  return done;
}

// `[UNWIND $p AS r] MATCH <looked-up nodes>` as the first `count` clauses of a
// part: the list of its elements (one Null element without an UNWIND), r's name
// and the node patterns.
struct LookedUpForm {
  const ValueList* list = nullptr;
  const std::string* row_name = nullptr;  // nullptr without an UNWIND
  NodeParts nodes;
};

// The form of the first `count` clauses, or nullopt when they are of another
// form or the UNWIND's parameter is not a non-empty list.
std::optional<LookedUpForm> looked_up_form(const std::vector<Clause>& clauses, size_t count, const EvalContext& base) {
  if (count == 0 || count > 2 || count > clauses.size()) return std::nullopt;
  const bool unwinds = clauses[0].kind == Clause::Kind::Unwind;
  const size_t match = unwinds ? 1 : 0;
  if (count != match + 1 || clauses[match].kind != Clause::Kind::Match) return std::nullopt;
  LookedUpForm form;
  form.row_name = unwinds ? &clauses[0].unwind().variable : nullptr;
  form.nodes = looked_up_nodes(clauses[match].match(), form.row_name);
  if (form.nodes.empty()) return std::nullopt;
  static const ValueList kOneRow{Value::null()};
  form.list = unwinds ? unwound_list(clauses[0].unwind(), base) : &kOneRow;
  if (form.list == nullptr) return std::nullopt;
  // Several parts are read one after the other where the row pipeline may read
  // them in another order: only where none of them can fail.
  if (form.nodes.size() > 1 && (!parameters_given(form.nodes, base) || (unwinds && !all_maps(*form.list))))
    return std::nullopt;
  return form;
}

// `MATCH (a ...), (b ...) MERGE (a)-[r:T]->(b) ...` (merges_hop_between): the
// candidates of a, then (when there are any) those of b, then the merge over
// every pair in row order.
ExecResult<QueryResult> merge_looked_up_hops(Executor& executor, LookedUpRows& looked_up, const LookedUpForm& form,
                                             const MergeClause& merge, const EvalContext& base, KeptMerge& kept) {
  // The candidates, the first one of each held in place.
  std::array<std::array<uint64_t, 1>, 2> first;
  std::array<std::vector<uint64_t>, 2> more;
  std::array<std::span<const uint64_t>, 2> found;
  looked_up.view_element(0);
  for (size_t p = 0; p < 2; ++p) {
    looked_up.start_from(p, kept.numbers[p]);
    size_t count = 0;
    auto done = looked_up.candidates(p, [&](uint64_t id) {
      if (count == 1) more[p].push_back(first[p][0]);
      if (count == 0) {
        first[p][0] = id;
      } else {
        more[p].push_back(id);
      }
      ++count;
    });
    kept.numbers[p] = looked_up.numbers(p);
    if (!done.ok()) return ExecResult<QueryResult>(done.take_error());
    found[p] = count <= 1 ? std::span<const uint64_t>(first[p].data(), count) : std::span<const uint64_t>(more[p]);
    if (count == 0) break;
  }
  return merge_hops_between(executor, merge, *form.nodes[0]->variable, *form.nodes[1]->variable, found[0], found[1],
                            base, kept);
}

}  // namespace

bool merges_point_node_alone(const ClauseRunner& runner, const std::vector<Clause>& clauses, const EvalContext& base) {
  return runner.executor != nullptr && base.parent() == nullptr && base.binds_nothing() && clauses.size() == 1 &&
         clauses[0].kind == Clause::Kind::Merge && merges_point_node(clauses[0].merge()) &&
         runner.executor->store.pending_entities() != nullptr;
}

ExecResult<QueryResult> run_point_node_merge(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                             const EvalContext& base) {
  vec::KeptPlan lease(&clauses);
  ExecResult<QueryResult> done(std::in_place);
  if (ExecStatus status = merge_point_node(*runner.executor, clauses[0].merge(), base, kept_merge(lease), *done);
      !status.ok())
    done = status.take_error();
  return done;
}

std::optional<ExecResult<QueryResult>> run_param_list_writes(const ClauseRunner& runner,
                                                             const std::vector<Clause>& clauses,
                                                             const EvalContext& base) {
  if (runner.executor == nullptr || base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  if (clauses.empty() || clauses.size() > 3) return std::nullopt;
  if (clauses.size() == 1) {
    // A part of one updating clause runs over the one empty row.
    if (!is_updating_clause(clauses[0].kind)) return std::nullopt;
    if (merges_point_node_alone(runner, clauses, base)) return run_point_node_merge(runner, clauses, base);
    RecordSet rows;
    rows.emplace_back();
    return write_unwound(*runner.executor, clauses[0], base, std::move(rows));
  }
  const bool unwinds = clauses[0].kind == Clause::Kind::Unwind;
  if (unwinds && clauses.size() == 2) {
    if (!is_updating_clause(clauses[1].kind)) return std::nullopt;
    const ValueList* list = unwound_list(clauses[0].unwind(), base);
    if (list == nullptr) return std::nullopt;
    const std::string& row = clauses[0].unwind().variable;
    if (clauses[1].kind == Clause::Kind::Merge && merges_row_node(clauses[1].merge(), row))
      return merge_row_nodes(*runner.executor, clauses[1].merge(), row, *list, base);
    if (clauses[1].kind == Clause::Kind::Create && creates_row_nodes(clauses[1].create(), row))
      return create_row_nodes(*runner.executor, clauses[1].create(), row, *list, base);
    return write_unwound(*runner.executor, clauses[1], base, unwound_rows(*list, clauses[0].unwind().variable));
  }
  // [UNWIND $p AS r] MATCH <looked-up nodes> <closing updating clause>
  const size_t match = unwinds ? 1 : 0;
  if (clauses.size() != match + 2) return std::nullopt;
  const Clause& update = clauses[match + 1];
  if (!is_updating_clause(update.kind)) return std::nullopt;
  const std::optional<LookedUpForm> form = looked_up_form(clauses, match + 1, base);
  if (!form) return std::nullopt;
  Executor& executor = *runner.executor;
  LookedUpRows looked_up(executor, *form->list, form->row_name, form->nodes, base);
  const std::string* row_name = form->row_name;
  if (form->nodes.size() == 1 && update.kind == Clause::Kind::Set &&
      sets_row_values(update.set(), *form->nodes.front()->variable, row_name != nullptr ? *row_name : std::string()))
    return result_in_place([&](QueryResult& result) {
      return set_looked_up(executor, looked_up, *form->list, update.set().items, looked_up.looks_up_in_batches(base),
                           result);
    });
  if (form->nodes.size() == 1 && writes_node_labels_or_removes(update, *form->nodes.front()->variable))
    return result_in_place([&](QueryResult& result) {
      return write_looked_up_nodes(executor, looked_up, *form->list, update, looked_up.looks_up_in_batches(base),
                                   result);
    });
  if (row_name == nullptr && form->nodes.size() == 2 && update.kind == Clause::Kind::Merge &&
      executor.store.pending_entities() != nullptr &&
      merges_hop_between(update.merge(), *form->nodes[0]->variable, *form->nodes[1]->variable))
  {
    vec::KeptPlan lease(&clauses);
    return merge_looked_up_hops(executor, looked_up, *form, update.merge(), base, kept_merge(lease));
  }
  auto rows = looked_up.rows(looked_up.looks_up_in_batches(base));
  if (!rows.ok()) return ExecResult<QueryResult>(rows.take_error());
  return write_unwound(executor, update, base, std::move(*rows));
}

std::optional<ExecStatus> set_looked_up_nodes(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                              size_t count, const EvalContext& base, QueryResult& result,
                                              WrittenNodes& written) {
  if (runner.executor == nullptr || base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  if (count < 2 || count > clauses.size()) return std::nullopt;
  const Clause& update = clauses[count - 1];
  if (update.kind != Clause::Kind::Set && update.kind != Clause::Kind::Remove) return std::nullopt;
  const std::optional<LookedUpForm> form = looked_up_form(clauses, count - 1, base);
  if (!form || form->nodes.size() != 1) return std::nullopt;
  const std::string& node = *form->nodes.front()->variable;
  const bool sets_values =
      update.kind == Clause::Kind::Set &&
      sets_row_values(update.set(), node, form->row_name != nullptr ? *form->row_name : std::string());
  if (!sets_values && !writes_node_labels_or_removes(update, node)) return std::nullopt;
  Executor& executor = *runner.executor;
  LookedUpRows looked_up(executor, *form->list, form->row_name, form->nodes, base);
  written.list = form->list;
  written.row_name = form->row_name;
  written.node = &node;
  const bool in_batches = looked_up.looks_up_in_batches(base);
  if (sets_values)
    return set_looked_up(executor, looked_up, *form->list, update.set().items, in_batches, result, &written.rows);
  return write_looked_up_nodes(executor, looked_up, *form->list, update, in_batches, result, &written.rows);
}

std::optional<ExecStatus> write_unwound_nodes(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                              size_t count, const EvalContext& base, QueryResult& result,
                                              WrittenNodes& written) {
  if (runner.executor == nullptr || base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  if (count != 2 || clauses.size() <= count || clauses[0].kind != Clause::Kind::Unwind) return std::nullopt;
  const std::string& row = clauses[0].unwind().variable;
  const Clause& write = clauses[1];
  const NodePattern* node = nullptr;
  if (write.kind == Clause::Kind::Create && creates_row_nodes(write.create(), row)) {
    node = &write.create().pattern.parts.front().element.chain().start;
  } else if (write.kind == Clause::Kind::Merge && !write.merge().on_match && merges_row_node(write.merge(), row)) {
    // Without ON MATCH items no node changes once its row is made: the rows
    // read the nodes as they stand after the clause.
    node = &write.merge().pattern.element.chain().start;
  }
  if (node == nullptr || !node->variable) return std::nullopt;
  const ValueList* list = unwound_list(clauses[0].unwind(), base);
  if (list == nullptr) return std::nullopt;
  auto made = write.kind == Clause::Kind::Create
                  ? create_row_nodes(*runner.executor, write.create(), row, *list, base, &written.rows)
                  : merge_row_nodes(*runner.executor, write.merge(), row, *list, base, &written.rows);
  if (!made.ok()) return ExecStatus(made.take_error());
  result.stats = std::move(made->stats);
  written.list = list;
  written.row_name = &row;
  written.node = &*node->variable;
  return ExecStatus(Unit{});
}

RecordSet written_node_rows(GraphBackend& store, const WrittenNodes& written) {
  LayoutRef layout;
  if (written.row_name != nullptr) layout = layout_appending(nullptr, *written.row_name);
  layout = layout_appending(layout.get(), *written.node);
  const size_t at = written.row_name != nullptr ? 1 : 0;
  PendingEntities* pending = store.pending_entities();
  RecordSet rows;
  rows.reserve(written.rows.size());
  for (const auto& [element, id] : written.rows) {
    Record& row = rows.emplace_back(layout);
    if (at == 1) row.value(0) = (*written.list)[element];
    if (pending != nullptr) {
      row.value(at) = Value::pending_node(id, *pending);
    } else if (auto value = read_node_value(store, id)) {
      row.value(at) = std::move(*value);
    }
  }
  return rows;
}

std::optional<ExecResult<RecordSet>> looked_up_rows(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                                    size_t count, const EvalContext& base) {
  if (runner.executor == nullptr || base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  const std::optional<LookedUpForm> form = looked_up_form(clauses, count, base);
  if (!form) return std::nullopt;
  LookedUpRows looked_up(*runner.executor, *form->list, form->row_name, form->nodes, base);
  return looked_up.rows(looked_up.looks_up_in_batches(base));
}

}  // namespace kyv
