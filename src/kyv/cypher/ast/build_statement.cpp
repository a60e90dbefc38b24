// The top of the build: scripts, statements, index commands, queries and UNION.
#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/ast/tree_builder.h"
#include "kyv/cypher/grammar/parser.h"

namespace kyv {

TreeBuilder::TreeBuilder(std::string_view source) : src_(source) {}

ParseError TreeBuilder::too_deep() {
  return ParseError::unexpected_rule("expression nested less deeply", "nesting too deep");
}

// Looks at direct children only, in order, and gives the first match; deeper descendants and later
// siblings of the same rule are not seen. An empty result is not yet an error: callers decide
// whether the child is required.
OptionalNode find_child(const ParseNode& node, Rule rule) {
  for (const auto& c : node.children)
    if (c.rule == rule) return c;
  return std::nullopt;
}

ParseError unexpected(const char* expected, Rule found) {
  return ParseError::unexpected_rule(expected, rule_name(found));
}

ParseError missing(const char* element) { return ParseError::missing_element(element); }

std::string TreeBuilder::name(const ParseNode& n) const { return unescape_symbol(text(n)); }

ParseResult<std::vector<Statement>> build_statements(const ParseTree& tree) {
  return TreeBuilder(tree.source).statements(tree.roots);
}

ParseResult<std::vector<Statement>> parse_statements(std::string_view text) {
  // Parsing starts at the script rule, so the root is a script node that statements() unpacks. The
  // tree stays in this local while building runs, since the builder reads node text back from it.
  auto tree = parse_query(text, Rule::script);
  if (!tree.ok()) return tree.take_error();
  return build_statements(tree.value());
}

// Accepts roots that are statements themselves as well as script nodes holding statements. Other
// nodes are skipped without an error, so a script with no statement gives an empty vector.
auto TreeBuilder::statements(const NodeList& roots) -> R<std::vector<Statement>> {
  std::vector<Statement> out;
  for (const auto& root : roots) {
    if (root.rule == Rule::statement) {
      KYV_BUILD(Statement s, statement(root));
      out.push_back(std::move(s));
    } else if (root.rule == Rule::script) {
      for (const auto& child : root.children) {
        if (child.rule != Rule::statement) continue;
        KYV_BUILD(Statement s, statement(child));
        out.push_back(std::move(s));
      }
    }
  }
  return out;
}

auto TreeBuilder::statement(const ParseNode& n) -> R<Statement> {
  OptionalNode child = first_child(n);
  if (!child) return fail(missing("statement"));
  switch (child->rule) {
    case Rule::query:
    case Rule::regular_query:
    case Rule::standalone_call: {
      // The three query rules share one path: query() switches on the same node again to tell them
      // apart.
      Statement s;
      s.kind = Statement::Kind::Query;
      KYV_BUILD(s.query, query(*child));
      return s;
    }
    case Rule::schema_command: {
      OptionalNode command = first_child(*child);
      if (!command) return fail(missing("schema command"));
      Statement s;
      if (command->rule == Rule::create_index) {
        s.kind = Statement::Kind::CreateIndex;
      } else if (command->rule == Rule::drop_index) {
        s.kind = Statement::Kind::DropIndex;
      } else {
        return fail(unexpected("schema command", command->rule));
      }
      // Label and property are told apart by rule, not by position, so both index commands can
      // share this loop.
      for (const auto& part : command->children) {
        if (part.rule == Rule::symbol) s.label = name(part);
        else if (part.rule == Rule::property_key_name) s.property = name(part);
      }
      return s;
    }
    default: return fail(unexpected("query or schema_command", child->rule));
  }
}

// Unwraps a query node by calling itself on the first child, until it reaches a regular query or a
// standalone call.
auto TreeBuilder::query(const ParseNode& n) -> R<Query> {
  switch (n.rule) {
    case Rule::query: {
      OptionalNode child = first_child(n);
      if (!child) return fail(missing("query"));
      return query(*child);
    }
    case Rule::regular_query: return regular_query(n);
    case Rule::standalone_call: {
      OptionalNode call = find_child(n, Rule::procedure_call);
      if (!call) return fail(missing("procedure"));
      KYV_BUILD(ProcedureCall procedure, procedure_call(*call));
      // A standalone call is wrapped as a query of one part with one Call clause, so consumers
      // meet the same shape as for any other query. The yield slot stays empty.
      Clause c;
      c.kind = Clause::Kind::Call;
      c.value = CallClause{std::move(procedure), std::nullopt};
      Query q;
      q.parts.emplace_back().clauses.push_back(std::move(c));
      return q;
    }
    default: return fail(unexpected("query", n.rule));
  }
}

// The first part is a direct child; each later part sits inside its union_clause. A UNION ALL B
// UNION ALL C thus gives three parts and a single union_all flag.
auto TreeBuilder::regular_query(const ParseNode& n) -> R<Query> {
  // Queries can nest, since an EXISTS expression holds one, so the stack is checked before going
  // deeper.
  if (stack_guard_.exhausted()) return fail(too_deep());
  Query q;
  std::optional<bool> form;  // the form of the first UNION: true for UNION ALL
  for (const auto& child : n.children) {
    if (child.rule == Rule::single_query) {
      KYV_BUILD(SingleQuery part, single_query(child));
      q.parts.push_back(std::move(part));
    } else if (child.rule == Rule::union_clause) {
      const bool all = find_child(child, Rule::ALL).has_value();
      // One flag covers the whole query, so every UNION must match the first. In A UNION B UNION
      // ALL C, form is false when the second union gives all = true, and the error names UNION as
      // expected and UNION ALL as found. This runs before the part is built, so it is reported
      // ahead of errors inside that part.
      if (form && *form != all) {
        return fail(ParseError::unexpected_rule(
            std::string(*form ? "UNION ALL" : "UNION") +
                " (UNION and UNION ALL cannot be mixed in one query)",
            all ? "UNION ALL" : "UNION"));
      }
      form = all;
      if (OptionalNode part = find_child(child, Rule::single_query)) {
        KYV_BUILD(SingleQuery built, single_query(*part));
        q.parts.push_back(std::move(built));
      }
    }
  }
  // False also covers a query with no UNION at all; the number of parts tells the two cases apart.
  q.union_all = form.value_or(false);
  return q;
}

// Each clause node is a wrapper whose first child is the actual clause. Clauses keep their text
// order.
auto TreeBuilder::single_query(const ParseNode& n) -> R<SingleQuery> {
  SingleQuery q;
  for (const auto& child : n.children) {
    if (child.rule != Rule::clause) continue;
    OptionalNode proper = first_child(child);
    if (!proper) return fail(missing("clause"));
    KYV_BUILD(Clause c, clause(*proper));
    q.clauses.push_back(std::move(c));
  }
  return q;
}

}  // namespace kyv
