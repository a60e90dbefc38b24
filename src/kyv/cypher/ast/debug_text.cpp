/*
 * Renders syntax-tree nodes as one line of nested text, such as Variable("n") or Query { parts:
 * [...], union_all: false }. Each public format_debug() overload goes through format(), which runs
 * a fresh Writer over an empty string and returns what it appended. Inside the Writer, overloads
 * of put() select the layout by static type and call each other for children, with generic shapes
 * for records, lists, optionals and pairs. Expressions are the exception to plain recursion:
 * chains of leading children are walked in a loop, with a prefix written on the way down and a
 * suffix on the way back.
 */
#include "kyv/cypher/ast/debug_text.h"

#include "kyv/value/value_debug.h"

namespace kyv {

// ------------------------------------------------------------ texts, floats

// The texts and floats of the tree print as those of values do; a text that is not UTF-8
// shows \u{fffd} where its ill-formed bytes were.
void append_debug_text(std::string& out, std::string_view text) { append_quoted_replacing_ill_formed(out, text); }

void append_debug_float(std::string& out, double d) { append_float_debug(out, d); }

// ------------------------------------------------------------ tree writer

namespace {

using K = Expression::Kind;

// Appends to a string owned by the caller and never reads it back, so the order of calls is the
// order of the output. The generic shapes call put() overloads declared further down, which works
// because member bodies see the complete class. A plain C string passed to put() would convert to
// bool rather than std::string, so fixed names go through raw().
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  // --- shapes
  void raw(std::string_view s) { out_.append(s); }
  void text(std::string_view s) { append_debug_text(out_, s); }
  void flag(bool b) { raw(b ? "true" : "false"); }
  void integer(int64_t i) { raw(std::to_string(i)); }

  // Writes name { ... } and runs the callback at once to fill in the fields. The separator state
  // is saved and restored, so the enclosing record continues correctly whatever the inner one
  // wrote. In Query { parts: [SingleQuery { clauses: [] }], union_all: false } the comma before
  // union_all comes from the outer state, which is already false by then.
  template <typename F>
  void record(const char* name, F&& fields) {
    bool outer = first_field_;  // records nest inside fields of other records
    raw(name);
    raw(" { ");
    first_field_ = true;
    fields();
    raw(" }");
    first_field_ = outer;
  }
  // Writes the separator and the label only; the caller must write exactly one value next. It is
  // called directly where the value needs a special form, as for boxed expressions and bare enum
  // names.
  void field(const char* name) {
    if (!first_field_) raw(", ");
    first_field_ = false;
    raw(name);
    raw(": ");
  }
  template <typename T>
  void put_field(const char* name, const T& v) {
    field(name);
    put(v);
  }

