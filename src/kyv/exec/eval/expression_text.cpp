/*
 * Turns an expression tree back into query-like text. expression_to_text is the centre: it
 * switches on the kind and calls itself for operands, directly or through the helpers that collect
 * the texts of lists, arguments and map entries. Chains of binary operators and of property
 * lookups are followed in loops, and operator precedence decides where brackets have to be added.
 * Comprehensions, CASE, subqueries and some other kinds are written as fixed placeholders, so
 * different expressions can share one text. Nothing is evaluated and no state is kept.
 */
#include "kyv/exec/eval/expression_text.h"

#include "kyv/functions/number_text.h"

namespace kyv {

namespace {

using Kind = Expression::Kind;

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The separator goes before every part except the first, so an empty vector gives an empty
    // string and a single part stands alone.
    if (i) out += ", ";
    out += parts[i];
  }
  return out;
}

std::string literal_text(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Boolean: return v.as_bool() ? "true" : "false";
    case Value::Kind::Integer: return std::to_string(v.as_int());
    // Floats go through format_float_plain, not std::to_string, which would always write six
    // decimals.
    case Value::Kind::Float: return format_float_plain(v.as_float());
    case Value::Kind::String: return "'" + v.as_string() + "'";
    default: return "null";
  }
}

// A binary operation. The chain of left operands is walked in a loop, so a long
// operator chain costs no stack.
std::string binary_text(const ex::BinaryOp& root) {
  // The spine runs from the root down its left operands. For `a - b + c` it holds the `+` and then
  // the `-`, and its last entry is the operation whose left operand is not itself a binary
  // operation.
  std::vector<const ex::BinaryOp*> spine{&root};
  while (const auto* inner = spine.back()->left->get_if<ex::BinaryOp>()) spine.push_back(inner);
  // This operand is not a BinaryOp, so the recursive call does not walk the same chain again.
  std::string out = expression_to_text(*spine.back()->left);
  // Walks from the innermost operation back to the root. For `a - b + c` the text grows from "a"
  // to "a - b" to "a - b + c". The test comes before the decrement, so the unsigned index ends the
  // loop cleanly after 0.
  for (size_t k = spine.size(); k-- > 0;) {
    const ex::BinaryOp& op = *spine[k];
    // At this point `out` is the whole left operand of `op`, the text of spine[k + 1]. If that
    // operator binds more loosely it needs brackets: a sum (5) under a product (6) becomes "(a +
    // b) * c". The innermost operation has no such operand, hence the bounds test first.
    if (k + 1 < spine.size() &&
        binary_operator_precedence(spine[k + 1]->op) < binary_operator_precedence(op.op)) {
      out = "(" + out + ")";
    }
    out += binary_operator_text(op.op);
    const Expression& right = *op.right;
    // Right operands are rendered by recursion, so only the left chain is free of stack cost.
    std::string right_text = expression_to_text(right);
    // The same rule for the right side: a sum under a product gives "a * (b + c)". An operand kept
    // as a Parenthesized node is not a BinaryOp, so it writes its own brackets and does not get a
    // second pair.
    if (const auto* r = right.get_if<ex::BinaryOp>();
        r != nullptr && binary_operator_precedence(r->op) < binary_operator_precedence(op.op)) {
      right_text = "(" + right_text + ")";
    }
    out += right_text;
  }
  return out;
}

const char* string_operator_text(StringOperator op) {
  switch (op) {
    case StringOperator::StartsWith: return " STARTS WITH ";
    case StringOperator::EndsWith: return " ENDS WITH ";
    case StringOperator::Contains: return " CONTAINS ";
  }
  return " ";
}

}  // namespace

// The spaces are part of the text, so binary_text can join operands and operators without adding
// any.
const char* binary_operator_text(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Or: return " OR ";
    case BinaryOperator::Xor: return " XOR ";
    case BinaryOperator::And: return " AND ";
    case BinaryOperator::Equal: return " = ";
    case BinaryOperator::NotEqual: return " <> ";
    case BinaryOperator::LessThan: return " < ";
    case BinaryOperator::LessThanOrEqual: return " <= ";
    case BinaryOperator::GreaterThan: return " > ";
    case BinaryOperator::GreaterThanOrEqual: return " >= ";
    case BinaryOperator::RegexMatch: return " =~ ";
    case BinaryOperator::Add: return " + ";
    case BinaryOperator::Subtract: return " - ";
    case BinaryOperator::Multiply: return " * ";
    case BinaryOperator::Divide: return " / ";
    case BinaryOperator::Modulo: return " % ";
    case BinaryOperator::Power: return " ^ ";
  }
  return " ";
}

// A higher number binds tighter. Only the order of the numbers matters, as they are just compared
// with each other, so a new operator must be placed correctly relative to its neighbours.
int binary_operator_precedence(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Or: return 1;
    case BinaryOperator::Xor: return 2;
    case BinaryOperator::And: return 3;
    case BinaryOperator::Add:
    case BinaryOperator::Subtract: return 5;
    case BinaryOperator::Multiply:
    case BinaryOperator::Divide:
    case BinaryOperator::Modulo: return 6;
    case BinaryOperator::Power: return 7;
    // An operator without a case above is ranked here, between AND and addition, so one that
    // belongs elsewhere needs its own case.
    default: return 4;  // comparisons and =~
  }
}

