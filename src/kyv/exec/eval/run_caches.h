// Per-run caches of the evaluator, reachable from every ExpressionEvaluator of the
// run on the running thread: compiled regular expressions, resolved function names
// and the run's procedure table (for CALL inside subqueries). Installed by the query
// entry for the length of a run; without one the evaluator works uncached. The
// caches of a built script are kept from one run of it to the next (KeptRunCaches).
#pragma once

#include <atomic>
#include <memory>
#include <optional>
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
  void set_procedures(const ProcedureRegistry* procedures) { procedures_ = procedures; }

  const ResolvedCall& resolve(const FunctionCall& call, const FunctionRegistry& functions);
  const CompiledRegex& regex(const std::string& pattern);

 private:
  const ProcedureRegistry* procedures_;
  // The function table the resolved calls were found in, held so that its
  // address stays its own while they are kept.
  std::shared_ptr<const void> resolved_for_;
  std::unordered_map<const FunctionCall*, ResolvedCall> calls_;
  std::unordered_map<std::string, std::unique_ptr<CompiledRegex>> regexes_;
};

// The caches of the runs of one built script, kept from one run to the next: a
// text run again finds its function calls resolved and its patterns compiled (both
// follow from the text and the function table alone). One run at a time holds
// them; a run that finds them held (on another thread, or nested in the first)
// works with caches of its own, let go when it ends.
//
// Thread-safe: any number of runs may ask for them at once.
class KeptRunCaches {
 public:
  KeptRunCaches() = default;
  KeptRunCaches(const KeptRunCaches&) = delete;
  KeptRunCaches& operator=(const KeptRunCaches&) = delete;

  // One run's caches: the kept ones when free, else its own.
  class Lease {
   public:
    Lease(KeptRunCaches& kept, const ProcedureRegistry* procedures);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    RunCaches& caches() { return granted_ != nullptr ? granted_->caches_ : *own_; }

   private:
    KeptRunCaches* granted_ = nullptr;
    std::optional<RunCaches> own_;
  };

 private:
  std::atomic<bool> busy_{false};
  RunCaches caches_{nullptr};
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
