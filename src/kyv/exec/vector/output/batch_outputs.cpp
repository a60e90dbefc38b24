#include "kyv/exec/vector/output/batch_outputs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "kyv/exec/projection/group_evaluation.h"
#include "kyv/exec/projection/order_keys.h"
#include "kyv/exec/projection/ordering.h"
#include "kyv/exec/run/thread_spares.h"
#include "kyv/exec/vector/expression/compiled_operation.h"
#include "kyv/exec/vector/expression/scalar_order.h"
#include "kyv/exec/vector/output/aggregate_feed.h"
#include "kyv/exec/vector/output/distinct_pairs.h"
#include "kyv/exec/vector/output/entity_columns.h"
#include "kyv/exec/vector/output/entity_groups.h"
#include "kyv/exec/vector/output/few_groups.h"
#include "kyv/exec/vector/output/group_page.h"
#include "kyv/exec/vector/output/group_hand_off.h"
#include "kyv/exec/vector/output/key_tables.h"
#include "kyv/exec/vector/output/one_row_output.h"
#include "kyv/exec/vector/output/recombined_aggregate.h"
#include "kyv/exec/vector/output/row_outputs.h"
#include "kyv/value/property_value.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// The room of one grouped output per thread, kept from one run to the next as a
// row output's (row_outputs.cpp): a lookup's groups make one output per call,
// whose allocation and free would otherwise be a fair part of the call.
constinit thread_local SpareBlock spare_group_output [[gnu::tls_model("initial-exec")]];

void release_spare_group_output() noexcept { free_spare_block(spare_group_output); }

}  // namespace

// The value of one grouping key of a group as its first row gave it: a null,
// boolean, integer or float held as its bits (its Value made only for a row
// that is made), any other value (a text, a list, an entity's null) kept as a
// Value whose position `bits` holds.
struct KeyCell {
  enum Kind : uint8_t { Held, Null, Bool, Int, Float };
  Kind kind = Null;
  uint64_t bits = 0;
};

// What a grouped output keeps with its plan from run to run: the positions of
// its items, worked out by the first run, and its buffers, emptied, so that a
// run of few groups (a lookup's counts) allocates none of them again. Buffers
// grown past kKeptRoom are let go, so a kept plan holds little memory.
struct GroupScratch {
  static constexpr size_t kKeptRoom = 64;

  bool positions_made = false;
  size_t groups_before = 0;  // the groups of the last run: the table is made for as many
  std::vector<size_t> keys, aggregates;  // item positions
  std::vector<size_t> fed;               // the positions of the aggregate items
  std::vector<size_t> distinct;          // the positions of the count(DISTINCT v) items
  std::vector<std::pair<size_t, size_t>> more_fed;

  std::vector<int64_t> distinct_counts;
  std::vector<KeyPart> row_parts, last_parts;
  std::vector<OperandValue> row_values;
  // A key read without a Value (row_typed 1): its value, made again only for a
  // new group (a text from its key part, which holds it whole).
  std::vector<Scalar> row_scalars;
  std::vector<uint8_t> row_typed;
  std::vector<Value> row_computed, first_values;
  std::vector<KeyCell> first_cells;
  std::vector<uint32_t> run_starts;   // per run of rows of a batch sharing a key read: its first row
  std::vector<uint32_t> row_groups;   // per row of a batch: its group
  std::vector<uint64_t> hashes, key_ids;
  std::vector<int64_t> counts;
  std::vector<AggregateState> states, more_states;
  std::vector<Tally> tallies;
  std::vector<AggregateFeed> feeds, more_feeds;

  // Empties the buffers (their values are a run's), letting the large ones go.
  void empty_buffers() {
    auto empty = [](auto& buffer) {
      if (buffer.capacity() > kKeptRoom) {
        std::remove_reference_t<decltype(buffer)>().swap(buffer);
      } else {
        buffer.clear();
      }
    };
    empty(distinct_counts);
    // The rows' buffers are written before they are read: they keep their size
    // (grown together, let go together).
    if (row_parts.capacity() > kKeptRoom || row_computed.capacity() > kKeptRoom) {
      empty(row_parts);
      empty(row_values);
      empty(row_scalars);
      empty(row_typed);
      empty(row_computed);
    }
    if (row_groups.capacity() > kKeptRoom) {
      empty(run_starts);
      empty(row_groups);
    }
    empty(last_parts);
    empty(first_values);
    empty(first_cells);
    empty(hashes);
    empty(key_ids);
    empty(counts);
    empty(states);
    empty(more_states);
    empty(tallies);
    empty(feeds);
    empty(more_feeds);
  }
};

namespace {

// Grouping keys beside count(*), count(v) and aggregates.
class GroupOutput final : public BatchOutput {
 public:
  static void* operator new(size_t size) { return take_spare_block(spare_group_output, size); }
  static void operator delete(void* p, size_t size) noexcept {
    give_spare_block(spare_group_output, p, size, release_spare_group_output);
  }

  // `hand_off`, when given, takes the groups in finish (group_hand_off.h).
  GroupOutput(const BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base,
              GroupHandOff* hand_off = nullptr)
      : plan_(plan),
        evaluator_(evaluator),
        base_(base),
        hand_off_(hand_off),
        scratch_(take_scratch(plan)),
        table_(key_count(plan)) {
    // The positions come from the plan alone: kept from the first run.
    const bool positions_made = scratch_->positions_made;
    for (size_t i = 0; i < plan.items.size(); ++i) {
      const OutputItem::Kind kind = plan.items[i].kind;
      if (!positions_made)
        (kind == OutputItem::Kind::Value || kind == OutputItem::Kind::Entity ? keys_ : aggregates_).push_back(i);
      if (plan.items[i].kind == OutputItem::Kind::Aggregate) {
        if (!positions_made) fed_.push_back(i);
        failed_ = failed_ || !feeds_.emplace_back(plan.items[i], evaluator, base).start();
      }
      for (size_t part = 0; part < plan.items[i].more.size(); ++part) {
        if (!positions_made) more_fed_.emplace_back(i, part);
        failed_ = failed_ || !more_feeds_.emplace_back(plan.items[i].more[part], evaluator, base).start();
      }
      if (!positions_made && plan.items[i].kind == OutputItem::Kind::CountDistinct) distinct_.push_back(i);
    }
    scratch_->positions_made = true;
    // A run like the last finds its groups without growing the table.
    if (scratch_->groups_before > FewGroups::kMost) {
      // ... and their figures without growing their buffers.
      const size_t groups = scratch_->groups_before;
      table_.reserve(groups);
      counts_.reserve(groups);
      key_ids_.reserve(groups * keys_.size());
      first_cells_.reserve(groups * keys_.size());
    }
    key_element_ = one_key_element();
    tallied_ = !failed_ && more_feeds_.empty() &&
               std::all_of(feeds_.begin(), feeds_.end(), [](const AggregateFeed& f) { return f.tallies(); });
    if (tallied_) {
      for (const AggregateFeed& feed : feeds_) start_tallies_.push_back(AggregateFeed::tally_of(*feed.start()));
      if (scratch_->groups_before > FewGroups::kMost) tallies_.reserve(scratch_->groups_before * feeds_.size());
    }
    // count(DISTINCT v) per group: the (group and item, id) pairs seen.
    if (!distinct_.empty()) seen_ = std::make_unique<DistinctPairs>();
    count_test_ = with_count_test(plan);
  }

