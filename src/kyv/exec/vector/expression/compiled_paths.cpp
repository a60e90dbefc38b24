/*
 * Compiles reads of a matched path: the path itself, its length, nodes or relationships, and
 * simple comprehensions over the latter two that never build a path value. Lowering leaves an
 * operation knowing only its part number; give_path_columns later walks the plan and hands over
 * the columns, and bind_run gives the store. Until both have happened, read fails. The ids of a
 * path alternate node, relationship, node, and come either from one id column per element or from
 * the batch's path column; is_id_path on the column list tells which.
 */
#include "kyv/exec/vector/expression/compiled_paths.h"

#include <array>
#include <cctype>
#include <string>

#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/expression/compiled_entities.h"
#include "kyv/exec/vector/expression/compiled_fallback.h"
#include "kyv/exec/vector/expression/compiled_predicate.h"
#include "kyv/exec/vector/scan/id_paths.h"
#include "kyv/exec/vector/plan/parts_layout.h"
#include "kyv/exec/vector/scan/path_columns.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/properties_ref.h"
#include "kyv/value/property_key.h"

namespace kyv::vec {

namespace {

// Not final, because PathComprehension builds on its columns and store. The dynamic_cast to this
// type in give_path_columns thus finds both kinds of operation.
class PathRead : public CompiledOperation {
 public:
  enum class What : uint8_t { Path, Length, Nodes, Relationships };
  PathRead(What what, int part) : what_(what), part_(part) {}

  int part() const { return part_; }
  What what() const { return what_; }
  // Called by give_path_columns after lowering. An empty list counts as "not given yet" and keeps
  // every read failing.
  void set_columns(std::vector<int> columns) { columns_ = std::move(columns); }

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext&) override { store_ = &evaluator.store; }

  bool read(const Batch& batch, size_t row, Value& out) const override {
    if (columns_.empty() || store_ == nullptr) return false;
    // Has to come before the code below, which takes columns_ as one entry per path element; for a
    // path in the path column the number of ids is known only from the row.
    if (is_id_path(columns_)) return read_id_path(batch, row, out);
    if (what_ == What::Length) {
      // Columns alternate node and relationship, so halving the count and rounding down gives the
      // relationships: five columns make 5 / 2 = 2.
      out = Value::integer(static_cast<int64_t>(columns_.size() / 2));
      return true;
    }
    if (what_ == What::Path) {
      out = path_value(*store_, batch, columns_, row);
      return true;
    }
    // The nodes (even positions) or relationships (odd) as the entity values a
    // pattern variable reads, read from the store when first asked for.
    ValueList list;
    // Enough for either choice: five columns hold three nodes (5 / 2 + 1) or two relationships,
    // which leaves one place spare.
    list.reserve(columns_.size() / 2 + 1);
    for (size_t i = what_ == What::Nodes ? 0 : 1; i < columns_.size(); i += 2) {
      const auto column = static_cast<size_t>(columns_[i]);
      Value entity;
      // One entity that can't be read fails the whole row; the partial list is dropped and `out`
      // is left alone.
      if (!entity_value(*store_, columns_[i], batch.ids[column][row], entity)) return false;
      list.push_back(std::move(entity));
    }
    out = Value::list(std::move(list));
    return true;
  }

 private:
  // read for a path in the batch's path column (id_paths.h).
  bool read_id_path(const Batch& batch, size_t row, Value& out) const {
    size_t count = 0;
    const uint64_t* ids = id_path(batch, row, count);
    if (what_ == What::Length) {
      // Here the count belongs to the row, so paths of different lengths can share a batch: seven
      // ids give 3, a single node gives 0.
      out = Value::integer(static_cast<int64_t>(count / 2));
      return true;
    }
    if (what_ == What::Path) {
      out = path_value(*store_, ids, count);
      return true;
    }
    ValueList list;
    list.reserve(count / 2 + 1);
    for (size_t i = what_ == What::Nodes ? 0 : 1; i < count; i += 2) {
      Value entity;
      // No element column stands behind these ids, so the parity of the position is passed
      // instead: 0 for a node, 1 for a relationship.
      if (!entity_value(*store_, static_cast<int>(i % 2), ids[i], entity)) return false;
      list.push_back(std::move(entity));
    }
    out = Value::list(std::move(list));
    return true;
  }

  What what_;
  int part_;
  std::vector<int> columns_;

