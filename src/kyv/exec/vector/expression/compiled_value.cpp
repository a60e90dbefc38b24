/*
 * Turns an expression into a tree of CompiledValue nodes and reads that tree for single rows of a
 * batch. CompiledValue::lower tries a run constant, then a typed form, then the evaluator as
 * fallback; bind_run then gives the run to the operations. read returns an operand pointing at
 * stored or computed data, while read_scalar writes a small typed form. ColumnsRead can fetch
 * property columns for a whole selection beforehand, and reads use them while it lives. Buffers
 * and columns sit in the nodes, so reading changes them even though it is const.
 */
#include "kyv/exec/vector/expression/compiled_value.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kyv/exec/eval/evaluator_parts.h"
#include "kyv/exec/vector/expression/compiled_calls.h"
#include "kyv/exec/vector/expression/compiled_case.h"
#include "kyv/exec/vector/expression/compiled_comprehensions.h"
#include "kyv/exec/vector/expression/compiled_conditions.h"
#include "kyv/exec/vector/expression/compiled_entities.h"
#include "kyv/exec/vector/expression/compiled_fallback.h"
#include "kyv/exec/vector/expression/compiled_lists.h"
#include "kyv/exec/vector/expression/compiled_membership.h"
#include "kyv/exec/vector/expression/compiled_operation.h"
#include "kyv/exec/vector/expression/compiled_patterns.h"
#include "kyv/exec/vector/expression/compiled_paths.h"
#include "kyv/exec/vector/expression/compiled_run_constant.h"
#include "kyv/exec/vector/core/column_reads.h"
#include "kyv/store/column_value.h"
#include "kyv/value/property_key.h"