  // The buffers go back to the plan for its next run.
  ~GroupOutput() override {
    scratch_->groups_before = counts_.size();
    scratch_->empty_buffers();
    plan_.group_scratch = std::move(scratch_);
  }

  Take take(const Batch& batch, const Selection& selection) override {
    if (failed_) return Take::NeedsRows;
    ColumnsRead columns(batch, selection);
    if (key_element_ < 0) {
      read_item_columns(columns, plan_);
    } else {
      // Keys read from one element are read once per run of its rows, where
      // they lie: only the aggregates' values are read for every row.
      for (size_t i : fed_) columns.add(plan_.items[i].value.get());
      for (const auto& [i, part] : more_fed_) columns.add(plan_.items[i].more[part].value.get());
    }
    const size_t width = keys_.size();
    const size_t fed = fed_.size();
    const size_t rows = selection.size();
    if (const CompiledOperation* chooser = choice_key()) {
      make_key_room(rows * width);
      auto taken = take_by_choice(*chooser, batch, selection);
      if (taken) return *taken;
    }
    // The rows come in runs that share one key read: when every key is read
    // from one element, the rows of one element in a row (a chain's matches
    // come by start node); else each row alone. The rows before the first run
    // continue the last batch's run, in its group.
    const uint64_t* key_ids = key_element_ >= 0 ? batch.ids[static_cast<size_t>(key_element_)].get() : nullptr;
    size_t carried = 0;
    size_t runs = 0;
    if (run_starts_.size() < rows + 1) run_starts_.resize(rows + 1);
    uint32_t* starts = run_starts_.data();
    const uint16_t* selected = selection.data();
    if (key_ids != nullptr) {
      if (rows > 0 && run_group_ < counts_.size())
        while (carried < rows && key_ids[selected[carried]] == run_element_) ++carried;
      uint64_t before = 0;
      for (size_t k = carried; k < rows; ++k) {
        const uint64_t id = key_ids[selected[k]];
        starts[runs] = static_cast<uint32_t>(k);
        runs += k == carried || id != before;
        before = id;
      }
    } else {
      for (size_t k = 0; k < rows; ++k) starts[k] = static_cast<uint32_t>(k);
      runs = rows;
    }
    starts[runs] = static_cast<uint32_t>(rows);
    // The keys of all the runs first, then their hashes, so that the table's
    // slots of the runs a few ahead are fetched while a run is grouped.
    make_key_room(runs * width);
    // Keys read from one element: their properties read for the first row of
    // each run at once.
    std::optional<ColumnsRead> key_columns;
    if (key_ids != nullptr && runs > 1) {
      run_rows_.resize(runs);
      for (size_t r = 0; r < runs; ++r) run_rows_[r] = selected[starts[r]];
      key_columns.emplace(batch, run_rows_);
      for (size_t i : keys_) key_columns->add(plan_.items[i].value.get());
    }
    for (size_t r = 0; r < runs; ++r)
      if (!read_key(batch, selection[run_starts_[r]], r * width)) return Take::NeedsRows;
    key_columns.reset();
    row_groups_.resize(rows);
    const bool weighted = batch.weights != nullptr;
    // Counts the rows [from, to) in `group`, each as the matches it stands for.
    auto count_rows = [&](size_t from, size_t to, size_t group) {
      if (!weighted) {
        counts_[group] += static_cast<int64_t>(to - from);
      } else {
        for (size_t k = from; k < to; ++k) counts_[group] += batch.weight(selection[k]);
      }
      for (size_t k = from; k < to; ++k) {
        for (size_t d = 0; d < distinct_.size(); ++d)
          seen_->add(group * distinct_.size() + d, 0, batch.ids[static_cast<size_t>(element_of(d))][selection[k]]);
        row_groups_[k] = static_cast<uint32_t>(group);
      }
    };
    if (carried > 0) count_rows(0, carried, run_group_);
    const bool flat = flat_key();
    // While the groups are few their keys are compared directly (few_groups.h).
    const bool few = !flat && few_.holds_all();
    // The table's slots are fetched ahead unless the key cache found most runs'
    // groups in the batch before (a miss then hashes its key itself).
    const bool hashed = !flat && !few && !cache_pays_;
    if (hashed) {
      hashes_.resize(runs);
      for (size_t r = 0; r < runs; ++r) hashes_[r] = table_.hash(&row_parts_[r * width]);
    }
    size_t cache_hits = 0;
    const size_t keys_read = runs;
    // A run's slot is fetched kAhead runs before it is grouped, its group's key
    // kKeyAhead runs before.
    constexpr size_t kAhead = 16;
    constexpr size_t kKeyAhead = 6;
    // The key last read and its group (the last batch's, when kept).
    const size_t group_before_batch = last_group_;
    const KeyPart* before_parts = last_parts_.data();
    size_t before_group = last_group_;
    for (size_t r = 0; r < runs; ++r) {
      if (hashed && r + kAhead < runs) table_.prefetch(hashes_[r + kAhead]);
      if (hashed && r + kKeyAhead < runs) table_.prefetch_key(hashes_[r + kKeyAhead]);
      size_t group;
      const KeyPart* parts = &row_parts_[r * width];
      // The runs of a chain's matches often share a key with the run before
      // (or a row its row before): that group is tried before the table.
      const bool same =
          remember_last_ && before_group < counts_.size() && std::equal(parts, parts + width, before_parts);
      if (same) {
        group = before_group;
      } else if (flat) {
        group = flat_group(parts[0]);
      } else if (CachedKey* cached = few ? nullptr : cached_key(parts)) {
        // (While the groups are few their keys are compared directly.)
        // A key met before lies in the cache's slot of its hash, most of the time.
        if (cached->group != kNoGroup && cached->part == parts[0]) {
          group = cached->group;
          ++cache_hits;
        } else {
          group = few ? few_group(parts) : hashed ? table_.group_of(parts, hashes_[r]) : table_.group_of(parts);
          cached->part = parts[0];
          cached->group = group;
        }
      } else {
        group = few ? few_group(parts) : hashed ? table_.group_of(parts, hashes_[r]) : table_.group_of(parts);
      }
      before_parts = parts;
      before_group = group;
      last_group_ = run_group_ = group;
      if (group == counts_.size()) add_group(r * width);
      count_rows(run_starts_[r], run_starts_[r + 1], group);
    }
    if (keys_read > 0) cache_pays_ = !flat && cache_hits * 2 >= keys_read;
    // Each aggregate then takes the batch's rows in order, each in its group.
    for (size_t j = 0; j < fed; ++j)
      if (tallied_ ? !feeds_[j].feed_tallies(tallies_.data() + j, fed, row_groups_.data(), evaluator_.store, batch,
                                             selection)
                   : !feeds_[j].feed_rows(states_.data() + j, fed, row_groups_.data(), evaluator_.store, batch,
                                          selection))
        return Take::NeedsRows;
    for (size_t j = 0; j < more_fed_.size(); ++j)
      if (!more_feeds_[j].feed_rows(more_states_.data() + j, more_fed_.size(), row_groups_.data(), evaluator_.store,
                                    batch, selection))
        return Take::NeedsRows;
    // The last run's key is kept for the next batch's first row unless it views
    // a long text, held by a value the next batch may replace.
    if (rows > 0 && remember_last_ && runs == 0) {
      // No key read: the one before the batch stands.
      last_group_ = group_before_batch;
    } else if (rows > 0 && remember_last_) {
      const KeyPart* parts = &row_parts_[(runs - 1) * width];
      const bool short_parts = std::all_of(parts, parts + width, [](const KeyPart& p) { return p.text.empty(); });
      if (short_parts) {
        last_parts_.assign(parts, parts + width);
      } else {
        last_group_ = static_cast<size_t>(-1);
      }
    }
    if (rows > 0 && key_ids != nullptr) run_element_ = key_ids[selection[rows - 1]];
    return Take::More;
  }

