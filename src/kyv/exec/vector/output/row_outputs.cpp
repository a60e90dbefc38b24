#include "kyv/exec/vector/output/row_outputs.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

#include "kyv/exec/projection/ordering.h"
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection/projection_steps.h"
#include "kyv/exec/run/thread_spares.h"
#include "kyv/exec/vector/expression/scalar_order.h"
#include "kyv/exec/vector/output/entity_columns.h"
#include "kyv/exec/vector/output/entity_groups.h"
#include "kyv/exec/vector/output/key_tables.h"
#include "kyv/exec/vector/scan/path_columns.h"
#include "kyv/store/graph_backend.h"

namespace kyv::vec {

std::optional<Value> item_value(const GraphBackend& store, const Batch& batch, const OutputItem& item, size_t row) {
  const uint64_t* ids = item.element >= 0 ? batch.ids[static_cast<size_t>(item.element)].get() : nullptr;
  if (item.kind == OutputItem::Kind::Entity) return entity_value(store, item.relationship, ids[row]);
  if (item.kind == OutputItem::Kind::Path) return path_value(store, batch, item.path, row);
  Value computed;
  auto v = item.value->read(batch, row, computed);
  if (!v) return std::nullopt;
  return v->computed == &computed ? std::move(computed) : value_of(*v);
}

namespace {

// The room of one RowOutput per thread, kept from one run to the next: a point
// read makes one output per call, whose allocation and free would otherwise be
// a fair part of the call. Plain initial-exec thread-locals, reached without a
// call; the room is let go when the thread ends.
constinit thread_local SpareBlock spare_row_output [[gnu::tls_model("initial-exec")]];

void release_spare_row_output() noexcept { free_spare_block(spare_row_output); }

void* take_row_output_room(size_t size) { return take_spare_block(spare_row_output, size); }

void give_row_output_room(void* p, size_t size) noexcept {
  give_spare_block(spare_row_output, p, size, release_spare_row_output);
}

// Whether every item of `plan` is a pattern's node or relationship or a
// compiled value: a row of them is told from others by key parts where its
// values have them (key_tables.h).
bool items_have_key_parts(const BatchPlan& plan) {
  bool keyed = !plan.items.empty();
  for (const OutputItem& item : plan.items)
    keyed = keyed && (item.kind == OutputItem::Kind::Entity ? item.element >= 0
                                                            : item.kind == OutputItem::Kind::Value && item.value);
  return keyed;
}

// One row per match (under DISTINCT, per match whose row is new), SKIP and
// LIMIT counted as rows pass.
class RowOutput final : public BatchOutput {
 public:
  static void* operator new(size_t size) { return take_row_output_room(size); }
  static void operator delete(void* p, size_t size) noexcept { give_row_output_room(p, size); }

  RowOutput(const BatchPlan& plan, const GraphBackend& store, const RowSink* pass)
      : plan_(plan),
        store_(store),
        shape_(plan.shape),
        first_(row_paging(plan.bounds).first),
        end_(row_paging(plan.bounds).end),
        pass_(pass) {
    if (plan.projection->distinct) {
      // DISTINCT of one node or relationship: rows are equal when their ids are.
      if (plan.items.size() == 1 && plan.items[0].kind == OutputItem::Kind::Entity && plan.items[0].element >= 0) {
        distinct_ids_ = std::make_unique<IdSet>();
      } else {
        distinct_ = std::make_unique<RecordKeySet>();
        // Rows of values that have key parts are told apart by them, no row
        // made for a repeat; the other rows (lists, maps, paths...) are the
        // record set's. A row of the one kind never equals one of the other.
        if (items_have_key_parts(plan)) {
          distinct_keys_ = std::make_unique<GroupTable>(plan.items.size());
          parts_.resize(plan.items.size());
          computed_.resize(plan.items.size());
          texts_ = std::make_unique<std::deque<std::string>>();
        }
      }
    }
  }

