// The parsing engine: the parser state, the rule wrappers (normal, atomic,
// memoised, nesting-counted), the implicit skip, attempt recording for syntax
// errors and the sequence/choice/repetition combinators the rules are written in.
// Internal to the grammar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kyv/cypher/grammar/parse_tree.h"
#include "kyv/cypher/grammar/rule.h"
#include "kyv/value/stack_guard.h"

namespace kyv::grammar {

// The nodes of a parse spelled out one by one in text order: every node has a
// start and an end entry (for comparing parses in tests; the engine itself keeps
// NodeRecords).
struct Entry {
  uint32_t pos;
  uint32_t link;  // start entry: index of its end entry; end entry: index of its start entry
  Rule rule;
  bool is_end;
};

// The records of a parse in preorder, from the engine's records in postorder.
std::vector<NodeRecord> to_preorder(const std::vector<NodeRecord>& postorder);

// Rules whose outcome is remembered per position, because a failed alternative
// may read the same text again with them.
enum MemoTable : int { kMemoAtom = 0, kMemoBracketExpression = 1, kMemoTableCount = 2 };

class Engine {
 public:
  explicit Engine(std::string_view text);

  std::string_view text() const { return text_; }
  uint32_t position() const { return pos_; }
  // The records left by the parse, in postorder (a node after its subtree).
  const std::vector<NodeRecord>& records() const { return records_; }
  std::vector<NodeRecord> take_records() { return std::move(records_); }
  // Every node of the parse spelled out, in text order.
  std::vector<Entry> entries() const;
  // Furthest attempt position and the rules expected there, unsorted.
  size_t furthest() const { return attempt_pos_ < 0 ? 0 : static_cast<size_t>(attempt_pos_); }
  const std::vector<Rule>& expected() const { return expected_; }
  bool aborted() const { return aborted_; }
  uint32_t abort_position() const { return abort_pos_; }

 protected:
  // ---- characters -------------------------------------------------------
  size_t size() const { return text_.size(); }
  // The byte at pos_ + off, or 0 past the end.
  unsigned char peek(size_t off = 0) const {
    const size_t i = pos_ + off;
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
  }
  bool at_end() const { return pos_ >= text_.size(); }
  // Length in bytes of the character starting at byte i (1 to 4, never past the end).
  size_t char_len(size_t i) const;

  // ---- primitives (never recorded; consume nothing on failure) -----------
  bool lit(std::string_view s) {
    if (text_.substr(pos_, s.size()) != s) return false;
    pos_ += static_cast<uint32_t>(s.size());
    return true;
  }
  // ASCII letters compared without regard to case, every other byte exactly.
  bool ilit(std::string_view s);
  bool any_char();
  bool digit() {
    const unsigned char c = peek();
    if (at_end() || c < '0' || c > '9') return false;
    ++pos_;
    return true;
  }
  // The implicit skip of blanks and comments; nothing in atomic mode.
  void skip() {
    if (!atomic_) pos_ = static_cast<uint32_t>(skip_blanks_and_comments(text_, pos_));
  }

  // ---- rule wrappers ------------------------------------------------------
  // A normal rule: leaves a node (outside atomic mode) and records its failure.
  template <class F>
  bool normal(Rule r, const F& body) {
    return run_rule<false>(r, body);
  }
  // An atomic rule: its body runs in atomic mode (no skip, no inner nodes).
  template <class F>
  bool atomic(Rule r, const F& body) {
    return run_rule<true>(r, body);
  }
  // A silent rule running its body in atomic mode (WHITESPACE, COMMENT).
  template <class F>
  bool silent_atomic(const F& body) {
    const bool saved = atomic_;
    atomic_ = true;
    const bool ok = body();
    atomic_ = saved;
    return ok;
  }
  // A normal rule that opens a nesting level; too deep a nesting ends the parse.
  template <class F>
  bool nested(Rule r, const F& body) {
    if (aborted_) return false;
    if (nesting_ >= max_nesting_ || stack_guard_.exhausted()) {
      aborted_ = true;
      abort_pos_ = pos_;
      return false;
    }
    ++nesting_;
    const bool ok = run_rule<false>(r, body);
    --nesting_;
    return ok;
  }
  // A normal rule whose outcome at each position is computed once: a later call
  // at the same position replays its nodes and its effect on the recorded attempts.
  template <class F>
  bool memoized(MemoTable table, Rule r, const F& body) {
    if (atomic_ || aborted_ || !memo_enabled_) return run_rule<false>(r, body);
    int32_t& slot = memo_slot(table);
    if (slot >= 0) return replay(static_cast<size_t>(slot));
    const uint32_t p = pos_;
    const size_t idx = records_.size();
    const Frame frame = open_frame();
    const bool ok = run_rule<false>(r, body);
    const int32_t stored = aborted_ ? -1 : store_memo(ok, p, idx);
    close_frame(frame);
    if (stored >= 0) memo_slot_at(table, p) = stored;
    return ok;
  }

  // ---- combinators --------------------------------------------------------
  // Each returns a callable bool(); every callable consumes nothing on failure.
  template <class... F>
  auto seq(F... f) {
    return [this, f...] { return this->run_seq(f...); };
  }
  template <class... F>
  auto alt(F... f) {
    return [f...] { return (f() || ...); };
  }
  template <class F>
  auto opt(F f) {
    return [f] {
      f();
      return true;
    };
  }
  template <class F>
  auto star(F f) {
    return [this, f] {
      this->run_star(f);
      return true;
    };
  }
  // a+ is a a*: the skip after the first a stays even when no second a follows.
  template <class F>
  auto plus(F f) {
    return [this, f] {
      if (!f()) return false;
      this->skip();
      this->run_star(f);
      return true;
    };
  }