namespace kyv::vec {

using Op = BinaryOperator;

// `computed` is looked at before `stored`, and an operand with neither is null, which is the tag a
// new Scalar starts with. A text is not copied: `s` refers to the characters of the source value,
// which must stay in place while the Scalar is used.
Scalar scalar_of(OperandValue v) {
  Scalar out;
  if (v.computed != nullptr) {
    const Value& c = *v.computed;
    switch (c.kind()) {
      case Value::Kind::Null: break;
      case Value::Kind::Boolean: out.tag = Tag::Bool, out.b = c.as_bool(); break;
      case Value::Kind::Integer: out.tag = Tag::Int, out.i = c.as_int(); break;
      case Value::Kind::Float: out.tag = Tag::Float, out.d = c.as_float(); break;
      case Value::Kind::String: out.tag = Tag::String, out.s = c.as_string(); break;
      default: out.tag = Tag::Other; break;
    }
    return out;
  }
  if (v.stored == nullptr) return out;
  const PropertyValue& p = *v.stored;
  switch (p.kind()) {
    case PropertyValue::Kind::Null: break;
    case PropertyValue::Kind::Bool: out.tag = Tag::Bool, out.b = p.as_bool(); break;
    case PropertyValue::Kind::Integer: out.tag = Tag::Int, out.i = p.as_int(); break;
    case PropertyValue::Kind::Float: out.tag = Tag::Float, out.d = p.as_float(); break;
    case PropertyValue::Kind::String: out.tag = Tag::String, out.s = p.as_string(); break;
    default: out.tag = Tag::Other; break;
  }
  return out;
}

// Does the same as scalar_of, but into a Scalar that may still hold an earlier row's value, so the
// null cases must be written out too. For Tag::Other the tag alone changes and the old payload
// stays behind, so read the tag first.
void set_scalar(OperandValue v, Scalar& out) {
  if (v.computed != nullptr) {
    const Value& c = *v.computed;
    switch (c.kind()) {
      case Value::Kind::Null: set_null(out); return;
      case Value::Kind::Boolean: set_bool(out, c.as_bool()); return;
      case Value::Kind::Integer: set_int(out, c.as_int()); return;
      case Value::Kind::Float: set_float(out, c.as_float()); return;
      case Value::Kind::String: set_text(out, c.as_string()); return;
      default: out.tag = Tag::Other; return;
    }
  }
  if (v.stored == nullptr) return set_null(out);
  const PropertyValue& p = *v.stored;
  switch (p.kind()) {
    case PropertyValue::Kind::Null: set_null(out); return;
    case PropertyValue::Kind::Bool: set_bool(out, p.as_bool()); return;
    case PropertyValue::Kind::Integer: set_int(out, p.as_int()); return;
    case PropertyValue::Kind::Float: set_float(out, p.as_float()); return;
    case PropertyValue::Kind::String: set_text(out, p.as_string()); return;
    default: out.tag = Tag::Other; return;
  }
}

// Tag::Other also comes out as null here, so a caller that must tell a list from null has to check
// the tag beforehand.
Value value_of_scalar(const Scalar& x) {
  switch (x.tag) {
    case Tag::Bool: return Value::boolean(x.b);
    case Tag::Int: return Value::integer(x.i);
    case Tag::Float: return Value::floating(x.d);
    case Tag::String: return Value::string(std::string(x.s));
    default: return Value::null();
  }
}

Scalar scalar_of(const ColumnValue& v) {
  Scalar out;
  switch (v.tag) {
    case ColumnValue::Tag::Absent: break;
    case ColumnValue::Tag::Bool: out.tag = Tag::Bool, out.b = v.b; break;
    case ColumnValue::Tag::Int: out.tag = Tag::Int, out.i = v.i; break;
    case ColumnValue::Tag::Float: out.tag = Tag::Float, out.d = v.d; break;
    case ColumnValue::Tag::Stored: return scalar_of(OperandValue{v.stored, nullptr});
  }
  return out;
}

Value value_of(OperandValue v) {
  if (v.computed != nullptr) return *v.computed;
  if (v.stored == nullptr) return Value::null();
  return property_value_to_value(*v.stored);
}


namespace {

bool is_arithmetic(Op op) {
  return op == Op::Add || op == Op::Subtract || op == Op::Multiply || op == Op::Divide || op == Op::Modulo ||
         op == Op::Power;
}

// `op` (+, -, *, /, %, ^) over two values into `out`: typed paths for + - * of two
// integers (unless they overflow) or two floats, the evaluator's operator for the
// rest; false when that operator fails.
bool arithmetic(Op op, OperandValue left, OperandValue right, Value& out) {
  const Scalar a = scalar_of(left);
  if (op == Op::Add && a.tag == Tag::String) {
    // Two texts joined once, neither copied into a value of its own first.
    const Scalar b = scalar_of(right);
    if (b.tag == Tag::String) {
      std::string joined;
      joined.reserve(a.s.size() + b.s.size());
      joined.append(a.s).append(b.s);
      out = Value::string(std::move(joined));
      return true;
    }
  }
  const Scalar b = scalar_of(right);
  const bool plain = op == Op::Add || op == Op::Subtract || op == Op::Multiply;
  // An integer paired with a float takes neither typed path and goes to the evaluator's operator
  // below. So does an overflowing pair such as 9223372036854775807 + 1, because `out` is left
  // unwritten in that case.
  if (plain && a.tag == Tag::Int && b.tag == Tag::Int) {
    int64_t r = 0;
    const bool overflow = op == Op::Add        ? __builtin_add_overflow(a.i, b.i, &r)
                          : op == Op::Subtract ? __builtin_sub_overflow(a.i, b.i, &r)
                                               : __builtin_mul_overflow(a.i, b.i, &r);
    if (!overflow) {
      out = Value::integer(r);
      return true;
    }
  } else if (plain && a.tag == Tag::Float && b.tag == Tag::Float) {
    out = Value::floating(op == Op::Add ? a.d + b.d : op == Op::Subtract ? a.d - b.d : a.d * b.d);
    return true;
  }
  auto general = eval::apply_to_values(op, value_of(left), value_of(right));
  if (!general.ok()) return false;
  out = std::move(*general);
  return true;
}

}  // namespace

namespace {

// Values nested deeper are evaluated by the evaluator as one.
constexpr size_t kMaxLoweringDepth = 64;

// A list literal of literals (nested or not) as one constant; nullopt otherwise.
std::optional<Value> constant_list(const ex::List& list, size_t depth) {
  // The count goes on from the depth of the list in the whole expression, so a deeply placed list
  // reaches the limit after fewer levels of its own.
  if (depth >= kMaxLoweringDepth) return std::nullopt;
  ValueList items;
  items.reserve(list.elements.size());
  for (const Expression& raw : list.elements) {
    const Expression& item = unparenthesized(raw);
    if (const auto* literal = item.get_if<ex::Literal>()) {
      items.push_back(literal->value);
    } else if (const auto* inner = item.get_if<ex::List>()) {
      auto value = constant_list(*inner, depth + 1);
      if (!value) return std::nullopt;
      items.push_back(std::move(*value));
    } else {
      return std::nullopt;
    }
  }
  return Value::list(std::move(items));
}

// Setting bit 0x20 turns an ASCII capital into its small letter ('I' is 0x49, 'i' is 0x69), so id,
// ID and Id all match. The size test has to come before the two characters are indexed.
bool is_id_call(const FunctionCall& call) {
  return call.namespace_.empty() && !call.distinct && call.arguments.size() == 1 && call.name.size() == 2 &&
         (call.name[0] | 0x20) == 'i' && (call.name[1] | 0x20) == 'd';
}

// `e` in typed form, or nullptr when no typed form takes it (or an operand is
// refused).
std::unique_ptr<CompiledValue> lower_typed(const Expression& e, const Lowering& l) {
  auto o = std::make_unique<CompiledValue>();
  using K = CompiledValue::Kind;
  switch (e.kind()) {
    case Expression::Kind::Literal: {
      const Value& v = e.as<ex::Literal>().value;
      // A list or map held directly in a literal has no typed form here; lower then hands it to
      // the fallback.
      if (v.is(Value::Kind::List) || v.is(Value::Kind::Map)) return nullptr;
      o->constant = v;
      return o;
    }
    case Expression::Kind::Parameter: {
      const std::string& name = e.as<ex::Parameter>().name;
      const Value* v = l.context.parameter(name);
      if (v == nullptr) return nullptr;
      o->constant = *v;
      // Points at the name inside the expression, which therefore has to outlive this value.
      o->parameter = &name;
      return o;
    }
    case Expression::Kind::List: {
      auto v = constant_list(e.as<ex::List>(), l.depth);
      if (!v) return operation_value(lower_list_literal(e.as<ex::List>(), l));
      o->constant = std::move(*v);
      return o;
    }
    case Expression::Kind::Map: return operation_value(lower_map_literal(e.as<ex::Map>(), l));
    case Expression::Kind::IndexAccess: return operation_value(lower_index_access(e.as<ex::IndexAccess>(), l));
    case Expression::Kind::ListSlice: return operation_value(lower_list_slice(e.as<ex::ListSlice>(), l));
    case Expression::Kind::Variable: {
      // Walks from the innermost local outwards, so a comprehension's name hides an equal name
      // further out and any pattern element of that name.
      for (const LocalName* local = l.locals; local != nullptr; local = local->outer)
        if (local->name == e.as<ex::Variable>().name) return operation_value(lower_local(*local));
      const int element = l.element_of(e.as<ex::Variable>().name);
      // Slots are tested before the range check below, which would otherwise judge their number as
      // an element index. The slot's own index is what remains after subtracting kValueSlot.
      if (is_value_slot(element)) {
        o->kind = K::Slot;
        o->element = element - kValueSlot;
        return o;
      }
      if (is_path_name(element)) return operation_value(lower_path_read(e, l));
      if (element < 0 || static_cast<size_t>(element) >= kMaxElements) return nullptr;
      // The variable itself is read, not just a property, so the flag is set directly. An open
      // ColumnReadsOnly scope takes that as a sign that columns are not enough for this element.
      l.uses[static_cast<size_t>(element)] = true;
      return operation_value(lower_entity(element));
    }
    case Expression::Kind::PropertyAccess: {
      const auto& access = e.as<ex::PropertyAccess>();
      const Expression& object = unparenthesized(*access.object);
      if (!object.is(Expression::Kind::Variable)) return operation_value(lower_property_of_value(access, l));
      const int element = l.element_of(object.as<ex::Variable>().name);
      if (element < 0 || static_cast<size_t>(element) >= kMaxElements)
        return operation_value(lower_property_of_value(access, l));
      o->kind = K::Property;
      o->element = element;
      o->property = PropertyReader(find_property_key(access.key));
      // Goes through mark instead of setting the flag, so that an enclosing ColumnReadsOnly scope
      // can tell a property read from a use of the whole element.
      ColumnReadsOnly::mark(l.uses, static_cast<size_t>(element));
      return o;
    }
    case Expression::Kind::FunctionCall: {
      const FunctionCall& call = e.as<FunctionCall>();
      if (is_id_call(call)) {
        // id(v) of a pattern variable: the id column, as the id function gives it.
        const Expression& argument = unparenthesized(call.arguments.front());
        if (argument.is(Expression::Kind::Variable)) {
          const int element = l.element_of(argument.as<ex::Variable>().name);
          if (element >= 0 && static_cast<size_t>(element) < kMaxElements) {
            o->kind = K::Id;
            o->element = element;
            ColumnReadsOnly::mark(l.uses, static_cast<size_t>(element));
            return o;
          }
        }
      }
      // The special forms are asked first and answer nullptr when the call is not theirs. The
      // general lower_call comes last, since whatever it returns, nullptr included, is final for
      // this function.
      if (auto path = lower_path_read(e, l)) return operation_value(std::move(path));
      if (auto typed = lower_entity_call(call, l)) return operation_value(std::move(typed));
      if (auto sized = lower_pattern_size(call, l)) return operation_value(std::move(sized));
      return operation_value(lower_call(call, l));
    }
    case Expression::Kind::BinaryOp: {
      const auto& b = e.as<ex::BinaryOp>();
      if (is_arithmetic(b.op)) {
        o->kind = K::Arithmetic;
        o->op = b.op;
        o->left = l.operand(*b.left);
        // One refused operand refuses the whole operation, and lower then gives the complete
        // expression to the fallback rather than half of it.
        if (!o->left) return nullptr;
        o->right = l.operand(*b.right);
        return o->right ? std::move(o) : nullptr;
      }
      if (b.op == Op::RegexMatch) return operation_value(lower_regex(b, l));
      return operation_value(lower_comparison(b, l));
    }
    case Expression::Kind::NullPredicate: return operation_value(lower_null_test(e.as<ex::NullPredicate>(), l));
    case Expression::Kind::StringPredicate:
      return operation_value(lower_string_test(e.as<ex::StringPredicate>(), l));
    case Expression::Kind::InPredicate: return operation_value(lower_membership(e, l));
    case Expression::Kind::LabelCheck: return operation_value(lower_label_test(e.as<ex::LabelCheck>(), l));
    case Expression::Kind::Case: return operation_value(lower_case(e.as<CaseExpression>(), l));
    case Expression::Kind::PatternPredicate:
      return operation_value(lower_pattern_predicate(e.as<ex::PatternPredicate>(), l));
    case Expression::Kind::ExistsSubquery: return operation_value(lower_exists_probe(e.as<ex::ExistsSubquery>(), l));
    case Expression::Kind::ListComprehension:
      if (auto path = lower_path_comprehension(e.as<ListComprehension>(), l)) return operation_value(std::move(path));
      return operation_value(lower_list_comprehension(e.as<ListComprehension>(), l));
    case Expression::Kind::Quantifier: return operation_value(lower_quantifier(e.as<QuantifierExpression>(), l));
    case Expression::Kind::Reduce: return operation_value(lower_reduce(e.as<ReduceExpression>(), l));
    default: return nullptr;
  }
}

}  // namespace

std::unique_ptr<CompiledValue> CompiledValue::lower(const Expression& raw, ElementOf element_of,
                                                    const EvalContext& context, std::array<bool, kMaxElements>& uses,
                                                    size_t depth, const LocalName* locals) {
  const Expression& e = unparenthesized(raw);
  // Inside a comprehension its names are no pattern element or value slot of the
  // row (they may hide one); a fallback that reads them is refused.
  const auto hiding = [&](std::string_view name) {
    // Answering -1 makes a local name look unknown to code that asks only for pattern elements. In
    // a comprehension over `n` inside a query that also has a node `n`, the inner `n` is thus not
    // mistaken for the node.
    for (const LocalName* l = locals; l != nullptr; l = l->outer)
      if (l->name == name) return -1;
    return element_of(name);
  };
  const ElementOf seen = locals != nullptr ? ElementOf(hiding) : element_of;
  if (depth < kMaxLoweringDepth) {
    const Lowering lowering{seen, context, uses, depth, locals};
    // Tried before the typed forms, because those would accept a call such as toUpper($name) as
    // well and evaluate it for each row.
    if (auto once = lower_run_constant(e, lowering)) return operation_value(std::move(once));
    if (auto typed = lower_typed(e, lowering)) return typed;
    // A parameter the run lacks fails wherever it is read: the row pipeline reports it.
    if (e.is(Expression::Kind::Parameter)) return nullptr;
  }
  return operation_value(lower_fallback(e, seen, uses));
}

// Both are defined here, where CompiledOperation is a complete type, as destroying the unique_ptr
// to it requires.
CompiledValue::CompiledValue() = default;
CompiledValue::~CompiledValue() = default;

// A node is visited before its operands. ColumnsRead::add relies on this walk to reach properties
// nested under arithmetic and operations.
void CompiledValue::for_each(FunctionRef<void(CompiledValue&)> visit) {
  visit(*this);
  if (left) left->for_each(visit);
  if (right) right->for_each(visit);
  if (operation) operation->for_each_operand(visit);
}

void CompiledValue::bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) {
  if (left) left->bind_run(evaluator, context);
  if (right) right->bind_run(evaluator, context);
  if (operation) {
    // Operands are bound before the operation that owns them, so an operation's own bind_run finds
    // them ready.
    operation->for_each_operand([&](CompiledValue& operand) { operand.bind_run(evaluator, context); });
    operation->bind_run(evaluator, context);
  }
}

