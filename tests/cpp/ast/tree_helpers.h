// Small constructors for hand-built syntax trees in tests.
#pragma once

#include <string>
#include <utility>

#include "kyv/cypher/ast/query.h"

namespace kyv::testing_tree {

// Wraps names, literals and operands into Expression values, so a test can write a tree as nested
// calls. Operands come in by value and are moved into a Box, which makes each finished subtree the
// property of its parent.
inline Expression var(std::string n) { return ex::Variable{std::move(n)}; }
inline Expression lit(int64_t i) { return ex::Literal{Value::integer(i)}; }
inline Expression lit_float(double d) { return ex::Literal{Value::floating(d)}; }
inline Expression lit_str(std::string s) { return ex::Literal{Value::string(std::move(s))}; }
inline Expression bin(Expression l, BinaryOperator op, Expression r) {
  return ex::BinaryOp{Box<Expression>(std::move(l)), op, Box<Expression>(std::move(r))};
}
inline Expression prop(Expression o, std::string key) {
  return ex::PropertyAccess{Box<Expression>(std::move(o)), std::move(key)};
}

}  // namespace kyv::testing_tree
