/*
 * Fills the table of built-in procedures and dispatches calls through it. Each procedure is keyed
 * by the name in its own signature, so a table key and the signature agree. A call looks the name
 * up and either fails with a not-found error or passes arguments and store on unchanged.
 */
#include "kyv/functions/procedure_registry.h"

#include "kyv/functions/builtin_procedures.h"

namespace kyv {

const char* procedure_mode_text(ProcedureMode mode) {
  switch (mode) {
    case ProcedureMode::Read: return "Read";
    case ProcedureMode::Write: return "Write";
    case ProcedureMode::Schema: return "Schema";
    case ProcedureMode::Dbms: return "Dbms";
  }
  return "Read";
}

void ProcedureRegistry::register_procedure(std::unique_ptr<Procedure> procedure) {
  // Copied out first, because the next line moves the procedure away.
  std::string name = procedure->signature().name;
  table_.insert_or_assign(std::move(name), std::move(procedure));
}

const Procedure* ProcedureRegistry::find(std::string_view name) const {
  // TextHash and std::equal_to<> are transparent, so no std::string is built for the lookup.
  auto it = table_.find(name);
  return it == table_.end() ? nullptr : it->second.get();
}

std::vector<ProcedureSignature> ProcedureRegistry::signatures() const {
  std::vector<ProcedureSignature> out;
  out.reserve(table_.size());
  for (const auto& entry : table_) out.push_back(entry.second->signature());
  return out;
}

ProcedureRegistry build_procedure_registry() {
  ProcedureRegistry registry;
  registry.register_procedure(make_labels_procedure());
  registry.register_procedure(make_relationship_types_procedure());
  registry.register_procedure(make_property_keys_procedure());
  // A first dbms.procedures makes its own signature part of the list the final one
  // holds; the final one then replaces it.
  registry.register_procedure(make_procedures_procedure({}));
  // Has to stay last: a procedure with a new name registered after it would be absent from its
  // list.
  registry.register_procedure(make_procedures_procedure(registry.signatures()));
  return registry;
}

ExecResult<ProcedureRows> call_procedure(const ProcedureRegistry& registry, std::string_view name,
                                         ValueList arguments, const GraphBackend& store) {
  const Procedure* procedure = registry.find(name);
  if (procedure == nullptr) return fail(ExecutionError::procedure_not_found(std::string(name)));
  return procedure->call(arguments, store);
}

}  // namespace kyv
