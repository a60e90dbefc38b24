#include "kyv/cypher/grammar/engine.h"

#include "kyv/cypher/grammar/parser.h"

namespace kyv::grammar {

namespace {

unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

// A record per two bytes of text is about what dense texts need.
Engine::Engine(std::string_view text) : text_(text), max_nesting_(kMaxNestingDepth) {
  records_.reserve(32 + text.size() / 2);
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

void Engine::close_node(size_t first, Rule r, uint32_t p, size_t parent) {
  const size_t n = records_.size();
  const auto rule = static_cast<uint8_t>(r);
  if (n == first) {
    // A leaf. An operator right after its left sibling is kept in the sibling's record.
    const uint32_t length = operator_leaf_length(r);
    if (length != 0 && n > parent && pos_ - p == length) {
      NodeRecord& before = records_.back();
      if (before.next == NodeRecord::kNone && skip_blanks_and_comments(text_, before.end) == p) {
        before.next = rule;
        return;
      }
    }
    records_.push_back(NodeRecord{p, pos_, 1, rule, 0, 0, NodeRecord::kNone});
    return;
  }
  // A node whose only child spans the same text joins the child's chain.
  NodeRecord& last = records_.back();
  if (n - last.size == first && last.start == p && last.end == pos_ && last.next == NodeRecord::kNone &&
      last.wrappers < ParseNode::kLeafLevel - 1 &&
      (last.wrappers == 0 || chain_successor(r) == static_cast<Rule>(last.top))) {
    last.top = rule;
    ++last.wrappers;
    return;
  }
  records_.push_back(NodeRecord{p, pos_, static_cast<uint32_t>(n - first + 1), rule, 0, 0, NodeRecord::kNone});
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

int32_t Engine::store_memo(bool ok, uint32_t start, size_t first_record) {
  (void)start;
  MemoResult m{};
  m.ok = ok;
  m.in_place = ok;
  m.end = pos_;
  m.nodes_begin = static_cast<uint32_t>(first_record);
  m.nodes_count = ok ? static_cast<uint32_t>(records_.size() - first_record) : 0;
  if (m.nodes_count > 0) {
    m.root_top = records_.back().top;
    m.root_wrappers = records_.back().wrappers;
  }
  m.furthest = attempt_pos_ < 0 ? 0 : static_cast<uint32_t>(attempt_pos_ + 1);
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
      memo_nodes_.insert(memo_nodes_.end(), records_.begin() + static_cast<std::ptrdiff_t>(first),
                         records_.begin() + static_cast<std::ptrdiff_t>(end));
    }
    m.in_place = false;
    m.nodes_begin = region_copy + static_cast<uint32_t>(first - region_first);
  }
}

bool Engine::replay(size_t index) {
  const MemoResult m = memo_results_[index];
  if (m.ok) {
    if (m.nodes_count > 0) {
      records_.reserve(records_.size() + m.nodes_count);
      const std::vector<NodeRecord>& from = m.in_place ? records_ : memo_nodes_;
      for (uint32_t i = 0; i < m.nodes_count; ++i) records_.push_back(from[m.nodes_begin + i]);
      NodeRecord& root = records_.back();
      root.top = m.root_top;
      root.wrappers = m.root_wrappers;
      root.next = NodeRecord::kNone;
    }
    pos_ = m.end;
  }
  const int64_t furthest = static_cast<int64_t>(m.furthest) - 1;
  if (furthest >= 0 && furthest >= attempt_pos_) {
    if (furthest > attempt_pos_) {
      expected_.resize(floor_);
      attempt_pos_ = furthest;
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

std::vector<NodeRecord> to_preorder(const std::vector<NodeRecord>& postorder) {
  // A subtree covers the same number of places in both orders; in preorder it
  // begins after one place for each node above it.
  std::vector<NodeRecord> out(postorder.size());
  std::vector<size_t> open;  // where the subtrees around the current record begin (postorder)
  for (size_t i = postorder.size(); i-- > 0;) {
    while (!open.empty() && i < open.back()) open.pop_back();
    const size_t begin = i + 1 - postorder[i].size;
    out[begin + open.size()] = postorder[i];
    if (postorder[i].size > 1) open.push_back(begin);
  }
  return out;
}

std::vector<Entry> Engine::entries() const {
  ParseTree tree(text_, to_preorder(records_));
  std::vector<Entry> out;
  struct Open {
    NodeList::iterator next, end;
    size_t start_entry;
    ParseNode node;
  };
  std::vector<Open> stack;
  auto enter = [&](const ParseNode& n) {
    out.push_back(Entry{n.start, 0, n.rule, false});
    stack.push_back(Open{n.children.begin(), n.children.end(), out.size() - 1, n});
  };
  for (const ParseNode& root : tree.roots) {
    enter(root);
    while (!stack.empty()) {
      Open& top = stack.back();
      if (top.next != top.end) {
        const ParseNode child = *top.next;
        ++top.next;
        enter(child);
        continue;
      }
      out[top.start_entry].link = static_cast<uint32_t>(out.size());
      out.push_back(Entry{top.node.end, static_cast<uint32_t>(top.start_entry), top.node.rule, true});
      stack.pop_back();
    }
  }
  return out;
}

}  // namespace kyv::grammar
