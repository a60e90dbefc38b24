#include "kyv/exec/eval/run_caches.h"

#include <re2/re2.h>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/functions/unicode_text.h"

namespace kyv {

namespace {
// Initial-exec thread-locals of trivial types: reaching them never allocates.
constinit thread_local RunCaches* t_caches [[gnu::tls_model("initial-exec")]] = nullptr;
constexpr size_t kMaxCachedRegexes = 256;
// Calls of trees made during a run (a copy of a part's clauses) come and go; kept
// from run to run, their entries are let go once this many are held.
constexpr size_t kMaxResolvedCalls = 4096;
bool written_name_matches(const FunctionCall& call, std::string_view written) {
  size_t pos = 0;
  for (const std::string& part : call.namespace_) {
    if (written.compare(pos, part.size(), part) != 0) return false;
    pos += part.size();
    if (pos >= written.size() || written[pos] != '.') return false;
    ++pos;
  }
  return written.substr(pos) == call.name;
}

}  // namespace

CompiledRegex::~CompiledRegex() = default;

ResolvedCall resolve_call(const FunctionCall& call, const FunctionRegistry& functions) {
  ResolvedCall r;
  r.written_name = dotted_name(call.namespace_, call.name);
  r.lowered_name = unicode_to_lower(r.written_name);
  r.function = functions.find_exact(r.lowered_name);
  r.checks_node = r.lowered_name == "labels";
  r.gives_stored_node = r.lowered_name == "startnode" || r.lowered_name == "endnode";
  return r;
}

std::unique_ptr<CompiledRegex> compile_regex(const std::string& pattern) {
  auto out = std::make_unique<CompiledRegex>();
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(pattern, options);
  if (re->ok()) {
    out->regex = std::move(re);
  } else {
    out->error = re->error();
  }
  return out;
}

const ResolvedCall& RunCaches::resolve(const FunctionCall& call, const FunctionRegistry& functions) {
  if (resolved_for_.get() != functions.table_address()) {
    calls_.clear();
    resolved_for_ = functions.table_holder();
  }
  // Entries are keyed by the call's address; a tree copied during the run may reuse
  // an address, so an entry counts only while its name still matches.
  auto it = calls_.find(&call);
  if (it == calls_.end()) {
    if (calls_.size() >= kMaxResolvedCalls) calls_.clear();
    it = calls_.emplace(&call, resolve_call(call, functions)).first;
  } else if (!written_name_matches(call, it->second.written_name)) {
    it->second = resolve_call(call, functions);
  }
  return it->second;
}

const CompiledRegex& RunCaches::regex(const std::string& pattern) {
  auto it = regexes_.find(pattern);
  if (it == regexes_.end()) {
    // Patterns computed per row could grow the cache without bound: start afresh
    // once it holds many.
    if (regexes_.size() >= kMaxCachedRegexes) regexes_.clear();
    it = regexes_.emplace(pattern, compile_regex(pattern)).first;
  }
  return *it->second;
}

RunCaches* current_run_caches() { return t_caches; }

KeptRunCaches::Lease::Lease(KeptRunCaches& kept, const ProcedureRegistry* procedures) {
  if (!kept.busy_.exchange(true, std::memory_order_acquire)) {
    granted_ = &kept;
    kept.caches_.set_procedures(procedures);
  } else {
    own_.emplace(procedures);
  }
}

KeptRunCaches::Lease::~Lease() {
  if (granted_ != nullptr) granted_->busy_.store(false, std::memory_order_release);
}

ScopedRunCaches::ScopedRunCaches(RunCaches& caches) : previous_(t_caches) { t_caches = &caches; }
ScopedRunCaches::~ScopedRunCaches() { t_caches = previous_; }

}  // namespace kyv
