// The four built-in procedures. None looks at its arguments.
#pragma once

#include <memory>
#include <vector>

#include "kyv/functions/procedure_registry.h"

namespace kyv {

// db.labels: one `label` row per distinct label of a live node, in byte order.
std::unique_ptr<Procedure> make_labels_procedure();
// db.relationshipTypes: one `relationshipType` row per distinct relationship type.
std::unique_ptr<Procedure> make_relationship_types_procedure();
// db.propertyKeys: one `propertyKey` row per distinct property name of a node or
// relationship.
std::unique_ptr<Procedure> make_property_keys_procedure();
// dbms.procedures: one row (name, description, mode) per given signature, by name.
std::unique_ptr<Procedure> make_procedures_procedure(std::vector<ProcedureSignature> signatures);

}  // namespace kyv
