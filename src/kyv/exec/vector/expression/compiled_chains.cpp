#include "kyv/exec/vector/expression/compiled_chains.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/vector/expression/compiled_predicate.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/int_hash.h"
#include "kyv/value/property_key.h"
#include "kyv/value/value_order.h"

namespace kyv::vec {

namespace {

constexpr size_t kMaxChainHops = 6;

// One entry of a node's property map: the key, and its value as the row gives it.
struct ChainMapEntry {
  const std::string* name = nullptr;
  PropertyKey key = kNoPropertyKey;  // found for each run
  std::unique_ptr<CompiledValue> value;
  Value wanted;  // the row's value, read before the walk
};

// A node of the chain: a node column of the row (`element` >= 0) or a node the
// chain introduces, with the labels and the map it must match.
struct ChainNode {
  int element = -1;
  const std::string* name = nullptr;
  int group = -1;  // the places of one introduced name share a group
  std::vector<std::string> labels;
  std::vector<ChainMapEntry> map;
  bool has_map = false;
  bool constrained() const { return !labels.empty() || has_map; }
};

struct ChainRel {
  const std::vector<std::string>* types = nullptr;
  RelationshipDirection direction = RelationshipDirection::Both;
  const std::string* name = nullptr;
  bool wanted(const RelationshipView& rel) const {
    return types->empty() || std::find(types->begin(), types->end(), rel.rel_type()) != types->end();
  }
};

struct Chain {
  std::vector<ChainNode> nodes;  // hops + 1
  std::vector<ChainRel> rels;
  size_t hops() const { return rels.size(); }
  // The place of a name of the chain in a judged batch: node i at 2i,
  // relationship i at 2i + 1; -1 when the chain does not name it.
  int element_of(std::string_view name) const {
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].name && *nodes[i].name == name) return static_cast<int>(2 * i);
    for (size_t i = 0; i < rels.size(); ++i)
      if (rels[i].name && *rels[i].name == name) return static_cast<int>(2 * i + 1);
    return -1;
  }
};

bool takes_node(const NodePattern& pattern, const Lowering& lowering, ChainNode& node) {
  node.labels = pattern.labels;
  if (pattern.properties) {
    if (pattern.properties->kind() != PatternProperties::Kind::Map) return false;
    const ExpressionMap& map = pattern.properties->map();
    node.has_map = true;
    for (size_t i = 0; i < map.size(); ++i) {
      ChainMapEntry entry;
      entry.name = &map.at_index(i).first;
      entry.value = lowering.operand(map.at_index(i).second);
      if (!entry.value) return false;
      node.map.push_back(std::move(entry));
    }
  }
  if (!pattern.variable) return true;
  node.name = &*pattern.variable;
  const int element = lowering.element_of(*pattern.variable);
  if (element == CompiledValue::kUnboundName) return true;
  if (element < 0 || static_cast<size_t>(element) >= kMaxElements || element % 2 != 0) return false;
  node.element = element;
  return true;
}

std::optional<Chain> chain_of(const Pattern& pattern, const Lowering& lowering) {
  if (pattern.parts.size() != 1 || pattern.parts[0].variable) return std::nullopt;
  const PatternElement& element = pattern.parts[0].element;
  if (element.kind() != PatternElement::Kind::Chain) return std::nullopt;
  const PatternChain& written = element.chain();
  if (written.chain.empty() || written.chain.size() > kMaxChainHops) return std::nullopt;
  Chain chain;
  chain.nodes.resize(written.chain.size() + 1);
  if (!takes_node(written.start, lowering, chain.nodes[0])) return std::nullopt;
  for (size_t i = 0; i < written.chain.size(); ++i) {
    const auto& [rel, node] = written.chain[i];
    if (rel.length || rel.properties) return std::nullopt;
    if (rel.variable && lowering.element_of(*rel.variable) != CompiledValue::kUnboundName) return std::nullopt;
    chain.rels.push_back(ChainRel{&rel.types, rel.direction, rel.variable ? &*rel.variable : nullptr});
    if (!takes_node(node, lowering, chain.nodes[i + 1])) return std::nullopt;
  }
  // Names: a relationship's name is given once and names no node; a node name
  // the chain introduces twice ties its places together.
  for (size_t i = 0; i < chain.rels.size(); ++i) {
    const std::string* name = chain.rels[i].name;
    if (name == nullptr) continue;
    for (size_t j = 0; j < chain.rels.size(); ++j)
      if (j != i && chain.rels[j].name && *chain.rels[j].name == *name) return std::nullopt;
    for (const ChainNode& node : chain.nodes)
      if (node.name && *node.name == *name) return std::nullopt;
  }
  for (size_t i = 0; i < chain.nodes.size(); ++i) {
    ChainNode& node = chain.nodes[i];
    if (node.name == nullptr || node.element >= 0) continue;
    for (size_t j = 0; j < i; ++j)
      if (chain.nodes[j].name && *chain.nodes[j].name == *node.name) {
        node.group = chain.nodes[j].group >= 0 ? chain.nodes[j].group : static_cast<int>(j);
        chain.nodes[j].group = node.group;
        break;
      }
  }
  if (chain.nodes.front().element < 0 && chain.nodes.back().element < 0) return std::nullopt;
  for (const ChainNode& node : chain.nodes)
    if (node.element >= 0) lowering.uses[static_cast<size_t>(node.element)] = true;
  return chain;
}