  // Room for `parts` key parts in the row buffers.
  void make_key_room(size_t parts) {
    if (row_parts_.size() >= parts) return;
    row_parts_.resize(parts);
    row_values_.resize(parts);
    row_scalars_.resize(parts);
    row_typed_.resize(parts);
    row_computed_.resize(parts);
  }

  // The slot of the key cache where a key of one short part (no text viewed)
  // is kept once its group is known; nullptr for other keys.
  struct CachedKey {
    KeyPart part;
    size_t group = kNoGroup;
  };
  CachedKey* cached_key(const KeyPart* parts) {
    if (keys_.size() != 1 || !parts[0].text.empty()) return nullptr;
    const KeyPart& p = parts[0];
    const uint64_t h = ((p.bits ^ (p.more * 0x9e3779b97f4a7c15ULL)) + p.kind) * 0xd6e8feb86659fd93ULL;
    if (!key_cache_made_) {
      std::construct_at(&key_cache_.slots);
      key_cache_made_ = true;
    }
    return &key_cache_.slots[h >> (64 - kKeyCacheBits)];
  }

  // The element whose ids the d-th count(DISTINCT v) counts.
  int element_of(size_t d) const { return plan_.items[distinct_[d]].element; }

  // Counts and feeds `row` into `group`; false when an aggregate needs the row
  // pipeline.
  [[gnu::always_inline]] bool feed_row(const Batch& batch, size_t row, size_t group) {
    counts_[group] += batch.weight(row);
    for (size_t d = 0; d < distinct_.size(); ++d)
      seen_->add(group * distinct_.size() + d, 0, batch.ids[static_cast<size_t>(element_of(d))][row]);
    const size_t fed = fed_.size();
    for (size_t j = 0; j < fed; ++j)
      if (tallied_ ? !feeds_[j].feed_tally(tallies_[group * fed + j], evaluator_.store, batch, row, group)
                   : !feeds_[j].feed(states_[group * fed + j], evaluator_.store, batch, row, group))
        return false;
    for (size_t j = 0; j < more_fed_.size(); ++j)
      if (!more_feeds_[j].feed(more_states_[group * more_fed_.size() + j], evaluator_.store, batch, row, group))
        return false;
    return true;
  }

  // The operation of the one key when it takes one of a few constant values
  // (CompiledOperation::choices), else nullptr.
  const CompiledOperation* choice_key() const {
    if (keys_.size() != 1) return nullptr;
    const OutputItem& item = plan_.items[keys_[0]];
    if (item.kind != OutputItem::Kind::Value || item.value->kind != CompiledValue::Kind::Operation) return nullptr;
    return item.value->operation->choices() > 0 ? item.value->operation.get() : nullptr;
  }

  // Groups the batch by a key of few constant values: each value's group is
  // looked up once, on the first row that takes it, and found by its number
  // after that. nullopt when a row's choice cannot be read (the batch is then
  // grouped key by key, which meets the failure where it lies).
  // REQUIRES: one key; the row buffers have room for the selection.
  std::optional<Take> take_by_choice(const CompiledOperation& chooser, const Batch& batch, const Selection& selection) {
    const size_t rows = selection.size();
    row_choices_.resize(rows);
    for (size_t k = 0; k < rows; ++k) {
      auto c = chooser.read_choice(batch, selection[k]);
      if (!c) return std::nullopt;
      row_choices_[k] = *c;
    }
    if (choice_groups_.size() < chooser.choices()) choice_groups_.resize(chooser.choices(), kNoGroup);
    for (size_t k = 0; k < rows; ++k) {
      size_t& group = choice_groups_[row_choices_[k]];
      if (group == kNoGroup) {
        if (!read_key(batch, selection[k], k)) return Take::NeedsRows;
        const size_t found = few_.holds_all() ? few_group(&row_parts_[k]) : table_.group_of(&row_parts_[k]);
        if (found == counts_.size()) add_group(k);
        group = found;
      }
      if (!feed_row(batch, selection[k], group)) return Take::NeedsRows;
    }
    last_group_ = kNoGroup;  // no row's key was kept
    return Take::More;
  }

