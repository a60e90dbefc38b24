// Helpers of the projection tests: projections and expressions parsed from query
// text, records built by hand, rows rendered as text, whole queries run.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/exec/query_entry.h"
#include "kyv/functions/function_registry.h"
#include "kyv/store/property_graph.h"
#include "kyv/value/value_debug.h"

namespace kyv::projection_test {

// The clauses of the first statement of `query`.
inline std::vector<Clause> parse_clauses(const std::string& query) {
  auto statements = parse_statements(query);
  EXPECT_TRUE(statements.ok()) << query;
  if (!statements.ok() || statements->empty()) return {};
  return std::move(statements->front().query.parts.front().clauses);
}

// The projection of the last clause of `query` (a WITH or a RETURN).
inline Projection parse_projection(const std::string& query) {
  std::vector<Clause> clauses = parse_clauses(query);
  if (clauses.empty()) return {};
  const Clause& last = clauses.back();
  return last.kind == Clause::Kind::With ? last.with().projection : last.return_().projection;
}

inline WithClause parse_with(const std::string& query) {
  std::vector<Clause> clauses = parse_clauses(query);
  if (clauses.empty() || clauses.back().kind != Clause::Kind::With) {
    ADD_FAILURE() << "no WITH: " << query;
    return {};
  }
  return clauses.back().with();
}

// The expression of `RETURN <text>`.
inline Expression parse_expression(const std::string& text) {
  Projection p = parse_projection("RETURN " + text);
  if (p.items.items.empty()) return {};
  return p.items.items.front().expression;
}

inline Record make_record(std::vector<std::pair<std::string, Value>> columns) {
  Record r;
  for (auto& [name, value] : columns) record_insert(r, std::move(name), std::move(value));
  return r;
}

inline Value ints(std::vector<int64_t> xs) {
  ValueList l;
  for (int64_t x : xs) l.push_back(Value::integer(x));
  return Value::list(std::move(l));
}

// "a=Integer(1), b=Null" per row, rows joined with " | ".
inline std::string rows_text(const RecordSet& records) {
  std::string out;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += " | ";
    bool first = true;
    for (const std::string& name : records[i].columns()) {
      if (!first) out += ", ";
      first = false;
      const Value* v = record_get(records[i], name);
      out += name + "=" + (v ? format_value_debug(*v) : std::string("<missing>"));
    }
  }
  return out;
}

// The store and function table the projection tests evaluate against.
struct Fixture {
  PropertyGraph store;
  FunctionRegistry functions = build_function_registry();
  ExpressionEvaluator evaluator() const { return ExpressionEvaluator{store, functions}; }
};

// Rows of `execute_projection` over `records`, or "error: <text>".
inline std::string project_text(const std::string& query, RecordSet records, ParameterMap parameters = {}) {
  Fixture f;
  const Projection p = parse_projection(query);
  const EvalContext context = eval_context_with_parameters(std::move(parameters));
  auto r = execute_projection(p, f.evaluator(), context, std::move(records));
  if (!r.ok()) return "error: " + r.error().to_string();
  return rows_text(*r);
}

// Rows of a whole query in result-column order, or "error: <text>".
inline std::string run_text(const std::string& query, ParameterMap parameters = {}) {
  PropertyGraph store;
  auto r = execute_with_params(store, query, std::move(parameters));
  if (!r.ok()) return "error: " + r.error().to_string();
  std::string out;
  for (size_t i = 0; i < r->records.size(); ++i) {
    if (i > 0) out += " | ";
    for (size_t c = 0; c < r->columns.size(); ++c) {
      if (c > 0) out += ", ";
      const Value* v = record_get(r->records[i], r->columns[c]);
      out += r->columns[c] + "=" + (v ? format_value_debug(*v) : std::string("<missing>"));
    }
  }
  return out;
}

}  // namespace kyv::projection_test