  Take take(const Batch& batch, const Selection& selection) override {
    for (uint16_t row : selection) {
      if (end_ && seen_ >= *end_) return Take::Enough;
      if (distinct_ids_ && !distinct_ids_->insert(batch.ids[static_cast<size_t>(plan_.items[0].element)][row]))
        continue;
      bool keyed = false;  // judged new by its key parts
      if (distinct_keys_) {
        auto repeat = repeats_key(batch, row);
        if (!repeat) return Take::NeedsRows;
        if (*repeat == Key::Repeat) continue;
        keyed = *repeat == Key::New;
      }
      // The rows SKIP passes over are computed too: their errors count.
      Record out(shape_.layout);
      for (size_t i = 0; i < plan_.items.size(); ++i) {
        auto v = item_value(store_, batch, plan_.items[i], row);
        if (!v) return Take::NeedsRows;
        out.value(shape_.slots[i]) = std::move(*v);
      }
      // Under DISTINCT a row equal to an earlier one is no row at all.
      if (distinct_ && !keyed && !distinct_->insert(out).second) continue;
      if (seen_++ < first_) continue;
      if (pass_ == nullptr) {
        rows_.push_back(std::move(out));
      } else if (!(*pass_)(std::move(out))) {
        return Take::Enough;
      }
    }
    return end_ && seen_ >= *end_ ? Take::Enough : Take::More;
  }

  std::optional<RecordSet> finish() override { return std::move(rows_); }

 private:
  enum class Key : uint8_t { New, Repeat, None };

  // Whether the row's values, each with a key part, were met before (None: some
  // value has none); nullopt when a value fails.
  std::optional<Key> repeats_key(const Batch& batch, size_t row) {
    std::deque<std::string>& texts_met = *texts_;
    const size_t texts = texts_met.size();
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      const OutputItem& item = plan_.items[i];
      if (item.kind == OutputItem::Kind::Entity) {
        parts_[i] = entity_key_part(item.relationship, batch.ids[static_cast<size_t>(item.element)][row]);
        continue;
      }
      auto v = item.value->read(batch, row, computed_[i]);
      if (!v) return std::nullopt;
      auto part = v->computed != nullptr ? key_part_of(*v->computed) : key_part_of(v->stored);
      if (!part) return Key::None;
      // A long computed text is viewed in a copy the table's key keeps.
      if (v->computed != nullptr && !part->text.empty()) part->text = texts_met.emplace_back(part->text);
      parts_[i] = *part;
    }
    const size_t groups = distinct_keys_->size();
    if (distinct_keys_->group_of(parts_.data()) >= groups) return Key::New;
    texts_met.resize(texts);  // a repeat's key is not kept
    return Key::Repeat;
  }

