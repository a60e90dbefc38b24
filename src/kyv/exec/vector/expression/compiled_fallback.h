// RowFallback: an expression of a batch row that is not lowered into typed
// operations, evaluated by the evaluator on its own for each row.
//
// For each row the pattern variables the expression reads are bound as the row
// matcher binds them (nodes and relationships as pending values read from the
// store when first asked for, a relationship with its stored endpoints), and the
// names of value slots to the slots' values, a path variable to its path (made
// as path_columns.h makes it), in a
// scope layered over the run's context, which gives the parameters. So the value
// is exactly the one the row pipeline computes for that row. The scope views one
// row of those names made once per run, whose values are replaced row by row
// (an element's value only when its id changes: the rows of one start node share
// its value), so a row costs the evaluation alone.
//
// Only expressions that read nothing but pattern variables and parameters are
// taken: no aggregate, no free variable that is not a pattern element, and no
// pattern (pattern predicate or comprehension) or EXISTS subquery that
// introduces a named variable of its own unless the caller vouches that the row
// binds no such name (CompiledValue::kUnboundName): the row pipeline's row could
// bind it to something the batch does not hold. An EXISTS subquery is taken only
// from a caller that vouches for every name, and only of reading clauses without
// `*` projections (but a plain final `RETURN *`): its names are then all it reads
// of the enclosing row.
//
// Not thread-safe: evaluation reuses one scope from row to row.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/record.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/expression/compiled_operation.h"
#include "kyv/store/function_ref.h"

namespace kyv::vec {

class RowFallback final : public CompiledOperation {
 public:
  // The pattern element bound to a variable (even: a node, odd: a relationship),
  // or a negative number when the name is not a pattern element
  // (CompiledValue::ElementOf).
  using ElementOf = FunctionRef<int(std::string_view)>;

  // The fallback of `e`, or nullptr when `e` cannot be evaluated on its own for a
  // batch row (see above). `uses` receives the elements it reads.
  // REQUIRES: `e` outlives the fallback.
  static std::unique_ptr<RowFallback> make(const Expression& e, ElementOf element_of,
                                           std::array<bool, kMaxElements>& uses);
  ~RowFallback() override;

  // Makes the fallback evaluate against `evaluator`'s store and functions and the
  // parameters of `context`, until the next call.
  // REQUIRES: the store, the function registry and `context` outlive the
  // evaluations until the next call.
  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) override;
  bool bound() const { return store_ != nullptr; }

  // The expression's value on `row` of `batch` into `out`; false when evaluation
  // fails on it (or no run is bound).
  bool evaluate(const Batch& batch, size_t row, Value& out) const;
  bool read(const Batch& batch, size_t row, Value& out) const override { return evaluate(batch, row, out); }

  const Expression& expression() const { return *expression_; }

  // Gives each path variable it reads (a negative name of compiled_paths.h) the
  // columns `columns_of` answers for its part; until then it fails to read.
  void give_path_columns(FunctionRef<std::vector<int>(int)> columns_of);

 private:
  struct Variable {
    std::string name;
    int element;
    std::vector<int> path;  // a path variable: the columns of its elements
  };
  RowFallback(const Expression& e, std::vector<Variable> variables)
      : expression_(&e), variables_(std::move(variables)) {}

  const Expression* expression_;
  std::vector<Variable> variables_;  // the pattern variables it reads, each once
  const GraphBackend* store_ = nullptr;
  const FunctionRegistry* functions_ = nullptr;
  mutable std::unique_ptr<EvalContext> scope_;  // layered over the run's context, viewing row_
  // The values of variables_ (the slot of each in slots_), and for an element
  // the id its value was made from (kNoEntity: none, the value null).
  mutable Record row_;
  std::vector<size_t> slots_;
  mutable std::vector<uint64_t> ids_;
};

// RowFallback::make as an operation.
std::unique_ptr<CompiledOperation> lower_fallback(const Expression& e, RowFallback::ElementOf element_of,
                                                  std::array<bool, kMaxElements>& uses);

}  // namespace kyv::vec