  std::optional<RecordSet> finish() override {
    if (failed_) return std::nullopt;
    if (seen_) seen_->count_groups([&](uint64_t at, int64_t n) { distinct_counts_[at] = n; });
    for (size_t j = 0; j < fed_.size(); ++j)
      if (!tallied_) feeds_[j].settle_counts(states_.data() + j, fed_.size());
    for (size_t j = 0; j < more_fed_.size(); ++j) more_feeds_[j].settle_counts(more_states_.data() + j, more_fed_.size());
    if (hand_off_ != nullptr) return hand_groups_off();
    const Projection& projection = *plan_.projection;
    const auto& order_by = projection.order_by;
    const size_t order_count = order_by ? order_by->size() : 0;
    std::vector<std::optional<Expression>> rewritten;
    if (order_by) {
      ItemTextTable table = build_item_text_table(projection.items.items, plan_.names);
      for (const OrderItem& o : *order_by) rewritten.push_back(substitute_projected_columns(o.expression, table));
    }
    if (!plan_.group_shape) plan_.group_shape = group_row_shapes(plan_.names, keys_, aggregates_).full;
    const RowShape& shape = *plan_.group_shape;
    const size_t width = keys_.size();
    ProjectedRows out;
    const std::optional<int64_t> bound = count_test_ ? count_bound() : std::nullopt;
    // A whole entity's value is made only for a row that is kept (entity_groups.h).
    // (Without ORDER BY the plain columns need not be named.)
    const bool late = !projection.distinct &&
                      (!projection.order_by || defers_entity_columns(projection, plain_names()));
    // The columns of a group's row (its keys, then its aggregates) are written
    // to `cells` first. When every ORDER BY key is one of those columns and the
    // rows are not DISTINCT, the keys are taken from the cells and a row is made
    // only for a group on the page (under a LIMIT only the groups that may still
    // reach it are kept, group_page.h); else each group's row is made at once.
    const size_t columns = width + aggregates_.size();
    const std::vector<size_t> key_columns = order_key_columns(shape, rewritten);
    const bool paged_late = !projection.distinct && key_columns.size() == order_count;
    // (Read before the aggregates here: a failing bound or aggregate alike
    // leaves the answer to the row pipeline.)
    std::optional<PageBounds> early_bounds;
    if (paged_late && order_by) {
      auto b = evaluate_page_bounds(projection, evaluator_, base_);
      if (!b.ok()) return std::nullopt;
      early_bounds = *b;
    }
    std::optional<size_t> end = early_bounds ? kyv::page_end(*early_bounds) : std::nullopt;
    if (end && *end >= counts_.size()) end.reset();
    if (!paged_late) out.records.reserve(counts_.size());
    GroupPage page(order_by ? &*order_by : nullptr, columns, end, paged_late ? counts_.size() : 0);
    std::vector<Value> cells(paged_late ? 0 : columns);
    std::vector<Value>& key_row = out.key_scratch;
    // Once the page's bound is full, a group whose first key alone puts it after
    // the bound's last row is passed over unmade, when none of its aggregates
    // can fail (trails_page).
    const bool quick = end && order_count > 0 && tallied_ && plain_aggregates();
    // The threshold's first key as a scalar, read again whenever the page is cut.
    Scalar bar;
    size_t bar_cuts = static_cast<size_t>(-1);
    const size_t first_fed = quick ? fed_position(key_columns[0]) : fed_.size();

    for (size_t group = 0; group < counts_.size(); ++group) {
      poll_interrupt();
      if (bound && !count_test_->holds(counts_[group], *bound)) continue;
      if (quick && page.threshold() != nullptr) {
        if (page.cuts() != bar_cuts) {
          bar = scalar_of(OperandValue{nullptr, page.threshold()});
          bar_cuts = page.cuts();
        }
        if (trails_page(group, key_columns[0], first_fed, (*order_by)[0], page.threshold(), bar)) continue;
      }
      Value* row = paged_late ? page.next_row() : cells.data();
      size_t next = 0;
      for (size_t j = 0; j < width; ++j) {
        const OutputItem& item = plan_.items[keys_[j]];
        Value& slot = row[next++];
        if (item.kind != OutputItem::Kind::Entity) {
          slot = key_value(group * width + j);
        } else if (!late) {
          slot = entity_value(evaluator_.store, item.relationship, key_ids_[group * width + j]);
        } else if (plan_.stage) {
          // The next stage takes the id alone (entity_groups.h).
          slot = handed_on_id(key_ids_[group * width + j]);
        } else {
          slot = Value::null();
        }
      }
      if (late && !paged_late) out.sources.push_back(group);
      if (!aggregate_cells(group, row + next)) return std::nullopt;
      if (paged_late) {
        key_row.clear();
        for (size_t c : key_columns) key_row.push_back(row[c]);
        page.keep(group, key_row);
        continue;
      }
      Record record(shape.layout);
      for (size_t c = 0; c < columns; ++c) record.value(shape.slots[c]) = std::move(row[c]);
      if (order_by) {
        std::vector<Value> keys;
        keys.reserve(order_count);
        for (size_t i = 0; i < order_count; ++i) {
          auto key = aggregated_order_key((*order_by)[i].expression, rewritten[i], record, evaluator_, base_);
          if (!key.ok()) return std::nullopt;
          keys.push_back(std::move(*key));
        }
        out.keys.push_row(keys);
      }
      out.records.push_back(std::move(record));
    }
    auto bounds = early_bounds ? ExecResult<PageBounds>(*early_bounds) : evaluate_page_bounds(projection, evaluator_, base_);
    if (!bounds.ok()) return std::nullopt;
    const bool fill_entities = late && !plan_.stage;
    auto fill_entity_columns = [&](Record& record, size_t group) {
      for (size_t j = 0; j < width; ++j) {
        const OutputItem& item = plan_.items[keys_[j]];
        if (item.kind == OutputItem::Kind::Entity)
          record.value(shape.slots[j]) = entity_value(evaluator_.store, item.relationship, key_ids_[group * width + j]);
      }
    };
    if (paged_late) {
      RecordSet rows;
      const std::vector<size_t> on_page = paged_positions(projection, page.keys(), page.size(), *bounds);
      rows.reserve(on_page.size());
      for (size_t at : on_page) {
        Record record(shape.layout);
        Value* cells_at = page.row(at);
        for (size_t c = 0; c < columns; ++c) record.value(shape.slots[c]) = std::move(cells_at[c]);
        if (fill_entities) fill_entity_columns(record, page.group(at));
        rows.push_back(std::move(record));
      }
      return rows;
    }
    // Rows that keep their order and are all within the page are the groups' rows
    // as they are (what finish_rows would copy unchanged).
    const size_t made = out.records.size();
    const bool as_made = !projection.distinct && (!order_by || made < 2) && bounds->skip == 0 &&
                         (!bounds->limit || *bounds->limit >= made);
    if (!fill_entities) {
      if (as_made) return std::move(out.records);
      return finish_rows(projection, projection.distinct, std::move(out), *bounds, nullptr);
    }
    std::vector<size_t> groups;
    RecordSet rows;
    if (as_made) {
      rows = std::move(out.records);
      groups = std::move(out.sources);
    } else {
      rows = finish_rows(projection, projection.distinct, std::move(out), *bounds, &groups);
    }
    for (size_t r = 0; r < rows.size(); ++r) fill_entity_columns(rows[r], groups[r]);
    return rows;
  }