// Whether evaluating `raw` can raise no error on any match of `chain`: the
// boolean operators, comparisons, null, string and label tests over names,
// properties of nodes and relationships (of the chain or of the row), literals
// and parameters. Arithmetic, function calls (but id) and the rest may fail.
bool cannot_fail(const Expression& raw, const Chain& chain, const Lowering& lowering) {
  const Expression& e = unparenthesized(raw);
  auto entity = [&](const Expression& x, bool node_only) {
    const Expression& v = unparenthesized(x);
    if (!v.is(Expression::Kind::Variable)) return false;
    const std::string& name = v.as<ex::Variable>().name;
    int element = chain.element_of(name);
    if (element < 0) {
      element = lowering.element_of(name);
      if (element < 0 || static_cast<size_t>(element) >= kMaxElements) return false;
    }
    return !node_only || element % 2 == 0;
  };
  switch (e.kind()) {
    case Expression::Kind::Literal:
    case Expression::Kind::Parameter: return true;
    case Expression::Kind::Variable: return entity(e, false);
    case Expression::Kind::PropertyAccess: return entity(*e.as<ex::PropertyAccess>().object, false);
    case Expression::Kind::LabelCheck: return entity(*e.as<ex::LabelCheck>().subject, true);
    case Expression::Kind::NullPredicate: return cannot_fail(*e.as<ex::NullPredicate>().operand, chain, lowering);
    case Expression::Kind::StringPredicate: {
      const auto& s = e.as<ex::StringPredicate>();
      return cannot_fail(*s.left, chain, lowering) && cannot_fail(*s.right, chain, lowering);
    }
    case Expression::Kind::UnaryOp: {
      const auto& u = e.as<ex::UnaryOp>();
      return u.op == UnaryOperator::Not && cannot_fail(*u.operand, chain, lowering);
    }
    case Expression::Kind::BinaryOp: {
      const auto& b = e.as<ex::BinaryOp>();
      switch (b.op) {
        case BinaryOperator::And:
        case BinaryOperator::Or:
        case BinaryOperator::Xor:
        case BinaryOperator::Equal:
        case BinaryOperator::NotEqual:
        case BinaryOperator::LessThan:
        case BinaryOperator::LessThanOrEqual:
        case BinaryOperator::GreaterThan:
        case BinaryOperator::GreaterThanOrEqual:
          return cannot_fail(*b.left, chain, lowering) && cannot_fail(*b.right, chain, lowering);
        default: return false;
      }
    }
    case Expression::Kind::FunctionCall: {
      const auto& call = e.as<FunctionCall>();
      if (!call.namespace_.empty() || call.distinct || call.arguments.size() != 1 || call.name.size() != 2) return false;
      const bool id = (call.name[0] | 0x20) == 'i' && (call.name[1] | 0x20) == 'd';
      return id && entity(call.arguments.front(), false);
    }
    default: return false;
  }
}

// Whether the subquery's RETURN item `raw` is a literal, a name of the chain or
// of the row, or a property of a node or relationship: nothing its projection
// could fail on or aggregate.
bool item_cannot_fail(const Expression& raw, const Chain& chain, const Lowering& lowering) {
  const Expression& e = unparenthesized(raw);
  if (e.is(Expression::Kind::Literal)) return true;
  const bool property = e.is(Expression::Kind::PropertyAccess);
  const Expression& object = property ? unparenthesized(*e.as<ex::PropertyAccess>().object) : e;
  if (!object.is(Expression::Kind::Variable)) return false;
  const std::string& name = object.as<ex::Variable>().name;
  if (chain.element_of(name) >= 0) return true;
  const int element = lowering.element_of(name);
  if (element == CompiledValue::kUnboundName) return false;
  return !property || (element >= 0 && static_cast<size_t>(element) < kMaxElements);
}

