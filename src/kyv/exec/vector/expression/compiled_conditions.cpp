#include "kyv/exec/vector/expression/compiled_conditions.h"

#include <re2/re2.h>

#include <cstring>
#include <string>

#include "kyv/exec/eval/evaluator_parts.h"
#include "kyv/exec/eval/run_caches.h"
#include "kyv/exec/vector/expression/compiled_entities.h"
#include "kyv/exec/vector/expression/compiled_predicate.h"

namespace kyv::vec {

bool string_test(StringOperator op, std::string_view text, std::string_view part) {
  switch (op) {
    case StringOperator::StartsWith: return text.size() >= part.size() && text.compare(0, part.size(), part) == 0;
    case StringOperator::EndsWith:
      return text.size() >= part.size() && text.compare(text.size() - part.size(), part.size(), part) == 0;
    case StringOperator::Contains: return contains_text(text, part);
  }
  return false;
}

bool contains_text(std::string_view text, std::string_view part) {
  const size_t m = part.size();
  if (m == 0) return true;
  if (text.size() < m) return false;
  // Short texts (a stored property's) are searched byte by byte, with no call
  // until the first byte matches; long ones by the library's search.
  if (text.size() > 64) return text.find(part) != std::string_view::npos;
  const char first = part[0];
  const char* t = text.data();
  const size_t last = text.size() - m;
  for (size_t i = 0; i <= last; ++i)
    if (t[i] == first && std::memcmp(t + i + 1, part.data() + 1, m - 1) == 0) return true;
  return false;
}

namespace {

using Op = BinaryOperator;

Value of_truth(Truth t) { return t == Truth::Unknown ? Value::null() : Value::boolean(t == Truth::True); }

void set_truth(Scalar& out, Truth t) {
  if (t == Truth::Unknown) {
    set_null(out);
  } else {
    set_bool(out, t == Truth::True);
  }
}

// Two operands read one after the other, the left first, as the evaluator does.
class TwoOperands : public CompiledOperation {
 public:
  TwoOperands(std::unique_ptr<CompiledValue> left, std::unique_ptr<CompiledValue> right)
      : left_(std::move(left)), right_(std::move(right)) {}

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    left_->for_each(visit);
    right_->for_each(visit);
  }

 protected:
  // Both operands on `row`; false when either fails.
  bool read_operands(const Batch& batch, size_t row, OperandValue& l, OperandValue& r) const {
    auto a = left_->read(batch, row, left_value_);
    if (!a) return false;
    auto b = right_->read(batch, row, right_value_);
    if (!b) return false;
    l = *a;
    r = *b;
    return true;
  }

  // Both operands on `row` as the typed paths hold them; false when either needs
  // read() (read_operands then).
  bool read_scalars(const Batch& batch, size_t row, Scalar& a, Scalar& b) const {
    return left_->read_scalar(batch, row, a) && right_->read_scalar(batch, row, b);
  }

  std::unique_ptr<CompiledValue> left_, right_;
  mutable Value left_value_, right_value_;
};

class ComparisonOperation final : public TwoOperands {
 public:
  ComparisonOperation(Op op, std::unique_ptr<CompiledValue> left, std::unique_ptr<CompiledValue> right)
      : TwoOperands(std::move(left), std::move(right)), op_(op) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    OperandValue l, r;
    if (!read_operands(batch, row, l, r)) return false;
    auto t = compare_operands(op_, l, r);
    if (!t) return false;
    out = of_truth(*t);
    return true;
  }

  bool read_scalar(const Batch& batch, size_t row, Scalar& out) const override {
    auto t = truth(batch, row);
    if (!t) return false;
    set_truth(out, *t);
    return true;
  }

  std::optional<bool> read_truth(const Batch& batch, size_t row, Value&) const override {
    auto t = truth(batch, row);
    if (!t) return std::nullopt;
    return *t == Truth::True;
  }

  // The comparison on `row`: from the operands read without Values where they
  // are, through compare_operands otherwise; nullopt when it fails.
  std::optional<Truth> truth(const Batch& batch, size_t row) const {
    Scalar a, b;
    if (read_scalars(batch, row, a, b))
      if (auto t = compare_scalars(op_, a, b)) return t;
    OperandValue l, r;
    if (!read_operands(batch, row, l, r)) return std::nullopt;
    return compare_operands(op_, l, r);
  }

  std::optional<StoredComparison> stored() const {
    if (left_->kind != CompiledValue::Kind::Property || right_->kind != CompiledValue::Kind::Constant)
      return std::nullopt;
    return StoredComparison{op_, left_.get(), right_.get()};
  }

