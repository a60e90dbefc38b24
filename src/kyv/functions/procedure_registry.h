// The table of built-in procedures that CALL reaches by exact (case-sensitive) name.
//
// A procedure answers with rows; a row maps the procedure's output column names to
// values in column order (an insertion-ordered map, so the column list is its key
// order).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kyv/value/errors.h"
#include "kyv/value/value.h"

namespace kyv {

class GraphBackend;

enum class ProcedureMode : uint8_t { Read, Write, Schema, Dbms };

// "Read", "Write", "Schema", "Dbms".
const char* procedure_mode_text(ProcedureMode mode);

struct ProcedureParameter {
  std::string name;
  std::string type_name;
  std::optional<Value> default_value;
};

struct ProcedureOutput {
  std::string name;
  std::string type_name;
};

struct ProcedureSignature {
  std::string name;
  std::string description;
  std::vector<ProcedureParameter> parameters;
  std::vector<ProcedureOutput> outputs;
  ProcedureMode mode = ProcedureMode::Read;
};

// One result row: column name → value, columns in insertion order.
using ProcedureRow = ValueMap;
using ProcedureRows = std::vector<ProcedureRow>;

class Procedure {
 public:
  virtual ~Procedure() = default;
  // A fresh signature, owned by the caller.
  virtual ProcedureSignature signature() const = 0;
  // Rows whose columns are the signature's outputs in order. The store is only read.
  virtual ExecResult<ProcedureRows> call(const ValueList& arguments, const GraphBackend& store) const = 0;
};

class ProcedureRegistry {
 public:
  // Enters the procedure under its signature's name, replacing (and releasing) an
  // earlier procedure of that name.
  void register_procedure(std::unique_ptr<Procedure> procedure);

  // The procedure registered under exactly `name`, or nullptr.
  const Procedure* find(std::string_view name) const;
  size_t size() const { return table_.size(); }
  // The signatures of every registered procedure, in the table's own order.
  std::vector<ProcedureSignature> signatures() const;

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::unique_ptr<Procedure>, TextHash, std::equal_to<>> table_;
};

// The registry of a query run: db.labels, db.relationshipTypes, db.propertyKeys and
// dbms.procedures, which lists all four.
ProcedureRegistry build_procedure_registry();

// Calls the procedure named exactly `name`; ProcedureNotFound when there is none.
ExecResult<ProcedureRows> call_procedure(const ProcedureRegistry& registry, std::string_view name,
                                         ValueList arguments, const GraphBackend& store);

}  // namespace kyv
