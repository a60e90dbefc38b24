// NodePins: the nodes a MATCH's WHERE pins node variables of its pattern to by
// id, as in `MATCH (a), (b) WHERE id(a) = $x AND id(b) = $y`.
//
// Only a WHERE made of nothing but such equalities counts (conjuncts `id(v) = p`
// or `p = id(v)`, p a parameter or a literal that is an integer): it keeps
// exactly the matches whose pinned variables hold those nodes and can raise no
// error on the others, so the matcher may skip every other candidate (the part
// planner hands the pins to its chains as the nodes the variables can take) and
// the WHERE, still judging every match it gives, keeps the same rows. Without
// them the parts of such a pattern that share nothing are a product of every
// node with every node.
//
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"

namespace kyv::match_detail {

struct NodePin {
  std::string variable;
  std::vector<uint64_t> nodes;  // the pinned node, or none when no node has that id
};

// The pins of `where` over `pattern` in a match over `context` (whose bound
// names are never pinned); empty when the WHERE is not made of pins alone.
std::vector<NodePin> where_node_pins(const Expression& where, const Pattern& pattern,
                                     const ExpressionEvaluator& evaluator, const EvalContext& context);

}  // namespace kyv::match_detail
