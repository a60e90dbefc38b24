#include "kyv/exec/run/executor.h"

#include "kyv/store/graph_backend.h"

namespace kyv {

namespace {

// The functions and the procedures only read what they are given: one table of
// each serves every run (no reference to count per run).
const FunctionRegistry& built_in_functions() {
  static const FunctionRegistry functions = build_function_registry();
  return functions;
}

// The procedures only read the store they are called with: one table serves every run.
const ProcedureRegistry& built_in_procedures() {
  static const ProcedureRegistry procedures = build_procedure_registry();
  return procedures;
}

}  // namespace

Executor new_executor(GraphBackend& store) {
  // No parameters: one empty map serves every executor (a run that has
  // parameters puts its own in place).
  static const SharedParameters* none = new SharedParameters(std::make_shared<const ParameterMap>());
  return Executor{store, built_in_functions(), built_in_procedures(), *none};
}

Executor new_executor(GraphBackend& store, SharedParameters parameters) {
  return Executor{store, built_in_functions(), built_in_procedures(), std::move(parameters)};
}

std::vector<std::string> collect_new_labels(const std::vector<std::string>& labels, const GraphBackend& store) {
  std::vector<std::string> out;
  for (const std::string& label : labels) {
    bool in_use = false;
    store.for_each_node_with_label(label, [&](const NodeView&) {
      in_use = true;
      return false;
    });
    if (!in_use) out.push_back(label);
  }
  return out;
}

}  // namespace kyv