// Passes a refusal on: nullptr in gives nullptr out, which lets lower_typed wrap the result of a
// lowering function without testing it.
std::unique_ptr<CompiledValue> operation_value(std::unique_ptr<CompiledOperation> operation) {
  if (!operation) return nullptr;
  auto o = std::make_unique<CompiledValue>();
  o->kind = CompiledValue::Kind::Operation;
  o->operation = std::move(operation);
  return o;
}

// Moves only when the value lies in the caller's own `out`. Anything else, such as a constant or a
// slot of the batch, is still needed by later reads and is copied.
Value take_value(OperandValue v, Value& out) { return v.computed == &out ? std::move(out) : value_of(v); }

namespace {

// The run's reader of the property `v` reads.
// REQUIRES: v is a Property of an element `batch` reads by column.
const PropertyColumnRead& column_reader(const CompiledValue& v, const Batch& batch) {
  // The reader found last is reused while the serial of the batch's column reads stays the same. A
  // different serial means the cached pointer belongs to other reads and must be looked up again
  // before it is used.
  if (v.reader_serial != batch.reads->serial()) {
    v.reader = &batch.reads->property(v.element % 2 == 1, v.property.key());
    v.reader_serial = batch.reads->serial();
  }
  return *v.reader;
}

// The value of the Property `v` on `row`, read by column.
ColumnValue column_value_on(const CompiledValue& v, const Batch& batch, size_t row) {
  // A column attached by ColumnsRead is filled just on the rows of its selection, so `row` must be
  // one of them. On any other row the column may hold a value left from before.
  if (v.column_batch == &batch) return v.column[row];
  return column_reader(v, batch).read_one(batch.ids[static_cast<size_t>(v.element)][row]);
}

// A column read's value as an operand: a boolean or number made in `out`.
OperandValue operand_of(const ColumnValue& c, Value& out) {
  switch (c.tag) {
    case ColumnValue::Tag::Absent: return OperandValue{};
    case ColumnValue::Tag::Bool: out = Value::boolean(c.b); break;
    case ColumnValue::Tag::Int: out = Value::integer(c.i); break;
    case ColumnValue::Tag::Float: out = Value::floating(c.d); break;
    case ColumnValue::Tag::Stored: return OperandValue{c.stored, nullptr};
  }
  return OperandValue{nullptr, &out};
}

// A stored value read through a handle as an operand: the store's own value,
// or a copy the handle holds made in `out`.
OperandValue operand_of(const PropertyValueHandle& p, Value& out) {
  if (const PropertyValue* stored = p.stored()) return OperandValue{stored, nullptr};
  if (!p) return OperandValue{};
  out = property_value_to_value(*p);
  return OperandValue{nullptr, &out};
}

}  // namespace