 private:
  Op op_;
};

class NullTestOperation final : public CompiledOperation {
 public:
  NullTestOperation(std::unique_ptr<CompiledValue> operand, bool is_null)
      : operand_(std::move(operand)), is_null_(is_null) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    auto v = operand_->read(batch, row, value_);
    if (!v) return false;
    const bool null = v->computed != nullptr ? v->computed->is_null() : v->stored == nullptr || v->stored->is_null();
    out = Value::boolean(null == is_null_);
    return true;
  }

  std::optional<bool> read_truth(const Batch& batch, size_t row, Value&) const override {
    Scalar x;
    if (operand_->read_scalar(batch, row, x)) return (x.tag == Tag::Null) == is_null_;
    auto v = operand_->read(batch, row, value_);
    if (!v) return std::nullopt;
    const bool null = v->computed != nullptr ? v->computed->is_null() : v->stored == nullptr || v->stored->is_null();
    return null == is_null_;
  }

  bool read_scalar(const Batch& batch, size_t row, Scalar& out) const override {
    auto t = read_truth(batch, row, value_);
    if (!t) return false;
    set_bool(out, *t);
    return true;
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override { operand_->for_each(visit); }

 private:
  std::unique_ptr<CompiledValue> operand_;
  bool is_null_;
  mutable Value value_;
};

class StringTestOperation final : public TwoOperands {
 public:
  StringTestOperation(StringOperator op, std::unique_ptr<CompiledValue> left, std::unique_ptr<CompiledValue> right)
      : TwoOperands(std::move(left), std::move(right)), op_(op) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    OperandValue l, r;
    if (!read_operands(batch, row, l, r)) return false;
    const Scalar a = scalar_of(l);
    const Scalar b = scalar_of(r);
    out = a.tag == Tag::String && b.tag == Tag::String ? Value::boolean(string_test(op_, a.s, b.s)) : Value::null();
    return true;
  }

  std::optional<bool> read_truth(const Batch& batch, size_t row, Value&) const override {
    auto t = truth(batch, row);
    if (!t) return std::nullopt;
    return *t == Truth::True;
  }

  bool read_scalar(const Batch& batch, size_t row, Scalar& out) const override {
    auto t = truth(batch, row);
    if (!t) return false;
    set_truth(out, *t);
    return true;
  }

 private:
  // The test on `row`: null unless both operands are texts; nullopt when reading fails.
  std::optional<Truth> truth(const Batch& batch, size_t row) const {
    Scalar a, b;
    if (!read_scalars(batch, row, a, b)) {
      OperandValue l, r;
      if (!read_operands(batch, row, l, r)) return std::nullopt;
      a = scalar_of(l);
      b = scalar_of(r);
    }
    if (a.tag != Tag::String || b.tag != Tag::String) return Truth::Unknown;
    return string_test(op_, a.s, b.s) ? Truth::True : Truth::False;
  }

 public:
  // The test's operator, its tested property read by column for `batch` and
  // its constant text, when it is one of those; null otherwise.
  const CompiledValue* column_test(const Batch& batch, std::string_view& part) const {
    if (left_->kind != CompiledValue::Kind::Property || left_->column_batch != &batch ||
        right_->kind != CompiledValue::Kind::Constant || !right_->constant.is(Value::Kind::String))
      return nullptr;
    part = right_->constant.as_string();
    return left_.get();
  }

  StringOperator op() const { return op_; }

 private:
  StringOperator op_;
};

// The test of every row of `selection` from `column` (a property's values read
// by column), with `test` deciding a stored text.
template <typename Test>
void test_column(const ColumnValue* column, const Selection& selection, std::vector<Truth>& out, Test test) {
  for (size_t k = 0; k < selection.size(); ++k) {
    const ColumnValue& c = column[selection[k]];
    const bool text = c.tag == ColumnValue::Tag::Stored && c.stored->is(PropertyValue::Kind::String);
    out[k] = !text ? Truth::Unknown : test(c.stored->as_string()) ? Truth::True : Truth::False;
  }
}

class RegexOperation final : public TwoOperands {
 public:
  using TwoOperands::TwoOperands;