// The subquery's WHERE over the chain's matches, judged on a batch of its own:
// node i of the chain at element 2i, relationship i at 2i + 1, and after them
// copies of the row's columns the WHERE reads.
class ChainFilter {
 public:
  static std::unique_ptr<ChainFilter> lower(const Expression& where, const Chain& chain, const Lowering& outer) {
    auto filter = std::unique_ptr<ChainFilter>(new ChainFilter());
    ChainFilter& f = *filter;
    f.places_ = 2 * chain.hops() + 1;
    f.where_ = &where;
    bool refused = false;
    size_t next_node = f.places_ + 1, next_rel = f.places_, next_slot = 0;
    auto element_of = [&](std::string_view name) -> int {
      const int own = chain.element_of(name);
      if (own >= 0) return own;
      const int element = outer.element_of(name);
      if (element == CompiledValue::kUnboundName) return element;
      for (const auto& [inner, o] : f.copies_)
        if (o == element) return inner;
      if (is_value_slot(element)) {
        if (next_slot >= kMaxElements) return refused = true, -1;
        const int inner = kValueSlot + static_cast<int>(next_slot++);
        f.copies_.emplace_back(inner, element);
        return inner;
      }
      if (element < 0 || static_cast<size_t>(element) >= kMaxElements) return refused = true, -1;
      size_t& next = element % 2 == 0 ? next_node : next_rel;
      if (next >= kMaxElements) return refused = true, -1;
      const int inner = static_cast<int>(next);
      next += 2;
      f.copies_.emplace_back(inner, element);
      return inner;
    };
    f.predicate_ = CompiledPredicate::lower(where, element_of, outer.context, f.uses_);
    if (!f.predicate_ || refused) return nullptr;
    std::vector<const Expression*> conjuncts;
    conjuncts_of(where, conjuncts);
    if (conjuncts.size() > 1 && conjuncts.size() <= 32)
      for (const Expression* c : conjuncts) {
        Conjunct conjunct{c, CompiledPredicate::lower(*c, element_of, outer.context, f.uses_)};
        if (!conjunct.predicate || refused) return nullptr;
        f.conjuncts_.push_back(std::move(conjunct));
      }
    bool unknown_key = false;
    auto note_value = [&](CompiledValue& value) {
      if (value.kind == CompiledValue::Kind::Constant && value.parameter != nullptr) f.parameters_.push_back(&value);
      if (value.kind == CompiledValue::Kind::Property) {
        if (value.property.key() == kNoPropertyKey) unknown_key = true;
        if (value.element >= 0 && static_cast<size_t>(value.element) < kMaxElements)
          f.read_maps_[static_cast<size_t>(value.element)] = true;
      }
    };
    f.predicate_->for_each_value(note_value);
    for (Conjunct& conjunct : f.conjuncts_) conjunct.predicate->for_each_value(note_value);
    // A key no stored map holds yet: a later run of a kept plan could find it.
    if (unknown_key) return nullptr;
    for (size_t e = 0; e < f.places_; ++e) f.uses_[e] = true;
    std::array<bool, kMaxElements> slots{};
    for (const auto& [inner, o] : f.copies_) {
      if (is_value_slot(inner)) {
        slots[static_cast<size_t>(inner - kValueSlot)] = true;
      } else {
        f.uses_[static_cast<size_t>(inner)] = true;
        outer.uses[static_cast<size_t>(o)] = true;
      }
    }
    f.batch_.reserve(f.uses_, slots);
    f.batch_.size = 1;
    f.selection_.reserve(f.batch_.capacity);
    return filter;
  }

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) {
    store_ = &evaluator.store;
    missing_parameter_ = false;
    for (CompiledValue* value : parameters_) {
      const Value* v = context.parameter(*value->parameter);
      if (v == nullptr) {
        missing_parameter_ = true;
        continue;
      }
      value->constant = *v;
    }
    predicate_->bind_run(evaluator, context);
    for (Conjunct& conjunct : conjuncts_) conjunct.predicate->bind_run(evaluator, context);
  }

  // Copies the columns of `row` the WHERE reads into the first staged row; false
  // when one cannot be read.
  bool begin_row(const Batch& outer, size_t row) {
    if (store_ == nullptr || missing_parameter_) return false;
    copied_rows_ = 1;
    for (const auto& [inner, o] : copies_) {
      if (is_value_slot(inner)) {
        batch_.values[static_cast<size_t>(inner - kValueSlot)][0] =
            outer.values[static_cast<size_t>(o - kValueSlot)][row];
        continue;
      }
      const size_t e = static_cast<size_t>(inner);
      const uint64_t id = outer.ids[static_cast<size_t>(o)][row];
      batch_.ids[e][0] = id;
      PropertiesRef properties = no_properties();
      if (id != kNoEntity && read_maps_[e]) {
        if (e % 2 == 0) {
          auto view = store_->get_node(id);
          if (!view) return false;
          properties = view->properties();
        } else {
          auto view = store_->get_relationship(id);
          if (!view) return false;
          properties = view->properties();
        }
      }
      batch_.properties[e][0] = properties;
    }
    return true;
  }

  size_t room() const { return batch_.capacity; }
  bool reads_map(size_t element) const { return read_maps_[element]; }
  // The conjuncts of the WHERE (bit i for conjunct i; the WHERE itself is one
  // when it is no AND) that read no name but `a` and `b` and call nothing
  // random: their judgment of a match depends on those two alone. `all` tells
  // whether every conjunct is one of them.
  uint32_t judged_by(const std::string* a, const std::string* b, bool& all) const {
    auto alone = [&](const Expression& e) { return reads_alone(e, a, b); };
    if (conjuncts_.empty()) {
      all = alone(*where_);
      return all ? 1 : 0;
    }
    uint32_t mask = 0;
    for (size_t i = 0; i < conjuncts_.size(); ++i)
      if (alone(*conjuncts_[i].expression)) mask |= uint32_t{1} << i;
    all = mask == (conjuncts_.size() == 32 ? ~uint32_t{0} : (uint32_t{1} << conjuncts_.size()) - 1);
    return mask;
  }

  // The staged rows from `first` to `end` that the conjuncts of `mask` keep
  // (judged_by); null when one fails.
  const Selection* judge_part(uint32_t mask, size_t first, size_t end) {
    if (conjuncts_.empty()) return judge(first, end);
    batch_.size = end;
    selection_.clear();
    for (size_t k = first; k < end; ++k) selection_.push_back(static_cast<uint32_t>(k));
    for (size_t i = 0; i < conjuncts_.size() && !selection_.empty(); ++i)
      if ((mask >> i) & 1)
        if (!conjuncts_[i].predicate->filter(batch_, selection_)) return nullptr;
    return &selection_;
  }

  // Stages a match as row `k`: `ids` and `maps` of the chain's places
  // (2i node i, 2i + 1 relationship i).
  void stage(size_t k, const uint64_t* ids, const PropertiesRef* maps) {
    for (; copied_rows_ <= k; ++copied_rows_) {
      for (const auto& [inner, o] : copies_) {
        if (is_value_slot(inner)) {
          auto& column = batch_.values[static_cast<size_t>(inner - kValueSlot)];
          column[copied_rows_] = column[0];
        } else {
          const size_t e = static_cast<size_t>(inner);
          batch_.ids[e][copied_rows_] = batch_.ids[e][0];
          batch_.properties[e][copied_rows_] = batch_.properties[e][0];
        }
      }
    }
    for (size_t e = 0; e < places_; ++e) {
      batch_.ids[e][k] = ids[e];
      batch_.properties[e][k] = maps[e];
    }
  }

  // The staged rows from `first` to `end` (exclusive) the WHERE keeps, in order;
  // null when it fails on one of them.
  const Selection* judge(size_t first, size_t end) {
    batch_.size = end;
    selection_.clear();
    for (size_t k = first; k < end; ++k) selection_.push_back(static_cast<uint32_t>(k));
    if (!predicate_->filter(batch_, selection_)) return nullptr;
    return &selection_;
  }

 private:
  ChainFilter() = default;

  struct Conjunct {
    const Expression* expression;
    std::unique_ptr<CompiledPredicate> predicate;
  };

  static void conjuncts_of(const Expression& raw, std::vector<const Expression*>& out) {
    const Expression& e = unparenthesized(raw);
    if (e.is(Expression::Kind::BinaryOp) && e.as<ex::BinaryOp>().op == BinaryOperator::And) {
      conjuncts_of(*e.as<ex::BinaryOp>().left, out);
      conjuncts_of(*e.as<ex::BinaryOp>().right, out);
      return;
    }
    out.push_back(&e);
  }

  // Whether `e` names nothing but `a` and `b` and holds no pattern, subquery,
  // comprehension or random function.
  static bool reads_alone(const Expression& e, const std::string* a, const std::string* b) {
    switch (e.kind()) {
      case Expression::Kind::Variable: {
        const std::string& name = e.as<ex::Variable>().name;
        return (a && name == *a) || (b && name == *b);
      }
      case Expression::Kind::PatternComprehension:
      case Expression::Kind::ExistsSubquery:
      case Expression::Kind::PatternPredicate:
      case Expression::Kind::ListComprehension:
      case Expression::Kind::Reduce:
      case Expression::Kind::Quantifier:
      case Expression::Kind::CountAll: return false;
      case Expression::Kind::FunctionCall: {
        const auto& call = e.as<FunctionCall>();
        std::string name = call.name;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (call.namespace_.empty() && (name == "rand" || name == "randomuuid")) return false;
        break;
      }
      default: break;
    }
    bool alone = true;
    for_each_child(e, [&](const Expression& child) { alone = alone && reads_alone(child, a, b); });
    return alone;
  }

  size_t places_ = 0;
  const Expression* where_ = nullptr;
  std::unique_ptr<CompiledPredicate> predicate_;
  std::vector<Conjunct> conjuncts_;  // the WHERE's conjuncts when it is an AND
  std::array<bool, kMaxElements> uses_{};
  std::array<bool, kMaxElements> read_maps_{};
  std::vector<std::pair<int, int>> copies_;  // (element or slot of the batch, of the row)
  std::vector<CompiledValue*> parameters_;
  bool missing_parameter_ = false;
  const GraphBackend* store_ = nullptr;
  Batch batch_;
  Selection selection_;
  size_t copied_rows_ = 1;
};