std::optional<OperandValue> CompiledValue::read(const Batch& batch, size_t row, Value& out) const {
  switch (kind) {
    case Kind::Constant: return OperandValue{nullptr, &constant};
    case Kind::Property:
      // The second test matters for elements not read by column: ColumnsRead fills their column
      // from the properties carried with the rows, and that column is then used here as well.
      if (batch.by_column[static_cast<size_t>(element)] || column_batch == &batch)
        return operand_of(column_value_on(*this, batch, row), out);
      return operand_of(property.read(batch.properties[static_cast<size_t>(element)][row]), out);
    case Kind::Id: {
      // Ids leave bit for bit as signed integers; the id of a null element is null.
      const uint64_t id = batch.ids[static_cast<size_t>(element)][row];
      out = id == kNoEntity ? Value::null() : Value::integer(static_cast<int64_t>(id));
      return OperandValue{nullptr, &out};
    }
    case Kind::Arithmetic: {
      // The operands get separate buffers kept in this node. With a shared one, reading the right
      // side could overwrite a left value that `l` still points to.
      auto l = left->read(batch, row, left_value);
      if (!l) return std::nullopt;
      auto r = right->read(batch, row, right_value);
      if (!r || !arithmetic(op, *l, *r, out)) return std::nullopt;
      return OperandValue{nullptr, &out};
    }
    case Kind::Operation: return operation->read_operand(batch, row, out);
    // Points straight into the batch without a copy, so the operand holds while the batch keeps
    // its values.
    case Kind::Slot: return OperandValue{nullptr, &batch.values[static_cast<size_t>(element)][row]};
  }
  return std::nullopt;
}