std::vector<std::string> collect_expression_texts(const std::vector<Expression>& expressions) {
  std::vector<std::string> out;
  out.reserve(expressions.size());
  for (const Expression& e : expressions) out.push_back(expression_to_text(e));
  return out;
}

std::vector<std::string> collect_entry_texts(const ExpressionMap& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  // Entries come out in the map's own iteration order, each as "key: value".
  for (const auto& [key, value] : entries) out.push_back(key + ": " + expression_to_text(value));
  return out;
}

std::string expression_to_text(const Expression& e) {
  switch (e.kind()) {
    case Kind::Literal: return literal_text(e.as<ex::Literal>().value);
    case Kind::Parameter: return "$" + e.as<ex::Parameter>().name;
    case Kind::Variable: return e.as<ex::Variable>().name;
    case Kind::PropertyAccess: {
      // A lookup chain a.b.c is written from its innermost target outwards.
      std::vector<const ex::PropertyAccess*> chain{&e.as<ex::PropertyAccess>()};
      while (const auto* inner = chain.back()->object->get_if<ex::PropertyAccess>()) chain.push_back(inner);
      // The last link of the chain holds the innermost target. For `a.b.c` the chain is c, b and
      // the target is `a`; the loop below runs backwards and appends ".b" and then ".c".
      const Expression& target = *chain.back()->object;
      std::string out = expression_to_text(target);
      // A target that ends in square brackets is wrapped, so a property of an indexed list reads
      // "(xs[0]).name".
      if (target.is(Kind::IndexAccess) || target.is(Kind::ListSlice)) out = "(" + out + ")";
      for (size_t k = chain.size(); k-- > 0;) out += "." + chain[k]->key;
      return out;
    }
    case Kind::IndexAccess: {
      const auto& i = e.as<ex::IndexAccess>();
      return expression_to_text(*i.container) + "[" + expression_to_text(*i.index) + "]";
    }
    case Kind::ListSlice: {
      const auto& s = e.as<ex::ListSlice>();
      // A missing bound is written as nothing, so a slice may read "xs[1..]", "xs[..3]" or
      // "xs[..]".
      return expression_to_text(*s.container) + "[" + (s.from ? expression_to_text(*s.from) : "") + ".." +
             (s.to ? expression_to_text(*s.to) : "") + "]";
    }
    case Kind::LabelCheck: {
      const auto& l = e.as<ex::LabelCheck>();
      std::string out = expression_to_text(*l.subject);
      // Each label gets its own colon, so a check for two labels reads "n:A:B".
      for (const auto& label : l.labels) out += ":" + label;
      return out;
    }
    case Kind::BinaryOp: return binary_text(e.as<ex::BinaryOp>());
    case Kind::UnaryOp: {
      const auto& u = e.as<ex::UnaryOp>();
      // The word NOT needs a space before its operand, while the signs stand directly against it:
      // "NOT x" but "-x".
      const char* op = u.op == UnaryOperator::Not ? "NOT " : u.op == UnaryOperator::Negate ? "-" : "+";
      return op + expression_to_text(*u.operand);
    }
    case Kind::FunctionCall: {
      const auto& f = e.as<FunctionCall>();
      // DISTINCT belongs inside the brackets, before the first argument: "count(DISTINCT n)". A
      // call without arguments still gets its empty pair of brackets.
      return f.name + (f.distinct ? "(DISTINCT " : "(") + join(collect_expression_texts(f.arguments)) + ")";
    }
    case Kind::List: return "[" + join(collect_expression_texts(e.as<ex::List>().elements)) + "]";
    case Kind::Map: return "{" + join(collect_entry_texts(e.as<ex::Map>().entries)) + "}";
    case Kind::Case: return "CASE";
    case Kind::ListComprehension:
    // The contents are left out, so every list or pattern comprehension has this same text. It
    // cannot be used to tell two of them apart.
    case Kind::PatternComprehension: return "[...]";
    case Kind::ExistsSubquery: return "EXISTS {...}";
    case Kind::CountAll: return "count(*)";
    case Kind::StringPredicate: {
      const auto& s = e.as<ex::StringPredicate>();
      return expression_to_text(*s.left) + string_operator_text(s.op) + expression_to_text(*s.right);
    }
    case Kind::InPredicate: {
      const auto& p = e.as<ex::InPredicate>();
      return expression_to_text(*p.element) + " IN " + expression_to_text(*p.list);
    }
    case Kind::NullPredicate: {
      const auto& p = e.as<ex::NullPredicate>();
      return expression_to_text(*p.operand) + (p.is_null ? " IS NULL" : " IS NOT NULL");
    }
    case Kind::Reduce: return "reduce(...)";
    case Kind::Quantifier: return "quantifier(...)";
    case Kind::PatternPredicate: return "(pattern)";
    // Brackets kept in the tree are written back as they stand, even where precedence would not
    // call for them.
    case Kind::Parenthesized: return "(" + expression_to_text(*e.as<ex::Parenthesized>().inner) + ")";
  }
  return "";
}

}  // namespace kyv
