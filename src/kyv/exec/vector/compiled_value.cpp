/*
 * Compiles constants, parameters, properties, ids and arithmetic over them into a tree, then reads
 * that tree for single rows of a batch. Lowering marks in uses the elements whose columns the
 * reads will index, so a batch must hold those columns before read is called. A read passes
 * operands up as pointers to stored or computed values, and arithmetic looks at them as tagged
 * scalars first, building full values only for the evaluator's operator. A nullptr from lowering
 * means the expression is not supported; nullopt from a read means the operator failed on that
 * row.
 */
#include "kyv/exec/vector/compiled_value.h"

#include "kyv/exec/eval/evaluator_parts.h"
#include "kyv/value/property_key.h"

namespace kyv::vec {

using Op = BinaryOperator;

// A computed value takes precedence over a stored one, and an operand with neither is null. Kinds
// without a typed form, such as lists, become Tag::Other with no payload, so typed paths must
// leave them to the general one.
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

Value value_of(OperandValue v) {
  if (v.computed != nullptr) return *v.computed;
  if (v.stored == nullptr) return Value::null();
  return property_value_to_value(*v.stored);
}


namespace {

// Strips any depth of parentheses, so ((n.x)) lowers just as n.x does. The result refers into the
// caller's expression.
const Expression& unwrapped(const Expression& e) {
  const Expression* x = &e;
  while (const auto* p = x->get_if<ex::Parenthesized>()) x = &*p->inner;
  return *x;
}

bool is_arithmetic(Op op) {
  return op == Op::Add || op == Op::Subtract || op == Op::Multiply || op == Op::Divide || op == Op::Modulo ||
         op == Op::Power;
}

// `op` (+, -, *, /, %, ^) over two values into `out`: typed paths for + - * of two
// integers (unless they overflow) or two floats, the evaluator's operator for the
// rest; false when that operator fails.
bool arithmetic(Op op, OperandValue left, OperandValue right, Value& out) {
  const Scalar a = scalar_of(left);
  const Scalar b = scalar_of(right);
  // Division, modulo and power go to the evaluator even for two integers, so cases such as a zero
  // divisor are decided there.
  const bool plain = op == Op::Add || op == Op::Subtract || op == Op::Multiply;
  if (plain && a.tag == Tag::Int && b.tag == Tag::Int) {
    int64_t r = 0;
    // On overflow r holds a wrapped number and is dropped: 9223372036854775807 + 1 falls through
    // to the evaluator's operator, which decides the outcome. A mixed pair such as 1 + 2.5 ends up
    // there too.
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

// Marks made in uses are not taken back when a later part fails: in n.x + [1], n stays marked
// although the result is nullptr.
std::unique_ptr<CompiledValue> CompiledValue::lower(const Expression& raw, ElementOf element_of,
                                                    const EvalContext& context, std::array<bool, kMaxElements>& uses,
                                                    size_t depth) {
  const Expression& e = unwrapped(raw);
  auto o = std::make_unique<CompiledValue>();
  switch (e.kind()) {
    case Expression::Kind::Literal: {
      const Value& v = e.as<ex::Literal>().value;
      if (v.is(Value::Kind::List) || v.is(Value::Kind::Map)) return nullptr;
      o->constant = v;
      return o;
    }
    case Expression::Kind::Parameter: {
      const std::string& name = e.as<ex::Parameter>().name;
      const Value* v = context.parameter(name);
      // A parameter the run does not supply is refused here rather than read as null.
      if (v == nullptr) return nullptr;
      o->constant = *v;
      // Points at the name inside the expression, which must therefore outlive this node; the
      // value itself is copied.
      o->parameter = &name;
      return o;
    }
    case Expression::Kind::PropertyAccess: {
      const auto& access = e.as<ex::PropertyAccess>();
      const Expression& object = unwrapped(*access.object);
      // Only a property taken directly from a variable is lowered; in n.a.b the object is itself a
      // property access, so it is refused.
      if (!object.is(Expression::Kind::Variable)) return nullptr;
      const int element = element_of(object.as<ex::Variable>().name);
      if (element < 0) return nullptr;
      o->kind = Kind::Property;
      o->element = element;
      o->property = PropertyReader(find_property_key(access.key));
      uses[static_cast<size_t>(element)] = true;
      return o;
    }
    case Expression::Kind::FunctionCall: {
      // id(v) of a pattern variable: the id column, as the id function gives it.
      const FunctionCall& call = e.as<FunctionCall>();
      // Setting bit 0x20 folds the case of a letter, so ID, Id and iD match as well. The length is
      // tested first, which keeps both index reads in range.
      if (!call.namespace_.empty() || call.distinct || call.arguments.size() != 1 || call.name.size() != 2 ||
          (call.name[0] | 0x20) != 'i' || (call.name[1] | 0x20) != 'd')
        return nullptr;
      const Expression& argument = unwrapped(call.arguments.front());
      if (!argument.is(Expression::Kind::Variable)) return nullptr;
      const int element = element_of(argument.as<ex::Variable>().name);
      if (element < 0) return nullptr;
      o->kind = Kind::Id;
      o->element = element;
      uses[static_cast<size_t>(element)] = true;
      return o;
    }
    case Expression::Kind::BinaryOp: {
      const auto& b = e.as<ex::BinaryOp>();
      // The root has depth 0, so at most 64 arithmetic nodes can nest, which also bounds the
      // recursion of read and for_each.
      if (!is_arithmetic(b.op) || depth >= 64) return nullptr;
      o->kind = Kind::Arithmetic;
      o->op = b.op;
      o->left = lower(*b.left, element_of, context, uses, depth + 1);
      if (!o->left) return nullptr;
      o->right = lower(*b.right, element_of, context, uses, depth + 1);
      return o->right ? std::move(o) : nullptr;
    }
    default: return nullptr;
  }
}

// Visits a node before its operands, left before right; only arithmetic nodes have any.
void CompiledValue::for_each(FunctionRef<void(CompiledValue&)> visit) {
  visit(*this);
  if (left) left->for_each(visit);
  if (right) right->for_each(visit);
}

std::optional<OperandValue> CompiledValue::read(const Batch& batch, size_t row, Value& out) const {
  switch (kind) {
    case Kind::Constant: return OperandValue{nullptr, &constant};
    case Kind::Property:
      // Hands out the stored value without copying it, so the operand is good only while the
      // batch's properties are.
      return OperandValue{property.read(*batch.properties[static_cast<size_t>(element)][row]), nullptr};
    case Kind::Id:
      // Ids leave bit for bit as signed integers.
      out = Value::integer(static_cast<int64_t>(batch.ids[static_cast<size_t>(element)][row]));
      return OperandValue{nullptr, &out};
    case Kind::Arithmetic: {
      // Each side has its own scratch value, so the left result survives the reading of the right.
      // For n.x * 2 + 1 with x = 5, the product 10 is written to left_value, the constant 1 comes
      // by pointer, and 11 goes to out.
      auto l = left->read(batch, row, left_value);
      if (!l) return std::nullopt;
      auto r = right->read(batch, row, right_value);
      if (!r || !arithmetic(op, *l, *r, out)) return std::nullopt;
      return OperandValue{nullptr, &out};
    }
  }
  return std::nullopt;
}

}  // namespace kyv::vec