namespace {

// `op` (+, -, *, /, %) over two values the typed paths hold, as the evaluator's
// operator gives it where both are numbers or either is null; false for any
// other pair and where the operator fails (an integer overflow).
bool scalar_arithmetic(Op op, const Scalar& a, const Scalar& b, Scalar& out) {
  if (a.tag == Tag::Null || b.tag == Tag::Null) {
    // Null with a list, map or other untyped value is left to the evaluator's operator, while null
    // + 5 is null right here.
    if (a.tag == Tag::Other || b.tag == Tag::Other) return false;
    set_null(out);
    return true;
  }
  const bool a_int = a.tag == Tag::Int, b_int = b.tag == Tag::Int;
  if (!(a_int || a.tag == Tag::Float) || !(b_int || b.tag == Tag::Float)) return false;
  if (a_int && b_int) {
    int64_t r = 0;
    switch (op) {
      case Op::Add:
        if (__builtin_add_overflow(a.i, b.i, &r)) return false;
        break;
      case Op::Subtract:
        if (__builtin_sub_overflow(a.i, b.i, &r)) return false;
        break;
      case Op::Multiply:
        if (__builtin_mul_overflow(a.i, b.i, &r)) return false;
        break;
      case Op::Divide:
        // The zero test must come before the division, which is undefined for zero in C++.
        // Dividing the smallest integer by -1 has no 64-bit result and is refused on the next
        // line. Otherwise the quotient is cut towards zero: 7 / 2 is 3 and -7 / 2 is -3.
        if (b.i == 0) return set_null(out), true;
        if (a.i == std::numeric_limits<int64_t>::min() && b.i == -1) return false;
        r = a.i / b.i;
        break;
      case Op::Modulo:
        if (b.i == 0) return set_null(out), true;
        r = b.i == -1 ? 0 : a.i % b.i;  // -1: also the smallest integer, without overflow
        break;
      default: return false;
    }
    set_int(out, r);
    return true;
  }
  // A number and a float: as floats.
  const double x = a_int ? static_cast<double>(a.i) : a.d;
  const double y = b_int ? static_cast<double>(b.i) : b.d;
  switch (op) {
    case Op::Add: set_float(out, x + y); return true;
    case Op::Subtract: set_float(out, x - y); return true;
    case Op::Multiply: set_float(out, x * y); return true;
    case Op::Divide:
      // Only an integer zero gives null here. A divisor of 0.0 follows floating-point rules, so 1
      // / 0.0 is infinity, whereas for modulo below both kinds of zero give null.
      if (b_int && b.i == 0) return set_null(out), true;
      set_float(out, x / y);
      return true;
    case Op::Modulo:
      if ((b_int && b.i == 0) || (!b_int && b.d == 0.0)) return set_null(out), true;
      set_float(out, std::fmod(x, y));
      return true;
    default: return false;
  }
}

}  // namespace

