// Per-run caches of the evaluator, reachable from every ExpressionEvaluator of the
// run on the running thread: compiled regular expressions, resolved function names
// and the run's procedure table (for CALL inside subqueries). Installed by the query
// entry for the length of a run; without one the evaluator works uncached.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kyv/functions/function_registry.h"
#include "kyv/value/errors.h"

namespace re2 {
class RE2;
}

namespace kyv {

class ProcedureRegistry;
struct FunctionCall;

// A function call's lower-cased dotted name and the table's function for it.
struct ResolvedCall {
  std::string written_name;  // the dotted name as written, to check a cached entry
  std::string lowered_name;
  BuiltinFunction function = nullptr;
  // What the evaluator does around the call, decided once by name: labels() first
  // checks that its node exists; startNode() and endNode() answer with the stored node.
  bool checks_node = false;
  bool gives_stored_node = false;
};

// A compiled pattern, or the engine's error text.
struct CompiledRegex {
  std::unique_ptr<re2::RE2> regex;
  std::string error;
  ~CompiledRegex();
};

class RunCaches {
 public:
  explicit RunCaches(const ProcedureRegistry* procedures) : procedures_(procedures) {}
  const ProcedureRegistry* procedures() const { return procedures_; }

  const ResolvedCall& resolve(const FunctionCall& call, const FunctionRegistry& functions);
  const CompiledRegex& regex(const std::string& pattern);

 private:
  const ProcedureRegistry* procedures_;
  const FunctionRegistry* resolved_for_ = nullptr;
  std::unordered_map<const FunctionCall*, ResolvedCall> calls_;
  std::unordered_map<std::string, std::unique_ptr<CompiledRegex>> regexes_;
};

// The caches of the running thread's run, or nullptr.
RunCaches* current_run_caches();

// Installs caches for the lifetime of the object (restoring the previous ones after).
class ScopedRunCaches {
 public:
  explicit ScopedRunCaches(RunCaches& caches);
  ~ScopedRunCaches();
  ScopedRunCaches(const ScopedRunCaches&) = delete;
  ScopedRunCaches& operator=(const ScopedRunCaches&) = delete;

 private:
  RunCaches* previous_;
};

// Resolves without a cache.
ResolvedCall resolve_call(const FunctionCall& call, const FunctionRegistry& functions);
// Compiles without a cache.
std::unique_ptr<CompiledRegex> compile_regex(const std::string& pattern);

}  // namespace kyv
