// execute_with_params: the single entry of the query engine.
#pragma once

#include <string_view>

#include "kyv/exec/eval_context.h"
#include "kyv/exec/executor.h"
#include "kyv/value/errors.h"

namespace kyv {

class GraphBackend;

// Parses and builds the whole script, then runs its statements in order against
// `store`. The result holds the columns and rows of the last statement and the
// counters of all statements summed. When a statement fails, every change the
// script made to the store (the failing statement's included) is taken back and
// that statement's error is returned. Sends the diagnostic span
// "execute_with_params" and its events under the target "kyv".
Result<QueryResult, QueryError> execute_with_params(GraphBackend& store, std::string_view query,
                                                    ParameterMap parameters);

}  // namespace kyv