// A shortcut for integers that lie ready in an array. False does not mean null or an error, only
// that the value must be read the general way; `out` is then untouched.
bool CompiledValue::integer_at(const Batch& batch, size_t row, int64_t& out) const {
  if (kind == Kind::Property && column_batch == &batch) {
    const ColumnValue& c = column[row];
    if (c.tag != ColumnValue::Tag::Int) return false;
    out = c.i;
    return true;
  }
  if (kind == Kind::Id) {
    const uint64_t id = batch.ids[static_cast<size_t>(element)][row];
    if (id == kNoEntity) return false;
    out = static_cast<int64_t>(id);
    return true;
  }
  return false;
}

bool CompiledValue::read_scalar(const Batch& batch, size_t row, Scalar& out) const {
  switch (kind) {
    case Kind::Constant: set_scalar(OperandValue{nullptr, &constant}, out); break;
    case Kind::Property:
      // Three sources in order of cost: the column already attached for this batch, a single read
      // by id, and the properties carried with the row.
      if (column_batch == &batch) {
        // Read for the selection beforehand: the typed kinds are written in
        // place, with no Scalar made and copied per row.
        const ColumnValue& c = column[row];
        switch (c.tag) {
          case ColumnValue::Tag::Absent: set_null(out); break;
          case ColumnValue::Tag::Bool: set_bool(out, c.b); break;
          case ColumnValue::Tag::Int: set_int(out, c.i); break;
          case ColumnValue::Tag::Float: set_float(out, c.d); break;
          case ColumnValue::Tag::Stored: set_scalar(OperandValue{c.stored, nullptr}, out); break;
        }
      } else if (batch.by_column[static_cast<size_t>(element)]) {
        out = scalar_of(column_value_on(*this, batch, row));
      } else {
        const PropertyValueHandle p = property.read(batch.properties[static_cast<size_t>(element)][row]);
        set_scalar(OperandValue{p.get(), nullptr}, out);
      }
      break;
    case Kind::Id: {
      const uint64_t id = batch.ids[static_cast<size_t>(element)][row];
      if (id == kNoEntity) {
        set_null(out);
      } else {
        set_int(out, static_cast<int64_t>(id));
      }
      return true;
    }
    case Kind::Slot: set_scalar(OperandValue{nullptr, &batch.values[static_cast<size_t>(element)][row]}, out); break;
    case Kind::Arithmetic: {
      // Powers have no scalar path, so false here sends the caller to read, where arithmetic hands
      // them to the evaluator's operator.
      if (op == Op::Power) return false;
      // Two integers read at once (an id, a property read by column) added,
      // subtracted or multiplied here; an overflow is left to scalar_arithmetic.
      if (op == Op::Add || op == Op::Subtract || op == Op::Multiply) {
        int64_t x = 0, y = 0, r = 0;
        // If either side is no ready integer or the result overflows, nothing has been written to
        // `out` and both sides are read again below. An overflow is then met a second time in
        // scalar_arithmetic, which returns false.
        if (left->integer_at(batch, row, x) && right->integer_at(batch, row, y) &&
            !(op == Op::Add        ? __builtin_add_overflow(x, y, &r)
              : op == Op::Subtract ? __builtin_sub_overflow(x, y, &r)
                                   : __builtin_mul_overflow(x, y, &r))) {
          set_int(out, r);
          return true;
        }
      }
      Scalar a, b;
      if (!left->read_scalar(batch, row, a) || !right->read_scalar(batch, row, b)) return false;
      if (op == Op::Add && a.tag == Tag::String && b.tag == Tag::String) {
        // Joined in this value's buffer; each side stays where it lies (a stored
        // text, or its operand's own buffer).
        text.assign(a.s).append(b.s);
        set_text(out, text);
        return true;
      }
      return scalar_arithmetic(op, a, b, out);
    }
    case Kind::Operation: return operation->read_scalar(batch, row, out);
  }
  // The cases that break out above end here: a list, map or other untyped value gives false, null
  // gives true.
  return out.tag != Tag::Other;
}

