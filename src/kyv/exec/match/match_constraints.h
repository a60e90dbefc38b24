// The tests a pattern element puts on a stored or bound entity: labels, types and
// property maps. Property expressions are evaluated against the match's context,
// which is the same for every candidate, so each is evaluated at most once per
// match (when first needed) and its value reused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/store/properties_ref.h"
#include "kyv/value/errors.h"
#include "kyv/value/property_key.h"
#include "kyv/value/property_value.h"
#include "kyv/value/value.h"

namespace kyv {

class NodeView;
class RelationshipView;

namespace match_detail {

// A property that every match carries with a value known before any candidate
// is read, so that the store can look candidates up by it.
struct LookupKey {
  std::string_view key;
  PropertyValue value;
  // The key's number when the caller knew it (kNoPropertyKey otherwise).
  PropertyKey number = kNoPropertyKey;
};

// The property map of a node or relationship pattern. A `$param` map that is
// missing or not a map imposes nothing; a property the entity lacks reads as Null.
class PropertyConstraint {
 public:
  explicit PropertyConstraint(const std::optional<PatternProperties>& properties);

  // The first entry (in written order, or the `$param` map's order) whose value
  // the stores look up by: a boolean, number or string, or a list of those and
  // nulls. Written entries are evaluated in order up to that one and their values
  // kept for the tests; an entry that fails to evaluate ends the search with no
  // key (the tests then meet the error where they always would).
  std::optional<LookupKey> lookup_key(const ExpressionEvaluator& evaluator, const EvalContext& context);

  ExecResult<bool> test(const ExpressionEvaluator& evaluator, const EvalContext& context,
                        PropertiesRef stored);
  ExecResult<bool> test(const ExpressionEvaluator& evaluator, const EvalContext& context,
                        const ValueMap& properties);
  // test() without an evaluator, when every written entry is evaluated already
  // (such a test cannot fail); nullopt when one is not (or the map is a `$param`).
  std::optional<bool> test_evaluated(PropertiesRef stored);
  // True when the pattern gives no properties: every node or relationship passes.
  bool none() const { return properties_ == nullptr; }
  // Whether no test can fail: every written entry is evaluated now (the values
  // are kept for the tests) and none raised an error. An entry that fails is
  // evaluated again when a test needs it, so its error is met where it would be.
  bool cannot_fail(const ExpressionEvaluator& evaluator, const EvalContext& context);

 private:
  // `equal(wanted, i, name)`: whether the entity's property `name` (the map's
  // entry i, or a `$param` map's entry when i is npos) equals `wanted`.
  template <typename Equal>
  ExecResult<bool> test_with(const ExpressionEvaluator& evaluator, const EvalContext& context, Equal&& equal);
  // Whether the stored property `name` (the map's entry i, or npos) equals `wanted`.
  bool stored_equal(const Value& wanted, size_t i, const std::string& name, PropertiesRef stored);
  // The property key number of the map's entry i (kNoPropertyKey when no name
  // has that number yet).
  PropertyKey key_of(size_t i, const std::string& name);

  // The value of the written map's entry i, not known yet: evaluated and kept;
  // a parameter's value is read where the context holds it, not copied.
  ExecResult<const Value*> entry(size_t i, const ExpressionEvaluator& evaluator, const EvalContext& context);
  // The value of the map's entry i when known already, else nullptr.
  const Value* known(size_t i) {
    if (const Value* ref = ref_at(i)) return ref;
    const std::optional<Value>& held = value_at(i);
    return held ? &*held : nullptr;
  }
  // The evaluated value of the map's entry i (empty until evaluated), the first
  // entries held in place so that a constraint made for a run allocates nothing.
  std::optional<Value>& value_at(size_t i) { return i < first_values_.size() ? first_values_[i] : more_values_[i - first_values_.size()]; }
  // The parameter value entry i reads, in the run's context (nullptr until read).
  const Value*& ref_at(size_t i) { return i < first_refs_.size() ? first_refs_[i] : more_refs_[i - first_refs_.size()]; }

  const PatternProperties* properties_ = nullptr;
  std::array<std::optional<Value>, 2> first_values_;  // evaluated map entries, in written order
  std::vector<std::optional<Value>> more_values_;     // those past the first ones
  // The entries that read a given parameter: its value in the context, which
  // outlives the run's constraints. Set instead of a held value.
  std::array<const Value*, 2> first_refs_{};
  std::vector<const Value*> more_refs_;
  // The key numbers of the map's first entries, kNoPropertyKey until found (a
  // name keeps its number once given one); held in place, as a constraint is
  // made for every run.
  std::array<PropertyKey, 4> keys_;

