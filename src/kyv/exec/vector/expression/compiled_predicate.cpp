#include "kyv/exec/vector/expression/compiled_predicate.h"

#include <algorithm>
#include <cmath>

#include "kyv/exec/eval/evaluator_parts.h"
#include "kyv/exec/vector/expression/compiled_conditions.h"
#include "kyv/exec/vector/expression/compiled_entities.h"
#include "kyv/value/property_key.h"

namespace kyv::vec {

namespace {

using Op = BinaryOperator;

bool is_comparison_op(Op op) {
  return op == Op::Equal || op == Op::NotEqual || op == Op::LessThan || op == Op::LessThanOrEqual ||
         op == Op::GreaterThan || op == Op::GreaterThanOrEqual;
}

template <typename T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

Truth decide(Op op, int c) {
  bool r = false;
  switch (op) {
    case Op::Equal: r = c == 0; break;
    case Op::NotEqual: r = c != 0; break;
    case Op::LessThan: r = c < 0; break;
    case Op::LessThanOrEqual: r = c <= 0; break;
    case Op::GreaterThan: r = c > 0; break;
    default: r = c >= 0; break;
  }
  return r ? Truth::True : Truth::False;
}

Truth of_bool(bool b) { return b ? Truth::True : Truth::False; }

// Whether two texts are equal: a short one compared byte by byte in place.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return a == b;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// -1, 0 or 1 as `a` sorts before, with or after `b` (bytewise).
int text_order(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return (c > 0) - (c < 0);
}

}  // namespace

std::optional<Truth> compare_scalars(BinaryOperator op, const Scalar& a, const Scalar& b) {
  if (a.tag == Tag::Null || b.tag == Tag::Null) return Truth::Unknown;
  if (a.tag == b.tag) {
    switch (a.tag) {
      case Tag::Int: return decide(op, three_way(a.i, b.i));
      case Tag::Float:
        // NaN equals nothing, differs from everything and is neither above nor below.
        if (std::isnan(a.d) || std::isnan(b.d)) return of_bool(op == Op::NotEqual);
        return decide(op, three_way(a.d, b.d));
      case Tag::String: return decide(op, text_order(a.s, b.s));
      case Tag::Bool: return decide(op, three_way(a.b, b.b));
      default: break;
    }
  } else if ((a.tag == Tag::Int && b.tag == Tag::Float) || (a.tag == Tag::Float && b.tag == Tag::Int)) {
    // An integer against a float compares as the integer's float.
    const double x = a.tag == Tag::Int ? static_cast<double>(a.i) : a.d;
    const double y = b.tag == Tag::Int ? static_cast<double>(b.i) : b.d;
    if (std::isnan(x) || std::isnan(y)) return of_bool(op == Op::NotEqual);
    return decide(op, three_way(x, y));
  }
  return std::nullopt;
}

std::optional<Truth> compare_operands(BinaryOperator op, OperandValue left, OperandValue right) {
  if (auto t = compare_scalars(op, scalar_of(left), scalar_of(right))) return t;
  auto general = eval::apply_to_values(op, value_of(left), value_of(right));
  if (!general.ok()) return std::nullopt;
  if (general->is_null()) return Truth::Unknown;
  if (!general->is(Value::Kind::Boolean)) return std::nullopt;
  return of_bool(general->as_bool());
}

// ------------------------------------------------------------------ the tree

struct CompiledPredicate::Node {
  // Value: the truth of `left` as a filter or AND, OR, XOR, NOT sees it.
  enum class Kind : uint8_t { Compare, IsNull, IsNotNull, And, Or, Xor, Not, Constant, Value };
  Kind kind = Kind::Constant;
  Op op = Op::Equal;
  std::unique_ptr<CompiledValue> left, right;
  std::unique_ptr<Node> a, b;
  Truth constant = Truth::Unknown;
  // Compare, = or <> of two pattern elements (`f <> p`): their elements, whose
  // ids tell the answer where they differ.
  int left_entity = -1, right_entity = -1;
};

namespace {

using Node = CompiledPredicate::Node;

// A comparison of a column with a constant seen from the column's side: the
// operator as written when the column stands left, mirrored when it stands right.
Op seen_from_column(Op op, bool column_left) {
  if (column_left) return op;
  return op == Op::LessThan             ? Op::GreaterThan
         : op == Op::LessThanOrEqual    ? Op::GreaterThanOrEqual
         : op == Op::GreaterThan        ? Op::LessThan
         : op == Op::GreaterThanOrEqual ? Op::LessThanOrEqual
                                        : op;
}

// over<kTag>(y, holds) with `holds` the ordering operator `op` over two T;
// false for an operator that is not one of the six.
template <ColumnValue::Tag kTag, typename T, typename Over>
bool by_comparison(Op op, T y, Over& over) {
  switch (op) {
    case Op::Equal: return over.template operator()<kTag>(y, [](T a, T b) { return a == b; });
    case Op::NotEqual: return over.template operator()<kTag>(y, [](T a, T b) { return a != b; });
    case Op::LessThan: return over.template operator()<kTag>(y, [](T a, T b) { return a < b; });
    case Op::LessThanOrEqual: return over.template operator()<kTag>(y, [](T a, T b) { return a <= b; });
    case Op::GreaterThan: return over.template operator()<kTag>(y, [](T a, T b) { return a > b; });
    case Op::GreaterThanOrEqual: return over.template operator()<kTag>(y, [](T a, T b) { return a >= b; });
    default: return false;
  }
}

struct PredicateLowering {
  CompiledPredicate::ElementOf element_of;
  const EvalContext& context;
  std::array<bool, kMaxElements>& uses;
  size_t depth = 0;

