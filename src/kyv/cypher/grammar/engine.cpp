#include "kyv/cypher/grammar/engine.h"

#include "kyv/cypher/grammar/parser.h"

namespace kyv::grammar {

namespace {

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

Engine::Engine(std::string_view text) : text_(text), max_nesting_(kMaxNestingDepth) {
  entries_.reserve(64 + 3 * text.size());
}

size_t Engine::char_len(size_t i) const {
  const auto c = static_cast<unsigned char>(text_[i]);
  size_t len = 1;
  if (c >= 0xF0) {
    len = 4;
  } else if (c >= 0xE0) {
    len = 3;
  } else if (c >= 0xC0) {
    len = 2;
  }
  const size_t left = text_.size() - i;
  return len < left ? len : left;
}

bool Engine::ilit(std::string_view s) {
  if (text_.size() - pos_ < s.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (lower(static_cast<unsigned char>(text_[pos_ + i])) != lower(static_cast<unsigned char>(s[i]))) return false;
  }
  pos_ += static_cast<uint32_t>(s.size());
  return true;
}

bool Engine::any_char() {
  if (at_end()) return false;
  pos_ += static_cast<uint32_t>(char_len(pos_));
  return true;
}

// WHITESPACE* (COMMENT WHITESPACE*)*, greedy, never giving back.
size_t Engine::skip_from(size_t p) const {
  const size_t n = text_.size();
  for (;;) {
    while (p < n && is_blank(static_cast<unsigned char>(text_[p]))) ++p;
    if (p + 1 >= n || text_[p] != '/') return p;
    if (text_[p + 1] == '*') {
      const size_t close = text_.find("*/", p + 2);
      if (close == std::string_view::npos) return p;  // not a comment: the skip stops here
      p = close + 2;
    } else if (text_[p + 1] == '/') {
      p += 2;
      while (p < n && text_[p] != '\n' && text_[p] != '\r') ++p;
    } else {
      return p;
    }
  }
}

// At the furthest attempt position a failed rule that tried several things stands
// for all of them, while a rule whose only inner attempt failed lets that one speak.
void Engine::track(Rule r, uint32_t p, size_t noted, size_t prev_count) {
  if (atomic_) return;
  const auto at = static_cast<int64_t>(p);
  const size_t current = attempt_pos_ == at ? expected_.size() - floor_ : 0;
  if (current > prev_count && current - prev_count == 1) return;
  if (attempt_pos_ == at) {
    expected_.resize(noted);
  } else if (at > attempt_pos_) {
    expected_.resize(floor_);
    attempt_pos_ = at;
  } else {
    return;
  }
  expected_.push_back(r);
}

// A memoised run records its attempts from a clean slate, so that its effect can
// be replayed later whatever the recorded state is then.
Engine::Frame Engine::open_frame() {
  const Frame frame{attempt_pos_, floor_};
  floor_ = expected_.size();
  attempt_pos_ = -1;
  return frame;
}

void Engine::close_frame(const Frame& frame) {
  const int64_t inner = attempt_pos_;
  const size_t inner_floor = floor_;
  floor_ = frame.floor;
  attempt_pos_ = frame.attempt_pos;
  if (inner < 0 || inner < attempt_pos_) {
    expected_.resize(inner_floor);
  } else if (inner > attempt_pos_) {
    expected_.erase(expected_.begin() + static_cast<std::ptrdiff_t>(floor_),
                    expected_.begin() + static_cast<std::ptrdiff_t>(inner_floor));
    attempt_pos_ = inner;
  }
  // inner == attempt_pos_: the run's attempts join those already there.
}

int32_t Engine::store_memo(bool ok, uint32_t start, size_t first_entry) {
  (void)start;
  MemoResult m{};
  m.ok = ok;
  m.in_place = ok;
  m.end = pos_;
  m.nodes_begin = static_cast<uint32_t>(first_entry);
  m.nodes_count = ok ? static_cast<uint32_t>(entries_.size() - first_entry) : 0;
  m.furthest = attempt_pos_;
  m.attempts_begin = static_cast<uint32_t>(memo_attempts_.size());
  memo_attempts_.insert(memo_attempts_.end(), expected_.begin() + static_cast<std::ptrdiff_t>(floor_), expected_.end());
  m.attempts_count = static_cast<uint32_t>(memo_attempts_.size()) - m.attempts_begin;
  memo_results_.push_back(m);
  const auto index = static_cast<uint32_t>(memo_results_.size() - 1);
  if (ok && m.nodes_count > 0) pending_.push_back(index);
  return static_cast<int32_t>(index);
}

// The pending runs ending beyond n are a suffix of pending_; ranges are nested or
// disjoint, so each outermost range is copied once and the ranges inside it
// point into that copy.
void Engine::materialize(size_t n) {
  size_t region_first = 0, region_end = 0;
  uint32_t region_copy = 0;
  while (!pending_.empty()) {
    MemoResult& m = memo_results_[pending_.back()];
    const size_t first = m.nodes_begin;
    const size_t end = first + m.nodes_count;
    if (end <= n) break;
    pending_.pop_back();
    if (!(region_first <= first && end <= region_end && region_end > region_first)) {
      region_first = first;
      region_end = end;
      region_copy = static_cast<uint32_t>(memo_nodes_.size());
      for (size_t i = first; i < end; ++i) {
        Entry e = entries_[i];
        e.link -= static_cast<uint32_t>(first);
        memo_nodes_.push_back(e);
      }
    }
    // Links inside a copied region are relative to the region's first entry;
    // a range nested in it is stored with the region's base and an offset.
    m.in_place = false;
    m.nodes_begin = region_copy + static_cast<uint32_t>(first - region_first);
    m.link_shift = static_cast<uint32_t>(first - region_first);
  }
}

bool Engine::replay(size_t index) {
  const MemoResult m = memo_results_[index];
  if (m.ok) {
    const auto base = static_cast<uint32_t>(entries_.size());
    entries_.reserve(entries_.size() + m.nodes_count);
    if (m.in_place) {
      for (uint32_t i = 0; i < m.nodes_count; ++i) {
        Entry e = entries_[m.nodes_begin + i];
        e.link = e.link - m.nodes_begin + base;
        entries_.push_back(e);
      }
    } else {
      for (uint32_t i = 0; i < m.nodes_count; ++i) {
        Entry e = memo_nodes_[m.nodes_begin + i];
        e.link = e.link - m.link_shift + base;
        entries_.push_back(e);
      }
    }
    pos_ = m.end;
  }
  if (m.furthest >= 0 && m.furthest >= attempt_pos_) {
    if (m.furthest > attempt_pos_) {
      expected_.resize(floor_);
      attempt_pos_ = m.furthest;
    }
    const auto first = memo_attempts_.begin() + m.attempts_begin;
    expected_.insert(expected_.end(), first, first + m.attempts_count);
  }
  return m.ok;
}

int32_t& Engine::memo_slot_at(MemoTable table, uint32_t p) {
  auto& slots = memo_slots_[table];
  if (slots.empty()) slots.assign(text_.size() + 1, -1);
  return slots[p];
}

}  // namespace kyv::grammar
