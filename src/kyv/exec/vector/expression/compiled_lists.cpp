/*
 * Turns list and map literals, subscripts, slices and property reads on computed values into
 * operations that work on one batch row at a time. Lowering a tree node first lowers its children
 * and gives up with nullptr when one of them can't be lowered, so an operation is built only with
 * complete operands. At run time read takes the operand values in order, checks or combines them
 * with the evaluator's routines, and writes `out` only once everything has succeeded. Operands
 * computed on the fly land in mutable scratch members that the next read overwrites. Property
 * reads also need bind_run before the first row.
 */
#include "kyv/exec/vector/expression/compiled_lists.h"

#include <string>
#include <utility>
#include <vector>

#include "kyv/exec/eval/evaluator_parts.h"

namespace kyv::vec {

namespace {

using Operands = std::vector<std::unique_ptr<CompiledValue>>;

// Reads `operand` on `row` as a value of its own (moved out of `scratch` when
// computed there).
bool read_value(const CompiledValue& operand, const Batch& batch, size_t row, Value& scratch, Value& out) {
  auto v = operand.read(batch, row, scratch);
  if (!v) return false;
  // `v` may point into `scratch`, so the value is taken out before returning; this lets callers
  // pass the same `scratch` for one operand after another.
  out = take_value(*v, scratch);
  return true;
}

class ListLiteral final : public CompiledOperation {
 public:
  explicit ListLiteral(Operands items) : items_(std::move(items)) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    // Sized up front and filled by position. The list is local, so when the second of three
    // entries fails, the first is dropped with it and `out` keeps what it held.
    ValueList list(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
      if (!read_value(*items_[i], batch, row, scratch_, list[i])) return false;
      // Checked before the next entry is read: in `[a, b]`, an `a` that can't be nested ends the
      // read and `b` is never reached.
      if (!check_nestable(list[i]).ok()) return false;
    }
    out = Value::list(std::move(list));
    return true;
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    // for_each goes on into the entry's own operands, so a walk also reaches reads nested in the
    // literal, such as the path read in `[length(p)]` that give_path_columns has to supply.
    for (auto& item : items_) item->for_each(visit);
  }

 private:
  Operands items_;
  mutable Value scratch_;
};

class MapLiteral final : public CompiledOperation {
 public:
  MapLiteral(std::vector<std::string> keys, Operands values) : keys_(std::move(keys)), values_(std::move(values)) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    ValueMap map;
    map.reserve(keys_.size());
    for (size_t i = 0; i < keys_.size(); ++i) {
      Value v;
      if (!read_value(*values_[i], batch, row, scratch_, v)) return false;
      if (!check_nestable(v).ok()) return false;
      map.insert(keys_[i], std::move(v));
    }
    out = Value::map(std::move(map));
    return true;
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    for (auto& value : values_) value->for_each(visit);
  }

 private:
  // Parallel to values_: read counts by keys_ and uses the same position in values_, so both must
  // have the same length.
  std::vector<std::string> keys_;
  Operands values_;
  mutable Value scratch_;
};

class IndexAccess final : public CompiledOperation {
 public:
  IndexAccess(std::unique_ptr<CompiledValue> container, std::unique_ptr<CompiledValue> index)
      : container_(std::move(container)), index_(std::move(index)) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    auto target = container_->read(batch, row, target_);
    if (!target) return false;
    // Needs a scratch of its own, because `target` may still point into `target_`; sharing one
    // would overwrite the container before it is indexed.
    auto index = index_->read(batch, row, index_value_);
    if (!index) return false;
    // The container as it lies when it was computed here; a stored value is made.
    Value made, made_index;
    // value_in may return a reference to `made` or `made_index`, so both locals have to live until
    // this call is done.
    auto v = eval::index_value(value_in(*target, made), value_in(*index, made_index));
    if (!v.ok()) return false;
    out = std::move(*v);
    return true;
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    container_->for_each(visit);
    index_->for_each(visit);
  }

 private:
  std::unique_ptr<CompiledValue> container_;
  std::unique_ptr<CompiledValue> index_;
  mutable Value target_;
  mutable Value index_value_;
};