  std::unique_ptr<CompiledValue> operand(const Expression& e) {
    return CompiledValue::lower(e, element_of, context, uses);
  }

  // The pattern element a variable names, or -1.
  int entity_element(const Expression& e) const {
    const Expression& v = unparenthesized(e);
    if (!v.is(Expression::Kind::Variable)) return -1;
    const int element = element_of(v.as<ex::Variable>().name);
    return element >= 0 && static_cast<size_t>(element) < kMaxElements ? element : -1;
  }

  // The truth of any other expression, from its value.
  std::unique_ptr<Node> value_node(const Expression& e) {
    auto value = operand(e);
    if (!value) return nullptr;
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::Value;
    node->left = std::move(value);
    return node;
  }

  std::unique_ptr<Node> boolean(const Expression& raw) {
    if (depth >= 64) return value_node(raw);
    ++depth;
    auto out = lower_boolean(unparenthesized(raw));
    --depth;
    return out;
  }

  std::unique_ptr<Node> lower_boolean(const Expression& e) {
    auto node = std::make_unique<Node>();
    switch (e.kind()) {
      case Expression::Kind::Literal: {
        const Value& v = e.as<ex::Literal>().value;
        if (v.is_null()) {
          node->constant = Truth::Unknown;
        } else if (v.is(Value::Kind::Boolean)) {
          node->constant = of_bool(v.as_bool());
        } else {
          return value_node(e);
        }
        return node;
      }
      case Expression::Kind::NullPredicate: {
        const auto& p = e.as<ex::NullPredicate>();
        auto o = lower_null_tested_entity(*p.operand, element_of, uses);
        if (!o) o = operand(*p.operand);
        if (!o) return nullptr;
        node->kind = p.is_null ? Node::Kind::IsNull : Node::Kind::IsNotNull;
        node->left = std::move(o);
        return node;
      }
      case Expression::Kind::UnaryOp: {
        const auto& u = e.as<ex::UnaryOp>();
        if (u.op != UnaryOperator::Not) return value_node(e);
        node->kind = Node::Kind::Not;
        node->a = boolean(*u.operand);
        return node->a ? std::move(node) : nullptr;
      }
      case Expression::Kind::BinaryOp: {
        const auto& b = e.as<ex::BinaryOp>();
        if (is_comparison_op(b.op)) {
          auto l = operand(*b.left);
          if (!l) return nullptr;
          auto r = operand(*b.right);
          if (!r) return nullptr;
          node->kind = Node::Kind::Compare;
          node->op = b.op;
          node->left = std::move(l);
          node->right = std::move(r);
          if (b.op == Op::Equal || b.op == Op::NotEqual) {
            node->left_entity = entity_element(*b.left);
            node->right_entity = entity_element(*b.right);
          }
          return node;
        }
        if (b.op != Op::And && b.op != Op::Or && b.op != Op::Xor) return value_node(e);
        node->kind = b.op == Op::And ? Node::Kind::And : b.op == Op::Or ? Node::Kind::Or : Node::Kind::Xor;
        node->a = boolean(*b.left);
        if (!node->a) return nullptr;
        node->b = boolean(*b.right);
        if (!node->b) return nullptr;
        return node;
      }
      default: return value_node(e);
    }
  }
};

bool is_null_operand(OperandValue v) {
  if (v.computed != nullptr) return v.computed->is_null();
  return v.stored == nullptr || v.stored->is_null();
}

Truth and3(Truth l, Truth r) {
  if (l == Truth::False || r == Truth::False) return Truth::False;
  if (l == Truth::Unknown || r == Truth::Unknown) return Truth::Unknown;
  return Truth::True;
}

Truth or3(Truth l, Truth r) {
  if (l == Truth::True || r == Truth::True) return Truth::True;
  if (l == Truth::Unknown || r == Truth::Unknown) return Truth::Unknown;
  return Truth::False;
}

Truth xor3(Truth l, Truth r) {
  if (l == Truth::Unknown || r == Truth::Unknown) return Truth::Unknown;
  return of_bool(l != r);
}

Truth not3(Truth t) { return t == Truth::Unknown ? t : of_bool(t == Truth::False); }

// A value's truth where a filter, AND, OR, XOR or NOT reads it: null unknown, a
// boolean itself, any other value as is_truthy gives it.
// REQUIRES: s.tag != Other.
Truth truth_of_scalar(const Scalar& s) {
  switch (s.tag) {
    case Tag::Null: return Truth::Unknown;
    case Tag::Bool: return of_bool(s.b);
    case Tag::Int: return of_bool(s.i != 0);
    case Tag::Float: return of_bool(s.d != 0.0);  // NaN is true
    default: return of_bool(!s.s.empty());
  }
}

// The same of any value; `other` tells which values were neither null nor booleans.
Truth truth_of(OperandValue v, bool& other) {
  const Scalar s = scalar_of(v);
  other = s.tag != Tag::Null && s.tag != Tag::Bool;
  if (s.tag == Tag::Other) return of_bool(is_truthy(value_of(v)));
  return truth_of_scalar(s);
}

bool evaluate_node(const Node& node, const Batch& batch, const Selection& selection, std::vector<Truth>& out);

// The truths of a Value node, and which rows held neither null nor a boolean.
bool value_truths(const Node& node, const Batch& batch, const Selection& selection, std::vector<Truth>& out,
                  std::vector<bool>& other) {
  const size_t n = selection.size();
  other.resize(n);
  // A text test of a column against a constant: true, false or null on every row.
  if (string_test_column(*node.left, batch, selection, out)) {
    std::fill(other.begin(), other.end(), false);
    return true;
  }
  out.resize(n);
  Value computed;
  for (size_t k = 0; k < n; ++k) {
    Scalar s;
    if (node.left->read_scalar(batch, selection[k], s)) {
      other[k] = s.tag != Tag::Null && s.tag != Tag::Bool;
      out[k] = truth_of_scalar(s);
      continue;
    }
    auto v = node.left->read(batch, selection[k], computed);
    if (!v) return false;
    bool o = false;
    out[k] = truth_of(*v, o);
    other[k] = o;
  }
  return true;
}

// A Compare node of a stored property and a constant over the selected rows. The
// stored values are found first, in a loop of their own, so that the loads of
// the rows' maps overlap; integers against an integer and floats against a
// float then compare at once, every other pair as compare_operands does.
bool compare_stored(const Node& node, const Batch& batch, const Selection& selection, std::vector<Truth>& out) {
  const size_t n = selection.size();
  const PropertiesRef* stored = batch.properties[static_cast<size_t>(node.left->element)].get();
  std::vector<PropertyValueHandle> found(n);
  const PropertyKey key = node.left->property.key();
  constexpr size_t kAhead = 8;
  if (key != kNoPropertyKey)
    for (size_t k = 0; k < n && k < kAhead; ++k) stored[selection[k]].prefetch(key);
  for (size_t k = 0; k < n; ++k) {
    if (k + kAhead < n && key != kNoPropertyKey) stored[selection[k + kAhead]].prefetch(key);
    found[k] = node.left->property.read(stored[selection[k]]);
  }
  const Value& constant = node.right->constant;
  const bool integer = constant.is(Value::Kind::Integer);
  const bool floating = constant.is(Value::Kind::Float) && !std::isnan(constant.as_float());
  for (size_t k = 0; k < n; ++k) {
    const PropertyValue* p = found[k].get();
    if (integer && p != nullptr && p->is(PropertyValue::Kind::Integer)) {
      out[k] = decide(node.op, three_way(p->as_int(), constant.as_int()));
      continue;
    }
    if (floating && p != nullptr && p->is(PropertyValue::Kind::Float)) {
      const double d = p->as_float();
      // NaN equals nothing, differs from everything and is neither above nor below.
      out[k] = std::isnan(d) ? of_bool(node.op == Op::NotEqual) : decide(node.op, three_way(d, constant.as_float()));
      continue;
    }
    auto t = compare_operands(node.op, OperandValue{p, nullptr}, OperandValue{nullptr, &constant});
    if (!t) return false;
    out[k] = *t;
  }
  return true;
}

// A constant as a column read would give it: nullopt for the kinds a column
// read hands out as stored values (texts, lists, ...).
std::optional<ColumnValue> column_constant(const Value& v) {
  ColumnValue c;
  switch (v.kind()) {
    case Value::Kind::Null: return c;
    case Value::Kind::Boolean: c.tag = ColumnValue::Tag::Bool, c.b = v.as_bool(); return c;
    case Value::Kind::Integer: c.tag = ColumnValue::Tag::Int, c.i = v.as_int(); return c;
    case Value::Kind::Float: c.tag = ColumnValue::Tag::Float, c.d = v.as_float(); return c;
    default: return std::nullopt;
  }
}

// A Compare node whose operands are each a property read by column for this
// selection (ColumnsRead) or a constant of a kind a column gives by value:
// integers against integers and floats against floats compare in one loop over
// the read columns, any other pair as compare_operands does. False when the
// operands are not of that form (nothing is written then).
bool compare_columns(const Node& node, const Batch& batch, const Selection& selection, std::vector<Truth>& out) {
  const CompiledValue& l = *node.left;
  const CompiledValue& r = *node.right;
  auto read = [&](const CompiledValue& v) {
    return v.kind == CompiledValue::Kind::Property && v.column_batch == &batch;
  };
  std::optional<ColumnValue> lc, rc;
  if (!read(l) && !(l.kind == CompiledValue::Kind::Constant && (lc = column_constant(l.constant)))) return false;
  if (!read(r) && !(r.kind == CompiledValue::Kind::Constant && (rc = column_constant(r.constant)))) return false;
  const ColumnValue* lcol = lc ? nullptr : l.column.data();
  const ColumnValue* rcol = rc ? nullptr : r.column.data();
  const size_t n = selection.size();
  // The operator's truth for each order of two numbers (below, equal, above),
  // and for a NaN on either side.
  const Truth by_order[3] = {decide(node.op, -1), decide(node.op, 0), decide(node.op, 1)};
  const Truth with_nan = of_bool(node.op == Op::NotEqual);
  auto order_of = [](auto a, auto b) { return static_cast<size_t>((b < a) - (a < b) + 1); };
  Truth* truths = out.data();
  const uint16_t* rows = selection.data();
  Value left, right;
  // The truth of the k-th selected row, whatever its values.
  auto judge = [&](size_t k) {
    const size_t row = rows[k];
    const ColumnValue& a = lcol != nullptr ? lcol[row] : *lc;
    const ColumnValue& b = rcol != nullptr ? rcol[row] : *rc;
    if (a.tag == ColumnValue::Tag::Int && b.tag == ColumnValue::Tag::Int) {
      truths[k] = by_order[order_of(a.i, b.i)];
    } else if (a.tag == ColumnValue::Tag::Float && b.tag == ColumnValue::Tag::Float) {
      truths[k] = std::isnan(a.d) || std::isnan(b.d) ? with_nan : by_order[order_of(a.d, b.d)];
    } else if (a.tag == ColumnValue::Tag::Absent || b.tag == ColumnValue::Tag::Absent) {
      truths[k] = Truth::Unknown;
    } else if ((a.tag == ColumnValue::Tag::Int && b.tag == ColumnValue::Tag::Float) ||
               (a.tag == ColumnValue::Tag::Float && b.tag == ColumnValue::Tag::Int)) {
      // An integer against a float compares as the integer's float, as the
      // language's comparison and equality of numbers do.
      const double x = a.tag == ColumnValue::Tag::Int ? static_cast<double>(a.i) : a.d;
      const double y = b.tag == ColumnValue::Tag::Int ? static_cast<double>(b.i) : b.d;
      truths[k] = std::isnan(x) || std::isnan(y) ? with_nan : by_order[order_of(x, y)];
    } else {
      auto t = compare_operands(node.op, l.read(batch, row, left).value(), r.read(batch, row, right).value());
      if (!t) return false;
      truths[k] = *t;
    }
    return true;
  };
  // One column against a number (`k.weight > $w`): a row holding a number of
  // the constant's own kind is judged by the operator itself (a NaN against a
  // number answers as the language does: only <> holds), any other row as
  // `judge` does.
  if ((lcol == nullptr) != (rcol == nullptr)) {
    const ColumnValue* column = lcol != nullptr ? lcol : rcol;
    const ColumnValue& c = lc ? *lc : *rc;
    // The operator seen from the column's side.
    const Op op = seen_from_column(node.op, lcol != nullptr);
    auto over = [&]<ColumnValue::Tag kTag, typename T>(T y, auto holds) {
      for (size_t k = 0; k < n; ++k) {
        const ColumnValue& a = column[rows[k]];
        if (a.tag == kTag) {
          if constexpr (kTag == ColumnValue::Tag::Float) {
            truths[k] = of_bool(holds(a.d, y));
          } else {
            truths[k] = of_bool(holds(a.i, y));
          }
        } else if (!judge(k)) {
          return false;
        }
      }
      return true;
    };
    auto by_op = [&]<ColumnValue::Tag kTag, typename T>(T y) { return by_comparison<kTag>(op, y, over); };
    if (c.tag == ColumnValue::Tag::Float && !std::isnan(c.d)) return by_op.template operator()<ColumnValue::Tag::Float>(c.d);
    if (c.tag == ColumnValue::Tag::Int) return by_op.template operator()<ColumnValue::Tag::Int>(c.i);
  }
  for (size_t k = 0; k < n; ++k)
    if (!judge(k)) return false;
  return true;
}

// The rows of `selection` that a Compare node of one property read for it
// (ColumnsRead) against a number keeps, written in order into `kept` (as
// filter would keep them from compare_columns' truths): false, with nothing
// decided, when the node is not of that form or a row holds a value that is
// not a number of the constant's kind.
bool keep_by_column_compare(const Node& node, const Batch& batch, const Selection& selection, Selection& kept) {
  if (node.kind != Node::Kind::Compare || node.left_entity >= 0 || node.right_entity >= 0) return false;
  const CompiledValue& l = *node.left;
  const CompiledValue& r = *node.right;
  auto read = [&](const CompiledValue& v) {
    return v.kind == CompiledValue::Kind::Property && v.column_batch == &batch;
  };
  const bool column_left = read(l) && r.kind == CompiledValue::Kind::Constant;
  if (!column_left && !(read(r) && l.kind == CompiledValue::Kind::Constant)) return false;
  const std::optional<ColumnValue> c = column_constant(column_left ? r.constant : l.constant);
  if (!c || !(c->tag == ColumnValue::Tag::Int || (c->tag == ColumnValue::Tag::Float && !std::isnan(c->d))))
    return false;
  const ColumnValue* column = (column_left ? l : r).column.data();
  // The operator seen from the column's side.
  const Op op = seen_from_column(node.op, column_left);
  const size_t n = selection.size();
  kept.resize(n);
  const uint16_t* rows = selection.data();
  uint16_t* out = kept.data();
  auto over = [&]<ColumnValue::Tag kTag, typename T>(T y, auto holds) {
    size_t count = 0;
    for (size_t k = 0; k < n; ++k) {
      const ColumnValue& a = column[rows[k]];
      if (a.tag != kTag) return false;
      out[count] = rows[k];
      if constexpr (kTag == ColumnValue::Tag::Float) {
        count += holds(a.d, y);
      } else {
        count += holds(a.i, y);
      }
    }
    kept.resize(count);
    return true;
  };
  auto by_op = [&]<ColumnValue::Tag kTag, typename T>(T y) { return by_comparison<kTag>(op, y, over); };
  if (c->tag == ColumnValue::Tag::Float) return by_op.template operator()<ColumnValue::Tag::Float>(c->d);
  return by_op.template operator()<ColumnValue::Tag::Int>(c->i);
}

// Evaluates `node` over the selected rows into `out` (one truth per selected row).
bool evaluate_node(const Node& node, const Batch& batch, const Selection& selection, std::vector<Truth>& out) {
  const size_t n = selection.size();
  out.resize(n);
  switch (node.kind) {
    case Node::Kind::Constant:
      for (size_t k = 0; k < n; ++k) out[k] = node.constant;
      return true;
    case Node::Kind::IsNull:
    case Node::Kind::IsNotNull: {
      const bool want_null = node.kind == Node::Kind::IsNull;
      const CompiledValue& tested = *node.left;
      if (tested.kind == CompiledValue::Kind::Property && tested.property.key() == kNoPropertyKey &&
          tested.element >= 0 && static_cast<size_t>(tested.element) < kMaxElements &&
          tested.column_batch != &batch && !batch.by_column[static_cast<size_t>(tested.element)]) {
        // A key no stored entity holds: null on every row.
        std::fill(out.begin(), out.end(), of_bool(want_null));
        return true;
      }
      Value computed;
      for (size_t k = 0; k < n; ++k) {
        Scalar s;
        if (node.left->read_scalar(batch, selection[k], s)) {
          out[k] = of_bool((s.tag == Tag::Null) == want_null);
          continue;
        }
        auto v = node.left->read(batch, selection[k], computed);
        if (!v) return false;
        out[k] = of_bool(is_null_operand(*v) == want_null);
      }
      return true;
    }
    case Node::Kind::Compare: {
      if (node.left->kind == CompiledValue::Kind::Property && node.right->kind == CompiledValue::Kind::Constant &&
          !batch.by_column[static_cast<size_t>(node.left->element)] && node.left->column_batch != &batch)
        return compare_stored(node, batch, selection, out);
      if (compare_columns(node, batch, selection, out)) return true;
      Value left, right;
      // A constant side is read once for the selection.
      Scalar constant_left, constant_right;
      const bool fixed_left = node.left->kind == CompiledValue::Kind::Constant &&
                              node.left->read_scalar(batch, 0, constant_left);
      const bool fixed_right = node.right->kind == CompiledValue::Kind::Constant &&
                               node.right->read_scalar(batch, 0, constant_right);
      const uint64_t* left_ids =
          node.left_entity >= 0 && node.right_entity >= 0 ? batch.ids[static_cast<size_t>(node.left_entity)].get() : nullptr;
      const uint64_t* right_ids = left_ids ? batch.ids[static_cast<size_t>(node.right_entity)].get() : nullptr;
      for (size_t k = 0; k < n; ++k) {
        // Two entities of different ids are different whatever their kinds; the
        // same id (a node and a relationship may share one) or a null is judged
        // on the values.
        if (right_ids != nullptr) {
          const uint64_t a = left_ids[selection[k]], b = right_ids[selection[k]];
          if (a != b && a != kNoEntity && b != kNoEntity) {
            out[k] = of_bool(node.op == Op::NotEqual);
            continue;
          }
        }
        // Two integers, floats, texts or booleans compare at once (a property read
        // by column comes as one without a Value made).
        Scalar a, b;
        if (fixed_left) a = constant_left;
        if (fixed_right) b = constant_right;
        if ((fixed_left || node.left->read_scalar(batch, selection[k], a)) &&
            (fixed_right || node.right->read_scalar(batch, selection[k], b))) {
          if (a.tag == Tag::Null || b.tag == Tag::Null) {
            out[k] = Truth::Unknown;
            continue;
          }
          if (a.tag == Tag::String && b.tag == Tag::String && (node.op == Op::Equal || node.op == Op::NotEqual)) {
            out[k] = of_bool(same_text(a.s, b.s) == (node.op == Op::Equal));
            continue;
          }
          if (a.tag == b.tag && a.tag != Tag::Float) {
            out[k] = decide(node.op, a.tag == Tag::Int      ? three_way(a.i, b.i)
                                     : a.tag == Tag::String ? text_order(a.s, b.s)
                                                            : three_way(a.b, b.b));
            continue;
          }
          if (a.tag == Tag::Float && b.tag == Tag::Float) {
            out[k] = std::isnan(a.d) || std::isnan(b.d) ? of_bool(node.op == Op::NotEqual)
                                                        : decide(node.op, three_way(a.d, b.d));
            continue;
          }
        }
        auto l = node.left->read(batch, selection[k], left);
        if (!l) return false;
        auto r = node.right->read(batch, selection[k], right);
        if (!r) return false;
        auto t = compare_operands(node.op, *l, *r);
        if (!t) return false;
        out[k] = *t;
      }
      return true;
    }
    case Node::Kind::Not:
      if (!evaluate_node(*node.a, batch, selection, out)) return false;
      for (size_t k = 0; k < n; ++k) out[k] = not3(out[k]);
      return true;
    case Node::Kind::Xor: {
      if (!evaluate_node(*node.a, batch, selection, out)) return false;
      std::vector<Truth> right;
      if (!evaluate_node(*node.b, batch, selection, right)) return false;
      for (size_t k = 0; k < n; ++k) out[k] = xor3(out[k], right[k]);
      return true;
    }
    case Node::Kind::And:
    case Node::Kind::Or: {
      // The right operand is read only on the rows the left one does not decide,
      // as the evaluator reads it.
      if (!evaluate_node(*node.a, batch, selection, out)) return false;
      const bool is_and = node.kind == Node::Kind::And;
      const Truth decided = is_and ? Truth::False : Truth::True;
      Selection open(n);
      std::vector<uint16_t> at(n);
      size_t m = 0;
      for (size_t k = 0; k < n; ++k) {
        open[m] = selection[k];
        at[m] = static_cast<uint16_t>(k);
        m += out[k] != decided;
      }
      if (m == 0) return true;
      open.resize(m);
      std::vector<Truth> right;
      // After a null left operand, a right one that is neither null nor a boolean
      // gives null, whatever its truth.
      std::vector<bool> other;
      const bool value = node.b->kind == Node::Kind::Value;
      if (!(value ? value_truths(*node.b, batch, open, right, other)
                  : evaluate_node(*node.b, batch, open, right)))
        return false;
      for (size_t j = 0; j < open.size(); ++j) {
        Truth& t = out[at[j]];
        if (value && other[j] && t == Truth::Unknown) continue;
        t = is_and ? and3(t, right[j]) : or3(t, right[j]);
      }
      return true;
    }
    case Node::Kind::Value: {
      std::vector<bool> other;
      return value_truths(node, batch, selection, out, other);
    }
  }
  return false;
}

}  // namespace

CompiledPredicate::CompiledPredicate(std::unique_ptr<Node> root) : root_(std::move(root)) {}
CompiledPredicate::~CompiledPredicate() = default;

std::unique_ptr<CompiledPredicate> CompiledPredicate::lower(const Expression& where, ElementOf element_of,
                                                            const EvalContext& context,
                                                            std::array<bool, kMaxElements>& uses) {
  PredicateLowering lowering{element_of, context, uses};
  auto root = lowering.boolean(where);
  if (!root) return nullptr;
  return std::unique_ptr<CompiledPredicate>(new CompiledPredicate(std::move(root)));
}

namespace {

void visit_values(CompiledPredicate::Node& node, FunctionRef<void(CompiledValue&)> visit) {
  if (node.left) node.left->for_each(visit);
  if (node.right) node.right->for_each(visit);
  if (node.a) visit_values(*node.a, visit);
  if (node.b) visit_values(*node.b, visit);
}

}  // namespace

void CompiledPredicate::for_each_value(FunctionRef<void(CompiledValue&)> visit) { visit_values(*root_, visit); }

void CompiledPredicate::bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) {
  std::vector<Node*> pending{root_.get()};
  while (!pending.empty()) {
    Node& node = *pending.back();
    pending.pop_back();
    if (node.left) node.left->bind_run(evaluator, context);
    if (node.right) node.right->bind_run(evaluator, context);
    if (node.a) pending.push_back(node.a.get());
    if (node.b) pending.push_back(node.b.get());
  }
}