  friend class NodeConstraint;
};

// The label and property key numbers a node constraint has found. A name keeps
// its number once given one, so the numbers found for one run of a pattern hold
// for every later run of it.
struct NodeNumbers {
  std::array<uint32_t, 4> labels;
  std::array<PropertyKey, 4> keys;
};

// Labels and properties of a node pattern.
class NodeConstraint {
 public:
  explicit NodeConstraint(const NodePattern& pattern)
      : pattern_(&pattern), properties_(pattern.properties) {
    label_numbers_.fill(kUnknownLabel);
  }

  ExecResult<bool> test(const ExpressionEvaluator& evaluator, const EvalContext& context, const NodeView& node);
  ExecResult<bool> test(const ExpressionEvaluator& evaluator, const EvalContext& context, const NodeValue& node);
  const NodePattern& pattern() const { return *pattern_; }
  // True when the pattern gives neither labels nor properties: every node passes.
  bool accepts_any() const { return pattern_->labels.empty() && properties_.none(); }
  // Whether lookup_key() may give a key: the pattern has properties or an anchor is set.
  bool may_look_up() const { return !properties_.none() || anchor_.has_value(); }
  // The value to look candidates up by: one of the pattern's properties, else
  // the anchor a caller set.
  std::optional<LookupKey> lookup_key(const ExpressionEvaluator& evaluator, const EvalContext& context) {
    if (auto key = properties_.lookup_key(evaluator, context)) return key;
    return anchor_;
  }
  // Lets the candidates be looked up by `key` when the pattern's own properties
  // give no value to look them up by.
  // REQUIRES: no node that lacks the value could be kept or raise an error in
  // what the caller does with the candidates (see vector/plan/where_anchor.h).
  void set_anchor(std::optional<LookupKey> key) { anchor_ = std::move(key); }
  bool cannot_fail(const ExpressionEvaluator& evaluator, const EvalContext& context) {
    return properties_.cannot_fail(evaluator, context);
  }
  // Takes the written map's entries as already evaluated, in written order, in
  // the context the match runs in (the caller read them first).
  // REQUIRES: the pattern writes a map of values.size() entries.
  void take_values(std::span<Value> values) {
    for (size_t i = 0; i < values.size(); ++i) {
      properties_.value_at(i) = std::move(values[i]);
      properties_.ref_at(i) = nullptr;
    }
  }
  // Starts from the numbers an earlier constraint of the same pattern found
  // (numbers still unknown are looked up by name when needed), and hands back
  // those found so far.
  // REQUIRES: `numbers` came from a constraint of this very pattern.
  void start_from(const NodeNumbers& numbers) {
    label_numbers_ = numbers.labels;
    properties_.keys_ = numbers.keys;
  }
  NodeNumbers numbers() const { return NodeNumbers{label_numbers_, properties_.keys_}; }
  // A fresh set of numbers: none known.
  static NodeNumbers unknown_numbers();

  static constexpr uint32_t kUnknownLabel = 0xFFFFFFFFu;
  // The label table's number of the pattern's label `i`, remembered once found;
  // kUnknownLabel while no node has ever carried that label (looked up again
  // on each call until one has).
  uint32_t label_number(size_t i);

 private:

  const NodePattern* pattern_;
  PropertyConstraint properties_;
  // The numbers of the first labels, kUnknownLabel until found; held in place,
  // as a constraint is made for every run.
  std::array<uint32_t, 4> label_numbers_;
  std::optional<LookupKey> anchor_;
};

// Types and properties of a relationship pattern.
class RelationshipConstraint {
 public:
  explicit RelationshipConstraint(const RelationshipPattern& pattern)
      : pattern_(&pattern), properties_(pattern.properties) {}

  bool type_allowed(const std::string& type) const;
  ExecResult<bool> test_properties(const ExpressionEvaluator& evaluator, const EvalContext& context,
                                   PropertiesRef stored) {
    return properties_.test(evaluator, context, stored);
  }
  ExecResult<bool> test_properties(const ExpressionEvaluator& evaluator, const EvalContext& context,
                                   const ValueMap& properties) {
    return properties_.test(evaluator, context, properties);
  }
  const RelationshipPattern& pattern() const { return *pattern_; }
  bool cannot_fail(const ExpressionEvaluator& evaluator, const EvalContext& context) {
    return properties_.cannot_fail(evaluator, context);
  }

 private:
  const RelationshipPattern* pattern_;
  PropertyConstraint properties_;
};

// Length bounds of a variable-length relationship: min defaults to 1 (0 when a
// lower bound was written without a number), max to unbounded.
struct LengthBounds {
  uint32_t min = 1;
  uint32_t max = UINT32_MAX;
};
LengthBounds length_bounds(const RelationshipLength& length);

// What a pattern variable stands for when a pattern element is tested.
struct EntityBinding {
  enum class Kind : uint8_t { Free, Entity, Unmatchable };
  Kind kind = Kind::Free;
  uint64_t id = 0;
};

}  // namespace match_detail
}  // namespace kyv
