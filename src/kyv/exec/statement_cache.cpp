#include "kyv/exec/statement_cache.h"

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>


namespace kyv {

namespace {

constexpr size_t kMaxEntries = 512;
constexpr size_t kMaxTextLength = 16 * 1024;

class StatementCache {
 public:
  SharedStatements find(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A text run again at once (a loop of calls) is the most recent entry: found
    // without hashing it.
    if (!order_.empty() && order_.front().first == text) return order_.front().second;
    auto it = index_.find(text);
    if (it == index_.end()) return nullptr;
    if (it->second != order_.begin()) order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

  void insert(std::string_view text, SharedStatements statements) {
    if (text.size() > kMaxTextLength) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (index_.find(text) != index_.end()) return;
    order_.emplace_front(std::string(text), std::move(statements));
    index_.emplace(order_.front().first, order_.begin());
    if (order_.size() > kMaxEntries) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }

 private:
  using Entry = std::pair<std::string, SharedStatements>;
  std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  // Keys view the texts held by `order_`, whose nodes never move.
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

StatementCache& cache() {
  static StatementCache* instance = new StatementCache();  // never destroyed: used until exit
  return *instance;
}

constinit thread_local KeptPartFacts* current_facts [[gnu::tls_model("initial-exec")]] = nullptr;

}  // namespace

const LoneReturnFacts& KeptPartFacts::of(const void* part, FunctionRef<LoneReturnFacts()> make) {
  // An entry is complete before it is published and never changes.
  if (const Entry* first = first_.load(std::memory_order_acquire); first != nullptr && first->part == part)
    return first->facts;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& e : entries_)
    if (e->part == part) return e->facts;
  entries_.push_back(std::make_unique<const Entry>(Entry{part, make()}));
  if (entries_.size() == 1) first_.store(entries_.front().get(), std::memory_order_release);
  return entries_.back()->facts;
}

ScopedPartFacts::ScopedPartFacts(KeptPartFacts& facts) : previous_(current_facts) { current_facts = &facts; }
ScopedPartFacts::~ScopedPartFacts() { current_facts = previous_; }

const LoneReturnFacts* kept_part_facts(const void* part, FunctionRef<LoneReturnFacts()> make) {
  return current_facts == nullptr ? nullptr : &current_facts->of(part, make);
}

SharedStatements find_cached_statements(std::string_view text) { return cache().find(text); }

void remember_statements(std::string_view text, SharedStatements statements) {
  cache().insert(text, std::move(statements));
}

}  // namespace kyv
