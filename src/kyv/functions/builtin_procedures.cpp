/*
 * Builds the procedures that list what a store holds and which procedures exist, each handed out
 * as an owned Procedure. The store listings share one class: a plain collector function walks the
 * store into a hash set, and the class turns that set into sorted rows of one column. The
 * procedure listing never reads the store; it answers from signatures handed over when it was
 * made, so later registrations do not show up in it.
 */
#include "kyv/functions/builtin_procedures.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "kyv/store/graph_backend.h"

namespace kyv {

namespace {

// db.labels, db.relationshipTypes and db.propertyKeys: collect distinct texts from
// the store, sort them by bytes, one row each.
class ListingProcedure : public Procedure {
 public:
  using Collect = void (*)(const GraphBackend&, std::unordered_set<std::string>&);

  // The three texts are kept as bare pointers and not copied, so they must outlive the object. The
  // factories below pass string literals, which do.
  ListingProcedure(const char* name, const char* description, const char* column, Collect collect)
      : name_(name), description_(description), column_(column), collect_(collect) {}

  ProcedureSignature signature() const override {
    ProcedureSignature s;
    s.name = name_;
    s.description = description_;
    s.outputs.push_back(ProcedureOutput{column_, "STRING"});
    s.mode = ProcedureMode::Read;
    return s;
  }

  ExecResult<ProcedureRows> call(const ValueList& /*arguments*/, const GraphBackend& store) const override {
    std::unordered_set<std::string> found;
    collect_(store, found);
    // The set has already dropped duplicates but has no order, hence the copy into a vector for
    // sorting. Nodes labelled B and then A, B leave two entries in the set and give the rows A, B.
    std::vector<std::string> texts(found.begin(), found.end());
    // std::string compares as unsigned bytes: UTF-8 byte order, prefixes first.
    std::sort(texts.begin(), texts.end());
    ProcedureRows rows;
    rows.reserve(texts.size());
    for (auto& t : texts) {
      ProcedureRow row;
      row.push_back_unique(column_, Value::string(std::move(t)));
      rows.push_back(std::move(row));
    }
    return rows;
  }

 private:
  const char* name_;
  const char* description_;
  const char* column_;
  Collect collect_;
};

void collect_labels(const GraphBackend& store, std::unordered_set<std::string>& out) {
  store.for_each_node([&](const NodeView& n) {
    for (const auto& label : n.labels())
      if (!out.contains(label)) out.insert(label);
    return true;
  });
}

void collect_relationship_types(const GraphBackend& store, std::unordered_set<std::string>& out) {
  store.for_each_relationship([&](const RelationshipView& r) {
    if (!out.contains(r.rel_type())) out.insert(r.rel_type());
    return true;
  });
}

// Values are not looked at: a key counts as soon as an entry for it exists.
void collect_keys(PropertiesRef properties, std::unordered_set<std::string>& out) {
  for (const auto& entry : properties)
    if (!out.contains(entry.first)) out.insert(entry.first);
}

// Both walks fill the same set, so a name such as "since" used on a node and on a relationship
// gives one row, not two.
void collect_property_keys(const GraphBackend& store, std::unordered_set<std::string>& out) {
  store.for_each_node([&](const NodeView& n) {
    collect_keys(n.properties(), out);
    return true;
  });
  store.for_each_relationship([&](const RelationshipView& r) {
    collect_keys(r.properties(), out);
    return true;
  });
}

// It does not add itself: "dbms.procedures" is listed only if its signature is in the vector
// passed in.
class ProceduresProcedure : public Procedure {
 public:
  explicit ProceduresProcedure(std::vector<ProcedureSignature> signatures) : signatures_(std::move(signatures)) {}

  ProcedureSignature signature() const override {
    ProcedureSignature s;
    s.name = "dbms.procedures";
    s.description = "List all registered procedures";
    s.outputs = {{"name", "STRING"}, {"description", "STRING"}, {"mode", "STRING"}};
    s.mode = ProcedureMode::Dbms;
    return s;
  }

  ExecResult<ProcedureRows> call(const ValueList& /*arguments*/, const GraphBackend& /*store*/) const override {
    ProcedureRows rows;
    rows.reserve(signatures_.size());
    for (const auto& s : signatures_) {
      ProcedureRow row;
      row.push_back_unique("name", Value::string(s.name));
      row.push_back_unique("description", Value::string(s.description));
      row.push_back_unique("mode", Value::string(procedure_mode_text(s.mode)));
      rows.push_back(std::move(row));
    }
    // The view points into the row's own string, so it is taken afresh for each comparison; one
    // held while the sort moves rows could dangle.
    auto name_of = [](const ProcedureRow& row) -> std::string_view {
      const Value* v = row.find("name");
      return v != nullptr && v->is(Value::Kind::String) ? std::string_view(v->as_string()) : std::string_view();
    };
    // Names compare byte by byte, so "db.labels" precedes "dbms.procedures" because '.' is below
    // 'm'. Being stable, the sort keeps signatures of equal name in the order they were given.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const ProcedureRow& a, const ProcedureRow& b) { return name_of(a) < name_of(b); });
    return rows;
  }

 private:
  std::vector<ProcedureSignature> signatures_;
};

}  // namespace

std::unique_ptr<Procedure> make_labels_procedure() {
  return std::make_unique<ListingProcedure>("db.labels", "List all node labels in use", "label", &collect_labels);
}

std::unique_ptr<Procedure> make_relationship_types_procedure() {
  return std::make_unique<ListingProcedure>("db.relationshipTypes", "List all relationship types in use",
                                            "relationshipType", &collect_relationship_types);
}

std::unique_ptr<Procedure> make_property_keys_procedure() {
  return std::make_unique<ListingProcedure>("db.propertyKeys", "List all property keys in use", "propertyKey",
                                            &collect_property_keys);
}

std::unique_ptr<Procedure> make_procedures_procedure(std::vector<ProcedureSignature> signatures) {
  return std::make_unique<ProceduresProcedure>(std::move(signatures));
}

}  // namespace kyv
