#include "kyv/exec/vector/expression/compiled_case.h"

#include <cmath>
#include <utility>
#include <vector>

#include "kyv/exec/vector/expression/compiled_conditions.h"
#include "kyv/value/value_order.h"

namespace kyv::vec {

namespace {

// values_equal on two values the typed paths hold; nullopt when either is of
// another kind.
std::optional<bool> scalars_equal(const Scalar& a, const Scalar& b) {
  if (a.tag == Tag::Other || b.tag == Tag::Other) return std::nullopt;
  switch (a.tag) {
    case Tag::Null: return b.tag == Tag::Null;
    case Tag::Bool: return b.tag == Tag::Bool && a.b == b.b;
    case Tag::Int:
      if (b.tag == Tag::Int) return a.i == b.i;
      return b.tag == Tag::Float && static_cast<double>(a.i) == b.d;
    case Tag::Float:
      if (b.tag == Tag::Float) return a.d == b.d;
      return b.tag == Tag::Int && a.d == static_cast<double>(b.i);
    case Tag::String: return b.tag == Tag::String && a.s == b.s;
    case Tag::Other: break;
  }
  return std::nullopt;
}

// is_truthy on a value the typed paths hold; nullopt for another kind.
std::optional<bool> scalar_truth(const Scalar& x) {
  switch (x.tag) {
    case Tag::Null: return false;
    case Tag::Bool: return x.b;
    case Tag::Int: return x.i != 0;
    case Tag::Float: return x.d != 0.0;
    case Tag::String: return !x.s.empty();
    case Tag::Other: break;
  }
  return std::nullopt;
}

class CaseOperation final : public CompiledOperation {
 public:
  bool read(const Batch& batch, size_t row, Value& out) const override {
    auto v = read_operand(batch, row, out);
    if (!v) return false;
    if (v->computed != &out) out = value_of(*v);
    return true;
  }

  std::optional<OperandValue> read_operand(const Batch& batch, size_t row, Value& out) const override {
    auto chosen = choose(batch, row);
    if (!chosen) return std::nullopt;
    if (*chosen == nullptr) return OperandValue{};  // null
    return (*chosen)->read(batch, row, out);
  }

  bool read_scalar(const Batch& batch, size_t row, Scalar& out) const override {
    auto chosen = choose(batch, row);
    if (!chosen) return false;
    if (*chosen == nullptr) {
      set_null(out);
      return true;
    }
    return (*chosen)->read_scalar(batch, row, out);
  }

  size_t choices() const override {
    for (const auto& [when, then] : alternatives)
      if (then->kind != CompiledValue::Kind::Constant) return 0;
    if (otherwise && otherwise->kind != CompiledValue::Kind::Constant) return 0;
    return alternatives.size() + 1;
  }

  std::optional<size_t> read_choice(const Batch& batch, size_t row) const override {
    return choose_index(batch, row);
  }

  // Notes the searched WHENs that compare one stored property with constants
  // (`p.age < 30`, `p.age < 60`, ...), from the first on: the property is then read
  // once per row and compared at once where it and the constant are both integers
  // or both floats (not NaN), as compare_operands would decide them.
  void note_bands() {
    if (operand) return;
    for (const auto& [when, then] : alternatives) {
      auto c = stored_comparison(*when);
      if (!c) break;
      if (!bands.empty() &&
          (c->left->element != bands.front().left->element || c->left->property.key() != bands.front().left->property.key()))
        break;
      bands.push_back(*c);
    }
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    if (operand) operand->for_each(visit);
    for (auto& [when, then] : alternatives) {
      when->for_each(visit);
      then->for_each(visit);
    }
    if (otherwise) otherwise->for_each(visit);
  }

  std::unique_ptr<CompiledValue> operand;  // the simple form only
  std::vector<std::pair<std::unique_ptr<CompiledValue>, std::unique_ptr<CompiledValue>>> alternatives;
  std::unique_ptr<CompiledValue> otherwise;
  std::vector<StoredComparison> bands;  // note_bands

 private:
  // How many of the bands are judged not to hold for the stored value `p` before
  // one that holds (band_held_ set) or one that is left to the general path.
  size_t judged_bands(const PropertyValue* p) const {
    band_held_ = false;
    // A comparison with null is null: no band holds.
    if (p == nullptr || p->is(PropertyValue::Kind::Null)) return bands.size();
    if (p->is(PropertyValue::Kind::Integer)) return judged_bands(true, p->as_int(), 0);
    if (p->is(PropertyValue::Kind::Float)) return judged_bands(false, 0, p->as_float());
    return 0;
  }
  // The same of a value a column read gave by value.
  size_t judged_bands(const ColumnValue& c) const {
    band_held_ = false;
    switch (c.tag) {
      case ColumnValue::Tag::Absent: return bands.size();
      case ColumnValue::Tag::Int: return judged_bands(true, c.i, 0);
      case ColumnValue::Tag::Float: return judged_bands(false, 0, c.d);
      default: return 0;
    }
  }
  // The same of an integer `i` or a float `d`.
  size_t judged_bands(bool integer, int64_t i, double d) const {
    band_held_ = false;
    if (!integer && std::isnan(d)) return 0;
    for (size_t j = 0; j < bands.size(); ++j) {
      const Value& c = bands[j].right->constant;
      bool held = false;
      if (integer && c.is(Value::Kind::Integer)) {
        held = ordered_holds(bands[j].op, i, c.as_int());
      } else if (!integer && c.is(Value::Kind::Float) && !std::isnan(c.as_float())) {
        held = ordered_holds(bands[j].op, d, c.as_float());
      } else {
        return j;
      }
      if (held) {
        band_held_ = true;
        return j;
      }
    }
    return bands.size();
  }

