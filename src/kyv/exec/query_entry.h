// execute_with_params: the single entry of the query engine.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"
#include "kyv/value/errors.h"

namespace kyv {

class GraphBackend;
struct BuiltScript;

// Parses and builds the whole script, then runs its statements in order against
// `store`. The result holds the columns and rows of the last statement and the
// counters of all statements summed. When a statement fails, every change the
// script made to the store (the failing statement's included) is taken back and
// that statement's error is returned. Sends the diagnostic span
// "execute_with_params" and its events under the target "kyv".
//
// Allocation failures and WorkInterrupted (see value/work_interrupt.h) take every
// change of the script back as well, then go on to the caller. Every change is a
// step of work, and a script that changed the store asks the interrupt hook once
// more just before its changes become final: a script that returns has kept its
// changes and was not stopped, one that throws WorkInterrupted kept none.
Result<QueryResult, QueryError> execute_with_params(GraphBackend& store, std::string_view query,
                                                    ParameterMap parameters);

// Receives the script's result while its changes can still be taken back. It
// returns false when it could not take the result (it reports why on its own
// channel); the script's changes are then taken back.
using ResultHandoff = std::function<bool(QueryResult&& result)>;

// As above, but the result goes to `take` before the changes become final: a
// refusal (or an exception thrown by `take`) takes every change back. Returns
// whether `take` accepted the result, or the script's error.
Result<bool, QueryError> execute_with_params(GraphBackend& store, std::string_view query, ParameterMap parameters,
                                             const ResultHandoff& take);

// A handoff whose result may still hold pending nodes and relationships
// (value/pending_entity.h): `take` reads what it needs of them from the store the
// run was given, which stays as the run left it until `take` returns. Saves
// reading whole every node and relationship of a result that `take` turns into
// something else at once. With `cells`, `take` takes rows as cells too
// (QueryResult::cells, run/result_cells.h): the rows of a last statement of one
// part may come so where its road makes them.
struct PendingResult {
  ResultHandoff take;
  bool cells = false;
};

// As above, with the result handed over pending; the parameters are read where
// the caller keeps them.
Result<bool, QueryError> execute_with_params(GraphBackend& store, std::string_view query,
                                             const ParameterMap& parameters, const PendingResult& take);

// As above, for a caller that keeps the statements of the text it runs again
// and again under a key of its own: `kept`, when set, holds the statements built
// from `query` and the run takes them without looking the text up; when empty,
// it is set to the statements the run found or built (left empty when the text
// fails to parse or build). REQUIRES: a set `kept` was set by a run of this text.
Result<bool, QueryError> execute_with_params(GraphBackend& store, std::string_view query,
                                             const ParameterMap& parameters, const PendingResult& take,
                                             std::shared_ptr<const BuiltScript>& kept);

}  // namespace kyv
