#include "kyv/exec/vector/expression/compiled_fallback.h"

#include <algorithm>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/vector/expression/compiled_entities.h"
#include "kyv/exec/vector/expression/compiled_paths.h"
#include "kyv/exec/vector/scan/path_columns.h"
#include "kyv/exec/vector/expression/compiled_value.h"
#include "kyv/functions/function_registry.h"
#include "kyv/store/graph_backend.h"

namespace kyv::vec {

namespace {

// Deeper expressions are left to the row pipeline (the walk below recurses).
constexpr size_t kMaxWalkDepth = 200;

// Finds the pattern variables an expression reads, with the names its
// comprehensions bind in scope; `ok` turns false at the first thing the fallback
// does not take.
struct VariableWalk {
  RowFallback::ElementOf element_of;
  std::vector<std::pair<std::string, int>>& found;
  std::array<bool, kMaxElements>& uses;
  std::vector<std::string_view> scope;
  bool ok = true;

  bool in_scope(std::string_view name) const { return std::find(scope.begin(), scope.end(), name) != scope.end(); }

  void read(std::string_view name) {
    if (in_scope(name)) return;
    const int element = element_of(name);
    const bool value = is_value_slot(element) || is_path_name(element);
    if (!value && (element < 0 || static_cast<size_t>(element) >= kMaxElements)) {
      ok = false;
      return;
    }
    for (const auto& [n, e] : found)
      if (n == name) return;
    found.emplace_back(std::string(name), element);
    if (!value) uses[static_cast<size_t>(element)] = true;
  }

  // A variable of a pattern: a pattern variable of the row, one bound around it,
  // or a name the row does not bind, which the pattern introduces (in scope
  // until the caller's `within` ends).
  void pattern_variable(const std::optional<std::string>& name) {
    if (name) introduced(*name);
  }

  // A name a pattern or a subquery's clause (an alias, an UNWIND variable)
  // introduces: in scope when the row does not bind it, else the row's value.
  // REQUIRES: `name` outlives the walk (it is a name of the expression's tree).
  void introduced(const std::string& name) {
    if (in_scope(name)) return;
    if (element_of(name) == CompiledValue::kUnboundName) {
      scope.push_back(name);
      return;
    }
    read(name);
  }

  void properties(const std::optional<PatternProperties>& p, size_t depth) {
    if (!p || p->kind() != PatternProperties::Kind::Map) return;
    for (const auto& [key, value] : p->map()) walk(value, depth + 1);
  }

  void element(const PatternElement& e, size_t depth) {
    if (e.kind() != PatternElement::Kind::Chain) {
      element(e.inner(), depth);
      return;
    }
    const PatternChain& chain = e.chain();
    pattern_variable(chain.start.variable);
    properties(chain.start.properties, depth);
    for (const auto& [rel, node] : chain.chain) {
      pattern_variable(rel.variable);
      properties(rel.properties, depth);
      pattern_variable(node.variable);
      properties(node.properties, depth);
    }
  }

  static bool names_something(const Pattern& p) {
    for (const PatternPart& part : p.parts) {
      if (part.variable) return true;
      const PatternElement* e = &part.element;
      while (e->kind() != PatternElement::Kind::Chain) e = &e->inner();
      if (e->chain().start.variable) return true;
      for (const auto& [rel, node] : e->chain().chain)
        if (rel.variable || node.variable) return true;
    }
    return false;
  }

  void pattern(const Pattern& p, size_t depth) {
    for (const PatternPart& part : p.parts) {
      pattern_variable(part.variable);
      element(part.element, depth);
    }
  }