  const BatchPlan& plan_;
  const GraphBackend& store_;
  const RowShape& shape_;
  // SKIP and LIMIT as rows pass (LIMIT 0 still computes every row, keeping none).
  size_t first_;
  std::optional<size_t> end_;
  const RowSink* pass_;
  std::unique_ptr<RecordKeySet> distinct_;  // DISTINCT: the rows passed on so far
  std::unique_ptr<IdSet> distinct_ids_;     // DISTINCT of one entity: the ids passed on so far
  std::unique_ptr<GroupTable> distinct_keys_;  // DISTINCT of values with key parts: the rows met
  std::vector<KeyPart> parts_;                 // the row at hand's key
  std::vector<Value> computed_;                // its computed values
  // The long computed texts of the keys met (made with distinct_keys_: an empty
  // deque still allocates, which a lookup of one row would pay on every call).
  std::unique_ptr<std::deque<std::string>> texts_;
  size_t seen_ = 0;
  RecordSet rows_;
};

// Rows kept for DISTINCT or ORDER BY, whole entities as their ids until the end.
class KeptRowOutput final : public BatchOutput {
 public:
  KeptRowOutput(const BatchPlan& plan, const GraphBackend& store)
      : plan_(plan), store_(store), shape_(plan.shape), end_(row_paging(plan.bounds).end) {
    rows_.track_sources = false;
    // Under DISTINCT a row whose items each have a key part is passed over when
    // an earlier row had the same parts (the first of equal rows is the one
    // kept); the other rows are kept, and made distinct at the end.
    if (plan.projection->distinct && items_have_key_parts(plan)) {
      distinct_keys_ = std::make_unique<GroupTable>(plan.items.size());
      parts_.resize(plan.items.size());
    }
    // Only the first SKIP + LIMIT rows of the order can leave: without DISTINCT,
    // or when equal rows are passed over as they come and every key is an item
    // (a repeat then sorts where its first did).
    bool keys_are_items = true;
    for (const OrderKey& key : plan.order) keys_are_items = keys_are_items && key.item >= 0;
    if (plan.projection->order_by && (!plan.projection->distinct || (distinct_keys_ && keys_are_items)))
      bound_ = end_;
    // A short page is first kept as typed rows (top_rows_).
    top_on_ = bound_ && *bound_ > 0 && *bound_ <= kMostTopRows && !plan.order.empty();
    // (The texts never move: scalars view them.)
    if (top_on_) top_texts_.reserve(*bound_ * (plan.items.size() + plan.order.size()));
    keys_.resize(plan.order.size());
    item_scalars_.resize(plan.items.size());
    key_scalars_.resize(plan.order.size());
    // Under a bound, a row the first key already puts after the bound's last
    // row is passed over with only its first key and the values that may fail
    // read: the other stored properties and ids are read for the rows that may
    // still lead.
    later_item_.assign(plan.items.size(), false);
    later_key_.assign(plan.order.size(), false);
    if (bound_ && !plan.order.empty()) {
      const int first = plan.order[0].item;
      for (size_t i = 0; i < plan.items.size(); ++i) {
        const OutputItem& item = plan.items[i];
        later_item_[i] = static_cast<int>(i) != first && item.kind == OutputItem::Kind::Value && never_fails(*item.value);
      }
      for (size_t k = 1; k < plan.order.size(); ++k) {
        const OrderKey& key = plan.order[k];
        later_key_[k] = key.item >= 0 ? later_item_[static_cast<size_t>(key.item)] : never_fails(*key.value);
      }
    }
  }

  Take take(const Batch& batch, const Selection& selection) override {
    const size_t width = plan_.items.size();
    values_.resize(width);
    // The properties the items and keys read, read for the whole selection first.
    ColumnsRead columns(batch, selection);
    for (size_t i = 0; i < width; ++i)
      if (plan_.items[i].kind == OutputItem::Kind::Value && !later_item_[i]) columns.add(plan_.items[i].value.get());
    for (size_t k = 0; k < plan_.order.size(); ++k)
      if (plan_.order[k].item < 0 && !later_key_[k]) columns.add(plan_.order[k].value.get());
    for (uint16_t row : selection) {
      if (read_typed(batch, row, false)) {
        if (top_on_) {
          if (top_full() && trails_top_by_first_key()) continue;
          if (read_typed(batch, row, true)) {
            if (top_full() && !leads_top()) continue;
            if (distinct_keys_ && repeats_typed()) continue;
            keep_top_row();
            continue;
          }
          // A row that needs Values: the typed rows become kept rows.
          end_top_rows();
        } else if (bound_ && trails_by_first_key()) {
          continue;
        }
        if (!read_typed(batch, row, true)) {
          if (!read_values(batch, row)) return Take::NeedsRows;
          if (bound_ && !might_lead()) continue;
          if (distinct_keys_ && repeats_values()) continue;
          push_row();
          continue;
        }
        // Compared where the values lie; only a row that may leave is made.
        if (bound_ && !might_lead_typed()) continue;
        if (distinct_keys_ && repeats_typed()) continue;
        for (size_t i = 0; i < width; ++i) values_[i] = value_of_scalar(item_scalars_[i]);
        for (size_t k = 0; k < plan_.order.size(); ++k) {
          const OrderKey& key = plan_.order[k];
          keys_[k] = key.item >= 0 ? values_[static_cast<size_t>(key.item)] : value_of_scalar(key_scalars_[k]);
        }
      } else {
        if (top_on_) end_top_rows();
        if (!read_values(batch, row)) return Take::NeedsRows;
        if (bound_ && !might_lead()) continue;
        if (distinct_keys_ && repeats_values()) continue;
      }
      push_row();
    }
    return Take::More;
  }

