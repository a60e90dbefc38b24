#include "kyv/exec/vector/column_targets.h"

#include <algorithm>

#include "kyv/exec/projection/projection.h"
#include "kyv/exec/update/row_values.h"
#include "kyv/exec/vector/plan/batch_plan.h"

namespace kyv::vec {

namespace {

// What `name` holds in `match`'s pattern: a node or relationship it binds, Other
// for a path name, a variable-length hop's list or a part of another form that
// may name it; nullopt when the MATCH does not bind it.
std::optional<TargetKind> bound_in(const MatchClause& match, const std::string& name) {
  std::optional<TargetKind> found;
  auto meet = [&](const std::optional<std::string>& variable, TargetKind kind) {
    if (variable && *variable == name && (!found || *found == kind)) found = kind;
    else if (variable && *variable == name) found = TargetKind::Other;
  };
  for (const PatternPart& part : match.pattern.parts) {
    if (part.element.kind() != PatternElement::Kind::Chain) return TargetKind::Other;
    meet(part.variable, TargetKind::Other);
    const PatternChain& chain = part.element.chain();
    meet(chain.start.variable, TargetKind::Node);
    for (const auto& [relationship, node] : chain.chain) {
      meet(relationship.variable, relationship.length ? TargetKind::Other : TargetKind::Relationship);
      meet(node.variable, TargetKind::Node);
    }
  }
  return found;
}

}  // namespace

// What the rows after clauses [0, end) hold under `name`, as far as the
// clauses alone tell: a node (or relationship, or null) where a MATCH bound it
// first and every WITH since passed it on under its own or a new name; Other
// where anything else may bind it.
TargetKind bound_kind(const std::vector<Clause>& clauses, size_t end, std::string name) {
  std::optional<TargetKind> kind;
  for (size_t i = end; i-- > 0;) {
    const Clause& clause = clauses[i];
    switch (clause.kind) {
      case Clause::Kind::Match:
      case Clause::Kind::OptionalMatch:
        if (const std::optional<TargetKind> here = bound_in(clause.match(), name)) {
          if (*here == TargetKind::Other || (kind && *kind != *here)) return TargetKind::Other;
          kind = here;
        }
        break;
      case Clause::Kind::Unwind:
        if (clause.unwind().variable == name) return kind ? TargetKind::Other : TargetKind::Unwound;
        break;
      case Clause::Kind::With: {
        const ProjectionItems& items = clause.with().projection.items;
        if (items.kind == ProjectionItems::Kind::All) break;
        const std::vector<std::string> names = projection_column_names(items.items);
        const auto at = std::find(names.begin(), names.end(), name);
        if (at == names.end()) {
          // Dropped by an explicit WITH: bound again after it, by a MATCH.
          if (items.kind == ProjectionItems::Kind::Explicit) return kind.value_or(TargetKind::Other);
          break;
        }
        if (kind) return TargetKind::Other;  // a WITH's value matched again
        const Expression& value = items.items[static_cast<size_t>(at - names.begin())].expression;
        const auto* variable = value.get_if<ex::Variable>();
        if (variable == nullptr) return TargetKind::Other;
        name = variable->name;
        break;
      }
      default: return TargetKind::Other;
    }
  }
  return kind.value_or(TargetKind::Other);
}

// True when a WITH stands among clauses [0, end).
bool passes_with(const std::vector<Clause>& clauses, size_t end) {
  return std::any_of(clauses.begin(), clauses.begin() + static_cast<std::ptrdiff_t>(std::min(end, clauses.size())),
                     [](const Clause& c) { return c.kind == Clause::Kind::With; });
}

namespace {

// At least this many elements of a parameter list of plain values send a SET
// after `UNWIND $list AS x MATCH ...` to the column road first: its setting up
// is repaid over that many rows, where the parameter-list road makes a row per
// match. The parameter-list road keeps rows of maps (`r.id`), which it reads
// by key.
constexpr size_t kColumnRoadElements = 16;

bool many_plain_elements(const Expression& list, const EvalContext& base) {
  if (list.kind() != Expression::Kind::Parameter) return false;
  const Value* value = base.parameter(list.as<ex::Parameter>().name);
  if (value == nullptr || !value->is(Value::Kind::List) || value->as_list().size() < kColumnRoadElements) return false;
  return std::none_of(value->as_list().begin(), value->as_list().end(),
                      [](const Value& element) { return element.is(Value::Kind::Map); });
}

}  // namespace

bool unwound_set_by_columns(const std::vector<Clause>& clauses, const EvalContext& base) {
  if (clauses.size() != 3 || clauses[0].kind != Clause::Kind::Unwind || clauses[1].kind != Clause::Kind::Match ||
      clauses[2].kind != Clause::Kind::Set)
    return false;
  const std::string& element = clauses[0].unwind().variable;
  bool labels = false;
  bool values = false;
  for (const SetItem& item : clauses[2].set().items) {
    if (item.kind() == SetItem::Kind::Labels) {
      labels = true;
      continue;
    }
    if (item.kind() != SetItem::Kind::Property) return false;
    values = true;
    if (!reads_only_row(std::get<set_item::Property>(item.value).value, element)) return true;
  }
  return (labels && values) || many_plain_elements(clauses[0].unwind().expression, base);
}

// The reading clauses [0, end) followed by `RETURN target, <each value>, <each name>`.
std::vector<Clause> reading_values(const std::vector<Clause>& clauses, size_t end, const std::string& target,
                                   const std::vector<const Expression*>& values,
                                   const std::vector<std::string>& names) {
  std::vector<Clause> read(clauses.begin(), clauses.begin() + static_cast<std::ptrdiff_t>(end));
  ReturnClause ret;
  ret.projection.items.kind = ProjectionItems::Kind::Explicit;
  // The names are not ones a query can write unquoted; they are never shown.
  ret.projection.items.items.push_back(ProjectionItem{Expression(ex::Variable{target}), std::string("#target"),
                                                      std::nullopt});
  for (size_t k = 0; k < values.size(); ++k)
    ret.projection.items.items.push_back(ProjectionItem{*values[k], "#" + std::to_string(k), std::nullopt});
  for (size_t i = 0; i < names.size(); ++i)
    ret.projection.items.items.push_back(
        ProjectionItem{Expression(ex::Variable{names[i]}), "#name" + std::to_string(i), std::nullopt});
  read.push_back(Clause{Clause::Kind::Return, std::move(ret)});
  return read;
}

// True when `plan` gives its rows one per match, in order, the first item the
// target entity itself.
bool plain_rows(const BatchPlan& plan) {
  const Projection& projection = *plan.projection;
  return plan.output == BatchPlan::Output::Rows && plan.with == nullptr && !projection.distinct &&
         !projection.order_by && !projection.skip && !projection.limit && !plan.items.empty() &&
         plan.items.front().kind == OutputItem::Kind::Entity;
}

TargetKind planned_kind(const BatchPlan& returned, TargetKind expected) {
  const TargetKind held = returned.items.front().relationship ? TargetKind::Relationship : TargetKind::Node;
  return expected == held || expected == TargetKind::Unwound ? held : TargetKind::Other;
}

}  // namespace kyv::vec
