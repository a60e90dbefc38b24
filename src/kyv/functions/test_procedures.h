// The process-wide table of canned test procedures that CALL falls back to when no
// built-in procedure has the name, with the row filter and projection an entry's
// answer goes through. The system itself adds no entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kyv/functions/procedure_registry.h"

namespace kyv {

struct TestProcedureParameter {
  std::string name;
  std::string type_name;
  uint8_t flag = 0;  // not read by the engine
};

struct TestProcedure {
  std::string name;
  std::vector<std::string> notes;  // not read by the engine
  std::vector<TestProcedureParameter> parameters;
  std::vector<ProcedureOutput> outputs;
  // Canned rows: columns named like the parameters (the inputs a row answers to)
  // and like the outputs (what it returns).
  ProcedureRows records;
};

// A copy of the entry named exactly `name`, or nothing. Thread-safe.
std::optional<TestProcedure> find_test_procedure(std::string_view name);

// Enters (or replaces) an entry, holding the table's lock exclusively. Thread-safe.
void register_test_procedure(TestProcedure procedure);

// The records whose parameter columns match the arguments (all records when the
// procedure has no parameters or no arguments are given), cut to the output columns
// in output order; a missing output column is left out of that row.
ProcedureRows project_test_procedure_rows(const TestProcedure& procedure, ValueList arguments);

// Pairs parameter names with arguments position by position (up to the shorter
// list); each named column must exist and be loosely equal to its argument.
bool record_matches_columns(const ProcedureRow& record, const std::vector<std::string>& parameter_names,
                            const ValueList& arguments);

// Null = Null; booleans, integers and texts by value; integer and float within an
// absolute 2^-52; lists element by element. Any other pair is unequal.
bool loose_values_equal(const Value& first, const Value& second);

}  // namespace kyv