 private:
  // The results of `group`'s aggregate items, in order, written from `out` on
  // (its states taken); false when one fails.
  bool aggregate_cells(size_t group, Value* out) {
    for (size_t a = 0, j = 0; a < aggregates_.size(); ++a) {
      const OutputItem::Kind kind = plan_.items[aggregates_[a]].kind;
      if (kind == OutputItem::Kind::CountDistinct) {
        const size_t d =
            static_cast<size_t>(std::find(distinct_.begin(), distinct_.end(), aggregates_[a]) - distinct_.begin());
        out[a] = Value::integer(distinct_counts_[group * distinct_.size() + d]);
        continue;
      }
      if (kind != OutputItem::Kind::Aggregate) {
        out[a] = Value::integer(counts_[group]);
        continue;
      }
      const size_t at = group * fed_.size() + j;
      auto v = finish_output_item(plan_.items[aggregates_[a]],
                                  tallied_ ? finish_figures(tallies_[at].kind, tallies_[at])
                                           : finish_aggregate(std::move(states_[at])),
                                  more_states_of(group, aggregates_[a]), evaluator_);
      ++j;
      if (!v) return false;
      out[a] = std::move(*v);
    }
    return true;
  }

  // True when every aggregate item is the aggregate itself (no call around it,
  // no expression over several).
  bool plain_aggregates() const {
    return std::all_of(aggregates_.begin(), aggregates_.end(), [&](size_t i) {
      const OutputItem& item = plan_.items[i];
      return !item.recombined && item.wrappers.empty() && item.more.empty();
    });
  }

  // The position among fed_ of the aggregate in `column` of a group's row
  // (its keys, then its aggregates); fed_.size() for any other column.
  size_t fed_position(size_t column) const {
    if (column < keys_.size()) return fed_.size();
    return static_cast<size_t>(std::find(fed_.begin(), fed_.end(), aggregates_[column - keys_.size()]) - fed_.begin());
  }

  // True when `group` comes after the row `threshold` by the first ORDER BY key
  // alone (`first_order`), read from `column` of its row (the `first_fed`-th
  // aggregate fed, fed_position), and none of its aggregates fails: its row
  // could not reach the page. False when unsure. `bar` is the scalar of the
  // threshold's first key.
  // (A text key's scalar views its value, which lives as long as the group.)
  // REQUIRES: tallied_ and plain_aggregates().
  bool trails_page(size_t group, size_t column, size_t first_fed, const OrderItem& first_order,
                   const Value* threshold, const Scalar& bar) {
    const size_t width = keys_.size();
    const size_t fed = fed_.size();
    Scalar first;
    const Value* first_value = nullptr;
    if (column < width) {
      if (plan_.items[keys_[column]].kind == OutputItem::Kind::Entity) return false;
      const KeyCell& cell = first_cells_[group * width + column];
      switch (cell.kind) {
        case KeyCell::Null: set_null(first); break;
        case KeyCell::Bool: set_bool(first, cell.bits != 0); break;
        case KeyCell::Int: set_int(first, static_cast<int64_t>(cell.bits)); break;
        case KeyCell::Float: set_float(first, std::bit_cast<double>(cell.bits)); break;
        case KeyCell::Held:
          first_value = &first_values_[cell.bits];
          first = scalar_of(OperandValue{nullptr, first_value});
          break;
      }
    } else {
      const size_t a = column - width;
      const OutputItem::Kind kind = plan_.items[aggregates_[a]].kind;
      if (kind == OutputItem::Kind::Aggregate) {
        if (!tally_scalar(tallies_[group * fed + first_fed], first)) return false;
      } else if (kind == OutputItem::Kind::CountDistinct) {
        const size_t d =
            static_cast<size_t>(std::find(distinct_.begin(), distinct_.end(), aggregates_[a]) - distinct_.begin());
        set_int(first, distinct_counts_[group * distinct_.size() + d]);
      } else {
        set_int(first, counts_[group]);
      }
    }
    Ordering o;
    if (first.tag == Tag::Float && bar.tag == Tag::Float && !std::isnan(first.d) && !std::isnan(bar.d)) {
      // (Two numbers that compare equal, 0.0 and -0.0 among them, are kept:
      // the page itself then orders them.)
      o = first.d < bar.d ? Ordering::Less : bar.d < first.d ? Ordering::Greater : Ordering::Equal;
    } else if (first.tag == Tag::Int && bar.tag == Tag::Int) {
      o = first.i < bar.i ? Ordering::Less : bar.i < first.i ? Ordering::Greater : Ordering::Equal;
    } else if (first.tag != Tag::Other && bar.tag != Tag::Other) {
      o = compare_scalars_in_order(first, bar);
    } else if (first_value != nullptr) {
      o = compare_values(*first_value, *threshold);
    } else {
      return false;
    }
    if (o == Ordering::Equal || (o == Ordering::Less) == (first_order.direction == SortDirection::Ascending))
      return false;
    // Only an integer sum outside the 64-bit range fails.
    for (size_t j = 0; j < fed; ++j) {
      const Tally& t = tallies_[group * fed + j];
      if (t.kind == AggregateState::Kind::Sum && t.seen_number && t.all_integer &&
          (t.integer_total > INT64_MAX || t.integer_total < INT64_MIN))
        return false;
    }
    return true;
  }

