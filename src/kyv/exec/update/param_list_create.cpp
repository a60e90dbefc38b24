/*
 * Makes one node for each element of a list, with the labels and property map of a single-node
 * CREATE pattern whose values depend on the element. The first function decides whether a clause
 * has that form, and the second relies on its yes, reading the one part, its start node and its
 * map without testing them again. Elements are turned into property rows batch by batch, and each
 * batch goes to the store in one call whose callback counts the statistics. A failing element ends
 * the run with an error, but the nodes of the elements before it are already in the store by then.
 */
#include "kyv/exec/update/param_list_create.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/pattern_creator.h"
#include "kyv/exec/update/row_values.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/property_rows.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

// Elements read and created at a time.
constexpr size_t kCreateBatch = 1024;

// The map's entry read in place: `r.name` over a map element, its position in
// the element remembered for the next (nullptr: any other expression).
const ex::PropertyAccess* row_entry_access(const Expression& e, const std::string& row) {
  // Matches only a property read directly on the variable: `r.name` passes, while `r.a.b` gives
  // nullptr because its object is itself a property access.
  const auto* access = e.get_if<ex::PropertyAccess>();
  if (access == nullptr) return nullptr;
  const auto* variable = access->object->get_if<ex::Variable>();
  return variable != nullptr && variable->name == row ? access : nullptr;
}

}  // namespace

bool creates_row_nodes(const CreateClause& create, const std::string& row) {
  if (create.pattern.parts.size() != 1) return false;
  const PatternPart& part = create.pattern.parts.front();
  if (part.variable || part.element.kind() != PatternElement::Kind::Chain || !part.element.chain().chain.empty())
    return false;
  const NodePattern& node = part.element.chain().start;
  // A node named like the list variable is refused, since that name already stands for the
  // element.
  if (node.variable && *node.variable == row) return false;
  if (!node.properties) return true;
  if (node.properties->kind() != PatternProperties::Kind::Map) return false;
  for (const auto& [key, value] : node.properties->map())
    if (!reads_only_row(value, row)) return false;
  return true;
}

ExecResult<QueryResult> create_row_nodes(Executor& executor, const CreateClause& create, const std::string& row,
                                         const ValueList& list, const EvalContext& base,
                                         std::vector<std::pair<size_t, uint64_t>>* created) {
  KYV_TRY_STATUS(check_creatable(create.pattern.parts));
  const NodePattern& node = create.pattern.parts.front().element.chain().start;
  static const ExpressionMap kNoEntries;
  const ExpressionMap& map = node.properties ? node.properties->map() : kNoEntries;
  const size_t width = map.size();
  const ExpressionEvaluator evaluator = executor.evaluator();
  QueryResult result;
  MutationStats& stats = result.stats;

  // r alone, bound only where an entry is evaluated.
  Record bound(layout_appending(nullptr, row));
  // The context views `bound` rather than the caller's row, so writing its one slot later changes
  // what the expressions see, with other names left to `base`.
  EvalContext context = EvalContext::layered_over(base);
  context.view_record(bound);

  PatternKeys keys;
  std::vector<const ex::PropertyAccess*> in_place(width);
  std::vector<uint32_t> key_numbers(width);
  for (size_t i = 0; i < width; ++i) {
    keys.keys.push_back(intern_property_key(map.at_index(i).first));
    in_place[i] = row_entry_access(map.at_index(i).second, row);
    key_numbers[i] = stats.set_node_properties.key_number(map.at_index(i).first);
  }
  keys.positions.assign(width, 0);
  LabelSet labels(node.labels);
  bool labels_counted = false;

  PropertyRows rows;
  std::vector<uint8_t> present;  // per value of the batch: not Null
  const uint32_t keys_at = rows.add_keys(keys.keys.data(), width);
  // The batch's nodes, made; their statistics counted.
  auto create_batch = [&]() {
    const size_t count = rows.size();
    if (count == 0) return;
    // Which labels are new has to be asked before the first nodes exist, and only once. An empty
    // batch has returned above, so an empty list counts no labels.
    if (!labels_counted) {
      for (std::string& label : collect_new_labels(node.labels, executor.store))
        stats.added_labels.insert(std::move(label));
      labels_counted = true;
    }
    PropertyRows::Reader reader(rows);
    // The store may report the batch in several pieces; `done` is how many rows earlier pieces
    // covered, and so the offset into `present`.
    size_t done = 0;
    executor.store.create_nodes(labels, count, reader, [&](uint64_t first_id, size_t n) {
      stats.nodes_created += n;
      for (size_t r = 0; r < n; ++r) stats.created_nodes.insert_new(first_id + r);
      // Every element makes one node, in order.
      if (created != nullptr)
        for (size_t r = 0; r < n; ++r) created->emplace_back(created->size(), first_id + r);
      // Each key's pairs as runs of nodes whose value is not Null.
      for (size_t i = 0; i < width; ++i) {
        // A Null or the end closes a run. With four nodes holding 5, Null, Null, 8, the runs start
        // at offsets 0, 2 and 3 with lengths 1, 0 and 1. The test of `r < n` comes first so that
        // the closing step reads no flag.
        size_t from = 0;
        for (size_t r = 0; r <= n; ++r) {
          if (r < n && present[(done + r) * width + i] != 0) continue;
          stats.set_node_properties.insert_new_run(first_id + from, r - from, key_numbers[i]);
          from = r + 1;
        }
      }
      done += n;
    });
    rows.clear();
    present.clear();
  };

  for (size_t begin = 0; begin < list.size(); begin += kCreateBatch) {
    const size_t end = std::min(list.size(), begin + kCreateBatch);
    rows.clear();
    rows.reserve(end - begin, (end - begin) * width);
    present.reserve((end - begin) * width);
    // The rows below still use `keys_at` from the first call, so adding the same keys after the
    // clear has to give that same position.
    rows.add_keys(keys.keys.data(), width);
    std::vector<PropertyValue>& values = rows.values();
    for (size_t e = begin; e < end; ++e) {
      const Value& element = list[e];
      const bool is_map = element.is(Value::Kind::Map);
      bool viewed = false;
      for (size_t i = 0; i < width; ++i) {
        if (in_place[i] != nullptr && is_map) {
          const Value* entry = keys.find(i, element.as_map(), in_place[i]->key);
          values.push_back(entry != nullptr ? stored_form(*entry) : PropertyValue::null());
        } else {
          // The element is copied into the slot at most once, and not at all when every entry is
          // read in place.
          if (!viewed) {
            bound.value(0) = element;
            viewed = true;
          }
          auto value = evaluate(evaluator, map.at_index(i).second, context);
          if (!value.ok()) {
            // The elements before this one make their nodes first.
            values.resize(values.size() - i);
            present.resize(values.size());
            create_batch();
            return ExecResult<QueryResult>(value.take_error());
          }
          values.push_back(value_to_property_value(std::move(*value)));
        }
        // One flag is kept per value, row after row, matching the `row * width + key` index used
        // when the runs are counted.
        present.push_back(values.back().is(PropertyValue::Kind::Null) ? 0 : 1);
      }
      rows.add_row(keys_at, static_cast<uint32_t>(width));
    }
    create_batch();
  }
  stats.derive_counters();
  return ExecResult<QueryResult>(std::move(result));
}

}  // namespace kyv
