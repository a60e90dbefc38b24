// CompiledPredicate: a WHERE lowered once per run into operations that read the
// columns of a batch directly.
//
// Lowered: AND, OR, XOR, NOT, IS [NOT] NULL, boolean and null literals, and the
// comparisons =, <>, <, <=, >, >= between compiled values (compiled_value.h).
// Comparisons take typed paths for integers, floats, strings and booleans; any
// other pair of values goes through the evaluator's own operator. Any other
// condition is a compiled value whose truth is read as the evaluator reads it
// (is_truthy). AND and OR read their right operand only on the rows their left
// one leaves open, as the evaluator does. Only what CompiledValue refuses (an
// aggregate, an EXISTS subquery, a variable that is not a pattern element)
// leaves the whole query to the row pipeline.
//
// A compiled predicate gives exactly what the evaluator gives on every row. Where
// the evaluator's operator would fail on a row, filtering reports that the batch
// needs the row pipeline, which then meets the error where it always would.
//
// Not thread-safe: filtering remembers where each property was found last.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/expression/compiled_value.h"
#include "kyv/store/function_ref.h"
#include "kyv/value/property_value.h"

namespace kyv::vec {

enum class Truth : uint8_t { False, True, Unknown };

// The comparison `op` (=, <>, <, <=, >, >=) of two values, as the evaluator's
// operator gives it; nullopt when that operator fails.
// REQUIRES: `op` is one of the six comparisons.
std::optional<Truth> compare_operands(BinaryOperator op, OperandValue left, OperandValue right);

// The same for two values the typed paths hold, where it is decided without the
// evaluator: a null on either side, two integers, floats, texts or booleans, an
// integer and a float; nullopt for any other pair.
std::optional<Truth> compare_scalars(BinaryOperator op, const Scalar& a, const Scalar& b);

class CompiledPredicate {
 public:
  // The pattern element bound to a variable, or -1 when the name is not a node or
  // relationship variable of the pattern.
  using ElementOf = CompiledValue::ElementOf;

  // `where` lowered with parameters read from `context`; nullptr when some part
  // of it is not lowered. `uses` receives the elements it reads.
  static std::unique_ptr<CompiledPredicate> lower(const Expression& where, ElementOf element_of,
                                                  const EvalContext& context, std::array<bool, kMaxElements>& uses);

  ~CompiledPredicate();

  // Keeps in `selection` (rows of `batch`) the rows on which the predicate is
  // true, in order. False when a row needs the row pipeline (the evaluator's
  // operator fails on it); `selection` is then unspecified. `fresh`, when
  // given, receives the values whose property columns were read for the rows
  // (to be handed to what takes the kept rows next, Batch::fresh).
  bool filter(const Batch& batch, Selection& selection, FreshColumns* fresh = nullptr) const;

  // Calls `visit` on every value the predicate compares or tests.
  void for_each_value(FunctionRef<void(CompiledValue&)> visit);

  // Binds every value to a run (CompiledValue::bind_run), until the next call.
  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context);

  struct Node;

 private:
  explicit CompiledPredicate(std::unique_ptr<Node> root);
  std::unique_ptr<Node> root_;
  // filter's truths, kept from one batch to the next (a nested call finds it
  // taken and makes its own).
  mutable std::vector<Truth> truths_;
  // The rows filter keeps as it judges them, kept likewise.
  mutable Selection kept_;
};

}  // namespace kyv::vec