// ------------------------------------------------------------ reads by column

ColumnsRead::ColumnsRead(const Batch& batch, const Selection& selection,
                         std::initializer_list<const CompiledValue*> values)
    : batch_(batch), selection_(selection) {
  for (const CompiledValue* v : values) add(v);
}

ColumnsRead::~ColumnsRead() {
  // Columns are recognised by the batch's address alone. Were the mark left in place, refilling
  // the same Batch object would make the old values pass for the new rows.
  for (const CompiledValue* v : read_) v->column_batch = nullptr;
  for (const CompiledOperation* o : operations_read_) o->done_with_selection();
}

void ColumnsRead::add(const CompiledValue* value) {
  if (value == nullptr) return;
  const_cast<CompiledValue*>(value)->for_each([&](CompiledValue& v) {
    if (v.kind == CompiledValue::Kind::Operation) {
      // An operation met twice is read once. It is recorded only if it accepted the selection, so
      // done_with_selection is called just for those. The return ends this visit, not the walk:
      // for_each still goes on to the operation's operands.
      if (std::find(operations_read_.begin(), operations_read_.end(), v.operation.get()) == operations_read_.end() &&
          v.operation->read_selection(batch_, selection_))
        operations_read_.push_back(v.operation.get());
      return;
    }
    if (v.kind != CompiledValue::Kind::Property || v.element < 0 ||
        static_cast<size_t>(v.element) >= kMaxElements || v.column_batch == &batch_)
      return;
    // Comes before any reading, so a column an earlier filter read for these rows is taken over
    // instead of being fetched again.
    if (batch_.fresh != nullptr && take_fresh(v)) return;
    const size_t n = selection_.size();
    if (!batch_.by_column[static_cast<size_t>(v.element)]) {
      // The properties the scan handed on with each row, read for the whole
      // selection at once.
      const Column<PropertiesRef>& refs = batch_.properties[static_cast<size_t>(v.element)];
      const PropertyKey key = v.property.key();
      // Without a known key no column is attached, and reads of this property go row by row.
      if (key == kNoPropertyKey) return;
      // Grows to the batch's capacity rather than its present size, so a fuller batch of the same
      // capacity needs no further allocation.
      if (v.column.size() < batch_.size) v.column.resize(batch_.capacity);
      read_carried(refs.get(), key, v.column.data());
      v.column_batch = &batch_;
      read_.push_back(&v);
      return;
    }
    if (batch_.reads == nullptr) return;
    const PropertyColumnRead& reader = column_reader(v, batch_);
    const uint64_t* ids = batch_.ids[static_cast<size_t>(v.element)].get();
    if (v.column.size() < batch_.size) v.column.resize(batch_.capacity);
    // Rows rise without repeats, so a last row of n - 1 proves that the selection is exactly 0 to
    // n - 1: {0, 1, 2} passes, {0, 2} does not, as its last row is 2 and n - 1 is 1.
    if (n > 0 && selection_[n - 1] == n - 1) {
      // Every row of the batch up to the last selected (a selection rises): read in place.
      reader.read(ids, selection_.data(), n, v.column.data());
    } else {
      scratch_.resize(n);
      reader.read(ids, selection_.data(), n, scratch_.data());
      // The reader packs its results in selection order, but the column is indexed by row. For the
      // selection {0, 2}, scratch_[1] belongs in column[2].
      for (size_t k = 0; k < n; ++k) v.column[selection_[k]] = scratch_[k];
    }
    v.column_batch = &batch_;
    read_.push_back(&v);
  });
}

// The destructor detaches the columns but leaves their contents, which is why the values can be
// taken over after this object is gone. Their columns are filled just for this selection, so the
// taker may ask for the same rows or fewer of them.
void ColumnsRead::hand_on(FreshColumns& fresh) const {
  fresh.values.clear();
  for (const CompiledValue* v : read_) fresh.values.push_back(const_cast<CompiledValue*>(v));
}

// Looks for a handed-on value with the same element and key and swaps the two columns, which
// copies nothing. The donor leaves the list because its column now holds the taker's old contents;
// a second reader of that property finds no donor and reads for itself.
bool ColumnsRead::take_fresh(CompiledValue& v) {
  std::vector<CompiledValue*>& values = batch_.fresh->values;
  const PropertyKey key = v.property.key();
  if (key == kNoPropertyKey) return false;
  for (size_t i = 0; i < values.size(); ++i) {
    CompiledValue& donor = *values[i];
    if (&donor == &v || donor.element != v.element || donor.property.key() != key) continue;
    // The donor is done with its column: it reads the next batch anew.
    v.column.swap(donor.column);
    values.erase(values.begin() + static_cast<ptrdiff_t>(i));
    v.column_batch = &batch_;
    read_.push_back(&v);
    return true;
  }
  return false;
}