  bool read(const Batch& batch, size_t row, Value& out) const override {
    OperandValue l, r;
    if (!read_operands(batch, row, l, r)) return false;
    const Scalar a = scalar_of(l);
    const Scalar b = scalar_of(r);
    if (a.tag != Tag::String || b.tag != Tag::String) {
      // Null, or the operator's type error.
      auto general = eval::apply_to_values(Op::RegexMatch, value_of(l), value_of(r));
      if (!general.ok()) return false;
      out = std::move(*general);
      return true;
    }
    const CompiledRegex* regex = nullptr;
    if (right_->kind == CompiledValue::Kind::Constant) {
      // A constant pattern is compiled once (again only when a later run brings
      // another one).
      if (!compiled_ || pattern_ != b.s) {
        pattern_.assign(b.s);
        compiled_ = compile_regex(pattern_);
      }
      regex = compiled_.get();
    } else if (RunCaches* caches = current_run_caches()) {
      // Patterns that change from row to row share the run's cache with the
      // evaluator; the entry is used before the cache is asked again.
      regex = &caches->regex(std::string(b.s));
    } else {
      compiled_ = compile_regex(std::string(b.s));
      regex = compiled_.get();
    }
    // A pattern that does not compile fails as the evaluator's operator does.
    if (!regex->regex) return false;
    out = Value::boolean(RE2::PartialMatch(a.s, *regex->regex));
    return true;
  }

 private:
  mutable std::string pattern_;
  mutable std::unique_ptr<CompiledRegex> compiled_;
};

bool is_comparison(Op op) {
  return op == Op::Equal || op == Op::NotEqual || op == Op::LessThan || op == Op::LessThanOrEqual ||
         op == Op::GreaterThan || op == Op::GreaterThanOrEqual;
}

}  // namespace

namespace {

// `left` and `right` lowered into `a` and `b`; false when either is refused.
bool lower_pair(const Lowering& lowering, const Expression& left, const Expression& right,
                std::unique_ptr<CompiledValue>& a, std::unique_ptr<CompiledValue>& b) {
  a = lowering.operand(left);
  if (!a) return false;
  b = lowering.operand(right);
  return b != nullptr;
}

}  // namespace

std::unique_ptr<CompiledOperation> lower_comparison(const ex::BinaryOp& op, const Lowering& lowering) {
  std::unique_ptr<CompiledValue> l, r;
  if (!is_comparison(op.op) || !lower_pair(lowering, *op.left, *op.right, l, r)) return nullptr;
  return std::make_unique<ComparisonOperation>(op.op, std::move(l), std::move(r));
}

std::optional<StoredComparison> stored_comparison(const CompiledValue& value) {
  if (value.kind != CompiledValue::Kind::Operation) return std::nullopt;
  const auto* comparison = dynamic_cast<const ComparisonOperation*>(value.operation.get());
  return comparison != nullptr ? comparison->stored() : std::nullopt;
}

std::unique_ptr<CompiledOperation> lower_null_test(const ex::NullPredicate& test, const Lowering& lowering) {
  auto o = lower_null_tested_entity(*test.operand, lowering.element_of, lowering.uses);
  if (!o) o = lowering.operand(*test.operand);
  if (!o) return nullptr;
  return std::make_unique<NullTestOperation>(std::move(o), test.is_null);
}

std::unique_ptr<CompiledOperation> lower_string_test(const ex::StringPredicate& test, const Lowering& lowering) {
  std::unique_ptr<CompiledValue> l, r;
  if (!lower_pair(lowering, *test.left, *test.right, l, r)) return nullptr;
  return std::make_unique<StringTestOperation>(test.op, std::move(l), std::move(r));
}

bool string_test_column(const CompiledValue& value, const Batch& batch, const Selection& selection,
                        std::vector<Truth>& out) {
  if (value.kind != CompiledValue::Kind::Operation) return false;
  const auto* test = dynamic_cast<const StringTestOperation*>(value.operation.get());
  std::string_view part;
  const CompiledValue* tested = test != nullptr ? test->column_test(batch, part) : nullptr;
  if (tested == nullptr) return false;
  out.resize(selection.size());
  const ColumnValue* column = tested->column.data();
  switch (test->op()) {
    case StringOperator::StartsWith:
      test_column(column, selection, out, [part](std::string_view t) { return t.starts_with(part); });
      break;
    case StringOperator::EndsWith:
      test_column(column, selection, out, [part](std::string_view t) { return t.ends_with(part); });
      break;
    case StringOperator::Contains:
      test_column(column, selection, out, [part](std::string_view t) { return contains_text(t, part); });
      break;
  }
  return true;
}

std::unique_ptr<CompiledOperation> lower_regex(const ex::BinaryOp& op, const Lowering& lowering) {
  std::unique_ptr<CompiledValue> l, r;
  if (!lower_pair(lowering, *op.left, *op.right, l, r)) return nullptr;
  return std::make_unique<RegexOperation>(std::move(l), std::move(r));
}

}  // namespace kyv::vec