// Whether the chain has a match from a row: a depth-first walk from a bound end
// that stops at the first match (kept by the filter, when there is one).
class ChainExists final : public CompiledOperation {
 public:
  ChainExists(Chain chain, std::unique_ptr<ChainFilter> filter, bool ordered, bool returns)
      : chain_(std::move(chain)), filter_(std::move(filter)), ordered_(ordered), returns_(returns) {
    const size_t k = chain_.hops();
    for (bool forward : {true, false}) {
      // The last hop of the walk: from `from` over `hop` to the chain's far end.
      const size_t hop = forward ? k - 1 : 0, to = forward ? k : 0;
      const ChainNode& target = chain_.nodes[to];
      bool memo = k >= 2 && !ordered_ && target.element < 0 && target.group < 0;
      for (const ChainMapEntry& entry : target.map)
        memo = memo && entry.value->kind == CompiledValue::Kind::Constant;
      const size_t side = forward ? 0 : 1;
      last_hop_memo_[side] = memo;
      if (filter_) memo_part_[side] = filter_->judged_by(target.name, chain_.rels[hop].name, memo_whole_[side]);
    }
  }

  bool read(const Batch& batch, size_t row, Value& out) const override {
    bool found = false;
    if (!probe(batch, row, found)) return false;
    out = Value::boolean(found && returns_);
    return true;
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    for (ChainNode& node : chain_.nodes)
      for (ChainMapEntry& entry : node.map) entry.value->for_each(visit);
  }

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) override {
    store_ = &evaluator.store;
    for (ChainNode& node : chain_.nodes)
      for (ChainMapEntry& entry : node.map) entry.key = find_property_key(*entry.name);
    if (filter_) filter_->bind_run(evaluator, context);
    for (size_t i = 0; i < 2; ++i) {
      memo_[i].clear();
      memo_entries_[i].clear();
      candidates_[i].clear();
    }
  }

 private:
  // False when the probe cannot be made: a map's value or the WHERE fails.
  bool probe(const Batch& batch, size_t row, bool& found) const {
    if (store_ == nullptr) return false;
    const size_t k = chain_.hops();
    for (size_t i = 0; i <= k; ++i) {
      ChainNode& node = chain_.nodes[i];
      for (ChainMapEntry& entry : node.map) {
        auto v = entry.value->read(batch, row, scratch_);
        if (!v) return false;
        entry.wanted = take_value(*v, scratch_);
      }
      if (node.element < 0) continue;
      const uint64_t id = batch.ids[static_cast<size_t>(node.element)][row];
      // A null node of the row (an OPTIONAL MATCH without a match) matches nothing.
      if (id == kNoEntity) return true;
      bound_[i] = id;
    }
    for (size_t i = 0; i <= k; ++i) {
      const ChainNode& node = chain_.nodes[i];
      if (node.element < 0 || !node.constrained()) continue;
      auto view = store_->get_node(bound_[i]);
      if (!view || !accepts(node, *view)) return true;
    }
    forward_ = true;
    if (!ordered_) {
      const bool first = chain_.nodes.front().element >= 0, last = chain_.nodes.back().element >= 0;
      forward_ = first && (!last || store_->degree(bound_[0]) <= store_->degree(bound_[k]));
    } else if (chain_.nodes.front().element < 0) {
      return false;
    }
    if (filter_ && !filter_->begin_row(batch, row)) return false;
    const size_t origin = forward_ ? 0 : k;
    ids_[2 * origin] = bound_[origin];
    maps_[2 * origin] = no_properties();
    if (filter_ && filter_->reads_map(2 * origin)) {
      auto view = store_->get_node(bound_[origin]);
      if (!view) return false;
      maps_[2 * origin] = view->properties();
    }
    found_ = failed_ = false;
    staged_ = 0;
    chunk_ = 1;
    descend(0);
    if (!found_ && !failed_ && staged_ > 0) judge_staged();
    if (failed_) return false;
    found = found_;
    return true;
  }

  // Whether `node` carries the node's labels and matches its map (the row's
  // values read before the walk), as the row matcher compares them.
  static bool accepts(const ChainNode& pattern, const NodeView& node) {
    for (const std::string& label : pattern.labels)
      if (!node.labels().contains(label)) return false;
    const PropertiesRef stored = node.properties();
    for (const ChainMapEntry& entry : pattern.map) {
      const PropertyValueHandle p = entry.key == kNoPropertyKey ? nullptr : stored.find(entry.key);
      if (p == nullptr) {
        if (!values_equal(entry.wanted, Value::null())) return false;
        continue;
      }
      if (p->is(PropertyValue::Kind::String) && entry.wanted.is(Value::Kind::String)) {
        if (p->as_string() != entry.wanted.as_string()) return false;
        continue;
      }
      if (p->is(PropertyValue::Kind::Integer) && entry.wanted.is(Value::Kind::Integer)) {
        if (p->as_int() != entry.wanted.as_int()) return false;
        continue;
      }
      if (!values_equal(entry.wanted, property_value_to_value(*p))) return false;
    }
    return true;
  }

  // Takes the hops from the `depth`-th on; false once the walk stops.
  bool descend(size_t depth) const {
    const size_t k = chain_.hops();
    if (depth == k) return complete();
    if (depth + 1 == k && last_hop_memo_[forward_ ? 0 : 1]) return last_hop(depth);
    return walk_hop(depth);
  }

  // Takes the `depth`-th hop of the walk over every relationship of its node.
  bool walk_hop(size_t depth) const {
    const size_t k = chain_.hops();
    const size_t hop = forward_ ? depth : k - 1 - depth;
    const size_t from = forward_ ? depth : k - depth;
    const size_t to = forward_ ? depth + 1 : k - depth - 1;
    const ChainRel& rel_pattern = chain_.rels[hop];
    const ChainNode& target = chain_.nodes[to];
    const RelationshipDirection direction = forward_ ? rel_pattern.direction : reversed(rel_pattern.direction);
    const bool read_node = target.constrained() || (filter_ && filter_->reads_map(2 * to));
    const bool read_rel = filter_ && filter_->reads_map(2 * hop + 1);
    bool going = true;
    match_detail::for_each_adjacent(*store_, ids_[2 * from], direction, [&](uint64_t far, const RelationshipView& rel,
                                                                              bool) {
      if (!rel_pattern.wanted(rel)) return true;
      const uint64_t id = rel.id();
      // The relationships taken already: those of the hops before this one in the walk.
      for (size_t d = 0; d < depth; ++d)
        if (ids_[2 * (forward_ ? d : k - 1 - d) + 1] == id) return true;
      if (target.element >= 0) {
        if (far != bound_[to]) return true;
      } else if (target.group >= 0) {
        for (size_t d = 0; d <= depth; ++d) {
          const size_t place = forward_ ? d : k - d;
          if (chain_.nodes[place].group == target.group && ids_[2 * place] != far) return true;
        }
      }
      PropertiesRef far_map = no_properties();
      if (read_node && (target.element < 0 || (filter_ && filter_->reads_map(2 * to)))) {
        auto view = store_->get_node(far);
        if (!view) return true;
        if (target.element < 0 && target.constrained() && !accepts(target, *view)) return true;
        far_map = view->properties();
      }
      ids_[2 * hop + 1] = id;
      maps_[2 * hop + 1] = read_rel ? rel.properties() : no_properties();
      ids_[2 * to] = far;
      maps_[2 * to] = far_map;
      going = descend(depth + 1);
      return going;
    });
    return going;
  }

  // The last hop of the walk, where its far end is new and its map known for
  // the run: the matches past each node that the conjuncts of the WHERE reading
  // only the far end and the last relationship keep (all of them when there is
  // no WHERE) are found once per node and run, up to kCandidates of them. A row
  // then judges only those (a match must use a relationship the hops before did
  // not); where they are not all and the WHERE keeps none, the hop is walked.
  static constexpr size_t kCandidates = 16;
  struct Candidate {
    uint64_t rel, far;
    PropertiesRef rel_map, far_map;
  };
  struct KeptPast {
    uint32_t first = 0, count = 0;
    bool complete = true;
  };

  bool last_hop(size_t depth) const {
    const size_t k = chain_.hops();
    const size_t side = forward_ ? 0 : 1;
    const size_t hop = forward_ ? k - 1 : 0;
    const size_t from = forward_ ? k - 1 : 1;
    const size_t to = forward_ ? k : 0;
    const uint64_t node = ids_[2 * from];
    // The matches a walked hop staged are judged first: the batch is shared.
    if (filter_ && staged_ > 0 && !judge_staged()) return false;
    bool inserted = false;
    uint32_t& slot = memo_[side].get_or_insert(node, &inserted);
    if (inserted) {
      slot = static_cast<uint32_t>(memo_entries_[side].size());
      KeptPast entry;
      if (!kept_past(hop, node, entry)) {
        failed_ = true;
        return false;
      }
      memo_entries_[side].push_back(entry);
    }
    const KeptPast kept = memo_entries_[side][*memo_[side].find(node)];
    const bool whole = !filter_ || memo_whole_[side];
    size_t staged = 0;
    for (uint32_t i = kept.first; i < kept.first + kept.count; ++i) {
      const Candidate& c = candidates_[side][i];
      bool used = false;
      for (size_t d = 0; d < depth; ++d) used = used || ids_[2 * (forward_ ? d : k - 1 - d) + 1] == c.rel;
      if (used) continue;
      if (whole) {
        found_ = true;
        return false;
      }
      ids_[2 * hop + 1] = c.rel;
      maps_[2 * hop + 1] = c.rel_map;
      ids_[2 * to] = c.far;
      maps_[2 * to] = c.far_map;
      filter_->stage(staged++, ids_, maps_);
    }
    if (staged > 0) {
      const Selection* selected = filter_->judge(0, staged);
      if (selected == nullptr) {
        failed_ = true;
        return false;
      }
      if (!selected->empty()) {
        found_ = true;
        return false;
      }
    }
    if (kept.complete) return true;
    // More matches than were kept: with the whole WHERE judged, a list of more
    // relationships than there are hops holds one the hops before did not use,
    // so this is reached only where the rest of the WHERE kept none of them.
    return walk_hop(depth);
  }

  // Into `kept` the first matches past `node` over `hop` (to the chain's far
  // end) that the memo's conjuncts keep, up to kCandidates; false when one fails.
  bool kept_past(size_t hop, uint64_t node, KeptPast& kept) const {
    const size_t k = chain_.hops();
    const size_t side = forward_ ? 0 : 1;
    const size_t to = forward_ ? k : 0;
    const ChainRel& rel_pattern = chain_.rels[hop];
    const ChainNode& target = chain_.nodes[to];
    const RelationshipDirection direction = forward_ ? rel_pattern.direction : reversed(rel_pattern.direction);
    const uint32_t part = filter_ ? memo_part_[side] : 0;
    const bool read_node = target.constrained() || (filter_ && filter_->reads_map(2 * to));
    const bool read_rel = filter_ && filter_->reads_map(2 * hop + 1);
    std::vector<Candidate>& pool = candidates_[side];
    kept.first = static_cast<uint32_t>(pool.size());
    kept.count = 0;
    kept.complete = true;
    bool failed = false;
    staged_candidates_.clear();
    // Keeps the candidate `c`; false once there are more than kCandidates.
    auto keep = [&](const Candidate& c) {
      if (kept.count == kCandidates) {
        kept.complete = false;
        return false;
      }
      pool.push_back(c);
      ++kept.count;
      return true;
    };
    auto judge = [&] {
      const Selection* selected = filter_->judge_part(part, 0, staged_candidates_.size());
      if (selected == nullptr) return failed = true, false;
      bool going = true;
      for (uint32_t i : *selected) {
        going = keep(staged_candidates_[i]);
        if (!going) break;
      }
      staged_candidates_.clear();
      return going;
    };
    match_detail::for_each_adjacent(*store_, node, direction, [&](uint64_t far, const RelationshipView& rel, bool) {
      if (!rel_pattern.wanted(rel)) return true;
      Candidate c{rel.id(), far, read_rel ? rel.properties() : no_properties(), no_properties()};
      if (read_node) {
        auto view = store_->get_node(far);
        if (!view) return true;
        if (target.constrained() && !accepts(target, *view)) return true;
        c.far_map = view->properties();
      }
      if (part == 0) return keep(c);
      ids_[2 * hop + 1] = c.rel;
      maps_[2 * hop + 1] = c.rel_map;
      ids_[2 * to] = c.far;
      maps_[2 * to] = c.far_map;
      filter_->stage(staged_candidates_.size(), ids_, maps_);
      staged_candidates_.push_back(c);
      if (staged_candidates_.size() < filter_->room()) return true;
      return judge();
    });
    if (!failed && part != 0 && !staged_candidates_.empty() && kept.complete) judge();
    return !failed;
  }

  // A whole match: found, or staged for the filter; false once the walk stops.
  bool complete() const {
    if (!filter_) {
      found_ = true;
      return false;
    }
    filter_->stage(staged_, ids_, maps_);
    if (++staged_ < chunk_) return true;
    chunk_ = std::min(chunk_ * 2, filter_->room());
    return judge_staged();
  }

  // Judges the staged matches (in walk order), together and, when that fails,
  // one by one, so that the walk stops where the subquery's run stops: at the
  // first match kept, or the first on which the WHERE fails (`failed_`).
  bool judge_staged() const {
    const size_t n = staged_;
    staged_ = 0;
    if (const Selection* kept = filter_->judge(0, n)) {
      found_ = !kept->empty();
      return !found_;
    }
    for (size_t i = 0; i < n; ++i) {
      const Selection* kept = filter_->judge(i, i + 1);
      if (kept == nullptr) {
        failed_ = true;
        return false;
      }
      if (!kept->empty()) {
        found_ = true;
        return false;
      }
    }
    return true;
  }

  mutable Chain chain_;
  std::unique_ptr<ChainFilter> filter_;
  bool ordered_ = false;  // the walk keeps the row matcher's order (the WHERE may fail)
  bool returns_ = true;   // a match makes the answer true
  const GraphBackend* store_ = nullptr;
  // The walk: the bound nodes by place, the ids and maps of the match so far
  // (2i node i, 2i + 1 relationship i), its direction and outcome.
  mutable uint64_t bound_[kMaxChainHops + 1] = {};
  mutable uint64_t ids_[2 * kMaxChainHops + 1] = {};
  mutable PropertiesRef maps_[2 * kMaxChainHops + 1];
  mutable Value scratch_;
  mutable bool forward_ = true, found_ = false, failed_ = false;
  mutable size_t staged_ = 0, chunk_ = 1;
  // By direction of the walk (forward, backward): whether its last hop is
  // found once per node, and what was found, by node.
  bool last_hop_memo_[2] = {false, false};
  uint32_t memo_part_[2] = {0, 0};        // the conjuncts the candidates pass
  bool memo_whole_[2] = {false, false};   // whether those are the whole WHERE
  mutable IntHashMap<uint64_t, uint32_t> memo_[2];
  mutable std::vector<KeptPast> memo_entries_[2];
  mutable std::vector<Candidate> candidates_[2];
  mutable std::vector<Candidate> staged_candidates_;
};

}  // namespace

std::unique_ptr<CompiledOperation> lower_chain_exists(const Pattern& pattern, const Expression* where,
                                                      const Projection* returned, bool returns,
                                                      const Lowering& lowering) {
  auto chain = chain_of(pattern, lowering);
  if (!chain) return nullptr;
  if (returned != nullptr && returned->items.kind != ProjectionItems::Kind::All)
    for (const ProjectionItem& item : returned->items.items)
      if (!item_cannot_fail(item.expression, *chain, lowering)) return nullptr;
  std::unique_ptr<ChainFilter> filter;
  bool ordered = false;
  if (where != nullptr) {
    ordered = !cannot_fail(*where, *chain, lowering);
    // A WHERE that may fail is judged in the row matcher's order, from the start.
    if (ordered && chain->nodes.front().element < 0) return nullptr;
    filter = ChainFilter::lower(*where, *chain, lowering);
    if (!filter) return nullptr;
  }
  return std::make_unique<ChainExists>(std::move(*chain), std::move(filter), ordered, returns);
}

}  // namespace kyv::vec