class ListSlice final : public CompiledOperation {
 public:
  ListSlice(std::unique_ptr<CompiledValue> container, std::unique_ptr<CompiledValue> from,
            std::unique_ptr<CompiledValue> to)
      : container_(std::move(container)), from_(std::move(from)), to_(std::move(to)) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    // Taken out as an own value because read_bound reuses scratch_, which would otherwise destroy
    // a computed container before slice_range sees it.
    Value target;
    if (!read_value(*container_, batch, row, scratch_, target)) return false;
    // Returns before either bound is read, so slicing a Null gives Null even when reading a bound
    // would fail.
    if (target.is_null()) {
      out = Value::null();
      return true;
    }
    if (!eval::check_sliceable(target).ok()) return false;
    // `n` is the upper limit for both bounds and the default end. For a list of four, `xs[1..]`
    // runs from 1 to 4 and `xs[..2]` from 0 to 2.
    const int64_t n = static_cast<int64_t>(eval::slice_length(target));
    int64_t start = 0;
    int64_t end = n;
    // Each bound is read only once the ones before it let the slice go on.
    if (from_) {
      auto bound = read_bound(*from_, batch, row, n, "Slice start");
      // Three outcomes are told apart: an empty outer optional fails the read, an empty inner one
      // makes the whole slice Null, and otherwise `**bound` is the position.
      if (!bound) return false;
      if (!*bound) return null_slice(out);
      start = **bound;
    }
    if (to_) {
      // A Null start has already returned, so in `xs[null..b]` the bound `b` is never read and
      // can't fail the row.
      auto bound = read_bound(*to_, batch, row, n, "Slice end");
      if (!bound) return false;
      if (!*bound) return null_slice(out);
      end = **bound;
    }
    out = eval::slice_range(target, start, end);
    return true;
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    container_->for_each(visit);
    if (from_) from_->for_each(visit);
    if (to_) to_->for_each(visit);
  }

 private:
  static bool null_slice(Value& out) {
    out = Value::null();
    // True because Null is a proper result here; false would report a failed read.
    return true;
  }

  // The bound normalised to 0..n (nullopt inside: a Null bound); nullopt when
  // reading or checking it fails.
  std::optional<std::optional<int64_t>> read_bound(const CompiledValue& bound, const Batch& batch, size_t row,
                                                   int64_t n, const char* what) const {
    Value v;
    if (!read_value(bound, batch, row, scratch_, v)) return std::nullopt;
    auto normalised = eval::slice_bound(v, n, what);
    if (!normalised.ok()) return std::nullopt;
    // Wrapped in the outer optional, so a Null bound leaves as a present but empty value and isn't
    // mistaken for a failure.
    return *normalised;
  }

  std::unique_ptr<CompiledValue> container_;
  std::unique_ptr<CompiledValue> from_;
  std::unique_ptr<CompiledValue> to_;
  mutable Value scratch_;
};

class PropertyOfValue final : public CompiledOperation {
 public:
  PropertyOfValue(const ex::PropertyAccess& access, std::unique_ptr<CompiledValue> object)
      : access_(access), object_(std::move(object)) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    // Holds until bind_run has been called; without a store the read fails instead of following a
    // null pointer.
    if (store_ == nullptr) return false;
    auto object = object_->read(batch, row, scratch_);
    if (!object) return false;
    Value made;
    auto v = eval::property_of(ExpressionEvaluator{*store_, *functions_}, value_in(*object, made), access_);
    if (!v.ok()) return false;
    out = std::move(*v);
    return true;
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override { object_->for_each(visit); }

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext&) override {
    // Only addresses are kept, so the store and function table must outlive the reads of the run.
    // Binding again replaces both.
    store_ = &evaluator.store;
    functions_ = &evaluator.functions;
  }

 private:
  // A reference into the expression tree, which therefore has to outlive this operation.
  const ex::PropertyAccess& access_;
  std::unique_ptr<CompiledValue> object_;
  const GraphBackend* store_ = nullptr;
  const FunctionRegistry* functions_ = nullptr;
  mutable Value scratch_;
};

}  // namespace

std::unique_ptr<CompiledOperation> lower_property_of_value(const ex::PropertyAccess& access, const Lowering& lowering) {
  const Expression& object = unparenthesized(*access.object);
  // Only a bare name needs this test; any other object is computed and goes straight to lowering.
  if (const auto* variable = object.get_if<ex::Variable>()) {
    bool local = false;
    // Locals are searched from the innermost outwards before element_of is asked, because
    // element_of answers -1 for them and would make a bound name look unknown.
    for (const LocalName* l = lowering.locals; l != nullptr && !local; l = l->outer) local = l->name == variable->name;
    if (!local && !is_value_slot(lowering.element_of(variable->name))) return nullptr;
  }
  auto v = lowering.operand(object);
  if (!v) return nullptr;
  return std::make_unique<PropertyOfValue>(access, std::move(v));
}

std::unique_ptr<CompiledOperation> lower_list_literal(const ex::List& list, const Lowering& lowering) {
  Operands items;
  items.reserve(list.elements.size());
  for (const Expression& item : list.elements) {
    auto v = lowering.operand(item);
    if (!v) return nullptr;
    items.push_back(std::move(v));
  }
  return std::make_unique<ListLiteral>(std::move(items));
}

std::unique_ptr<CompiledOperation> lower_map_literal(const ex::Map& map, const Lowering& lowering) {
  std::vector<std::string> keys;
  Operands values;
  for (const auto& [key, expression] : map.entries) {
    auto v = lowering.operand(expression);
    if (!v) return nullptr;
    keys.push_back(key);
    values.push_back(std::move(v));
  }
  return std::make_unique<MapLiteral>(std::move(keys), std::move(values));
}

std::unique_ptr<CompiledOperation> lower_index_access(const ex::IndexAccess& access, const Lowering& lowering) {
  auto container = lowering.operand(*access.container);
  if (!container) return nullptr;
  auto index = lowering.operand(*access.index);
  if (!index) return nullptr;
  return std::make_unique<IndexAccess>(std::move(container), std::move(index));
}

std::unique_ptr<CompiledOperation> lower_list_slice(const ex::ListSlice& slice, const Lowering& lowering) {
  auto container = lowering.operand(*slice.container);
  if (!container) return nullptr;
  std::unique_ptr<CompiledValue> from;
  std::unique_ptr<CompiledValue> to;
  // An absent bound stays null and is valid, while a present one that can't be lowered refuses the
  // whole slice. So `xs[1..]` is built with `to` null, which read takes as "up to the end".
  if (slice.from && !(from = lowering.operand(*slice.from))) return nullptr;
  if (slice.to && !(to = lowering.operand(*slice.to))) return nullptr;
  return std::make_unique<ListSlice>(std::move(container), std::move(from), std::move(to));
}

}  // namespace kyv::vec
