/*
 * Keeps a process-wide table of test procedures, each a set of fixed records with named parameters
 * and outputs. A procedure is registered by name and later looked up as a copy; its records are
 * then filtered by the call's arguments and cut down to the output columns.
 */
#include "kyv/functions/test_procedures.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace kyv {

namespace {

struct TestProcedureTable {
  // Guards entries: lookups share it, registration holds it alone.
  std::shared_mutex lock;
  std::unordered_map<std::string, TestProcedure> entries;
};

// Created empty on first use (thread-safe one-time initialisation) and kept until
// the process ends.
TestProcedureTable& table() {
  static TestProcedureTable* t = new TestProcedureTable();
  return *t;
}

// 2^-52: the gap between 1.0 and the next larger double.
constexpr double kLooseTolerance = 0x1.0p-52;

// The tolerance is absolute and the comparison strict: 0.1 + 0.2 matches 0.3, but 1.0 does not
// match the next larger double. NaN matches nothing, and an infinity does not match itself, since
// the difference is NaN.
bool close_floats(double a, double b) { return std::fabs(a - b) < kLooseTolerance; }

}  // namespace

std::optional<TestProcedure> find_test_procedure(std::string_view name) {
  TestProcedureTable& t = table();
  std::shared_lock guard(t.lock);
  auto it = t.entries.find(std::string(name));
  if (it == t.entries.end()) return std::nullopt;
  return it->second;
}

void register_test_procedure(TestProcedure procedure) {
  TestProcedureTable& t = table();
  std::unique_lock guard(t.lock);
  // Copied first, because the procedure itself is moved into the table. Registering a name again
  // replaces the earlier entry.
  std::string name = procedure.name;
  t.entries.insert_or_assign(std::move(name), std::move(procedure));
}

bool loose_values_equal(const Value& first, const Value& second) {
  using K = Value::Kind;
  switch (first.kind()) {
    case K::Null: return second.is_null();
    case K::Boolean: return second.is(K::Boolean) && first.as_bool() == second.as_bool();
    case K::Integer:
      if (second.is(K::Integer)) return first.as_int() == second.as_int();
      if (second.is(K::Float)) return close_floats(static_cast<double>(first.as_int()), second.as_float());
      return false;
    case K::Float:
      if (second.is(K::Float)) return close_floats(first.as_float(), second.as_float());
      if (second.is(K::Integer)) return close_floats(first.as_float(), static_cast<double>(second.as_int()));
      return false;
    case K::String: return second.is(K::String) && first.as_string() == second.as_string();
    case K::List: {
      if (!second.is(K::List)) return false;
      const ValueList& a = first.as_list();
      const ValueList& b = second.as_list();
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!loose_values_equal(a[i], b[i])) return false;
      return true;
    }
    // Kinds without a case, such as maps and temporal values, do not match even an identical
    // value.
    default: return false;
  }
}

bool record_matches_columns(const ProcedureRow& record, const std::vector<std::string>& parameter_names,
                            const ValueList& arguments) {
  // Surplus parameters or arguments are ignored; a record lacking a compared column does not
  // match.
  size_t n = std::min(parameter_names.size(), arguments.size());
  for (size_t i = 0; i < n; ++i) {
    const Value* column = record.find(parameter_names[i]);
    if (column == nullptr || !loose_values_equal(*column, arguments[i])) return false;
  }
  return true;
}

ProcedureRows project_test_procedure_rows(const TestProcedure& procedure, ValueList arguments) {
  std::vector<std::string> parameter_names;
  parameter_names.reserve(procedure.parameters.size());
  for (const auto& p : procedure.parameters) parameter_names.push_back(p.name);
  // With no parameters or no arguments the filter is off and each record is returned.
  const bool filter = !parameter_names.empty() && !arguments.empty();

  ProcedureRows out;
  for (const ProcedureRow& record : procedure.records) {
    if (filter && !record_matches_columns(record, parameter_names, arguments)) continue;
    ProcedureRow row;
    // An output the record lacks is left out of the row, not set to Null.
    for (const auto& output : procedure.outputs)
      if (const Value* v = record.find(output.name)) row.insert(output.name, clone_value(*v));
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace kyv