void ColumnsRead::read_carried(const PropertiesRef* refs, PropertyKey key, ColumnValue* column) {
  const size_t n = selection_.size();
  if (n == 0) return;
  // Relationships a numbered walk handed on: their values in walk order, read
  // one after the other.
  if (selection_.back() + 1u == n) {
    // Every row from the first (the selection ascends): straight into the column.
    if (read_carried_walk_order(refs, nullptr, n, key, column)) return;
  } else {
    scratch_.resize(n);
    if (read_carried_walk_order(refs, selection_.data(), n, key, scratch_.data())) {
      for (size_t k = 0; k < n; ++k) column[selection_[k]] = scratch_[k];
      return;
    }
  }
  // The first row of each run of rows carrying one entity's handle.
  runs_.resize(n);
  runs_[0] = selection_[0];
  size_t run_count = 1;
  for (size_t k = 1; k < n; ++k) {
    // Writes each row as a candidate and advances the count only when its handle differs from the
    // one before, which avoids a branch. Rows 0 to 4 with handles A A B B B give runs {0, 2}. The
    // count cannot exceed k, so the write stays inside the n entries.
    runs_[run_count] = selection_[k];
    run_count += !refs[selection_[k]].same_as(refs[selection_[k - 1]]);
  }
  runs_.resize(run_count);
  // Read each run once when runs are long enough to pay for spreading the values.
  const bool spread = runs_.size() * 2 <= n;
  const Selection& rows = spread ? runs_ : selection_;
  const size_t m = rows.size();
  scratch_.resize(m);
  // The maps of a block are fetched while the block before it is read, so
  // that the misses of many rows overlap (a handle into the store's columns
  // is fetched ahead by the read itself).
  constexpr size_t kBlock = 64;
  auto fetch = [&](size_t k) {
    const PropertiesRef& ref = refs[rows[k]];
    if (ref.map() != nullptr) ref.prefetch(key);
  };
  // The first block has no block before it, so it is fetched on its own. With m = 150 this covers
  // 0 to 63; the loop then fetches 64 to 127 before reading 0 to 63, and 128 to 149 before reading
  // 64 to 127.
  for (size_t k = 0; k < m && k < kBlock; ++k) fetch(k);
  for (size_t at = 0; at < m; at += kBlock) {
    const size_t count = std::min(kBlock, m - at);
    for (size_t k = at + kBlock; k < m && k < at + 2 * kBlock; ++k) fetch(k);
    read_carried_properties(refs, rows.data() + at, count, key, scratch_.data() + at);
  }
  if (!spread) {
    for (size_t k = 0; k < n; ++k) column[selection_[k]] = scratch_[k];
    return;
  }
  size_t run = 0;
  for (size_t k = 0; k < n; ++k) {
    // Moves to the next run on reaching its first row. With runs {0, 2} over rows 0 to 4, rows 0
    // and 1 take scratch_[0] and rows 2 to 4 take scratch_[1]. The bound keeps the last run from
    // looking past the end.
    if (run + 1 < m && selection_[k] == runs_[run + 1]) ++run;
    column[selection_[k]] = scratch_[run];
  }
}

namespace {

// The innermost open scope of this thread; the others hang behind it through outer_. Scopes must
// therefore close in the reverse order of opening, or close would put back the wrong one.
constinit thread_local ColumnReadsOnly* open_column_reads [[gnu::tls_model("initial-exec")]] = nullptr;

}  // namespace

ColumnReadsOnly::ColumnReadsOnly(std::array<bool, kMaxElements>& uses) : uses_(uses), outer_(open_column_reads) {
  open_column_reads = this;
}

ColumnReadsOnly::~ColumnReadsOnly() { close(); }

void ColumnReadsOnly::close() {
  // Makes a second close harmless, so the destructor can follow an explicit call.
  if (!open_) return;
  open_ = false;
  open_column_reads = outer_;
  for (size_t e = 0; e < kMaxElements; ++e) {
    if (!column_reads[e]) continue;
    // While the scope was open, mark kept column reads out of uses_, so a flag found set here
    // comes from another use, or from before the scope. An element read both ways ends with
    // column_reads false, one read by column alone keeps it true, and uses_ is true for both.
    if (uses_[e]) column_reads[e] = false;  // something else reads it too
    uses_[e] = true;
  }
}

void ColumnReadsOnly::mark(std::array<bool, kMaxElements>& uses, size_t e) {
  // Scopes are matched by the address of their uses array, because nested lowerings may fill
  // different arrays. With no scope open for this array, the read counts as an ordinary use.
  for (ColumnReadsOnly* scope = open_column_reads; scope != nullptr; scope = scope->outer_)
    if (&scope->uses_ == &uses) {
      scope->column_reads[e] = true;
      return;
    }
  uses[e] = true;
}

}  // namespace kyv::vec