  // `last_return`: the projection is the subquery's final RETURN, which only
  // tells whether rows come through.
  bool projection(const Projection& p, size_t depth, bool last_return, bool named) {
    // `*` projects every variable of the enclosing row, which the batch may not
    // hold; a plain final `RETURN *` yields one row per row reaching it whatever
    // it projects, as long as some name is in scope on both roads.
    const bool plain = !p.distinct && !p.order_by && !p.skip && !p.limit;
    if (p.items.kind == ProjectionItems::Kind::All && last_return && plain && named) return true;
    if (p.items.kind != ProjectionItems::Kind::Explicit) return false;
    for (const ProjectionItem& item : p.items.items) pattern_variable(item.alias);
    for (const ProjectionItem& item : p.items.items) walk(item.expression, depth + 1);
    if (p.order_by)
      for (const OrderItem& item : *p.order_by) walk(item.expression, depth + 1);
    if (p.skip) walk(*p.skip, depth + 1);
    if (p.limit) walk(*p.limit, depth + 1);
    return true;
  }

  // The names of an EXISTS subquery: its pattern variables, aliases and UNWIND
  // variables are the row's where the row binds them (the subquery is correlated
  // with the enclosing row) and its own otherwise; every expression in it reads
  // names of the same two kinds. Names it introduces go in scope before its
  // expressions are walked. Only reading clauses are taken: an updating one fails
  // in the evaluator, and a procedure call may yield names the walk cannot see.
  void subquery(const Query& q, size_t depth) {
    bool named = false;
    for (const SingleQuery& part : q.parts)
      for (const Clause& clause : part.clauses) {
        using C = Clause::Kind;
        switch (clause.kind) {
          case C::Match:
          case C::OptionalMatch:
            if (!clause.match().hints.empty()) ok = false;
            named = named || names_something(clause.match().pattern);
            pattern(clause.match().pattern, depth);
            break;
          case C::Unwind: introduced(clause.unwind().variable); break;
          case C::With:
          case C::Return: break;
          default: ok = false; return;
        }
      }
    for (const SingleQuery& part : q.parts)
      for (const Clause& clause : part.clauses) {
        if (!ok) return;
        const bool last = &clause == &part.clauses.back();
        using C = Clause::Kind;
        switch (clause.kind) {
          case C::Match:
          case C::OptionalMatch:
            if (clause.match().where_clause) walk(*clause.match().where_clause, depth + 1);
            break;
          case C::Unwind: walk(clause.unwind().expression, depth + 1); break;
          case C::With:
            if (!projection(clause.with().projection, depth, false, named)) ok = false;
            if (clause.with().where_clause) walk(*clause.with().where_clause, depth + 1);
            break;
          case C::Return:
            if (!projection(clause.return_().projection, depth, last, named)) ok = false;
            break;
          default: ok = false; return;
        }
      }
  }

  void within(std::initializer_list<std::string_view> names, const Box<Expression>& body, size_t depth) {
    const size_t size = scope.size();
    scope.insert(scope.end(), names.begin(), names.end());
    if (body) walk(*body, depth + 1);
    scope.resize(size);
  }