 protected:
  // The ids of the path on `row` (node, relationship, node, ...) and their number.
  const uint64_t* path_ids(const Batch& batch, size_t row, size_t& count,
                           std::array<uint64_t, 2 * kMaxElements + 1>& scratch) const {
    // The path column already holds the ids side by side, so they are returned in place and
    // `scratch` stays untouched. Otherwise they are gathered into `scratch`, so the result is
    // valid only while both the batch and `scratch` live. The columns must have been given before.
    if (is_id_path(columns_)) return id_path(batch, row, count);
    count = columns_.size();
    for (size_t i = 0; i < count; ++i) scratch[i] = batch.ids[static_cast<size_t>(columns_[i])][row];
    return scratch.data();
  }
  bool has_columns() const { return !columns_.empty(); }

  const GraphBackend* store_ = nullptr;
};

// `[x IN nodes(p) | ...]` or `[x IN relationships(p) | ...]` with no WHERE, whose
// projection is left out, `x`, `id(x)` or `x.key`: the list made from the ids of
// the path's elements, with no path value in between.
class PathComprehension final : public PathRead {
 public:
  enum class Each : uint8_t { Element, Id, Property };
  PathComprehension(What what, int part, Each each, PropertyKey key)
      : PathRead(what, part), relationships_(what == What::Relationships), each_(each), key_(key) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    if (!has_columns() || store_ == nullptr) return false;
    std::array<uint64_t, 2 * kMaxElements + 1> scratch;
    size_t count = 0;
    const uint64_t* ids = path_ids(batch, row, count, scratch);
    if (count == 0 || ids[0] == kNoEntity) {
      // The path of an OPTIONAL MATCH that found nothing: null, and so is the list.
      out = Value::null();
      return true;
    }
    ValueList list;
    list.reserve(count / 2 + 1);
    for (size_t i = relationships_ ? 1 : 0; i < count; i += 2) {
      Value& item = list.emplace_back();
      // Filled in place inside the list; a failure leaves with the unfinished list and doesn't
      // touch `out`.
      if (!element(static_cast<int>(i % 2), ids[i], item)) return false;
    }
    out = Value::list(std::move(list));
    return true;
  }

 private:
  bool element(int parity, uint64_t id, Value& out) const {
    switch (each_) {
      case Each::Element: return entity_value(*store_, parity, id, out);
      case Each::Id:
        // The id is already in the path, so the store isn't asked and this case can't fail.
        out = Value::integer(static_cast<int64_t>(id));
        return true;
      case Each::Property: {
        PropertiesRef properties;
        // Nodes and relationships are fetched by different calls, and an id alone doesn't say
        // which it is; the position in the path does.
        if (parity == 0) {
          auto view = store_->get_node(id);
          if (!view) return false;
          properties = view->properties();
        } else {
          auto view = store_->get_relationship(id);
          if (!view) return false;
          properties = view->properties();
        }
        // A key of kNoPropertyKey skips the search and gives Null, just as a property the entity
        // lacks does. The entity was still fetched first, so one that is missing fails the row
        // even then.
        const PropertyValueHandle value = key_ == kNoPropertyKey ? nullptr : properties.find(key_);
        out = value == nullptr ? Value::null() : property_value_to_value(*value);
        return true;
      }
    }
    return false;
  }

  bool relationships_;
  Each each_;
  PropertyKey key_;
};

// The part whose path `e` names, or -1.
int path_part_of(const Expression& e, const Lowering& lowering) {
  const Expression* x = &e;
  while (const auto* p = x->get_if<ex::Parenthesized>()) x = &*p->inner;
  if (!x->is(Expression::Kind::Variable)) return -1;
  const int name = lowering.element_of(x->as<ex::Variable>().name);
  // Path names count downwards from kPathName: kPathName itself is part 0, and kPathName - 2 is
  // part 2.
  return is_path_name(name) ? kPathName - name : -1;
}

}  // namespace

std::unique_ptr<CompiledOperation> lower_path_read(const Expression& e, const Lowering& lowering) {
  if (e.is(Expression::Kind::Variable)) {
    const int part = path_part_of(e, lowering);
    return part < 0 ? nullptr : std::make_unique<PathRead>(PathRead::What::Path, part);
  }
  if (!e.is(Expression::Kind::FunctionCall)) return nullptr;
  const FunctionCall& call = e.as<FunctionCall>();
  // Anything but a plain call with one argument is left to other lowerings, since only the bare
  // built-in names are matched below.
  if (!call.namespace_.empty() || call.distinct || call.arguments.size() != 1) return nullptr;
  std::string name = call.name;
  // Function names match in any letter case, so `Length(p)` works too. The cast to unsigned char
  // is needed because std::tolower is undefined for negative values.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  PathRead::What what;
  if (name == "length") {
    what = PathRead::What::Length;
  } else if (name == "nodes") {
    what = PathRead::What::Nodes;
  } else if (name == "relationships") {
    what = PathRead::What::Relationships;
  } else {
    return nullptr;
  }
  const int part = path_part_of(call.arguments.front(), lowering);
  return part < 0 ? nullptr : std::make_unique<PathRead>(what, part);
}