bool CompiledPredicate::filter(const Batch& batch, Selection& selection, FreshColumns* fresh) const {
  std::vector<Truth> truths = std::move(truths_);
  {
    // The properties are read for the whole selection first.
    ColumnsRead columns(batch, selection);
    visit_values(*root_, [&](CompiledValue& v) { columns.add(&v); });
    // A column against a number keeps its rows as it judges them.
    Selection kept = std::move(kept_);
    if (keep_by_column_compare(*root_, batch, selection, kept)) {
      if (fresh != nullptr) columns.hand_on(*fresh);
      // (Copied back: the caller's selection keeps its own room.)
      std::copy(kept.begin(), kept.end(), selection.begin());
      selection.resize(kept.size());
      kept_ = std::move(kept);
      truths_ = std::move(truths);
      return true;
    }
    kept_ = std::move(kept);
    if (!evaluate_node(*root_, batch, selection, truths)) return false;
    if (fresh != nullptr) columns.hand_on(*fresh);
  }
  // Each row written in place and kept by its truth, with no branch on it.
  uint16_t* rows = selection.data();
  size_t kept = 0;
  for (size_t k = 0; k < selection.size(); ++k) {
    rows[kept] = rows[k];
    kept += truths[k] == Truth::True;
  }
  selection.resize(kept);
  truths_ = std::move(truths);
  return true;
}

}  // namespace kyv::vec