  // The groups the count test keeps written into the hand-off's batches, each
  // into the next row (group_hand_off.h); no row made.
  std::optional<RecordSet> hand_groups_off() {
    GroupHandOff& next = *hand_off_;
    const size_t width = keys_.size();
    const std::optional<int64_t> bound = count_test_ ? count_bound() : std::nullopt;
    std::vector<Value> cells(aggregates_.size());
    for (size_t group = 0; group < counts_.size(); ++group) {
      poll_interrupt();
      if (bound && !count_test_->holds(counts_[group], *bound)) continue;
      if (!aggregate_cells(group, cells.data())) return std::nullopt;
      Batch* batch = next.input();
      if (batch == nullptr || !next.make_room()) break;
      const size_t row = batch->size;
      for (size_t j = 0; j < width; ++j) {
        const int slot = next.slots[keys_[j]];
        if (slot < 0) continue;
        const OutputItem& item = plan_.items[keys_[j]];
        const bool entity = item.kind == OutputItem::Kind::Entity;
        if (is_value_slot(slot) && !entity) {
          batch->values[static_cast<size_t>(slot - kValueSlot)][row] = key_value(group * width + j);
          continue;
        }
        // A whole entity goes to an entity slot of its kind alone.
        const auto e = static_cast<size_t>(slot);
        if (!entity || is_value_slot(slot) || item.relationship != (e % 2 == 1)) return std::nullopt;
        const uint64_t id = key_ids_[group * width + j];
        batch->ids[e][row] = id;
        batch->properties[e][row] = no_properties();
        if (id == kNoEntity) {
          if (!next.nulls[e]) return std::nullopt;
        } else if (next.maps[e]) {
          const std::optional<PropertiesRef> properties = stored_properties(evaluator_.store, item.relationship, id);
          if (!properties) return std::nullopt;
          batch->properties[e][row] = *properties;
        }
      }
      for (size_t a = 0; a < aggregates_.size(); ++a) {
        const int slot = next.slots[aggregates_[a]];
        if (slot < 0) continue;
        if (!is_value_slot(slot)) return std::nullopt;
        batch->values[static_cast<size_t>(slot - kValueSlot)][row] = std::move(cells[a]);
      }
      ++batch->size;
    }
    return RecordSet{};
  }

  // Reads the key of `row` into row_parts_ and row_values_ from `at` on (a
  // computed value into row_computed_, which the group keeps when it is new);
  // false when a value fails or has no key part.
  bool read_key(const Batch& batch, size_t row, size_t at) {
    for (size_t j = 0; j < keys_.size(); ++j) {
      const OutputItem& item = plan_.items[keys_[j]];
      if (item.kind == OutputItem::Kind::Entity) {
        // A whole entity: grouped by its id, its value made for a new group only.
        row_parts_[at + j] = entity_key_part(item.relationship, batch.ids[static_cast<size_t>(item.element)][row]);
        row_values_[at + j] = OperandValue{};
        row_typed_[at + j] = 0;
        continue;
      }
      // A null, boolean, number or short text is read without a Value: its key
      // part holds all of it. A longer text is viewed where its value lies: a
      // computed one is copied into a value of the row first.
      Scalar& s = row_scalars_[at + j];
      std::optional<OperandValue> v;
      if (item.value->read_scalar(batch, row, s)) {
        if (s.tag != Tag::String || s.s.size() <= kWholeKeyText) {
          set_key_part_of_scalar(s, row_parts_[at + j]);
          row_typed_[at + j] = 1;
          continue;
        }
        if (item.value->kind == CompiledValue::Kind::Operation) {
          Value& text = row_computed_[at + j];
          if (!text.is(Value::Kind::String) || text.shared_string().use_count() != 1) {
            text = Value::string(std::string(s.s));
          } else {
            text.string_mut().assign(s.s.data(), s.s.size());
          }
          v = OperandValue{nullptr, &text};
        }
      }
      row_typed_[at + j] = 0;
      if (!v) v = item.value->read(batch, row, row_computed_[at + j]);
      if (!v) return false;
      // A computed key is looked at through its own value, which the group keeps.
      auto part = numbers_.part_of(*v);
      if (!part) return false;
      row_parts_[at + j] = *part;
      row_values_[at + j] = *v;
    }
    return true;
  }

  // Starts a group with the key read from `at` on.
  void add_group(size_t at) {
    counts_.push_back(0);
    for (size_t j = 0; j < keys_.size(); ++j) {
      const OutputItem& item = plan_.items[keys_[j]];
      key_ids_.push_back(row_parts_[at + j].bits);
      KeyCell cell;
      if (item.kind == OutputItem::Kind::Entity) {
        // Only the id: the value is made in finish, for a row that is kept.
        first_cells_.push_back(cell);
        continue;
      }
      if (row_typed_[at + j]) {
        const Scalar& x = row_scalars_[at + j];
        switch (x.tag) {
          case Tag::Null: break;
          case Tag::Bool: cell.kind = KeyCell::Bool, cell.bits = x.b; break;
          case Tag::Int: cell.kind = KeyCell::Int, cell.bits = static_cast<uint64_t>(x.i); break;
          case Tag::Float: cell.kind = KeyCell::Float, cell.bits = std::bit_cast<uint64_t>(x.d); break;
          default:
            cell.kind = KeyCell::Held, cell.bits = first_values_.size();
            first_values_.push_back(value_of_key(x, row_parts_[at + j]));
            break;
        }
        first_cells_.push_back(cell);
        continue;
      }
      // A computed value (and the text the key looks at) moves into the group.
      const OperandValue& v = row_values_[at + j];
      cell.kind = KeyCell::Held, cell.bits = first_values_.size();
      first_cells_.push_back(cell);
      first_values_.push_back(v.computed == &row_computed_[at + j] ? std::move(row_computed_[at + j])
                                                                  : value_of(v));
    }
    if (tallied_ && start_tallies_.size() == 1) {
      tallies_.push_back(start_tallies_[0]);
    } else if (tallied_) {
      tallies_.insert(tallies_.end(), start_tallies_.begin(), start_tallies_.end());
    } else {
      for (const AggregateFeed& feed : feeds_) states_.push_back(*feed.start());
    }
    for (const AggregateFeed& feed : more_feeds_) more_states_.push_back(*feed.start());
    if (!distinct_.empty()) distinct_counts_.resize(distinct_counts_.size() + distinct_.size(), 0);
  }

  // The value of key cell `at` (group * width + key).
  Value key_value(size_t at) const {
    const KeyCell& cell = first_cells_[at];
    switch (cell.kind) {
      case KeyCell::Null: return Value::null();
      case KeyCell::Bool: return Value::boolean(cell.bits != 0);
      case KeyCell::Int: return Value::integer(static_cast<int64_t>(cell.bits));
      case KeyCell::Float: return Value::floating(std::bit_cast<double>(cell.bits));
      case KeyCell::Held: break;
    }
    return first_values_[cell.bits];
  }