  void walk(const Expression& e, size_t depth) {
    if (!ok) return;
    if (depth > kMaxWalkDepth) {
      ok = false;
      return;
    }
    using K = Expression::Kind;
    switch (e.kind()) {
      case K::Variable: read(e.as<ex::Variable>().name); return;
      case K::CountAll: ok = false; return;
      case K::ExistsSubquery: {
        // The subquery starts from the whole enclosing row: it is taken only from a
        // caller that answers for every name its rows bind (a name no row binds,
        // the empty one, reads as kUnboundName).
        if (element_of("") != CompiledValue::kUnboundName) {
          ok = false;
          return;
        }
        const size_t size = scope.size();
        subquery(*e.as<ex::ExistsSubquery>().query, depth);
        scope.resize(size);
        return;
      }
      case K::FunctionCall:
        if (is_aggregate_function(e.as<FunctionCall>().name) && e.as<FunctionCall>().namespace_.empty()) {
          ok = false;
          return;
        }
        break;
      case K::ListComprehension: {
        const auto& c = e.as<ListComprehension>();
        if (c.list) walk(*c.list, depth + 1);
        within({c.variable}, c.filter, depth);
        within({c.variable}, c.projection, depth);
        return;
      }
      case K::Quantifier: {
        const auto& q = e.as<QuantifierExpression>();
        if (q.list) walk(*q.list, depth + 1);
        within({q.variable}, q.condition, depth);
        return;
      }
      case K::Reduce: {
        const auto& r = e.as<ReduceExpression>();
        if (r.init) walk(*r.init, depth + 1);
        if (r.list) walk(*r.list, depth + 1);
        within({r.accumulator, r.variable}, r.expression, depth);
        return;
      }
      case K::PatternPredicate: {
        const size_t size = scope.size();
        pattern(e.as<ex::PatternPredicate>().pattern, depth);
        scope.resize(size);
        return;
      }
      case K::PatternComprehension: {
        const auto& c = e.as<PatternComprehension>();
        const size_t size = scope.size();
        pattern_variable(c.variable);
        pattern(c.pattern, depth);
        if (c.filter) walk(*c.filter, depth + 1);
        if (c.projection) walk(*c.projection, depth + 1);
        scope.resize(size);
        return;
      }
      default: break;
    }
    for_each_child(e, [&](const Expression& child) { walk(child, depth + 1); });
  }
};

}  // namespace

std::unique_ptr<RowFallback> RowFallback::make(const Expression& e, ElementOf element_of,
                                               std::array<bool, kMaxElements>& uses) {
  std::vector<std::pair<std::string, int>> found;
  std::array<bool, kMaxElements> read{};
  VariableWalk walk{element_of, found, read, {}};
  walk.walk(e, 0);
  if (!walk.ok) return nullptr;
  std::vector<Variable> variables;
  for (auto& [name, element] : found) variables.push_back(Variable{std::move(name), element});
  for (size_t k = 0; k < kMaxElements; ++k) uses[k] = uses[k] || read[k];
  return std::unique_ptr<RowFallback>(new RowFallback(e, std::move(variables)));
}

RowFallback::~RowFallback() = default;

void RowFallback::give_path_columns(FunctionRef<std::vector<int>(int)> columns_of) {
  for (Variable& v : variables_)
    if (is_path_name(v.element)) v.path = columns_of(kPathName - v.element);
}

void RowFallback::bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) {
  store_ = &evaluator.store;
  functions_ = &evaluator.functions;
  std::vector<std::string> names;
  for (const Variable& v : variables_) names.push_back(v.name);
  RowShape shape = row_shape_of(names);
  row_ = Record(shape.layout);
  slots_ = std::move(shape.slots);
  ids_.assign(variables_.size(), kNoEntity);
  scope_ = std::make_unique<EvalContext>(EvalContext::layered_over(context));
  scope_->load_record_view(row_);
}

bool RowFallback::evaluate(const Batch& batch, size_t row, Value& out) const {
  if (store_ == nullptr) return false;
  for (size_t i = 0; i < variables_.size(); ++i) {
    const Variable& v = variables_[i];
    Value& bound = row_.value(slots_[i]);
    if (is_value_slot(v.element)) {
      bound = batch.values[static_cast<size_t>(v.element - kValueSlot)][row];
      continue;
    }
    if (is_path_name(v.element)) {
      // A path the plan has not given its columns (give_path_columns) is not read.
      if (v.path.empty()) return false;
      bound = path_value(*store_, batch, v.path, row);
      continue;
    }
    const uint64_t id = batch.ids[static_cast<size_t>(v.element)][row];
    if (id == ids_[i]) continue;
    ids_[i] = kNoEntity;
    if (!entity_value(*store_, v.element, id, bound)) {
      bound = Value::null();
      return false;
    }
    ids_[i] = id;
  }
  auto value = kyv::evaluate(ExpressionEvaluator{*store_, *functions_}, *expression_, *scope_);
  if (!value.ok()) return false;
  out = std::move(*value);
  return true;
}

std::unique_ptr<CompiledOperation> lower_fallback(const Expression& e, RowFallback::ElementOf element_of,
                                                  std::array<bool, kMaxElements>& uses) {
  return RowFallback::make(e, element_of, uses);
}

}  // namespace kyv::vec
