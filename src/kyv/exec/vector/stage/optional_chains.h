// OPTIONAL MATCH clauses planned as WITH stages: one right after another, one
// that reaches a node of the MATCH before it, or one of several parts after a
// MATCH (optional_parts.h).
//
// `... OPTIONAL MATCH c1 [WHERE w1] OPTIONAL MATCH c2 [WHERE w2] ...` gives the
// same rows, in the same order, as the same clauses with `WITH <every name the
// row shows>` between the two: the row pipeline matches c2 once for each row c1
// gives (a null row of c1 included), and a WITH that passes on every name by
// itself, unsorted, unpaged and unfiltered, hands those rows on unchanged and
// can fail on none. So does `MATCH c1 OPTIONAL MATCH (a)-[r]->(b)` where b is a
// node of c1 and a is new. Those clauses are what the batched path plans: the
// clause before the WITH ends the first plan (or a stage), the OPTIONAL MATCH
// after it starts the next stage (with_stage.h), where a null node of c1 that
// c2 starts from matches nothing and so gives c2's null row, and a hop that
// reaches a passed node is walked from that node (reaching_optional.h).
// `[OPTIONAL] MATCH c1 UNWIND l AS x ...` is planned the same way, the WITH put
// before the UNWIND: a list of nodes is then unwound as ids and a MATCH after it
// scanned from each (node_lists.h), other values unwound into a value slot. So is `... MATCH c1 WHERE w MATCH c2 ...` where w
// reads a name bound before c1 (an UNWIND's element, a WITH's item), which the
// first MATCH of a part planned whole (FirstMatch) cannot read: the WITH after
// c1 lets its WHERE pin c1's start by that name (where_anchor.h) before c2 is
// matched from each row it keeps.
// So is `... MATCH c1 MATCH c2 WHERE w ...` where w pins the id of c2's start
// (a node c1 does not bind) or of its first relationship, to a value read from
// the row (`id(b) = id(a) + 1`): the stage after the WITH scans c2 from the
// pinned node for each row alone. So is `... MATCH c1 [OPTIONAL] MATCH c2 ...`
// where c2 starts at a new node and a property map or the WHERE of c2 reads a
// name bound before it (`MATCH (f:Person {city: p.city})`).
//
// The clauses with the WITH are kept in the plan (BatchPlan::own_clauses), and
// the rest of the part that runs row by row runs from them.
//
// A part is planned so only when every name its rows show up to the last such
// WITH is known (no procedure call before it) and no projection after it lists
// `*` (whose columns would follow the WITH's order).
#pragma once

#include <optional>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/plan/batch_plan.h"

namespace kyv::vec {

// True when an OPTIONAL MATCH of `clauses` is planned as a stage after a WITH
// put before it.
bool staged_optionals(const std::vector<Clause>& clauses);

// The plan of `clauses` (for which staged_optionals holds) with a passing WITH
// put before each OPTIONAL MATCH planned as a stage; nullopt when the batched
// path does not answer them.
std::optional<BatchPlan> plan_staged_optionals(const std::vector<Clause>& clauses,
                                               const ExpressionEvaluator& evaluator, const EvalContext& base);

}  // namespace kyv::vec
