#include "kyv/exec/vector/expression/compiled_comprehensions.h"

#include <utility>

#include "kyv/exec/eval/evaluator_parts.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

class LocalRead final : public CompiledOperation {
 public:
  explicit LocalRead(const Value* const* value) : value_(value) {}

  bool read(const Batch&, size_t, Value& out) const override {
    out = **value_;
    return true;
  }
  std::optional<OperandValue> read_operand(const Batch&, size_t, Value&) const override {
    return OperandValue{nullptr, *value_};
  }
  bool read_scalar(const Batch&, size_t, Scalar& out) const override {
    set_scalar(OperandValue{nullptr, *value_}, out);
    return out.tag != Tag::Other;
  }

 private:
  const Value* const* value_;
};

// The list a comprehension walks, read into `list`: true to walk it; false for a
// Null list, `out` then set to Null (the whole value); nullopt when reading
// fails or the value is neither a list nor Null.
std::optional<bool> walked_list(const CompiledValue& operand, const Batch& batch, size_t row, Value& scratch,
                                Value& list, Value& out) {
  auto v = operand.read(batch, row, scratch);
  if (!v) return std::nullopt;
  list = take_value(*v, scratch);
  if (list.is_null()) {
    out = Value::null();
    return false;
  }
  if (!list.is(Value::Kind::List)) return std::nullopt;
  return true;
}

class ListComprehensionRead final : public CompiledOperation {
 public:
  // `element`: where the body's reads of the variable look (element_).
  ListComprehensionRead(std::unique_ptr<CompiledValue> list, std::unique_ptr<CompiledValue> filter,
                        std::unique_ptr<CompiledValue> projection, std::unique_ptr<const Value*> element)
      : list_(std::move(list)),
        filter_(std::move(filter)),
        projection_(std::move(projection)),
        element_(std::move(element)) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    Value list;
    const auto walk = walked_list(*list_, batch, row, scratch_, list, out);
    if (!walk || !*walk) return walk.has_value();
    ValueList kept;
    for (const Value& element : list.as_list()) {
      poll_interrupt();
      *element_ = &element;
      if (filter_) {
        auto keep = filter_->read(batch, row, scratch_);
        if (!keep) return false;
        if (!is_truthy(value_in(*keep, held_))) continue;
      }
      if (projection_) {
        auto v = projection_->read(batch, row, scratch_);
        if (!v) return false;
        Value projected = take_value(*v, scratch_);
        if (!check_nestable(projected).ok()) return false;
        kept.push_back(std::move(projected));
      } else {
        kept.push_back(element);
      }
    }
    out = Value::list(std::move(kept));
    return true;
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    list_->for_each(visit);
    if (filter_) filter_->for_each(visit);
    if (projection_) projection_->for_each(visit);
  }

 private:
  std::unique_ptr<CompiledValue> list_;
  std::unique_ptr<CompiledValue> filter_;
  std::unique_ptr<CompiledValue> projection_;
  std::unique_ptr<const Value*> element_;
  mutable Value scratch_;
  mutable Value held_;
};

class QuantifierRead final : public CompiledOperation {
 public:
  QuantifierRead(QuantifierKind kind, std::unique_ptr<CompiledValue> list, std::unique_ptr<CompiledValue> condition,
                 std::unique_ptr<const Value*> element)
      : kind_(kind), list_(std::move(list)), condition_(std::move(condition)), element_(std::move(element)) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    Value list;
    const auto walk = walked_list(*list_, batch, row, scratch_, list, out);
    if (!walk || !*walk) return walk.has_value();
    size_t t = 0, f = 0, n = 0;
    for (const Value& element : list.as_list()) {
      poll_interrupt();
      *element_ = &element;
      auto v = condition_->read(batch, row, scratch_);
      if (!v) return false;
      const Value& held = value_in(*v, made_);
      if (held.is_null()) {
        ++n;
      } else if (is_truthy(held)) {
        ++t;
      } else {
        ++f;
      }
    }
    out = eval::quantifier_outcome(kind_, t, f, n);
    return true;
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    list_->for_each(visit);
    condition_->for_each(visit);
  }

 private:
  QuantifierKind kind_;
  std::unique_ptr<CompiledValue> list_;
  std::unique_ptr<CompiledValue> condition_;
  std::unique_ptr<const Value*> element_;
  mutable Value scratch_;
  mutable Value made_;
};

