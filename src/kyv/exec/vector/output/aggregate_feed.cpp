#include "kyv/exec/vector/output/aggregate_feed.h"

#include <cmath>
#include <string>

#include "kyv/exec/projection/group_evaluation.h"
#include "kyv/exec/vector/expression/compiled_operation.h"

namespace kyv::vec {

namespace {

using K = AggregateState::Kind;

// Adds an integer or a float to a total as the aggregate's own update does (to
// an AggregateState's or a Tally's).
template <class State>
[[gnu::always_inline]] inline void add_number(State& s, const Scalar& x) {
  if (x.tag == Tag::Int) {
    if (s.all_integer) {
      s.integer_total += x.i;
    } else {
      s.float_total += static_cast<double>(x.i);
    }
    return;
  }
  if (s.all_integer) {
    s.all_integer = false;
    s.float_total = static_cast<double>(s.integer_total);
  }
  s.float_total += x.d;
}

// What update_aggregate does with the number `x` (an integer or a float) in a
// count, sum or avg (an AggregateState or a Tally), done in place.
template <class State>
[[gnu::always_inline]] inline void count_number(State& s, const Scalar& x) {
  if (s.kind != K::Sum) ++s.count;
  if (s.kind == K::Count) return;
  if (s.kind == K::Sum) s.seen_number = true;
  add_number(s, x);
}

// What update_aggregate does with the number `x` (an integer or a float), done
// in place; false for what it is left to (min and max of mixed kinds or NaN,
// collect).
bool feed_number(AggregateState& s, const Scalar& x) {
  switch (s.kind) {
    case K::Count:
    case K::Sum:
    case K::Avg: count_number(s, x); return true;
    case K::StDev:
    case K::PercentileCont:
    case K::PercentileDisc: s.numbers.push_back(x.tag == Tag::Int ? static_cast<double>(x.i) : x.d); return true;
    case K::Min:
    case K::Max: {
      const bool min = s.kind == K::Min;
      if (x.tag == Tag::Int) {
        if (!s.best || (s.best->is(Value::Kind::Integer) && (min ? x.i < s.best->as_int() : x.i > s.best->as_int())))
          s.best = Value::integer(x.i);
        return !s.best || s.best->is(Value::Kind::Integer);
      }
      if (std::isnan(x.d)) return false;
      if (!s.best) {
        s.best = Value::floating(x.d);
        return true;
      }
      if (!s.best->is(Value::Kind::Float) || std::isnan(s.best->as_float())) return false;
      if (min ? x.d < s.best->as_float() : x.d > s.best->as_float()) s.best = Value::floating(x.d);
      return true;
    }
    default: return false;
  }
}

// min or max of a text, as compare_values orders two texts (byte by byte); false
// when the best so far is of another kind.
bool feed_text(AggregateState& s, std::string_view text) {
  if (!s.best) {
    s.best = Value::string(std::string(text));
    return true;
  }
  if (!s.best->is(Value::Kind::String)) return false;
  const int c = text.compare(s.best->as_string());
  if (s.kind == K::Min ? c < 0 : c > 0) s.best = Value::string(std::string(text));
  return true;
}

bool takes_numbers(K kind) {
  return kind == K::Sum || kind == K::Avg || kind == K::StDev || kind == K::PercentileCont ||
         kind == K::PercentileDisc;
}

// feed_number of a column's integer or float; false for any other value.
bool feed_column_number(AggregateState& s, const ColumnValue& c) {
  Scalar x;
  if (c.tag == ColumnValue::Tag::Float) {
    x.tag = Tag::Float, x.d = c.d;
  } else if (c.tag == ColumnValue::Tag::Int) {
    x.tag = Tag::Int, x.i = c.i;
  } else {
    return false;
  }
  return feed_number(s, x);
}

// The key part of a typed scalar other than null, as key_part_of gives it for
// the same value; false for a text of more than 16 bytes (its part would view
// the text, which a computed value holds only until the next read).
bool short_key_part(const Scalar& x, KeyPart& part) {
  switch (x.tag) {
    case Tag::Bool: part.kind = 1, part.bits = x.b; return true;
    case Tag::Int: part.kind = 2, part.bits = static_cast<uint64_t>(x.i); return true;
    case Tag::Float: set_float_key_part(x.d, part); return true;
    case Tag::String:
      if (x.s.size() > 16) return false;
      set_text_key_part(x.s, part);
      return true;
    default: return false;
  }
}

}  // namespace

bool restarts_per_run(const FunctionCall& call) {
  for (size_t i = 1; i < call.arguments.size(); ++i)
    if (contains_aggregate(call.arguments[i])) return false;
  return true;
}

std::optional<AggregateState> start_aggregate(const FunctionCall& call, const ExpressionEvaluator& evaluator,
                                              const EvalContext& base) {
  ValueList extra;
  for (size_t i = 1; i < call.arguments.size(); ++i) {
    auto v = evaluate(evaluator, call.arguments[i], base);
    if (!v.ok()) return std::nullopt;
    extra.push_back(std::move(*v));
  }
  auto made = new_aggregate(dotted_name(call.namespace_, call.name), call.distinct, extra);
  if (!made.ok()) return std::nullopt;
  return std::move(*made);
}

AggregateFeed::AggregateFeed(const OutputItem& item, const ExpressionEvaluator& evaluator, const EvalContext& base)
    : item_(item), start_(item.restart != nullptr ? start_aggregate(*item.restart, evaluator, base) : item.start) {
  distinct_ = start_ && start_->seen.has_value();
  if (distinct_) {
    met_ = std::make_unique<GroupTable>(2);
    met_cache_.resize(size_t{1} << kMetCacheBits);
    if (start_->kind == K::Count) counted_ = std::make_unique<DistinctPairs>();
  }
}

AggregateFeed::~AggregateFeed() = default;
AggregateFeed::AggregateFeed(AggregateFeed&&) noexcept = default;

bool AggregateFeed::met_before(size_t group, OperandValue v, const KeyPart& part) {
  KeyPart key[2];
  key[0].kind = 2;
  key[0].bits = group;
  key[1] = part;
  const size_t before = met_->size();
  met_->group_of(key);
  if (met_->size() == before) return true;
  // A long text is viewed where it lies: a computed one is held while the table is.
  if (!part.text.empty() && v.computed != nullptr) held_.push_back(*v.computed);
  return false;
}

bool AggregateFeed::met_short_before(size_t group, const KeyPart& part) {
  if (counted_ && part.more == 0) {
    counted_->add(group, part.kind, part.bits);
    return true;  // counted when settled
  }
  const uint64_t h = ((part.bits ^ (part.more * 0x9e3779b97f4a7c15ULL)) + part.kind + group * 0xbf58476d1ce4e5b9ULL) *
                     0xd6e8feb86659fd93ULL;
  MetSlot& slot = met_cache_[h >> (64 - kMetCacheBits)];
  if (slot.kind == part.kind && slot.bits == part.bits && slot.more == part.more && slot.group == group) return true;
  const bool met = met_before(group, OperandValue{}, part);
  slot.group = group, slot.bits = part.bits, slot.more = part.more, slot.kind = part.kind;
  return met;
}

bool AggregateFeed::feed(AggregateState& s, const GraphBackend& store, const Batch& batch, size_t row, size_t group) {
  (void)store;
  const CompiledValue& value = *item_.value;
  if (s.kind == K::Count && !distinct_ && value.kind == CompiledValue::Kind::Id) {
    // count(v) of an element that may be null counts its ids that are not null.
    s.count += batch.ids[static_cast<size_t>(value.element)][row] != kNoEntity;
    return true;
  }
  Scalar x;
  OperandValue v;
  const bool typed = !distinct_ && value.read_scalar(batch, row, x);
  if (!typed) {
    auto read = value.read(batch, row, computed_);
    if (!read) return false;
    v = *read;
    x = scalar_of(v);
  }
  if (x.tag == Tag::Null) return true;
  // The aggregates of numbers refuse other values before DISTINCT looks at them.
  if (takes_numbers(s.kind) && (x.tag == Tag::Bool || x.tag == Tag::String)) return false;
  bool own_set = false;  // the value was judged new by the table, not the state's set
  if (distinct_ && x.tag != Tag::Other) {
    auto part = v.computed != nullptr ? key_part_of(*v.computed) : key_part_of(v.stored);
    if (part) {
      if (part->text.empty() ? met_short_before(group, *part) : met_before(group, v, *part)) return true;
      own_set = true;
    }
  }
  if (s.kind == K::Collect && s.values.size() >= item_.keep) return true;
  if (!distinct_ || own_set) {
    if (s.kind == K::Count) {
      ++s.count;
      return true;
    }
    if ((x.tag == Tag::Int || x.tag == Tag::Float) && feed_number(s, x)) return true;
    if (x.tag == Tag::String && (s.kind == K::Min || s.kind == K::Max) && feed_text(s, x.s)) return true;
  }
  Value fed = typed ? value_of_scalar(x) : take_value(v, computed_);
  if (!own_set) return update_aggregate(s, std::move(fed)).ok();
  // Met for the first time: fed past the state's set, which holds no such value.
  std::optional<ValueKeySet> set = std::move(s.seen);
  s.seen.reset();
  const bool ok = update_aggregate(s, std::move(fed)).ok();
  s.seen = std::move(set);
  return ok;
}

bool AggregateFeed::feed_rows(AggregateState* states, size_t stride, const uint32_t* groups,
                              const GraphBackend& store, const Batch& batch, const Selection& selection) {
  if (distinct_) return feed_distinct_rows(states, stride, groups, store, batch, selection);
  const CompiledValue& value = *item_.value;
  const size_t n = selection.size();
  const uint16_t* rows = selection.data();
  if (n == 0) return true;
  // DISTINCT and collect take each value through feed; so does a row whose
  // value is not a typed scalar, or a number feed_number leaves (min and max).
  const bool typed = !distinct_ && states[0].kind != K::Collect;
  for (size_t k = 0; k < n; ++k) {
    const uint32_t group = groups != nullptr ? groups[k] : 0;
    AggregateState& s = states[size_t{group} * stride];
    Scalar x;
    if (typed && value.read_scalar(batch, rows[k], x)) {
      if (x.tag == Tag::Null) continue;
      if (s.kind == K::Count) {
        ++s.count;
        continue;
      }
      if ((x.tag == Tag::Int || x.tag == Tag::Float) && feed_number(s, x)) continue;
    }
    if (!feed(s, store, batch, rows[k], group)) return false;
  }
  return true;
}

bool AggregateFeed::feed_distinct_rows(AggregateState* states, size_t stride, const uint32_t* groups,
                                       const GraphBackend& store, const Batch& batch, const Selection& selection) {
  const CompiledValue& value = *item_.value;
  const size_t n = selection.size();
  const uint16_t* rows = selection.data();
  for (size_t k = 0; k < n; ++k) {
    const uint32_t group = groups != nullptr ? groups[k] : 0;
    AggregateState& s = states[size_t{group} * stride];
    Scalar x;
    KeyPart part;
    // Values of other kinds, long texts and values feed refuses go through feed,
    // which reads them again.
    if (!value.read_scalar(batch, rows[k], x)) {
      if (!feed(s, store, batch, rows[k], group)) return false;
      continue;
    }
    if (x.tag == Tag::Null) continue;
    if ((takes_numbers(s.kind) && (x.tag == Tag::Bool || x.tag == Tag::String)) || !short_key_part(x, part)) {
      if (!feed(s, store, batch, rows[k], group)) return false;
      continue;
    }
    if (met_short_before(group, part)) continue;
    // Met for the first time in its group: fed as feed feeds it, past the state's set.
    if (s.kind == K::Collect && s.values.size() >= item_.keep) continue;
    if (s.kind == K::Count) {
      ++s.count;
      continue;
    }
    if ((x.tag == Tag::Int || x.tag == Tag::Float) && feed_number(s, x)) continue;
    if (x.tag == Tag::String && (s.kind == K::Min || s.kind == K::Max) && feed_text(s, x.s)) continue;
    std::optional<ValueKeySet> set = std::move(s.seen);
    s.seen.reset();
    const bool ok = update_aggregate(s, value_of_scalar(x)).ok();
    s.seen = std::move(set);
    if (!ok) return false;
  }
  return true;
}

void AggregateFeed::settle_counts(AggregateState* states, size_t stride) {
  if (!counted_ || counted_->empty()) return;
  counted_->count_groups([&](uint64_t group, int64_t n) { states[group * stride].count += n; });
}

bool AggregateFeed::tallies() const {
  return !distinct_ && start_ && (start_->kind == K::Count || start_->kind == K::Sum || start_->kind == K::Avg);
}

Tally AggregateFeed::tally_of(const AggregateState& s) {
  Tally t;
  t.kind = s.kind;
  t.count = s.count;
  t.integer_total = s.integer_total;
  t.float_total = s.float_total;
  t.all_integer = s.all_integer;
  t.seen_number = s.seen_number;
  return t;
}

AggregateState AggregateFeed::state_of(const Tally& t) const {
  AggregateState s = *start_;
  s.count = t.count;
  s.integer_total = t.integer_total;
  s.float_total = t.float_total;
  s.all_integer = t.all_integer;
  s.seen_number = t.seen_number;
  return s;
}

bool AggregateFeed::feed_tally(Tally& t, const GraphBackend& store, const Batch& batch, size_t row, size_t group) {
  AggregateState s = state_of(t);
  if (!feed(s, store, batch, row, group)) return false;
  t = tally_of(s);
  return true;
}

bool AggregateFeed::feed_tallies(Tally* tallies, size_t stride, const uint32_t* groups, const GraphBackend& store,
                                 const Batch& batch, const Selection& selection) {
  const CompiledValue& value = *item_.value;
  const size_t n = selection.size();
  const uint16_t* rows = selection.data();
  if (value.kind == CompiledValue::Kind::Property && value.column_batch == &batch) {
    // A property read for the selection (ColumnsRead): the rows of a run of one
    // group (a chain's matches come by start node) added to its tally held in a
    // local, numbers taken from the column as they are.
    const ColumnValue* values = value.column.data();
    size_t k = 0;
    while (k < n) {
      const uint32_t group = groups != nullptr ? groups[k] : 0;
      Tally& t = tallies[size_t{group} * stride];
      Tally run = t;
      for (; k < n && (groups == nullptr || groups[k] == group); ++k) {
        const ColumnValue& c = values[rows[k]];
        Scalar x;
        if (c.tag == ColumnValue::Tag::Float) {
          x.tag = Tag::Float, x.d = c.d;
        } else if (c.tag == ColumnValue::Tag::Int) {
          x.tag = Tag::Int, x.i = c.i;
        } else if (c.tag == ColumnValue::Tag::Bool && run.kind == K::Count) {
          x.tag = Tag::Bool, x.b = c.b;
        } else {
          if (c.tag == ColumnValue::Tag::Absent) continue;
          if (!feed_tally(run, store, batch, rows[k], group)) return false;
          continue;
        }
        count_number(run, x);
      }
      t = run;
    }
    return true;
  }
  for (size_t k = 0; k < n; ++k) {
    const uint32_t group = groups != nullptr ? groups[k] : 0;
    Tally& t = tallies[size_t{group} * stride];
    Scalar x;
    if (value.read_scalar(batch, rows[k], x)) {
      if (x.tag == Tag::Null) continue;
      if (t.kind == K::Count || x.tag == Tag::Int || x.tag == Tag::Float) {
        count_number(t, x);
        continue;
      }
    }
    if (!feed_tally(t, store, batch, rows[k], group)) return false;
  }
  return true;
}

bool AggregateFeed::feed_all(AggregateState& s, const GraphBackend& store, const Batch& batch,
                             const Selection& selection) {
  const CompiledValue& value = *item_.value;
  const bool read = !distinct_ && value.kind == CompiledValue::Kind::Property && value.column_batch == &batch;
  const bool column = read && (s.kind == K::Count || s.kind == K::Sum || s.kind == K::Avg);
  if (read && !column && s.kind != K::Collect) return feed_numbers(s, store, batch, selection);
  if (!column) return feed_rows(&s, 0, nullptr, store, batch, selection);
  // Integers and floats are added as add_number adds them, in row order; the
  // other kinds go through feed. The running figures are kept in locals (the
  // state is written back around each row feed takes and at the end), so that
  // a float total waits on nothing but the addition before it.
  const ColumnValue* values = value.column.data();
  const bool counts = s.kind == K::Count;
  const bool averages = s.kind == K::Avg;
  int64_t count = s.count;
  bool seen_number = s.seen_number;
  bool all_integer = s.all_integer;
  __int128 integer_total = s.integer_total;
  double float_total = s.float_total;
  auto store_back = [&] {
    s.count = count, s.seen_number = seen_number, s.all_integer = all_integer;
    s.integer_total = integer_total, s.float_total = float_total;
  };
  const uint16_t* rows = selection.data();
  const size_t n = selection.size();
  if (counts) {
    for (size_t k = 0; k < n; ++k) {
      const ColumnValue& c = values[rows[k]];
      if (c.tag == ColumnValue::Tag::Int || c.tag == ColumnValue::Tag::Float) {
        ++count;
      } else if (c.tag != ColumnValue::Tag::Absent) {
        s.count = count;
        if (!feed(s, store, batch, rows[k], 0)) return false;
        count = s.count;
      }
    }
    s.count = count;
    return true;
  }
  for (size_t k = 0; k < n; ++k) {
    const ColumnValue& c = values[rows[k]];
    if (c.tag == ColumnValue::Tag::Float) [[likely]] {
      if (all_integer) [[unlikely]] {
        all_integer = false;
        float_total = static_cast<double>(integer_total);
      }
      count += averages;
      float_total += c.d;
    } else if (c.tag == ColumnValue::Tag::Int) {
      count += averages;
      if (all_integer) {
        integer_total += c.i;
      } else {
        float_total += static_cast<double>(c.i);
      }
    } else if (c.tag == ColumnValue::Tag::Absent) {
      continue;
    } else {
      store_back();
      if (!feed(s, store, batch, rows[k], 0)) return false;
      count = s.count, seen_number = s.seen_number, all_integer = s.all_integer;
      integer_total = s.integer_total, float_total = s.float_total;
      continue;
    }
    seen_number = seen_number || !averages;
  }
  store_back();
  return true;
}

bool AggregateFeed::feed_numbers(AggregateState& s, const GraphBackend& store, const Batch& batch,
                                 const Selection& selection) {
  // stDev and the percentiles keep each number as a float, in row order; min and
  // max compare it with the best so far. A value of any other kind, and a
  // number min or max leaves to the general update (a NaN, mixed kinds), go
  // through feed.
  const ColumnValue* values = item_.value->column.data();
  const uint16_t* rows = selection.data();
  const size_t n = selection.size();
  if (s.kind == K::StDev || s.kind == K::PercentileCont || s.kind == K::PercentileDisc) {
    // The numbers go straight past the kept ones, in room made for the whole
    // selection; the room left unused is cut off again.
    std::vector<double>& numbers = s.numbers;
    size_t held = numbers.size();
    numbers.resize(held + n);
    double* out = numbers.data();
    for (size_t k = 0; k < n; ++k) {
      const ColumnValue& c = values[rows[k]];
      if (c.tag == ColumnValue::Tag::Float) [[likely]] {
        out[held++] = c.d;
      } else if (c.tag == ColumnValue::Tag::Int) {
        out[held++] = static_cast<double>(c.i);
      } else if (c.tag != ColumnValue::Tag::Absent) {
        numbers.resize(held);
        if (!feed(s, store, batch, rows[k], 0)) return false;
        held = numbers.size();
        numbers.resize(held + (n - k - 1));
        out = numbers.data();
      }
    }
    numbers.resize(held);
    return true;
  }
  if (s.kind == K::Min || s.kind == K::Max) {
    // Floats against a float best (not a NaN) are compared as numbers, the best
    // made a value again only at the end or before a row feed takes.
    const bool min = s.kind == K::Min;
    size_t k = 0;
    while (k < n) {
      if (s.best && s.best->is(Value::Kind::Float) && !std::isnan(s.best->as_float())) {
        double best = s.best->as_float();
        bool better = false;
        for (; k < n; ++k) {
          const ColumnValue& c = values[rows[k]];
          if (c.tag == ColumnValue::Tag::Absent) continue;
          if (c.tag != ColumnValue::Tag::Float || std::isnan(c.d)) break;
          if (min ? c.d < best : c.d > best) best = c.d, better = true;
        }
        if (better) s.best = Value::floating(best);
        if (k == n) break;
      }
      const ColumnValue& c = values[rows[k]];
      if (c.tag != ColumnValue::Tag::Absent && !feed_column_number(s, c) && !feed(s, store, batch, rows[k], 0))
        return false;
      ++k;
    }
    return true;
  }
  for (size_t k = 0; k < n; ++k) {
    const ColumnValue& c = values[rows[k]];
    if (c.tag != ColumnValue::Tag::Absent && !feed_column_number(s, c) && !feed(s, store, batch, rows[k], 0))
      return false;
  }
  return true;
}

void read_item_columns(ColumnsRead& columns, const BatchPlan& plan) {
  for (const OutputItem& item : plan.items) {
    columns.add(item.value.get());
    for (const OutputItem& further : item.more) columns.add(further.value.get());
  }
}

}  // namespace kyv::vec