std::unique_ptr<CompiledOperation> lower_path_comprehension(const ListComprehension& c, const Lowering& lowering) {
  if (c.filter || !c.list) return nullptr;
  const Expression& list = unparenthesized(*c.list);
  if (!list.is(Expression::Kind::FunctionCall)) return nullptr;
  auto read = lower_path_read(list, lowering);
  // `path` only borrows from `read`, which keeps owning the operation to the end of the function.
  // A refused lowering gives null here as well, so one test covers both cases.
  auto* path = dynamic_cast<PathRead*>(read.get());
  if (path == nullptr || path->what() == PathRead::What::Path || path->what() == PathRead::What::Length)
    return nullptr;
  // The comprehension's own variable, read as a name in the projection.
  auto is_variable = [&](const Expression& e) {
    const Expression& x = unparenthesized(e);
    return x.is(Expression::Kind::Variable) && x.as<ex::Variable>().name == c.variable;
  };
  auto each = PathComprehension::Each::Element;
  PropertyKey key = kNoPropertyKey;
  // With no projection, or with just the variable as in `[x IN nodes(p) | x]`, the default
  // Each::Element stands.
  if (c.projection && !is_variable(*c.projection)) {
    const Expression& projection = unparenthesized(*c.projection);
    if (const auto* call = projection.get_if<FunctionCall>()) {
      // Setting bit 0x20 turns an ASCII capital into its small letter ('I' is 0x49 and becomes
      // 0x69), so `id`, `Id` and `ID` all match without a copy of the name.
      const bool id_call = call->namespace_.empty() && !call->distinct && call->arguments.size() == 1 &&
                           call->name.size() == 2 && (call->name[0] | 0x20) == 'i' && (call->name[1] | 0x20) == 'd';
      if (!id_call || !is_variable(call->arguments.front())) return nullptr;
      each = PathComprehension::Each::Id;
    } else if (const auto* access = projection.get_if<ex::PropertyAccess>()) {
      if (!is_variable(*access->object)) return nullptr;
      each = PathComprehension::Each::Property;
      // Looked up once while lowering, so that rows compare keys and not strings.
      key = find_property_key(access->key);
    } else {
      return nullptr;
    }
  }
  // Only the kind and part carry over from `path`. The new operation starts without columns and
  // gets its own from give_path_columns.
  return std::make_unique<PathComprehension>(path->what(), path->part(), each, key);
}

void give_path_columns(BatchPlan& plan) {
  if (!plan.parts && !plan.chain_path) return;
  // The columns of part `part`'s path, marked used (a chain's path column is
  // none of the elements).
  auto columns_of = [&](int part) {
    // Element columns are marked used because path reads take their ids straight from the batch,
    // even when nothing else in the query names those elements.
    std::vector<int> columns = plan_path_columns(plan, part);
    if (!is_id_path(columns))
      for (int column : columns) plan.uses[static_cast<size_t>(column)] = true;
    return columns;
  };
  auto give = [&](CompiledValue& value) {
    if (value.kind != CompiledValue::Kind::Operation) return;
    // A fallback gets the lookup function itself and not one column list, so it can ask for the
    // parts it needs.
    if (auto* fallback = dynamic_cast<RowFallback*>(value.operation.get())) {
      fallback->give_path_columns(columns_of);
      return;
    }
    auto* read = dynamic_cast<PathRead*>(value.operation.get());
    if (read == nullptr) return;
    read->set_columns(columns_of(read->part()));
  };
  // Every place listed from here on is walked with its nested operands. A path read held anywhere
  // else in the plan would keep empty columns and fail on each row, so a new place for compiled
  // values has to be added here.
  for (OutputItem& item : plan.items) {
    if (item.value) item.value->for_each(give);
    for (OutputItem& further : item.more) further.value->for_each(give);
  }
  for (OrderKey& key : plan.order)
    if (key.value) key.value->for_each(give);
  if (plan.filter) plan.filter->for_each_value(give);
}

}  // namespace kyv::vec
