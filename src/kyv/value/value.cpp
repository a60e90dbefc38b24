/*
 * Builds the shared payloads of values, copies values deeply and names their kinds. The pending
 * factories allocate a mutable record, set its ids, register it with the source and only then hand
 * it over as a pointer to const. A later accessor in value.h finds the link still pending and
 * comes back through read_pending. The clone helpers and clone_value call each other, so nested
 * containers are rebuilt level by level.
 */
#include "kyv/value/value.h"

namespace kyv {

SharedText make_text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

Value Value::pending_node(uint64_t id, PendingEntities& source) {
  auto node = std::make_shared<NodeValue>();
  node->id = id;
  // Registered at its final heap address; moving the pointer below does not move the node.
  source.add(*node);
  return Value(Payload(std::in_place_index<7>, std::shared_ptr<const NodeValue>(std::move(node))));
}

Value Value::pending_relationship(uint64_t id, uint64_t start_node_id, uint64_t end_node_id,
                                  PendingEntities& source) {
  auto rel = std::make_shared<RelationshipValue>();
  rel->id = id;
  rel->start_node_id = start_node_id;
  rel->end_node_id = end_node_id;
  source.add(*rel);
  return Value(Payload(std::in_place_index<8>, std::shared_ptr<const RelationshipValue>(std::move(rel))));
}

Value Value::pending_path(PathValue p, PendingEntities& source) {
  // Moved to the heap before registration, so the source gets the object the Value will hold and
  // not the parameter, which dies on return.
  auto path = std::make_shared<PathValue>(std::move(p));
  source.add(*path);
  return Value(Payload(std::in_place_index<9>, std::shared_ptr<const PathValue>(std::move(path))));
}

// The payloads are made non-const (pending_node above), so reading into them is allowed.
void Value::read_pending(const PendingLink& link) { const_cast<PendingLink&>(link).read(); }

namespace {

ValueMap clone_map(const ValueMap& m) {
  ValueMap out;
  out.reserve(m.size());
  for (const auto& [k, v] : m) out.push_back_unique(k, clone_value(v));
  return out;
}

// The clone gets a default pending link. Callers pass a record already read through as_node or
// as_path, otherwise labels and properties would be copied unread.
NodeValue clone_node(const NodeValue& n) { return NodeValue{n.id, n.labels, clone_map(n.properties)}; }

RelationshipValue clone_rel(const RelationshipValue& r) {
  return RelationshipValue{r.id, r.rel_type, r.start_node_id, r.end_node_id, clone_map(r.properties)};
}

}  // namespace

Value clone_value(const Value& v) {
  switch (v.kind()) {
    // as_string gives a plain string reference, which selects the copying overload; passing
    // shared_string() would share the text.
    case Value::Kind::String: return Value::string(v.as_string());
    case Value::Kind::List: {
      ValueList out;
      out.reserve(v.as_list().size());
      for (const auto& e : v.as_list()) out.push_back(clone_value(e));
      return Value::list(std::move(out));
    }
    case Value::Kind::Map: return Value::map(clone_map(v.as_map()));
    case Value::Kind::Node: return Value::node(clone_node(v.as_node()));
    case Value::Kind::Relationship: return Value::relationship(clone_rel(v.as_relationship()));
    case Value::Kind::Path: {
      PathValue p;
      for (const auto& n : v.as_path().nodes) p.nodes.push_back(clone_node(n));
      for (const auto& r : v.as_path().relationships) p.relationships.push_back(clone_rel(r));
      return Value::path(std::move(p));
    }
    case Value::Kind::DateTime: {
      DateTimeValue d = v.as_datetime();
      // The zone name is itself a shared pointer, so copying the record alone would still share
      // its text.
      if (d.timezone_name) d.timezone_name = make_text(*d.timezone_name);
      return Value(std::move(d));
    }
    default: return v;
  }
}

const char* type_name(Value::Kind k) {
  // Indexed by Kind, so the order must follow the enum. The two extended kinds repeat the names of
  // their ordinary forms.
  static const char* const kNames[] = {
      "NULL", "BOOLEAN", "INTEGER", "FLOAT", "STRING", "LIST", "MAP", "NODE", "RELATIONSHIP",
      "PATH", "DATE", "TIME", "LOCAL TIME", "DATE TIME", "LOCAL DATE TIME", "DURATION", "DATE",
      "LOCAL DATE TIME"};
  return kNames[static_cast<size_t>(k)];
}

const char* type_name(const Value& v) { return type_name(v.kind()); }

}  // namespace kyv
