// What the reading clauses of a part closing in a write of one variable bind
// to it, and the reading made for the column writes (column_set, column_delete):
// the reading clauses followed by a RETURN of the variable and the values the
// write needs, answered by the batched road one row per match.
//
// Thread-safety: pure functions of their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/run/eval_context.h"

namespace kyv::vec {

struct BatchPlan;

// Unwound: an UNWIND's element, a node or relationship only where the plan of
// the reading holds it as one (its list holds nodes by its form).
enum class TargetKind : uint8_t { Other, Node, Relationship, Unwound };

// What the rows after clauses [0, end) hold under `name`, as far as the
// clauses alone tell: a node (or relationship, or null) where a MATCH bound it
// first and every WITH since passed it on under its own or a new name; Unwound
// where an UNWIND bound it so; Other where anything else may bind it.
TargetKind bound_kind(const std::vector<Clause>& clauses, size_t end, std::string name);

// True when a WITH stands among clauses [0, end).
bool passes_with(const std::vector<Clause>& clauses, size_t end);

// True when `clauses` are `UNWIND <list> AS x MATCH ... SET <items>` of
// property and label items, and the column road is to be asked first: an item
// reads more than x, parameters and literals (a property of a match, say), or
// property items stand beside label items (a SET whose values need each match's
// row), or the list is a parameter of many elements, none a map (in a run over
// `base`).
bool unwound_set_by_columns(const std::vector<Clause>& clauses, const EvalContext& base);

// The reading clauses [0, end) followed by `RETURN target, <each value>,
// <each name>` (the names the rows hand on past the write, held_rows.h).
std::vector<Clause> reading_values(const std::vector<Clause>& clauses, size_t end, const std::string& target,
                                   const std::vector<const Expression*>& values,
                                   const std::vector<std::string>& names = {});

// True when `plan` gives its rows one per match, in order, the first item the
// target entity itself.
bool plain_rows(const BatchPlan& plan);

// The kind of target that `returned` (plain_rows) holds, where `expected` (from
// bound_kind) allows it; Other when it does not.
TargetKind planned_kind(const BatchPlan& returned, TargetKind expected);

}  // namespace kyv::vec
