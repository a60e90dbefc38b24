/*
 * Takes expressions that read nothing of the row and evaluates them once per run instead of once
 * per row. lower_run_constant decides whether an expression qualifies and wraps it in an
 * operation. bind_run must then supply the store, functions and context before a read can succeed.
 * The three read methods share value(), which evaluates at the first call and records in a small
 * state whether the result is kept, failed or too large. run_constant_value and is_run_constant
 * let other code recognise such an operation behind a CompiledValue.
 */
#include "kyv/exec/vector/expression/compiled_run_constant.h"

#include <optional>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/exec/match/node_pins.h"

namespace kyv::vec {

namespace {

// Whether `e` holds something worth making once: a call, a list or map built,
// a subscript or slice. Literals, parameters and their arithmetic are read as
// cheaply as a kept value.
bool worth_keeping(const Expression& e, size_t depth) {
  // Bounds the recursion: something worth keeping below 64 levels goes unnoticed, and the
  // expression is then lowered another way.
  if (depth > 64) return false;
  using K = Expression::Kind;
  switch (e.kind()) {
    case K::FunctionCall:
    case K::Map:
    case K::IndexAccess:
    case K::ListSlice: return true;
    case K::List: {
      // `[1, 2]` is not worth keeping, while `[1, $x]` and `[[1]]` are, because a parameter or an
      // inner list is no literal.
      for (const Expression& item : e.as<ex::List>().elements)
        if (!unparenthesized(item).is(K::Literal)) return true;
      return false;
    }
    default: break;
  }
  bool found = false;
  for_each_child(e, [&](const Expression& child) { found = found || worth_keeping(child, depth + 1); });
  return found;
}

size_t entries_of(const Value& v) {
  if (v.is(Value::Kind::List)) return v.as_list().size();
  if (v.is(Value::Kind::Map)) return v.as_map().size();
  return 0;
}

class RunConstant final : public CompiledOperation {
 public:
  explicit RunConstant(const Expression& e) : expression_(e) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    auto v = read_operand(batch, row, out);
    if (!v) return false;
    // A kept value is copied, since later rows read it again. A value too large to keep already
    // lies in `out`.
    if (v->computed != &out) out = *v->computed;
    return true;
  }

  std::optional<OperandValue> read_operand(const Batch&, size_t, Value& out) const override {
    if (const Value* kept = value()) return OperandValue{nullptr, kept};
    // A failure is remembered, so later reads fail without a new evaluation until bind_run resets
    // the state. State::Large passes this test and is evaluated below.
    if (state_ == State::Failed || context_ == nullptr) return std::nullopt;
    // Too large to keep: made again for each read.
    auto v = kyv::evaluate(ExpressionEvaluator{*store_, *functions_}, expression_, *context_);
    if (!v.ok()) return std::nullopt;
    out = std::move(*v);
    return OperandValue{nullptr, &out};
  }

  // False covers a failed evaluation, a value too large to keep and a kept list or map, which has
  // no scalar form.
  bool read_scalar(const Batch&, size_t, Scalar& out) const override {
    const Value* kept = value();
    if (kept == nullptr) return false;
    set_scalar(OperandValue{nullptr, kept}, out);
    return out.tag != Tag::Other;
  }

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) override {
    store_ = &evaluator.store;
    functions_ = &evaluator.functions;
    context_ = &context;
    state_ = State::Unread;
    value_ = Value::null();
  }

  // The value kept for this run, made on the first call; nullptr when it failed
  // or is not kept.
  const Value* value() const {
    if (state_ == State::Kept) return &value_;
    if (state_ != State::Unread || context_ == nullptr) return nullptr;
    auto v = kyv::evaluate(ExpressionEvaluator{*store_, *functions_}, expression_, *context_);
    if (!v.ok()) {
      state_ = State::Failed;
      return nullptr;
    }
    // Counts outer entries alone: 65536 are kept, 65537 are not. The read that discovers a large
    // value evaluates it twice, here and again in read_operand.
    if (entries_of(*v) > kMostKeptEntries) {
      state_ = State::Large;
      return nullptr;
    }
    value_ = std::move(*v);
    state_ = State::Kept;
    return &value_;
  }

 private:
  enum class State : uint8_t { Unread, Kept, Failed, Large };

  // Held by reference, so the expression must outlive the operation.
  const Expression& expression_;
  const GraphBackend* store_ = nullptr;
  const FunctionRegistry* functions_ = nullptr;
  const EvalContext* context_ = nullptr;
  mutable State state_ = State::Unread;
  mutable Value value_;
};

}  // namespace

std::unique_ptr<CompiledOperation> lower_run_constant(const Expression& e, const Lowering& lowering) {
  (void)lowering;
  const auto nothing = [](std::string_view) { return false; };
  if (!worth_keeping(e, 0) || !match_detail::reads_only_outer(e, nothing)) return nullptr;
  return std::make_unique<RunConstant>(e);
}

const Value* run_constant_value(const CompiledValue& v) {
  if (v.kind == CompiledValue::Kind::Constant) return &v.constant;
  if (v.kind != CompiledValue::Kind::Operation) return nullptr;
  const auto* kept = dynamic_cast<const RunConstant*>(v.operation.get());
  return kept != nullptr ? kept->value() : nullptr;
}

bool is_run_constant(const CompiledValue& v) {
  return v.kind == CompiledValue::Kind::Operation && dynamic_cast<const RunConstant*>(v.operation.get()) != nullptr;
}

}  // namespace kyv::vec
