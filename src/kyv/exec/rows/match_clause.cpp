// MATCH and OPTIONAL MATCH: the matches of the pattern for every row, joined onto
// the row and filtered by WHERE.
#include <optional>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/match/pattern_matcher.h"
#include "kyv/exec/rows/clause_steps.h"

namespace kyv {

namespace {

const PatternChain& chain_of(const PatternElement& element) {
  const PatternElement* e = &element;
  while (e->kind() != PatternElement::Kind::Chain) e = &e->inner();
  return e->chain();
}

}  // namespace

bool nothing_matched(const RecordSet& matches) {
  for (const Record& m : matches)
    if (!m.columns().empty()) return false;
  return true;
}

// Binds each of `names` that the row lacks to null, appending it in the order given.
void fill_with_nulls(Record& row, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (record_get(row, name) == nullptr) record_insert(row, name, Value::null());
  }
}

Record null_filled(const Record& row, const std::vector<std::string>& names) {
  Record out = row;
  fill_with_nulls(out, names);
  return out;
}

std::vector<std::string> pattern_variable_names(const Pattern& pattern) {
  std::vector<std::string> names;
  for (const PatternPart& part : pattern.parts) {
    if (part.variable) names.push_back(*part.variable);
    const PatternChain& chain = chain_of(part.element);
    if (chain.start.variable) names.push_back(*chain.start.variable);
    for (const auto& [rel, node] : chain.chain) {
      if (rel.variable) names.push_back(*rel.variable);
      if (node.variable) names.push_back(*node.variable);
    }
  }
  return names;
}

ExecResult<RecordSet> execute_match(const ExpressionEvaluator& e, const MatchClause& clause, const EvalContext& base,
                                    bool optional, RecordSet records) {
  const PatternMatcher matcher{e.store, e.functions};
  std::vector<std::string> names;
  if (optional) names = pattern_variable_names(clause.pattern);
  RecordSet out;
  // A single-part MATCH joins each match onto the row as the matcher finds it,
  // giving the rows of the collected matches in their order. The outcome stays
  // that of matching first and filtering after: a matching error wins over a
  // WHERE error, the first WHERE error wins over later ones, and when no match
  // has a column the row yields nothing and its WHERE results do not count.
  const bool streamed = !optional && clause.pattern.parts.size() == 1;
  for (Record& row : records) {
    EvalContext row_context = EvalContext::layered_over(base);
    row_context.bind_record(row);
    if (streamed) {
      const size_t first = out.size();
      bool any_columns = false;
      std::optional<ExecutionError> where_error;
      auto r = stream_pattern_matches(matcher, clause.pattern, row_context, [&](Record&& match) {
        any_columns = any_columns || !match.columns().empty();
        if (where_error) return true;
        Record joined = row;
        record_extend(joined, std::move(match));
        if (clause.where_clause) {
          EvalContext match_context = EvalContext::layered_over(base);
          match_context.bind_record(joined);
          auto keep = evaluate(e, *clause.where_clause, match_context);
          if (!keep.ok()) {
            where_error = std::move(keep.error());
            return true;
          }
          if (!is_truthy(*keep)) return true;
        }
        out.push_back(std::move(joined));
        return true;
      });
      if (!r.ok()) return r.take_error();
      if (!any_columns) {
        out.resize(first);
        continue;
      }
      if (where_error) return fail(std::move(*where_error));
      continue;
    }
    auto matches = match_pattern(matcher, clause.pattern, row_context, optional);
    if (!matches.ok()) return matches.take_error();
    if (nothing_matched(*matches)) {
      if (optional) out.push_back(null_filled(row, names));
      continue;
    }
    bool passed = false;
    for (Record& match : *matches) {
      Record joined = row;
      record_extend(joined, std::move(match));
      // A part of an optional pattern that found nothing leaves its variables null.
      if (optional) fill_with_nulls(joined, names);
      if (clause.where_clause) {
        // Each joined row is judged on its own bindings only.
        EvalContext match_context = EvalContext::layered_over(base);
        match_context.bind_record(joined);
        auto keep = evaluate(e, *clause.where_clause, match_context);
        if (!keep.ok()) return keep.take_error();
        if (!is_truthy(*keep)) continue;
      }
      passed = true;
      out.push_back(std::move(joined));
    }
    if (optional && !passed) out.push_back(null_filled(row, names));
  }
  return out;
}

}  // namespace kyv