  std::optional<RecordSet> finish() override {
    if (top_on_) end_top_rows();
    RecordSet out = finish_rows(*plan_.projection, plan_.projection->distinct, std::move(rows_), plan_.bounds, nullptr);
    // Only now are the rows' nodes and relationships made; a batched stage
    // after a WITH takes their ids (handed_on_id) and makes none.
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      const OutputItem& item = plan_.items[i];
      if (item.kind != OutputItem::Kind::Entity) continue;
      for (Record& record : out) {
        Value& v = record.value(shape_.slots[i]);
        const auto id = static_cast<uint64_t>(v.as_int());
        v = plan_.stage ? handed_on_id(id) : entity_value(store_, item.relationship, id);
      }
    }
    return out;
  }

 private:
  // Whether reading `value` never fails: a stored property, an id, a constant.
  static bool never_fails(const CompiledValue& value) {
    return value.kind == CompiledValue::Kind::Property || value.kind == CompiledValue::Kind::Id ||
           value.kind == CompiledValue::Kind::Constant;
  }

  // The typed rows of a short page: a row read as scalars is kept only while
  // fewer than `bound_` kept rows come before it, in slots whose texts are
  // copied into the slot's own strings, the slots ordered as a heap whose top
  // is the row that would leave first (the last of the order; of tied rows the
  // one that came later). No Value is made per row; the rows left become kept
  // rows, in the order they came, at the end or when a row needs Values.
  static constexpr size_t kMostTopRows = 1024;

  bool top_full() const { return top_heap_.size() == *bound_; }

  // Whether slot `a`'s row comes after slot `b`'s (the later of the two to
  // leave the page).
  bool top_after(uint32_t a, uint32_t b) const {
    const size_t keys = plan_.order.size();
    const Ordering o = compare_rows(&top_keys_[a * keys], &top_keys_[b * keys]);
    if (o != Ordering::Equal) return o == Ordering::Greater;
    return top_seq_[a] > top_seq_[b];
  }

  // The order of two rows' keys as scalars: Less when `a` comes first.
  Ordering compare_rows(const Scalar* a, const Scalar* b) const {
    const std::vector<OrderItem>& order = *plan_.projection->order_by;
    for (size_t k = 0; k < order.size(); ++k) {
      const Ordering o = compare_scalars_in_order(a[k], b[k]);
      if (o == Ordering::Equal) continue;
      const bool less = (o == Ordering::Less) == (order[k].direction == SortDirection::Ascending);
      return less ? Ordering::Less : Ordering::Greater;
    }
    return Ordering::Equal;
  }

  // True when the first key alone puts the row at hand after the heap's top.
  bool trails_top_by_first_key() const {
    const Scalar& last = top_keys_[top_heap_.front() * plan_.order.size()];
    const Ordering o = compare_scalars_in_order(key_scalars_[0], last);
    if (o == Ordering::Equal) return false;
    return (o == Ordering::Less) != ((*plan_.projection->order_by)[0].direction == SortDirection::Ascending);
  }

  // True when the row at hand comes before the heap's top (a tie comes after).
  bool leads_top() const {
    return compare_rows(key_scalars_.data(), &top_keys_[top_heap_.front() * plan_.order.size()]) == Ordering::Less;
  }

