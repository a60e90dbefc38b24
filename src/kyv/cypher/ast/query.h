// The upper half of the syntax tree: statements, queries, clauses and projections.
//
// Field and kind declaration order is binding: the debug text (debug_text.h)
// prints fields and kinds in this order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kyv/cypher/ast/expression.h"

namespace kyv {

// ------------------------------------------------------------ SET / REMOVE

namespace set_item {
struct Property {  // target.key = value; target is the expression before the last lookup
  Expression target;
  std::string key;
  Expression value;
};
struct AllProperties {  // v = value
  std::string variable;
  Expression value;
};
struct MergeProperties {  // v += value
  std::string variable;
  Expression value;
};
struct Labels {  // v:L1:L2
  std::string variable;
  std::vector<std::string> labels;
};
}  // namespace set_item

struct SetItem {
  enum class Kind : uint8_t { Property, AllProperties, MergeProperties, Labels };
  std::variant<set_item::Property, set_item::AllProperties, set_item::MergeProperties,
               set_item::Labels>
      value;
  Kind kind() const { return static_cast<Kind>(value.index()); }
};

namespace remove_item {
struct Labels {
  std::string variable;
  std::vector<std::string> labels;
};
struct Property {
  Expression target;
  std::string key;
};
}  // namespace remove_item

struct RemoveItem {
  enum class Kind : uint8_t { Labels, Property };
  std::variant<remove_item::Labels, remove_item::Property> value;
  Kind kind() const { return static_cast<Kind>(value.index()); }
};

// ------------------------------------------------------------------ hints

namespace hint {
struct UseIndex {
  std::string variable, label, property;
};
struct UseScan {
  std::string variable, label;
};
struct UseJoin {
  std::vector<std::string> variables;
};
}  // namespace hint

struct Hint {
  enum class Kind : uint8_t { UseIndex, UseScan, UseJoin };
  std::variant<hint::UseIndex, hint::UseScan, hint::UseJoin> value;
  Kind kind() const { return static_cast<Kind>(value.index()); }
};

// ------------------------------------------------------------- projections

struct ProjectionItem {
  Expression expression;
  std::optional<std::string> alias;
  std::optional<std::string> original_text;  // the expression as written, trimmed
};

// All: every visible column (RETURN *). Explicit: the listed items only.
// AllAndExplicit: every visible column followed by the listed items (RETURN *, x AS y).
struct ProjectionItems {
  enum class Kind : uint8_t { All, Explicit, AllAndExplicit };
  Kind kind = Kind::All;
  std::vector<ProjectionItem> items;  // Explicit and AllAndExplicit
};

struct OrderItem {
  Expression expression;
  SortDirection direction = SortDirection::Ascending;
};

struct Projection {
  bool distinct = false;
  ProjectionItems items;
  std::optional<std::vector<OrderItem>> order_by;  // absent without ORDER BY
  std::optional<Expression> skip;
  std::optional<Expression> limit;
};

// ------------------------------------------------------------- procedures

struct ProcedureCall {
  std::vector<std::string> namespace_;  // printed as "namespace"
  std::string name;
  std::vector<Expression> arguments;
};

struct YieldItem {
  std::string name;
  std::optional<std::string> alias;
};

struct YieldItems {
  enum class Kind : uint8_t { All, Explicit };
  Kind kind = Kind::All;
  std::vector<YieldItem> items;  // Explicit
};

struct YieldClause {
  YieldItems items;
  std::optional<Expression> where_clause;
};

// ---------------------------------------------------------------- clauses

struct MatchClause {
  Pattern pattern;
  std::optional<Expression> where_clause;
  std::vector<Hint> hints;
};

struct CreateClause {
  Pattern pattern;
};

struct SetClause {
  std::vector<SetItem> items;
};

struct MergeClause {
  PatternPart pattern;
  std::optional<SetClause> on_create;  // the items of every ON CREATE action, in text order
  std::optional<SetClause> on_match;   // the items of every ON MATCH action, in text order
};

struct DeleteClause {
  std::vector<Expression> expressions;
  bool detach = false;
};

struct RemoveClause {
  std::vector<RemoveItem> items;
};

struct WithClause {
  Projection projection;
  std::optional<Expression> where_clause;
};

struct ReturnClause {
  Projection projection;
};

struct UnwindClause {
  Expression expression;
  std::string variable;
};

struct UpdateClause;

struct ForeachClause {
  std::string variable;
  Expression expression;
  std::vector<UpdateClause> clauses;
};

struct CallClause {
  ProcedureCall procedure;
  std::optional<YieldClause> yield_items;
};

// One clause of a FOREACH body.
struct UpdateClause {
  enum class Kind : uint8_t { Create, Merge, Set, Delete, Remove, Foreach };
  std::variant<CreateClause, MergeClause, SetClause, DeleteClause, RemoveClause, ForeachClause>
      value;
  Kind kind() const { return static_cast<Kind>(value.index()); }
};

struct Clause {
  enum class Kind : uint8_t {
    Match, OptionalMatch, Create, Merge, Delete, Set, Remove, With, Return, Unwind, Foreach, Call
  };
  Kind kind = Kind::Match;
  // Match and OptionalMatch both hold a MatchClause.
  std::variant<MatchClause, CreateClause, MergeClause, DeleteClause, SetClause, RemoveClause,
               WithClause, ReturnClause, UnwindClause, ForeachClause, CallClause>
      value;

  const MatchClause& match() const { return std::get<MatchClause>(value); }
  const CreateClause& create() const { return std::get<CreateClause>(value); }
  const MergeClause& merge() const { return std::get<MergeClause>(value); }
  const DeleteClause& delete_() const { return std::get<DeleteClause>(value); }
  const SetClause& set() const { return std::get<SetClause>(value); }
  const RemoveClause& remove() const { return std::get<RemoveClause>(value); }
  const WithClause& with() const { return std::get<WithClause>(value); }
  const ReturnClause& return_() const { return std::get<ReturnClause>(value); }
  const UnwindClause& unwind() const { return std::get<UnwindClause>(value); }
  const ForeachClause& foreach() const { return std::get<ForeachClause>(value); }
  const CallClause& call() const { return std::get<CallClause>(value); }
};

// ---------------------------------------------------------------- queries

struct SingleQuery {
  std::vector<Clause> clauses;
};

struct Query {
  std::vector<SingleQuery> parts;  // joined by UNION; at least one
  bool union_all = false;          // every UNION of the query is UNION ALL
};

struct Statement {
  enum class Kind : uint8_t { CreateIndex, DropIndex, Query };
  Kind kind = Kind::Query;
  std::string label;     // CreateIndex, DropIndex
  std::string property;  // CreateIndex, DropIndex
  Query query;           // Query
};

}  // namespace kyv