  // The states of the further aggregates of item `item` in `group`, taken.
  std::vector<AggregateState> more_states_of(size_t group, size_t item) {
    std::vector<AggregateState> out;
    for (size_t j = 0; j < more_fed_.size(); ++j)
      if (more_fed_[j].first == item) out.push_back(std::move(more_states_[group * more_fed_.size() + j]));
    return out;
  }

  // The one element every key reads (its id, its properties and constants
  // besides) in the batches of a chain's scan, or -1.
  int one_key_element() const {
    if (!remember_last_ || keys_.empty()) return -1;
    int element = -1;
    bool one = true;
    auto note = [&](int e) {
      if (e < 0 || static_cast<size_t>(e) >= kMaxElements || (element >= 0 && e != element)) one = false;
      element = e;
    };
    for (size_t i : keys_) {
      const OutputItem& item = plan_.items[i];
      if (item.kind == OutputItem::Kind::Entity) {
        note(item.element);
        continue;
      }
      if (item.value == nullptr) return -1;
      const_cast<CompiledValue&>(*item.value).for_each([&](CompiledValue& v) {
        if (v.kind == CompiledValue::Kind::Property || v.kind == CompiledValue::Kind::Id) {
          note(v.element);
        } else if (v.kind != CompiledValue::Kind::Constant && v.kind != CompiledValue::Kind::Arithmetic) {
          one = false;
        }
      });
    }
    return one ? element : -1;
  }

  // True when the key is one whole entity: its group is found by id in a flat
  // array (ids are dense in every store; a large one goes to the table).
  bool flat_key() const {
    return keys_.size() == 1 && plan_.items[keys_[0]].kind == OutputItem::Kind::Entity;
  }
  size_t flat_group(const KeyPart& part) { return entity_groups_.group_of(part.bits); }
  // The group of `parts` while the groups are few: found among them, or a new
  // one, held among them while they have room. The table is made once they
  // are full: their groups enter it first, in their order, so that it numbers
  // them as they are numbered here.
  size_t few_group(const KeyPart* parts) {
    if (few_.holds_all()) {
      const size_t found = few_.find(parts);
      if (found != FewGroups::npos) return found;
      if (few_.has_room()) {
        const size_t group = few_.size();
        few_.add(parts, group);
        return group;
      }
      for (size_t g = 0; g < few_.size(); ++g) table_.group_of(few_.key(g));
    }
    const size_t group = table_.group_of(parts);
    few_.add(parts, group);
    return group;
  }

  // The column (among a group's keys, then its aggregates) each ORDER BY key
  // reads whole, as aggregated_order_key finds it by its name; fewer than the
  // keys when one reads anything else.
  std::vector<size_t> order_key_columns(const RowShape& shape,
                                        const std::vector<std::optional<Expression>>& rewritten) const {
    std::vector<size_t> columns;
    const auto& order_by = plan_.projection->order_by;
    if (!order_by) return columns;
    const Record probe(shape.layout);
    for (size_t i = 0; i < order_by->size(); ++i) {
      const Expression& e = rewritten[i] ? *rewritten[i] : (*order_by)[i].expression;
      const auto* v = e.get_if<ex::Variable>();
      if (v == nullptr) return columns;
      const size_t slot = probe.slot_of(v->name);
      const auto at = std::find(shape.slots.begin(), shape.slots.end(), slot);
      if (slot == RowLayout::npos || at == shape.slots.end()) return columns;
      columns.push_back(static_cast<size_t>(at - shape.slots.begin()));
    }
    return columns;
  }