class ReduceRead final : public CompiledOperation {
 public:
  ReduceRead(std::unique_ptr<CompiledValue> init, std::unique_ptr<CompiledValue> list,
             std::unique_ptr<CompiledValue> step, std::unique_ptr<const Value*> accumulator,
             std::unique_ptr<const Value*> element, std::unique_ptr<Value> held)
      : init_(std::move(init)),
        list_(std::move(list)),
        step_(std::move(step)),
        accumulator_(std::move(accumulator)),
        element_(std::move(element)),
        held_(std::move(held)) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    Value list;
    const auto walk = walked_list(*list_, batch, row, scratch_, list, out);
    if (!walk || !*walk) return walk.has_value();
    auto init = init_->read(batch, row, scratch_);
    if (!init) return false;
    *held_ = take_value(*init, scratch_);
    for (const Value& element : list.as_list()) {
      poll_interrupt();
      *element_ = &element;
      auto v = step_->read(batch, row, scratch_);
      if (!v) return false;
      Value next = take_value(*v, scratch_);
      *held_ = std::move(next);
    }
    out = std::move(*held_);
    return true;
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    init_->for_each(visit);
    list_->for_each(visit);
    step_->for_each(visit);
  }

 private:
  std::unique_ptr<CompiledValue> init_;
  std::unique_ptr<CompiledValue> list_;
  std::unique_ptr<CompiledValue> step_;
  std::unique_ptr<const Value*> accumulator_;  // points at *held_
  std::unique_ptr<const Value*> element_;
  std::unique_ptr<Value> held_;  // the accumulator
  mutable Value scratch_;
};

// A place for the element at hand, and the name that reads it inside `lowering`.
struct ElementBinding {
  std::unique_ptr<const Value*> value = std::make_unique<const Value*>(nullptr);
  LocalName name;
  Lowering inner;

  ElementBinding(const std::string& variable, const Lowering& lowering, const LocalName* outer)
      : name{variable, value.get(), outer}, inner(lowering) {
    inner.locals = &name;
  }
};

}  // namespace

std::unique_ptr<CompiledOperation> lower_local(const LocalName& local) {
  return std::make_unique<LocalRead>(local.value);
}

std::unique_ptr<CompiledOperation> lower_list_comprehension(const ListComprehension& c, const Lowering& lowering) {
  auto list = lowering.operand(*c.list);
  if (!list) return nullptr;
  ElementBinding bound(c.variable, lowering, lowering.locals);
  std::unique_ptr<CompiledValue> filter;
  std::unique_ptr<CompiledValue> projection;
  if (c.filter && !(filter = bound.inner.operand(*c.filter))) return nullptr;
  if (c.projection && !(projection = bound.inner.operand(*c.projection))) return nullptr;
  return std::make_unique<ListComprehensionRead>(std::move(list), std::move(filter), std::move(projection),
                                                 std::move(bound.value));
}

std::unique_ptr<CompiledOperation> lower_quantifier(const QuantifierExpression& q, const Lowering& lowering) {
  if (!q.condition) return nullptr;
  auto list = lowering.operand(*q.list);
  if (!list) return nullptr;
  ElementBinding bound(q.variable, lowering, lowering.locals);
  auto condition = bound.inner.operand(*q.condition);
  if (!condition) return nullptr;
  return std::make_unique<QuantifierRead>(q.quantifier, std::move(list), std::move(condition), std::move(bound.value));
}

std::unique_ptr<CompiledOperation> lower_reduce(const ReduceExpression& r, const Lowering& lowering) {
  auto list = lowering.operand(*r.list);
  if (!list) return nullptr;
  auto init = lowering.operand(*r.init);
  if (!init) return nullptr;
  // The accumulator is bound outside the element, as the evaluator binds both in
  // one scope: the element's name hides the accumulator's where they are equal.
  auto held = std::make_unique<Value>();
  auto accumulator = std::make_unique<const Value*>(held.get());
  const LocalName accumulator_name{r.accumulator, accumulator.get(), lowering.locals};
  ElementBinding bound(r.variable, lowering, &accumulator_name);
  auto step = bound.inner.operand(*r.expression);
  if (!step) return nullptr;
  return std::make_unique<ReduceRead>(std::move(init), std::move(list), std::move(step), std::move(accumulator),
                                      std::move(bound.value), std::move(held));
}

}  // namespace kyv::vec