  // Keeps the row at hand among the typed rows, the heap's top leaving when full.
  void keep_top_row() {
    const size_t width = plan_.items.size(), keys = plan_.order.size();
    // (The heap's greatest row is its top: the one that comes last.)
    auto before = [this](uint32_t a, uint32_t b) { return top_after(b, a); };
    uint32_t slot;
    if (top_full()) {
      std::pop_heap(top_heap_.begin(), top_heap_.end(), before);
      slot = top_heap_.back();
      top_heap_.pop_back();
    } else {
      slot = static_cast<uint32_t>(top_seq_.size());
      top_seq_.push_back(0);
      top_items_.resize(top_items_.size() + width);
      top_keys_.resize(top_keys_.size() + keys);
      top_texts_.resize(top_texts_.size() + width + keys);
    }
    top_seq_[slot] = top_next_seq_++;
    std::string* texts = &top_texts_[slot * (width + keys)];
    auto copy = [&](const Scalar& from, Scalar& to, std::string& text) {
      to = from;
      if (from.tag == Tag::String) {
        text.assign(from.s.data(), from.s.size());
        to.s = text;
      }
    };
    for (size_t i = 0; i < width; ++i) copy(item_scalars_[i], top_items_[slot * width + i], texts[i]);
    for (size_t k = 0; k < keys; ++k) {
      const int item = plan_.order[k].item;
      if (item >= 0) {
        top_keys_[slot * keys + k] = top_items_[slot * width + static_cast<size_t>(item)];
      } else {
        copy(key_scalars_[k], top_keys_[slot * keys + k], texts[width + k]);
      }
    }
    top_heap_.push_back(slot);
    std::push_heap(top_heap_.begin(), top_heap_.end(), before);
  }

  // The typed rows become kept rows, in the order they came; rows met from now
  // on are kept as rows.
  void end_top_rows() {
    top_on_ = false;
    std::sort(top_heap_.begin(), top_heap_.end(), [this](uint32_t a, uint32_t b) { return top_seq_[a] < top_seq_[b]; });
    const size_t width = plan_.items.size(), keys = plan_.order.size();
    for (uint32_t slot : top_heap_) {
      for (size_t i = 0; i < width; ++i) values_[i] = value_of_scalar(top_items_[slot * width + i]);
      for (size_t k = 0; k < keys; ++k) keys_[k] = value_of_scalar(top_keys_[slot * keys + k]);
      push_row();
    }
    top_heap_.clear();
  }