  mutable bool band_held_ = false;

  // The THEN (or ELSE) chosen on `row`: nullptr for none (the value is null);
  // nullopt when reading a WHEN fails.
  std::optional<const CompiledValue*> choose(const Batch& batch, size_t row) const {
    auto j = choose_index(batch, row);
    if (!j) return std::nullopt;
    return *j < alternatives.size() ? alternatives[*j].second.get() : otherwise.get();
  }

  // The number of the THEN chosen on `row`, alternatives.size() for the ELSE
  // (or none); nullopt when reading a WHEN fails.
  std::optional<size_t> choose_index(const Batch& batch, size_t row) const {
    OperandValue subject;
    if (operand) {
      auto v = operand->read(batch, row, operand_value_);
      if (!v) return std::nullopt;
      subject = *v;
    }
    size_t first = 0;  // the WHENs before it are known not to hold
    band_held_ = false;
    if (!bands.empty()) {
      const CompiledValue& stored = *bands.front().left;
      if (stored.column_batch == &batch) {
        // Read for the selection beforehand (ColumnsRead).
        const ColumnValue& c = stored.column[row];
        first = c.tag == ColumnValue::Tag::Stored ? judged_bands(c.stored) : judged_bands(c);
      } else if (!batch.by_column[static_cast<size_t>(stored.element)]) {
        const PropertyValueHandle p = stored.property.read(batch.properties[static_cast<size_t>(stored.element)][row]);
        first = judged_bands(p.get());
      }
      // (A property read by column one row at a time is judged WHEN by WHEN.)
      if (band_held_) return first;
    }
    for (size_t j = first; j < alternatives.size(); ++j) {
      const auto& [when, then] = alternatives[j];
      auto chosen = operand ? equal_to(subject, *when, batch, row) : truth_of(*when, batch, row);
      if (!chosen) return std::nullopt;
      if (*chosen) return j;
    }
    return alternatives.size();
  }
  // Whether a WHEN of the searched form holds on `row`; nullopt when reading fails.
  std::optional<bool> truth_of(const CompiledValue& when, const Batch& batch, size_t row) const {
    if (when.kind == CompiledValue::Kind::Operation) return when.operation->read_truth(batch, row, when_value_);
    auto w = when.read(batch, row, when_value_);
    if (!w) return std::nullopt;
    if (auto t = scalar_truth(scalar_of(*w))) return t;
    return is_truthy(value_of_ref(*w, converted_));
  }

  // Whether a WHEN value of the simple form equals the operand `subject` on `row`.
  std::optional<bool> equal_to(OperandValue subject, const CompiledValue& when, const Batch& batch,
                               size_t row) const {
    auto w = when.read(batch, row, when_value_);
    if (!w) return std::nullopt;
    if (auto equal = scalars_equal(scalar_of(subject), scalar_of(*w))) return equal;
    // The operand may have been read into operand_value_: it is converted apart.
    return values_equal(value_of_ref(subject, subject_converted_), value_of_ref(*w, converted_));
  }

  // A computed value is already the evaluator's value; a stored one is converted into `into`.
  static const Value& value_of_ref(OperandValue v, Value& into) {
    if (v.computed != nullptr) return *v.computed;
    into = value_of(v);
    return into;
  }

  mutable Value operand_value_, when_value_, converted_, subject_converted_;
};

}  // namespace

std::unique_ptr<CompiledOperation> lower_case(const CaseExpression& expression, const Lowering& lowering) {
  auto o = std::make_unique<CaseOperation>();
  if (expression.operand) {
    o->operand = lowering.operand(*expression.operand);
    if (!o->operand) return nullptr;
  }
  for (const auto& [when, then] : expression.alternatives) {
    auto w = lowering.operand(when);
    auto t = w ? lowering.operand(then) : nullptr;
    if (!t) return nullptr;
    o->alternatives.emplace_back(std::move(w), std::move(t));
  }
  if (expression.default_) {
    o->otherwise = lowering.operand(*expression.default_);
    if (!o->otherwise) return nullptr;
  }
  o->note_bands();
  return o;
}

}  // namespace kyv::vec