  template <typename T>
  void list(const std::vector<T>& items) {
    raw("[");
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) raw(", ");
      put(items[i]);
    }
    raw("]");
  }
  template <typename T>
  void optional(const std::optional<T>& v) {
    // raw() returns void, so returning its call writes the text and leaves in one statement. The
    // switches below use the same form.
    if (!v) return raw("None");
    raw("Some(");
    put(*v);
    raw(")");
  }
  // Prints exactly like the std::optional version, so the output does not show which of the two
  // holds the child. There is no put() for a box: a caller has to choose between optional and
  // required.
  template <typename T>
  void optional(const Box<T>& v) {
    if (!v) return raw("None");
    raw("Some(");
    put(*v);
    raw(")");
  }
  template <typename A, typename B>
  void pair(const std::pair<A, B>& p) {
    raw("(");
    put(p.first);
    raw(", ");
    put(p.second);
    raw(")");
  }
  // Keys are printed as quoted text, in the iteration order of the map. The local flag keeps this
  // separator apart from first_field_, which belongs to the record around the map.
  void map(const ExpressionMap& m) {
    raw("{");
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) raw(", ");
      first = false;
      text(k);
      raw(": ");
      put(v);
    }
    raw("}");
  }

  // --- overloads used by the generic shapes
  void put(const std::string& s) { text(s); }
  void put(bool b) { flag(b); }
  void put(uint32_t u) { raw(std::to_string(u)); }
  template <typename T>
  void put(const std::vector<T>& v) { list(v); }
  template <typename T>
  void put(const std::optional<T>& v) { optional(v); }
  template <typename A, typename B>
  void put(const std::pair<A, B>& p) { pair(p); }

  // --- literals
  void put_literal(const Value& v) {
    switch (v.kind()) {
      case Value::Kind::Null: return raw("Null");
      case Value::Kind::Boolean: raw("Boolean("); flag(v.as_bool()); return raw(")");
      case Value::Kind::Integer: raw("Integer("); integer(v.as_int()); return raw(")");
      case Value::Kind::Float: raw("Float("); append_debug_float(out_, v.as_float()); return raw(")");
      case Value::Kind::String: raw("String("); text(v.as_string()); return raw(")");
      // Prints the type name alone, without a payload.
      default: raw(type_name(v)); return;  // literals hold no other kind
    }
  }

  // --- expressions
  void put(const Expression& e) {
    // Walk the chain of leading children iteratively: prefixes on the way down,
    // suffixes on the way back.
    std::vector<const Expression*> spine;
    // For a.b + 1 the spine is the addition, then the property access, and the loop stops at the
    // variable a. The prefixes give BinaryOp(PropertyAccess(, the leaf gives Variable("a"), and
    // the suffixes add , "b") and then the operator name and Literal(Integer(1)) with the last
    // parenthesis. A long chain of leading operands therefore costs vector entries, not stack
    // frames; right operands, indexes and list elements still recurse.
    const Expression* cur = &e;
    while (const Expression* next = cur->leading_child()) {
      spine.push_back(cur);
      prefix(*cur);
      cur = next;
    }
    if (cur->leading_child() == nullptr && is_chain_kind(cur->kind())) {
      // Nothing stands in for the missing child, so the suffix follows the prefix directly, as in
      // PropertyAccess(, "b").
      prefix(*cur);  // a chain kind whose leading child is missing
      suffix(*cur);
    } else {
      put_leaf(*cur);
    }
    // The spine holds the outermost node first, so it is read backwards to close the innermost one
    // first. The decrement inside the condition lets the unsigned index reach 0 without wrapping
    // before the body runs.
    for (size_t i = spine.size(); i-- > 0;) suffix(*spine[i]);
  }

  // This list, prefix() and suffix() have to name the same kinds, and put_leaf() the remaining
  // ones. A kind that has a leading child but is absent from prefix() and suffix() would lose its
  // name and parentheses in the output, with only the child showing.
  static bool is_chain_kind(K k) {
    switch (k) {
      case K::PropertyAccess: case K::IndexAccess: case K::ListSlice: case K::LabelCheck:
      case K::BinaryOp: case K::UnaryOp: case K::StringPredicate: case K::InPredicate:
      case K::NullPredicate: case K::Parenthesized: return true;
      default: return false;
    }
  }

  void prefix(const Expression& e) {
    switch (e.kind()) {
      case K::PropertyAccess: return raw("PropertyAccess(");
      case K::IndexAccess: return raw("IndexAccess(");
      case K::ListSlice: return raw("ListSlice(");
      case K::LabelCheck: return raw("LabelCheck(");
      case K::BinaryOp: return raw("BinaryOp(");
      // The operator comes before the operand in the output, so it is written here; suffix() only
      // has to close the parenthesis.
      case K::UnaryOp:
        raw("UnaryOp(");
        raw(kind_name(e.as<ex::UnaryOp>().op));
        return raw(", ");
      case K::StringPredicate: return raw("StringPredicate(");
      case K::InPredicate: return raw("InPredicate(");
      case K::NullPredicate: return raw("NullPredicate(");
      case K::Parenthesized: return raw("Parenthesized(");
      default: return;
    }
  }

  void suffix(const Expression& e) {
    switch (e.kind()) {
      case K::PropertyAccess:
        raw(", ");
        text(e.as<ex::PropertyAccess>().key);
        return raw(")");
      case K::IndexAccess:
        raw(", ");
        put_required(e.as<ex::IndexAccess>().index);
        return raw(")");
      // Either bound may be absent and shows as None: xs[1..] prints ListSlice(Variable("xs"),
      // Some(Literal(Integer(1))), None).
      case K::ListSlice: {
        const auto& s = e.as<ex::ListSlice>();
        raw(", ");
        optional(s.from);
        raw(", ");
        optional(s.to);
        return raw(")");
      }
      case K::LabelCheck:
        raw(", ");
        list(e.as<ex::LabelCheck>().labels);
        return raw(")");
      // The left operand is already written when this runs, so operator and right operand complete
      // the order left, operator, right. The right side starts a new walk with a spine of its own.
      case K::BinaryOp: {
        const auto& b = e.as<ex::BinaryOp>();
        raw(", ");
        raw(kind_name(b.op));
        raw(", ");
        put_required(b.right);
        return raw(")");
      }
      case K::StringPredicate: {
        const auto& s = e.as<ex::StringPredicate>();
        raw(", ");
        raw(kind_name(s.op));
        raw(", ");
        put_required(s.right);
        return raw(")");
      }
      case K::InPredicate:
        raw(", ");
        put_required(e.as<ex::InPredicate>().list);
        return raw(")");
      case K::NullPredicate:
        raw(", ");
        flag(e.as<ex::NullPredicate>().is_null);
        return raw(")");
      case K::UnaryOp:
      case K::Parenthesized: return raw(")");
      default: return;
    }
  }

  // For children that a node should always have. A null box prints nothing, neither None nor a
  // placeholder, so a gap such as "(, " or ", )" in the output points to a missing child.
  void put_required(const Box<Expression>& b) {
    if (b) put(*b);
  }

  // Handles the kinds that end a leading-child walk. Expressions inside them go back through
  // put(), each with its own spine.
  void put_leaf(const Expression& e) {
    switch (e.kind()) {
      case K::Literal:
        raw("Literal(");
        put_literal(e.as<ex::Literal>().value);
        return raw(")");
      case K::Parameter:
        raw("Parameter(");
        text(e.as<ex::Parameter>().name);
        return raw(")");
      case K::Variable:
        raw("Variable(");
        text(e.as<ex::Variable>().name);
        return raw(")");
      // The name appears twice, as FunctionCall(FunctionCall { ... }): once for the expression
      // kind and once for the record it carries. The other record payloads in this switch follow
      // the same pattern.
      case K::FunctionCall:
        raw("FunctionCall(");
        put(e.as<FunctionCall>());
        return raw(")");
      case K::List:
        raw("List(");
        list(e.as<ex::List>().elements);
        return raw(")");
      case K::Map:
        raw("Map(");
        map(e.as<ex::Map>().entries);
        return raw(")");
      case K::Case:
        raw("Case(");
        put(e.as<CaseExpression>());
        return raw(")");
      case K::ListComprehension:
        raw("ListComprehension(");
        put(e.as<ListComprehension>());
        return raw(")");
      case K::PatternComprehension:
        raw("PatternComprehension(");
        put(e.as<PatternComprehension>());
        return raw(")");
      case K::ExistsSubquery:
        raw("ExistsSubquery(");
        // With no query the parentheses stay empty.
        if (const auto& q = e.as<ex::ExistsSubquery>().query) put(*q);
        return raw(")");
      // Has no payload, so it prints without parentheses.
      case K::CountAll: return raw("CountAll");
      case K::Reduce:
        raw("Reduce(");
        put(e.as<ReduceExpression>());
        return raw(")");
      case K::Quantifier:
        raw("Quantifier(");
        put(e.as<QuantifierExpression>());
        return raw(")");
      case K::PatternPredicate:
        raw("PatternPredicate(");
        put(e.as<ex::PatternPredicate>().pattern);
        return raw(")");
      default: return;  // chain kinds are printed by put()
    }
  }

  void put(const FunctionCall& f) {
    record("FunctionCall", [&] {
      // The member's trailing underscore avoids the C++ keyword; the output uses the plain word.
      // The default_ member of a CASE is treated the same way.
      put_field("namespace", f.namespace_);
      put_field("name", f.name);
      put_field("arguments", f.arguments);
      put_field("distinct", f.distinct);
    });
  }
  void put(const CaseExpression& c) {
    record("CaseExpression", [&] {
      // A CASE without an operand prints None here, and so does a missing default below.
      field("operand");
      boxed_optional(c.operand);
      put_field("alternatives", c.alternatives);
      field("default");
      boxed_optional(c.default_);
    });
  }
  void put(const ListComprehension& c) {
    record("ListComprehension", [&] {
      put_field("variable", c.variable);
      field("list");
      boxed(c.list);
      field("filter");
      boxed_optional(c.filter);
      // A list comprehension may lack a projection, so it prints as None or Some(...). In a
      // pattern comprehension the projection is required and is printed without that wrapper.
      field("projection");
      boxed_optional(c.projection);
    });
  }
  void put(const PatternComprehension& c) {
    record("PatternComprehension", [&] {
      put_field("variable", c.variable);
      put_field("pattern", c.pattern);
      field("filter");
      boxed_optional(c.filter);
      field("projection");
      boxed(c.projection);
    });
  }
  void put(const ReduceExpression& r) {
    record("ReduceExpression", [&] {
      put_field("accumulator", r.accumulator);
      field("init");
      boxed(r.init);
      put_field("variable", r.variable);
      field("list");
      boxed(r.list);
      field("expression");
      boxed(r.expression);
    });
  }
  void put(const QuantifierExpression& q) {
    record("QuantifierExpression", [&] {
      field("quantifier");
      // Enum names are written raw and so appear without quotes, which sets them apart from text
      // taken from the query.
      raw(kind_name(q.quantifier));
      put_field("variable", q.variable);
      field("list");
      boxed(q.list);
      field("condition");
      boxed(q.condition);
    });
  }
  void boxed(const Box<Expression>& b) { put_required(b); }
  void boxed_optional(const Box<Expression>& b) { optional(b); }

  // --- patterns
  void put(const Pattern& p) {
    record("Pattern", [&] { put_field("parts", p.parts); });
  }
  void put(const PatternPart& p) {
    record("PatternPart", [&] {
      put_field("variable", p.variable);
      put_field("element", p.element);
    });
  }
  // A chain is finished inside the switch. The two shortest-path kinds only write their opening
  // name there and share the code below, which prints the wrapped element by calling this overload
  // again.
  void put(const PatternElement& e) {
    switch (e.kind()) {
      case PatternElement::Kind::Chain:
        raw("Chain(");
        put(e.chain());
        return raw(")");
      case PatternElement::Kind::ShortestPath: raw("ShortestPath("); break;
      case PatternElement::Kind::AllShortestPaths: raw("AllShortestPaths("); break;
    }
    // Chains have already returned, so one of these two alternatives must be held and std::get
    // matches it. Both arms name a member of the same type, which lets the reference bind to the
    // box itself instead of a copy.
    const auto& inner = e.kind() == PatternElement::Kind::ShortestPath
                            ? std::get<ShortestPath>(e.value).element
                            : std::get<AllShortestPaths>(e.value).element;
    if (inner) put(*inner);
    raw(")");
  }
  void put(const PatternChain& c) {
    record("PatternChain", [&] {
      put_field("start", c.start);
      put_field("chain", c.chain);
    });
  }
  void put(const NodePattern& n) {
    record("NodePattern", [&] {
      put_field("variable", n.variable);
      put_field("labels", n.labels);
      put_field("properties", n.properties);
    });
  }
  void put(const RelationshipPattern& r) {
    record("RelationshipPattern", [&] {
      put_field("variable", r.variable);
      put_field("types", r.types);
      put_field("length", r.length);
      put_field("properties", r.properties);
      field("direction");
      raw(kind_name(r.direction));
    });
  }
  void put(const RelationshipLength& l) {
    record("RelationshipLength", [&] {
      put_field("min", l.min);
      put_field("max", l.max);
      put_field("min_explicit", l.min_explicit);
    });
  }
  // Properties are either a literal map or a single parameter, so the wrapper name shows which.
  // Both share the closing parenthesis.
  void put(const PatternProperties& p) {
    if (p.kind() == PatternProperties::Kind::Map) {
      raw("Map(");
      map(p.map());
    } else {
      raw("Parameter(");
      text(p.parameter());
    }
    raw(")");
  }

  // --- clauses
  void put(const Query& q) {
    record("Query", [&] {
      put_field("parts", q.parts);
      put_field("union_all", q.union_all);
    });
  }
  void put(const SingleQuery& q) {
    record("SingleQuery", [&] { put_field("clauses", q.clauses); });
  }
  // Puts the kind name around the payload, as in Match(MatchClause { ... }).
  template <typename T>
  void kind_of(const char* kind, const T& payload) {
    raw(kind);
    raw("(");
    put(payload);
    raw(")");
  }
  void put(const Clause& c) {
    using CK = Clause::Kind;
    // Match and OptionalMatch carry the same payload type, so only the kind name tells them apart.
    // There is no default branch: a kind not listed here would print nothing.
    switch (c.kind) {
      case CK::Match: return kind_of("Match", c.match());
      case CK::OptionalMatch: return kind_of("OptionalMatch", c.match());
      case CK::Create: return kind_of("Create", c.create());
      case CK::Merge: return kind_of("Merge", c.merge());
      case CK::Delete: return kind_of("Delete", c.delete_());
      case CK::Set: return kind_of("Set", c.set());
      case CK::Remove: return kind_of("Remove", c.remove());
      case CK::With: return kind_of("With", c.with());
      case CK::Return: return kind_of("Return", c.return_());
      case CK::Unwind: return kind_of("Unwind", c.unwind());
      case CK::Foreach: return kind_of("Foreach", c.foreach());
      case CK::Call: return kind_of("Call", c.call());
    }
  }
  void put(const UpdateClause& c) {
    // The table is indexed by the position of the alternative in the variant, so its order must
    // follow the variant's type list: index 2 prints "Set". Reordering the variant alone would
    // still compile and put wrong names around the payloads. A clause in a FOREACH body prints the
    // same way as its top-level counterpart.
    static const char* const kNames[] = {"Create", "Merge", "Set", "Delete", "Remove", "Foreach"};
    std::visit([&](const auto& payload) { kind_of(kNames[c.value.index()], payload); }, c.value);
  }
  void put(const MatchClause& m) {
    record("MatchClause", [&] {
      put_field("pattern", m.pattern);
      put_field("where_clause", m.where_clause);
      put_field("hints", m.hints);
    });
  }
  void put(const CreateClause& c) {
    record("CreateClause", [&] { put_field("pattern", c.pattern); });
  }
  void put(const MergeClause& m) {
    record("MergeClause", [&] {
      put_field("pattern", m.pattern);
      put_field("on_create", m.on_create);
      put_field("on_match", m.on_match);
    });
  }
  void put(const DeleteClause& d) {
    record("DeleteClause", [&] {
      put_field("expressions", d.expressions);
      put_field("detach", d.detach);
    });
  }
  void put(const SetClause& s) {
    record("SetClause", [&] { put_field("items", s.items); });
  }
  void put(const RemoveClause& r) {
    record("RemoveClause", [&] { put_field("items", r.items); });
  }
  void put(const WithClause& w) {
    record("WithClause", [&] {
      put_field("projection", w.projection);
      put_field("where_clause", w.where_clause);
    });
  }
  void put(const ReturnClause& r) {
    record("ReturnClause", [&] { put_field("projection", r.projection); });
  }
  void put(const UnwindClause& u) {
    record("UnwindClause", [&] {
      put_field("expression", u.expression);
      put_field("variable", u.variable);
    });
  }
  void put(const ForeachClause& f) {
    record("ForeachClause", [&] {
      put_field("variable", f.variable);
      put_field("expression", f.expression);
      put_field("clauses", f.clauses);
    });
  }
  void put(const CallClause& c) {
    record("CallClause", [&] {
      put_field("procedure", c.procedure);
      put_field("yield_items", c.yield_items);
    });
  }
  void put(const ProcedureCall& p) {
    record("ProcedureCall", [&] {
      put_field("namespace", p.namespace_);
      put_field("name", p.name);
      put_field("arguments", p.arguments);
    });
  }
  void put(const YieldClause& y) {
    record("YieldClause", [&] {
      put_field("items", y.items);
      put_field("where_clause", y.where_clause);
    });
  }
  void put(const YieldItems& y) {
    // The item list is not consulted for All, so anything in it would not show.
    if (y.kind == YieldItems::Kind::All) return raw("All");
    raw("Explicit(");
    list(y.items);
    raw(")");
  }
  void put(const YieldItem& y) {
    record("YieldItem", [&] {
      put_field("name", y.name);
      put_field("alias", y.alias);
    });
  }
  // Set items print by position, without field names. SET n.age = 5 gives Property(Variable("n"),
  // "age", Literal(Integer(5))).
  void put(const SetItem& s) {
    using SK = SetItem::Kind;
    switch (s.kind()) {
      case SK::Property: {
        const auto& p = std::get<set_item::Property>(s.value);
        raw("Property(");
        put(p.target);
        raw(", ");
        text(p.key);
        raw(", ");
        put(p.value);
        return raw(")");
      }
      case SK::AllProperties: {
        const auto& p = std::get<set_item::AllProperties>(s.value);
        raw("AllProperties(");
        text(p.variable);
        raw(", ");
        put(p.value);
        return raw(")");
      }
      // Same layout as AllProperties; the name alone records that the statement used += and not =.
      case SK::MergeProperties: {
        const auto& p = std::get<set_item::MergeProperties>(s.value);
        raw("MergeProperties(");
        text(p.variable);
        raw(", ");
        put(p.value);
        return raw(")");
      }
      case SK::Labels: {
        const auto& p = std::get<set_item::Labels>(s.value);
        raw("Labels(");
        text(p.variable);
        raw(", ");
        list(p.labels);
        return raw(")");
      }
    }
  }
  void put(const RemoveItem& r) {
    // The other branch takes whatever is not Labels to be a Property, so a third kind of item
    // would make std::get throw there.
    if (r.kind() == RemoveItem::Kind::Labels) {
      const auto& p = std::get<remove_item::Labels>(r.value);
      raw("Labels(");
      text(p.variable);
      raw(", ");
      list(p.labels);
    } else {
      const auto& p = std::get<remove_item::Property>(r.value);
      raw("Property(");
      put(p.target);
      raw(", ");
      text(p.key);
    }
    raw(")");
  }
  // Index and scan hints have a fixed number of parts, printed in the order variable, label,
  // property. A join hint takes a list of variables and prints it in brackets.
  void put(const Hint& h) {
    switch (h.kind()) {
      case Hint::Kind::UseIndex: {
        const auto& p = std::get<hint::UseIndex>(h.value);
        raw("UseIndex(");
        text(p.variable);
        raw(", ");
        text(p.label);
        raw(", ");
        text(p.property);
        return raw(")");
      }
      case Hint::Kind::UseScan: {
        const auto& p = std::get<hint::UseScan>(h.value);
        raw("UseScan(");
        text(p.variable);
        raw(", ");
        text(p.label);
        return raw(")");
      }
      case Hint::Kind::UseJoin:
        raw("UseJoin(");
        list(std::get<hint::UseJoin>(h.value).variables);
        return raw(")");
    }
  }
  void put(const Projection& p) {
    record("Projection", [&] {
      put_field("distinct", p.distinct);
      put_field("items", p.items);
      put_field("order_by", p.order_by);
      put_field("skip", p.skip);
      put_field("limit", p.limit);
    });
  }
  // All stands alone without a list. The other two kinds differ only in their opening name and
  // share the list below, so RETURN *, a prints AllAndExplicit([...]) with the item for a inside.
  void put(const ProjectionItems& p) {
    switch (p.kind) {
      case ProjectionItems::Kind::All: return raw("All");
      case ProjectionItems::Kind::Explicit: raw("Explicit("); break;
      case ProjectionItems::Kind::AllAndExplicit: raw("AllAndExplicit("); break;
    }
    list(p.items);
    raw(")");
  }
  void put(const ProjectionItem& p) {
    record("ProjectionItem", [&] {
      put_field("expression", p.expression);
      put_field("alias", p.alias);
      put_field("original_text", p.original_text);
    });
  }
  void put(const OrderItem& o) {
    record("OrderItem", [&] {
      put_field("expression", o.expression);
      field("direction");
      raw(kind_name(o.direction));
    });
  }
  void put(const Statement& s) {
    switch (s.kind) {
      case Statement::Kind::CreateIndex:
      case Statement::Kind::DropIndex:
        // The two index commands have no payload type of their own, so the statement's fields are
        // printed directly as a record: CreateIndex { label: "Person", property: "name" }. The
        // query field is left out for them, just as label and property are for a query.
        record(s.kind == Statement::Kind::CreateIndex ? "CreateIndex" : "DropIndex", [&] {
          put_field("label", s.label);
          put_field("property", s.property);
        });
        return;
      case Statement::Kind::Query: return kind_of("Query", s.query);
    }
  }

 private:
  std::string& out_;
  // True while the current record has not written a field yet. It matters only inside record(),
  // which sets it on entry and puts the old value back on exit.
  bool first_field_ = true;
};