  // Whether the row at hand, read as scalars, repeats an earlier row's items
  // (when not, its key is noted).
  bool repeats_typed() {
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      const OutputItem& item = plan_.items[i];
      const Scalar& x = item_scalars_[i];
      if (item.kind == OutputItem::Kind::Entity) {
        parts_[i] = entity_key_part(item.relationship, static_cast<uint64_t>(x.i));
      } else if (x.tag == Tag::String && x.s.size() > kWholeKeyText) {
        parts_[i] = KeyPart{};
        set_text_key_part(x.s, parts_[i]);
        parts_[i].text = std::string_view();  // viewed in a kept copy below
      } else {
        set_key_part_of_scalar(x, parts_[i]);
      }
    }
    return repeats_parts([&](size_t i) { return item_scalars_[i].s; });
  }

  // The same for the row read as values (values_: an entity as its id); a row
  // holding a value without a key part (a list, a map...) is no repeat here.
  bool repeats_values() {
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      const OutputItem& item = plan_.items[i];
      if (item.kind == OutputItem::Kind::Entity) {
        parts_[i] = entity_key_part(item.relationship, static_cast<uint64_t>(values_[i].as_int()));
        continue;
      }
      auto part = key_part_of(values_[i]);
      if (!part) {
        // Kept as it is: rows may now repeat until the end, so the kept rows
        // are no longer pruned to the bound.
        unkeyed_ = true;
        return false;
      }
      parts_[i] = *part;
      if (parts_[i].kind == 4) parts_[i].text = std::string_view();
    }
    return repeats_parts([&](size_t i) { return std::string_view(values_[i].as_string()); });
  }

  // Looks parts_ up, a long text (`text_of(i)`) viewed in a copy kept while
  // the table lives; true when an earlier row had the same key.
  template <class TextOf>
  bool repeats_parts(TextOf text_of) {
    const size_t kept = texts_.size();
    for (size_t i = 0; i < plan_.items.size(); ++i)
      if (parts_[i].kind == 4) parts_[i].text = texts_.emplace_back(text_of(i));
    const size_t groups = distinct_keys_->size();
    if (distinct_keys_->group_of(parts_.data()) >= groups) return false;
    texts_.resize(kept);  // a repeat's key is not kept
    return true;
  }

  // Keeps the row at hand (values_ and keys_), pruning the kept rows to the
  // bound when they outgrow it.
  void push_row() {
    Record out(shape_.layout);
    for (size_t i = 0; i < plan_.items.size(); ++i) out.value(shape_.slots[i]) = std::move(values_[i]);
    rows_.records.push_back(std::move(out));
    if (!plan_.order.empty()) rows_.keys.push_row(keys_);
    keys_.resize(plan_.order.size());
    if (bound_ && !unkeyed_ && rows_.records.size() >= 2 * *bound_ + 1024) prune();
  }

  // The row's items and keys as typed scalars (an entity as its id) into
  // item_scalars_ and key_scalars_, those read later (later_item_, later_key_)
  // when `later`, the others when not; false when one needs a Value (a path, a
  // list, a map, a temporal value, or a value whose reading may fail), which
  // read_values then reads.
  bool read_typed(const Batch& batch, size_t row, bool later) {
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      if (later_item_[i] != later) continue;
      const OutputItem& item = plan_.items[i];
      Scalar& x = item_scalars_[i];
      if (item.kind == OutputItem::Kind::Entity) {
        set_int(x, static_cast<int64_t>(batch.ids[static_cast<size_t>(item.element)][row]));
      } else if (item.kind != OutputItem::Kind::Value || !item.value->read_scalar(batch, row, x) ||
                 x.tag == Tag::Other) {
        return false;
      }
    }
    for (size_t k = 0; k < plan_.order.size(); ++k) {
      if (later_key_[k] != later) continue;
      const OrderKey& key = plan_.order[k];
      Scalar& x = key_scalars_[k];
      if (key.item >= 0) {
        x = item_scalars_[static_cast<size_t>(key.item)];
      } else if (!key.value->read_scalar(batch, row, x) || x.tag == Tag::Other) {
        return false;
      }
    }
    return true;
  }

  // The row's items into values_ and its keys into keys_; false when one fails.
  bool read_values(const Batch& batch, size_t row) {
    for (size_t i = 0; i < plan_.items.size(); ++i) {
      const OutputItem& item = plan_.items[i];
      if (item.kind == OutputItem::Kind::Entity) {
        values_[i] = Value::integer(static_cast<int64_t>(batch.ids[static_cast<size_t>(item.element)][row]));
        continue;
      }
      auto v = item_value(store_, batch, item, row);
      if (!v) return false;
      values_[i] = std::move(*v);
    }
    for (size_t k = 0; k < plan_.order.size(); ++k) {
      const OrderKey& key = plan_.order[k];
      if (key.item >= 0) {
        keys_[k] = values_[static_cast<size_t>(key.item)];
        continue;
      }
      Value computed;
      auto v = key.value->read(batch, row, computed);
      if (!v) return false;
      keys_[k] = v->computed == &computed ? std::move(computed) : value_of(*v);
    }
    return true;
  }

  // False when the row at hand comes after every kept row of a full bound: it
  // can no longer leave.
  bool might_lead() const {
    if (*bound_ == 0) return false;
    if (!threshold_) return true;
    return compare_sort_keys(*plan_.projection->order_by, keys_.data(), threshold_->data()) < 0;
  }

  // True when the first key alone puts the row at hand after the last row of a
  // full bound (only the values read first are read).
  bool trails_by_first_key() const {
    if (*bound_ == 0) return true;
    if (!threshold_ || !threshold_typed_ || plan_.order.empty()) return false;
    const Ordering o = compare_scalars_in_order(key_scalars_[0], threshold_scalars_[0]);
    if (o == Ordering::Equal) return false;
    return (o == Ordering::Less) != ((*plan_.projection->order_by)[0].direction == SortDirection::Ascending);
  }

  // The same for the keys read as scalars (key_scalars_).
  bool might_lead_typed() {
    if (*bound_ == 0) return false;
    if (!threshold_) return true;
    if (!threshold_typed_) {
      // The bound's last row holds a key of another kind: compared as Values.
      for (size_t k = 0; k < plan_.order.size(); ++k) keys_[k] = value_of_scalar(key_scalars_[k]);
      return might_lead();
    }
    const std::vector<OrderItem>& order = *plan_.projection->order_by;
    for (size_t k = 0; k < order.size(); ++k) {
      const Ordering o = compare_scalars_in_order(key_scalars_[k], threshold_scalars_[k]);
      if (o == Ordering::Equal) continue;
      return (o == Ordering::Less) == (order[k].direction == SortDirection::Ascending);
    }
    return false;  // tied with the bound's last row, which came first
  }

  // Keeps the first `bound_` rows of the stable order, in that order.
  void prune() {
    keep_first_in_order(*plan_.projection->order_by, rows_, *bound_);
    if (rows_.records.size() == *bound_) {
      const Value* last = rows_.keys.row(*bound_ - 1);
      threshold_.emplace(last, last + plan_.order.size());
      // Viewed as scalars (texts in threshold_'s own values) for the typed rows.
      threshold_scalars_.resize(plan_.order.size());
      threshold_typed_ = true;
      for (size_t k = 0; k < plan_.order.size(); ++k) {
        threshold_scalars_[k] = scalar_of(OperandValue{nullptr, &(*threshold_)[k]});
        threshold_typed_ = threshold_typed_ && threshold_scalars_[k].tag != Tag::Other;
      }
    }
  }

  const BatchPlan& plan_;
  const GraphBackend& store_;
  const RowShape& shape_;
  std::optional<size_t> end_;
  std::optional<size_t> bound_;  // the rows that can leave, when fewer than all
  ProjectedRows rows_;
  std::vector<Value> values_, keys_;  // of the row at hand
  std::vector<Scalar> item_scalars_, key_scalars_;  // the same as typed scalars
  // The items and keys read only for a row the first key does not pass over.
  std::vector<bool> later_item_, later_key_;
  // The keys of the last row of a full bound: a row must come before it.
  std::optional<std::vector<Value>> threshold_;
  std::vector<Scalar> threshold_scalars_;  // the same as scalars, when threshold_typed_
  bool threshold_typed_ = false;
  std::unique_ptr<GroupTable> distinct_keys_;  // DISTINCT of keyed items: the rows met
  std::vector<KeyPart> parts_;                 // the row at hand's key
  std::deque<std::string> texts_;              // the long texts the keys met view
  bool unkeyed_ = false;                       // a row without key parts was kept
  // The typed rows of a short page (keep_top_row), while top_on_.
  bool top_on_ = false;
  std::vector<uint32_t> top_heap_;   // the slots in use, the row to leave first on top
  std::vector<uint64_t> top_seq_;    // by slot: when its row came
  std::vector<Scalar> top_items_;    // by slot: the items, then
  std::vector<Scalar> top_keys_;     // the keys
  std::vector<std::string> top_texts_;  // by slot: the texts its items and keys view
  uint64_t top_next_seq_ = 0;
};

}  // namespace

std::unique_ptr<BatchOutput> make_row_output(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                             const EvalContext&, const RowSink* pass) {
  if (plan.projection->order_by) return std::make_unique<KeptRowOutput>(plan, evaluator.store);
  return std::make_unique<RowOutput>(plan, evaluator.store, pass);
}

}  // namespace kyv::vec
