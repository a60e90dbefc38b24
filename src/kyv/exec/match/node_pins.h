// NodePins: the nodes (and relationships) a MATCH's WHERE pins variables of its
// pattern to by id, as in `MATCH (a), (b) WHERE id(a) = $x AND id(b) = r[0]`, or
// by a key equal to a value of the row (`MATCH (b:P) WHERE b.id = a.id`).
//
// The pins are the conjuncts `id(v) = p` or `p = id(v)` that lead the WHERE's
// AND chain (v a node or single-hop relationship variable of the pattern that
// the row does not bind, p an expression that reads only the row's names,
// parameters and literals and gives the same value each time: pinned_value).
// Each p is evaluated once for the row; when every one gives an integer or a
// value no id equals, the WHERE keeps only matches whose pinned variables hold
// those ids and can raise no error on the others, so the matcher may skip
// every other candidate (the part planner hands the pins to its chains as the
// nodes the variables can take) and the WHERE, still judging every match it
// gives, keeps the same rows. Conjuncts after the pins (`id(b) = id(a) AND
// b.v > 1`) are read by the evaluator only once the pins hold: when every p
// gives an integer, a skipped candidate makes the WHERE false at its pin
// before any of them is read. A p that fails or gives a float (which the WHERE
// compares with each id) leaves the WHERE to the full walk, and so does one of
// another kind than an integer before such conjuncts.
//
// In a WHERE of pins alone, `v.key = p` (either way round, v a node variable)
// pins v to the nodes (of a label a pattern gives v, if any) the store looks
// up by p's value (a boolean, integer, string or float other than NaN,
// for which the lookup finds exactly the nodes `=` holds on; a null finds
// none; other kinds, or a store that cannot look the key up, leave the WHERE
// to the full walk). Without pins the
// parts of such a pattern that share nothing are a product of every node with
// every node, and a lookup by an id computed per row walks every node per row.
//
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/store/function_ref.h"
#include "kyv/store/graph_records.h"

namespace kyv::match_detail {

struct NodePin {
  std::string variable;
  // The pinned node (or relationship), or none when nothing has that id.
  std::vector<uint64_t> nodes;
  bool relationship = false;  // `variable` is a relationship variable
  RelationshipEndpoints ends;  // a pinned relationship's start and end node
};

// The pins of `where` over `pattern` in a match over `context` (whose bound
// names are never pinned, only read); empty when the WHERE is not made of pins
// alone or a pinned value leaves it to the full walk.
std::vector<NodePin> where_node_pins(const Expression& where, const Pattern& pattern,
                                     const ExpressionEvaluator& evaluator, const EvalContext& context);

// True when `e` reads nothing but the names `outer` accepts, parameters and
// literals, and gives the same value each time it is evaluated over the same
// names (no random or clock function): a value an id can be pinned to.
bool reads_only_outer(const Expression& e, FunctionRef<bool(std::string_view)> outer);

// What `id(v) = value` holds for: the one id (nullopt inside when no node or
// relationship can have it: a negative integer, null, or a value of a kind no
// integer equals), or nullopt when the test must compare each id (a float).
std::optional<std::optional<uint64_t>> pinned_id(const Value& value);

}  // namespace kyv::match_detail