  template <class F0, class... Fs>
  bool run_seq(const F0& f0, const Fs&... fs) {
    const uint32_t p = pos_;
    const size_t n = records_.size();
    if (!f0()) return false;
    if (((skip(), fs()) && ...)) return true;
    pos_ = p;
    truncate(n, p);
    return false;
  }
  template <class F>
  void run_star(const F& f) {
    if (!f()) return;
    for (;;) {
      const uint32_t p = pos_;
      const size_t n = records_.size();
      skip();
      const uint32_t before = pos_;
      if (!f()) {
        pos_ = p;
        truncate(n, p);
        return;
      }
      if (pos_ == before) return;  // no progress: stop rather than loop
    }
  }

  void set_max_nesting(int depth) { max_nesting_ = depth; }
  // Without the memo every rule runs again at every call (same trees and errors,
  // exponential time on some nestings); for comparison in tests.
  void set_memo_enabled(bool enabled) { memo_enabled_ = enabled; }


 private:
  struct Frame {
    int64_t attempt_pos;
    size_t floor;
  };
  // The records of a successful memoised run stay in the record list until
  // backtracking is about to cut them off; only then are they copied aside.
  // Records hold no positions of other records, so a range reads the same
  // wherever it lies. Only the run's last record (its root) can change after the
  // run, when enclosing nodes join its chain or an operator follows it: its state
  // at the end of the run is kept here.
  struct MemoResult {
    uint32_t end;
    uint32_t nodes_begin, nodes_count;  // in records_ when in_place, else in memo_nodes_
    uint32_t furthest;  // furthest attempt position + 1; 0: the run recorded nothing
    uint32_t attempts_begin, attempts_count;
    bool ok;
    bool in_place;
    uint8_t root_top, root_wrappers;
  };

  template <bool Atomic, class F>
  bool run_rule(Rule r, const F& body) {
    if (aborted_) return false;
    const uint32_t p = pos_;
    const size_t idx = records_.size();
    const bool here = attempt_pos_ == static_cast<int64_t>(p);
    const size_t noted = here ? expected_.size() : floor_;
    const bool node = !atomic_;
    bool ok;
    if constexpr (Atomic) {
      // a leaf: nothing is added inside
      atomic_ = true;
      ok = body();
      atomic_ = !node;
      if (ok) {
        if (node) records_.push_back(NodeRecord{p, pos_, 1, static_cast<uint8_t>(r), 0, 0, NodeRecord::kNone});
        return true;
      }
    } else {
      const size_t parent = open_;
      open_ = idx;
      ok = body();
      open_ = parent;
      if (ok) {
        if (node) close_node(idx, r, p, parent);
        return true;
      }
    }
    if (!aborted_) track(r, p, noted, here ? noted - floor_ : 0);
    truncate(idx, p);
    pos_ = p;
    return false;
  }

  // Cuts the record list back to n records, first copying aside the records of
  // memoised runs that live in the part cut off, and takes back an operator leaf
  // kept in the last record that remains when it was matched at p or later.
  void truncate(size_t n, uint32_t p) {
    if (!pending_.empty() && memo_results_[pending_.back()].nodes_begin + memo_results_[pending_.back()].nodes_count > n) {
      materialize(n);
    }
    records_.resize(n);
    if (n > 0 && records_[n - 1].next != NodeRecord::kNone && skip_blanks_and_comments(text_, records_[n - 1].end) >= p) {
      records_[n - 1].next = NodeRecord::kNone;
    }
  }
  void materialize(size_t n);

  // Adds the node of rule r that began at p and whose subtree's records begin at
  // first; parent is where the records of the node around it begin.
  void close_node(size_t first, Rule r, uint32_t p, size_t parent);
  // Records the failure of rule r that started at p (see the error report).
  void track(Rule r, uint32_t p, size_t noted, size_t prev_count);

  Frame open_frame();
  void close_frame(const Frame& frame);
  int32_t store_memo(bool ok, uint32_t start, size_t first_entry);
  bool replay(size_t index);
  int32_t& memo_slot(MemoTable table) { return memo_slot_at(table, pos_); }
  int32_t& memo_slot_at(MemoTable table, uint32_t p);

 protected:
  std::string_view text_;
  uint32_t pos_ = 0;
  bool atomic_ = false;

 private:
  std::vector<NodeRecord> records_;  // postorder
  size_t open_ = 0;  // where the records of the innermost open node begin
  // Attempt recording: the furthest position and the rules expected there.
  // Inside a memoised run the list is the part from floor_ on.
  int64_t attempt_pos_ = 0;
  size_t floor_ = 0;
  std::vector<Rule> expected_;

  int nesting_ = 0;
  StackGuard stack_guard_;  // anchored where the parse begins
  int max_nesting_;
  bool memo_enabled_ = true;
  bool aborted_ = false;
  uint32_t abort_pos_ = 0;

  std::vector<int32_t> memo_slots_[kMemoTableCount];
  std::vector<MemoResult> memo_results_;
  std::vector<NodeRecord> memo_nodes_;
  std::vector<Rule> memo_attempts_;
  std::vector<uint32_t> pending_;  // memo results still in place, by ascending end
};

}  // namespace kyv::grammar