  // The names of the columns that are not whole entities.
  std::vector<std::string> plain_names() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < plan_.items.size(); ++i)
      if (plan_.items[i].kind != OutputItem::Kind::Entity) names.push_back(plan_.names[i]);
    return names;
  }

  // The WITH's WHERE when it compares one of the counts with an integer (a
  // literal or a parameter): `count op bound`, or `bound op count`. A group it
  // rejects makes no row, which the WHERE would drop anyway; the rows made are
  // still judged by the WHERE itself. Only for a WITH that neither sorts, pages
  // nor makes its rows DISTINCT (its WHERE then judges every grouped row).
  struct CountTest {
    BinaryOperator op = BinaryOperator::Equal;
    bool count_first = true;
    const Expression* bound = nullptr;

    bool holds(int64_t count, int64_t b) const {
      return count_first ? ordered_holds(op, count, b) : ordered_holds(op, b, count);
    }
  };

  static std::optional<CountTest> with_count_test(const BatchPlan& plan) {
    if (plan.with == nullptr || !plan.with->where_clause) return std::nullopt;
    const Projection& projection = *plan.projection;
    if (projection.distinct || projection.order_by || projection.skip || projection.limit) return std::nullopt;
    const Expression* where = &*plan.with->where_clause;
    while (const auto* p = where->get_if<ex::Parenthesized>()) where = &*p->inner;
    const auto* compare = where->get_if<ex::BinaryOp>();
    if (compare == nullptr) return std::nullopt;
    const BinaryOperator op = compare->op;
    if (op != BinaryOperator::Equal && op != BinaryOperator::NotEqual && op != BinaryOperator::LessThan &&
        op != BinaryOperator::LessThanOrEqual && op != BinaryOperator::GreaterThan &&
        op != BinaryOperator::GreaterThanOrEqual)
      return std::nullopt;
    auto is_count = [&](const Expression& e) {
      const auto* v = e.get_if<ex::Variable>();
      if (v == nullptr) return false;
      for (size_t i = 0; i < plan.names.size(); ++i)
        if (plan.names[i] == v->name) return plan.items[i].kind == OutputItem::Kind::Count;
      return false;
    };
    auto is_bound = [](const Expression& e) {
      return e.is(Expression::Kind::Parameter) ||
             (e.is(Expression::Kind::Literal) && e.as<ex::Literal>().value.is(Value::Kind::Integer));
    };
    CountTest test;
    test.op = op;
    if (is_count(*compare->left) && is_bound(*compare->right)) {
      test.bound = &*compare->right;
      return test;
    }
    if (is_count(*compare->right) && is_bound(*compare->left)) {
      test.count_first = false;
      test.bound = &*compare->left;
      return test;
    }
    return std::nullopt;
  }

  // The integer the count test compares with in this run; nullopt when it is
  // none (a parameter of another kind or missing): every group then makes its row.
  std::optional<int64_t> count_bound() const {
    const Expression& e = *count_test_->bound;
    const Value* v = e.is(Expression::Kind::Literal) ? &e.as<ex::Literal>().value
                                                      : base_.parameter(e.as<ex::Parameter>().name);
    if (v == nullptr || !v->is(Value::Kind::Integer)) return std::nullopt;
    return v->as_int();
  }

  // The plan's scratch, taken for this run; a new one when another output of
  // the plan holds it (or none was kept yet).
  static std::shared_ptr<GroupScratch> take_scratch(const BatchPlan& plan) {
    if (plan.group_scratch) return std::move(plan.group_scratch);
    return std::make_shared<GroupScratch>();
  }

  static size_t key_count(const BatchPlan& plan) {
    size_t n = 0;
    for (const OutputItem& item : plan.items)
      n += item.kind == OutputItem::Kind::Value || item.kind == OutputItem::Kind::Entity;
    return n;
  }

  const BatchPlan& plan_;
  const ExpressionEvaluator& evaluator_;
  const EvalContext& base_;
  GroupHandOff* hand_off_;  // takes the groups in finish; null when rows are made
  // The item positions and the buffers below live in it (taken from the plan).
  std::shared_ptr<GroupScratch> scratch_;
  GroupTable table_;
  ValueNumbers numbers_;  // the lists and maps met as keys
  EntityGroups entity_groups_;  // a lone entity key's groups
  FewGroups few_{std::max<size_t>(key_count(plan_), 1)};  // the first groups, while they are few
  std::vector<size_t>& keys_ = scratch_->keys;              // item positions
  std::vector<size_t>& aggregates_ = scratch_->aggregates;  // item positions
  std::vector<size_t>& fed_ = scratch_->fed;                // the positions of the aggregate items
  std::vector<size_t>& distinct_ = scratch_->distinct;      // the positions of the count(DISTINCT v) items
  std::unique_ptr<DistinctPairs> seen_;                     // (group and distinct item, id) met so far
  // Per group, one per count(DISTINCT v) item.
  std::vector<int64_t>& distinct_counts_ = scratch_->distinct_counts;
  // The keys of the batch's rows at hand (`width` a row): their parts, their
  // values, the computed ones, and their hashes.
  std::vector<KeyPart>& row_parts_ = scratch_->row_parts;
  std::vector<OperandValue>& row_values_ = scratch_->row_values;
  std::vector<Scalar>& row_scalars_ = scratch_->row_scalars;
  std::vector<uint8_t>& row_typed_ = scratch_->row_typed;
  std::vector<Value>& row_computed_ = scratch_->row_computed;
  std::vector<uint64_t>& hashes_ = scratch_->hashes;
  bool remember_last_ = plan_.chain != nullptr && !plan_.chain->chain.empty();
  // one_key_element: the element, or -1; the group of the last row taken and
  // the id of its element there.
  int key_element_ = -1;
  size_t run_group_ = static_cast<size_t>(-1);
  uint64_t run_element_ = 0;
  std::vector<uint32_t>& run_starts_ = scratch_->run_starts;  // then the selection's size
  Selection run_rows_;  // the first row of each run (a key read from one element)
  std::vector<uint32_t>& row_groups_ = scratch_->row_groups;
  std::vector<KeyPart>& last_parts_ = scratch_->last_parts;  // the key of the last row and its group
  size_t last_group_ = static_cast<size_t>(-1);
  // Grouping by a key of few constant values (take_by_choice): the group of
  // each value's number, once looked up, and the numbers of the batch's rows.
  static constexpr size_t kNoGroup = static_cast<size_t>(-1);
  std::vector<size_t> choice_groups_;
  std::vector<size_t> row_choices_;
  // The groups of the keys of one short part met lately, in the slot of their
  // hash (cached_key): a key's group never changes within a run.
  static constexpr int kKeyCacheBits = 6;
  // The cache's slots, made on its first use (a run of few groups never uses it).
  union KeyCache {
    KeyCache() {}
    std::array<CachedKey, size_t{1} << kKeyCacheBits> slots;
  };
  static_assert(std::is_trivially_destructible_v<CachedKey>);
  KeyCache key_cache_;
  bool key_cache_made_ = false;
  bool cache_pays_ = false;  // the cache found most groups of the batch before
  // Per group, one per key: the key's value on its first row (KeyCell), the
  // values a cell does not hold kept in first_values_.
  std::vector<KeyCell>& first_cells_ = scratch_->first_cells;
  std::vector<Value>& first_values_ = scratch_->first_values;
  std::vector<uint64_t>& key_ids_ = scratch_->key_ids;         // per group: the ids of its entity keys
  std::vector<int64_t>& counts_ = scratch_->counts;            // per group
  std::vector<AggregateState>& states_ = scratch_->states;     // per group, one per aggregate item
  // Instead of states_ when every aggregate item is a count, sum or avg without
  // DISTINCT and none has further aggregates (aggregate_feed.h).
  std::vector<Tally>& tallies_ = scratch_->tallies;
  bool tallied_ = false;
  std::vector<Tally> start_tallies_;  // tallied_: a new group's, one per aggregate item
  // The further aggregates of the items over several (item, part), and their
  // states: per group, one per entry.
  std::vector<std::pair<size_t, size_t>>& more_fed_ = scratch_->more_fed;
  std::vector<AggregateState>& more_states_ = scratch_->more_states;
  // One per entry of fed_ and of more_fed_.
  std::vector<AggregateFeed>& feeds_ = scratch_->feeds;
  std::vector<AggregateFeed>& more_feeds_ = scratch_->more_feeds;
  bool failed_ = false;  // an aggregate's start failed in this run: the row pipeline answers
  std::optional<CountTest> count_test_;
};

}  // namespace

std::unique_ptr<BatchOutput> make_batch_output(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                               const EvalContext& base, const RowSink* pass) {
  switch (plan.output) {
    case BatchPlan::Output::Counts: return make_one_row_output(plan, evaluator, base);
    case BatchPlan::Output::Groups: return std::make_unique<GroupOutput>(plan, evaluator, base);
    case BatchPlan::Output::Rows: return make_row_output(plan, evaluator, base, pass);
  }
  return nullptr;
}

std::unique_ptr<BatchOutput> make_group_hand_off(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                                 const EvalContext& base, GroupHandOff& next) {
  return std::make_unique<GroupOutput>(plan, evaluator, base, &next);
}

}  // namespace kyv::vec
