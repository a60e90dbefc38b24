#include "kyv/exec/vector/plan/start_filter.h"

#include "kyv/cypher/ast/expression_children.h"

namespace kyv::vec {

namespace {

using Kind = Expression::Kind;

// True when `e` reads no variable but `start` (nor a pattern or subquery).
bool reads_only_start(const Expression& e, std::string_view start, size_t depth = 0) {
  if (depth > 64) return false;
  switch (e.kind()) {
    case Kind::Variable: return e.as<ex::Variable>().name == start;
    case Kind::ExistsSubquery:
    case Kind::PatternPredicate:
    case Kind::PatternComprehension:
    case Kind::CountAll:
    case Kind::Reduce:
    case Kind::Quantifier: return false;
    default: break;
  }
  bool only = true;
  for_each_child(e, [&](const Expression& child) { only = only && reads_only_start(child, start, depth + 1); });
  return only;
}

// Splits the AND chain of `e` into the pieces that read only the start and the
// other conjuncts, both in written order.
void split(const Expression& e, std::string_view start, std::vector<const Expression*>& pieces,
           std::vector<const Expression*>& others, size_t depth = 0) {
  const Expression& at = without_parentheses(e);
  if (depth <= 64 && reads_only_start(at, start)) {
    pieces.push_back(&at);
  } else if (depth <= 64 && at.is(Kind::BinaryOp) && at.as<ex::BinaryOp>().op == BinaryOperator::And) {
    split(*at.as<ex::BinaryOp>().left, start, pieces, others, depth + 1);
    split(*at.as<ex::BinaryOp>().right, start, pieces, others, depth + 1);
  } else {
    others.push_back(&at);
  }
}

}  // namespace

std::unique_ptr<StartFilter> find_start_filter(const Expression& where, std::string_view start,
                                               FunctionRef<bool(std::string_view)> element,
                                               CompiledValue::ElementOf element_of, const EvalContext& base) {
  std::vector<const Expression*> pieces;
  std::vector<const Expression*> others;
  split(where, start, pieces, others);
  if (pieces.empty()) return nullptr;
  const bool first_is_piece = first_conjunct(*pieces.front()) == first_conjunct(where);
  auto filter = std::make_unique<StartFilter>();
  for (const Expression* other : others)
    if (!expression_cannot_fail(*other, element, filter->assumed)) return nullptr;
  // A piece that may fail is judged early only when it begins with the WHERE's
  // first conjunct, which the evaluator reads on every row: judged early, it fails only
  // on starts the row pipeline reads it on too (or on starts with no match,
  // where the road gives up but the answer does not change).
  for (size_t i = 0; i < pieces.size(); ++i)
    if ((i > 0 || !first_is_piece) && !expression_cannot_fail(*pieces[i], element, filter->assumed)) return nullptr;
  for (const Expression* piece : pieces) {
    std::array<bool, kMaxElements> uses{};
    auto predicate = CompiledPredicate::lower(*piece, element_of, base, uses);
    if (!predicate) return nullptr;
    for (size_t e = 1; e < kMaxElements; ++e)
      if (uses[e]) return nullptr;
    filter->pieces.push_back(std::move(predicate));
  }
  return filter;
}

bool start_filter_applies(const StartFilter& filter, const EvalContext& context) {
  return anchor_parameters_hold(filter.assumed, context);
}

}  // namespace kyv::vec
