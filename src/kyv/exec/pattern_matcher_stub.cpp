// Replaced by the real pattern matcher (pattern_matcher.cpp); to be removed.
#if 0
// Stand-in for the pattern matcher until the real one lands: only a pattern without
// parts can be matched.
#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/pattern_matcher.h"

namespace kyv {

ExecResult<RecordSet> match_pattern(const PatternMatcher&, const Pattern& pattern, const EvalContext&, bool) {
  if (pattern.parts.empty()) return unit_record_set();
  return fail(ExecutionError::internal("pattern matching not available"));
}

}  // namespace kyv
#endif