// Each call gets its own Writer and string, so no separator state carries over between calls. T
// selects the put() overload at compile time.
template <typename T>
std::string format(const T& v) {
  std::string out;
  Writer(out).put(v);
  return out;
}

}  // namespace

// The Writer and the template are local to this file, so these overloads are the way in from
// outside. Making another node type printable takes a put() overload above and a line here.
std::string format_debug(const Expression& e) { return format(e); }
std::string format_debug(const Pattern& p) { return format(p); }
std::string format_debug(const PatternPart& p) { return format(p); }
std::string format_debug(const PatternElement& p) { return format(p); }
std::string format_debug(const NodePattern& p) { return format(p); }
std::string format_debug(const RelationshipPattern& p) { return format(p); }
std::string format_debug(const PatternProperties& p) { return format(p); }
std::string format_debug(const Query& q) { return format(q); }
std::string format_debug(const SingleQuery& q) { return format(q); }
std::string format_debug(const Clause& c) { return format(c); }
std::string format_debug(const UpdateClause& c) { return format(c); }
std::string format_debug(const Projection& p) { return format(p); }
std::string format_debug(const ProjectionItem& p) { return format(p); }
std::string format_debug(const OrderItem& o) { return format(o); }
std::string format_debug(const SetItem& s) { return format(s); }
std::string format_debug(const RemoveItem& r) { return format(r); }
std::string format_debug(const Hint& h) { return format(h); }
std::string format_debug(const ProcedureCall& p) { return format(p); }
std::string format_debug(const YieldClause& y) { return format(y); }
std::string format_debug(const Statement& s) { return format(s); }

}  // namespace kyv
