#include "kyv/exec/vector/column_set.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "kyv/exec/match/node_pins.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/exec/vector/column_map_set.h"
#include "kyv/exec/vector/column_targets.h"
#include "kyv/exec/vector/expression/compiled_value.h"
#include "kyv/exec/vector/held_rows.h"
#include "kyv/exec/vector/output/batch_outputs.h"
#include "kyv/exec/vector/output/row_outputs.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/exec/vector/with_columns.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/rising_run.h"
#include "kyv/store/written_column.h"
#include "kyv/value/property_key.h"
#include "kyv/value/property_value.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// Rows written to one key by one store call, and rows read between two polls.
constexpr size_t kColumnRows = 1024;

// The variable every item of `items` sets a property, properties or labels of,
// `labels` telling whether any item sets labels; nullptr when an item has
// another target, or an aggregate in its value.
const std::string* one_target(const std::vector<SetItem>& items, bool& labels) {
  const std::string* target = nullptr;
  labels = false;
  for (const SetItem& item : items) {
    const std::string* name = nullptr;
    if (item.kind() == SetItem::Kind::Labels) {
      name = &std::get<set_item::Labels>(item.value).variable;
      labels = true;
    } else if (item.kind() == SetItem::Kind::Property) {
      const auto& p = std::get<set_item::Property>(item.value);
      const auto* variable = p.target.get_if<ex::Variable>();
      if (variable == nullptr || contains_aggregate(p.value)) return nullptr;
      name = &variable->name;
    } else {
      const bool replace = item.kind() == SetItem::Kind::AllProperties;
      const auto& source = replace ? std::get<set_item::AllProperties>(item.value).value
                                   : std::get<set_item::MergeProperties>(item.value).value;
      if (contains_aggregate(source)) return nullptr;
      name = replace ? &std::get<set_item::AllProperties>(item.value).variable
                     : &std::get<set_item::MergeProperties>(item.value).variable;
    }
    if (target != nullptr && *target != *name) return nullptr;
    target = name;
  }
  return target;
}

// One key's values for the targets, in row order: one value for every row (a
// constant), or 8-byte scalars while every value is a boolean, an integer or a
// float of one kind, turned into PropertyValues at the first of another kind.
class ValueColumn {
 public:
  using Kind = WrittenColumn::Kind;

  void set_constant(PropertyValue value) {
    constant_ = true;
    values_.assign(1, std::move(value));
    kind_ = Kind::General;
  }
  bool constant() const { return constant_; }
  size_t size() const { return size_; }

  void push_scalar(Kind kind, uint64_t bits) {
    if (kind == kind_ || size_ == 0) {
      kind_ = kind;
      scalars_.push_back(bits);
      ++size_;
      return;
    }
    WrittenColumn one;
    one.kind = kind;
    one.constant = true;
    one.scalars = &bits;
    push(one.take(0));
  }
  // push_scalar of bits[0, n), at once while the column takes their kind.
  void push_scalars(Kind kind, const uint64_t* bits, size_t n) {
    if (kind == kind_ || size_ == 0) {
      kind_ = kind;
      scalars_.insert(scalars_.end(), bits, bits + n);
      size_ += n;
      return;
    }
    for (size_t i = 0; i < n; ++i) push_scalar(kind, bits[i]);
  }
  void push(PropertyValue value) {
    if (kind_ != Kind::General) {
      // A scalar of the column's kind stays a scalar; any other value turns
      // the column general.
      Kind kind = Kind::General;
      uint64_t bits = 0;
      switch (value.kind()) {
        case PropertyValue::Kind::Bool: kind = Kind::Bool, bits = value.as_bool() ? 1 : 0; break;
        case PropertyValue::Kind::Integer: kind = Kind::Integer, bits = static_cast<uint64_t>(value.as_int()); break;
        case PropertyValue::Kind::Float: kind = Kind::Float, bits = std::bit_cast<uint64_t>(value.as_float()); break;
        default: break;
      }
      if (kind != Kind::General && (kind == kind_ || size_ == 0)) return push_scalar(kind, bits);
      generalize();
    }
    values_.push_back(std::move(value));
    ++size_;
  }

  // Rows [begin, ...) as the store takes them.
  WrittenColumn view(size_t begin) {
    WrittenColumn out;
    out.kind = kind_;
    out.constant = constant_;
    if (kind_ == Kind::General) {
      out.values = values_.data() + (constant_ ? 0 : begin);
    } else {
      out.scalars = scalars_.data() + begin;
    }
    return out;
  }
  // The values as PropertyValues, `rows` of them for a constant.
  std::vector<PropertyValue>& general(size_t rows) {
    if (constant_) {
      constant_ = false;
      PropertyValue value = std::move(values_.front());
      values_.assign(rows, value);
      size_ = rows;
    } else {
      generalize();
    }
    return values_;
  }

 private:
  void generalize() {
    if (kind_ == Kind::General) return;
    WrittenColumn typed = view(0);
    values_.clear();
    values_.reserve(size_ + 1);
    for (size_t r = 0; r < size_; ++r) values_.push_back(typed.take(r));
    scalars_ = {};
    kind_ = Kind::General;
  }

  Kind kind_ = Kind::Integer;
  bool constant_ = false;
  size_t size_ = 0;
  std::vector<uint64_t> scalars_;
  std::vector<PropertyValue> values_;
};

// The targets written (in row order, nulls left out) and, by key, the values
// written to them. Targets that rise by one from the first, as a label's scan
// of a graph that only grew gives them, are kept as the first and their number
// until a list of them is needed (`listed`); else (`ids` not empty) as a list.
struct Columns {
  std::vector<uint64_t> ids;
  uint64_t run_first = 0;
  size_t run_count = 0;  // targets kept as a run; 0 once listed
  bool one_run = false;  // known to rise by one from the first
  std::vector<ValueColumn> values;

  size_t size() const { return ids.empty() ? run_count : ids.size(); }
  bool is_run() const { return ids.empty(); }
  // The targets as a list, made from the run on first need.
  std::vector<uint64_t>& listed() {
    if (ids.empty() && run_count != 0) {
      ids.resize(run_count);
      fill_rising(ids.data(), run_count, run_first);
      run_count = 0;
    }
    return ids;
  }
  // Targets [begin, begin + n) into `room` (resized), or their place in the list.
  std::span<const uint64_t> part(size_t begin, size_t n, std::vector<uint64_t>& room) const {
    if (!ids.empty()) return std::span<const uint64_t>(ids).subspan(begin, n);
    room.resize(n);
    fill_rising(room.data(), n, run_first + begin);
    return room;
  }
};

// The constant keys' columns: a parameter map's entries.
void fill_constants(const std::vector<SetKey>& keys, Columns& taken) {
  taken.values.resize(keys.size());
  for (size_t k = 0; k < keys.size(); ++k)
    if (keys[k].value == nullptr) taken.values[k].set_constant(keys[k].constant);
}

// The value `v` as a key's value is stored; false when it may not be stored. A
// map's entry (`as_is`) is stored whatever it is.
bool stored_value(Value v, bool as_is, PropertyValue& out) {
  if (!as_is && !check_property_value(v).ok()) return false;
  out = as_is ? stored_form(v) : value_to_property_value(std::move(v));
  return true;
}

// The value `e` gives on every row, evaluated once, when it reads nothing of a
// row: literals and parameters through calls that give the same value each
// time, or a temporal function reading one text (a date or time written out,
// never the clock). nullopt when `e` has another form or its evaluation fails
// (the rows then meet the failure where they would).
std::optional<Value> value_of_every_row(const ExpressionEvaluator& evaluator, const EvalContext& base,
                                        const Expression& e) {
  const Expression* at = &e;
  while (at->is(Expression::Kind::Parenthesized)) at = &*at->as<ex::Parenthesized>().inner;
  const auto nothing = [](std::string_view) { return false; };
  if (at->is(Expression::Kind::Literal) || at->is(Expression::Kind::Parameter)) return std::nullopt;  // compiled
  if (!match_detail::reads_only_outer(*at, nothing)) {
    if (!at->is(Expression::Kind::FunctionCall)) return std::nullopt;
    const FunctionCall& call = at->as<FunctionCall>();
    if (!call.namespace_.empty() || call.distinct || call.arguments.size() != 1 ||
        !match_detail::reads_only_outer(call.arguments.front(), nothing))
      return std::nullopt;
    std::string name = call.name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "date" && name != "time" && name != "localtime" && name != "datetime" && name != "localdatetime")
      return std::nullopt;
    auto argument = evaluate(evaluator, call.arguments.front(), base);
    if (!argument.ok() || !argument->is(Value::Kind::String)) return std::nullopt;
  }
  auto value = evaluate(evaluator, *at, base);
  if (!value.ok()) return std::nullopt;
  return std::move(*value);
}

// Whether `v` is integer arithmetic (+ - *) over integer constants, ids,
// properties and value slots (a WITH's count, say), which integers_over
// computes over a selection at once.
bool integer_tree(const CompiledValue& v) {
  switch (v.kind) {
    case CompiledValue::Kind::Constant: return v.constant.is(Value::Kind::Integer);
    case CompiledValue::Kind::Property:
    case CompiledValue::Kind::Id:
    case CompiledValue::Kind::Slot: return true;
    case CompiledValue::Kind::Arithmetic:
      return (v.op == BinaryOperator::Add || v.op == BinaryOperator::Subtract || v.op == BinaryOperator::Multiply) &&
             integer_tree(*v.left) && integer_tree(*v.right);
    default: return false;
  }
}

// The values of `v` (an integer_tree) on the selection's rows, out[i] for
// selection[i], where every operand is an integer and no step overflows;
// known[i] cleared on the other rows, which read_scalar then reads as always
// (a null, a float, an overflow: the evaluator's own operators). `scratch`
// holds the operands, a column per depth.
void integers_over(const CompiledValue& v, const Batch& batch, const Selection& selection, int64_t* out,
                   uint8_t* known, std::vector<std::vector<int64_t>>& scratch, size_t depth) {
  const size_t n = selection.size();
  switch (v.kind) {
    case CompiledValue::Kind::Constant: std::fill(out, out + n, v.constant.as_int()); return;
    case CompiledValue::Kind::Property:
      if (v.column_batch == &batch) {
        // Read for the selection beforehand (ColumnsRead).
        const ColumnValue* column = v.column.data();
        for (size_t i = 0; i < n; ++i) {
          const ColumnValue& c = column[selection[i]];
          const bool integer = c.tag == ColumnValue::Tag::Int;
          out[i] = integer ? c.i : 0;
          known[i] &= integer ? 1 : 0;
        }
        return;
      }
      for (size_t i = 0; i < n; ++i)
        if (!v.integer_at(batch, selection[i], out[i])) known[i] = 0;
      return;
    case CompiledValue::Kind::Id: {
      const uint64_t* ids = batch.ids[static_cast<size_t>(v.element)].get();
      for (size_t i = 0; i < n; ++i) {
        const uint64_t id = ids[selection[i]];
        out[i] = static_cast<int64_t>(id);
        known[i] &= id != kNoEntity ? 1 : 0;
      }
      return;
    }
    case CompiledValue::Kind::Slot: {
      const Value* values = batch.values[static_cast<size_t>(v.element)].get();
      for (size_t i = 0; i < n; ++i) {
        const Value& value = values[selection[i]];
        const bool integer = value.is(Value::Kind::Integer);
        out[i] = integer ? value.as_int() : 0;
        known[i] &= integer ? 1 : 0;
      }
      return;
    }
    default: break;
  }
  integers_over(*v.left, batch, selection, out, known, scratch, depth + 1);
  if (scratch.size() <= depth) scratch.resize(depth + 1);
  std::vector<int64_t>& operand = scratch[depth];
  operand.resize(n);
  const int64_t* right = operand.data();
  integers_over(*v.right, batch, selection, operand.data(), known, scratch, depth + 1);
  auto combine = [&](auto step) {
    for (size_t i = 0; i < n; ++i) known[i] &= step(out[i], right[i], &out[i]) ? 0 : 1;
  };
  switch (v.op) {
    case BinaryOperator::Add: combine([](int64_t x, int64_t y, int64_t* r) { return __builtin_add_overflow(x, y, r); }); break;
    case BinaryOperator::Subtract:
      combine([](int64_t x, int64_t y, int64_t* r) { return __builtin_sub_overflow(x, y, r); });
      break;
    default: combine([](int64_t x, int64_t y, int64_t* r) { return __builtin_mul_overflow(x, y, r); }); break;
  }
}

// At most this many elements of a list a row's value builds are read as items of their own.
constexpr size_t kMostListedElements = 8;

// The number of elements of `e` when it is a list literal that reads the row
// (`[p.id, p.age]`), whose elements the plan then computes as items of their
// own, the list made of their values row by row; 0 for any other value (a list
// of literals and parameters, say, which the plan holds as one constant).
size_t listed_elements(const Expression& e) {
  const auto* list = e.get_if<ex::List>();
  if (list == nullptr || list->elements.empty() || list->elements.size() > kMostListedElements) return 0;
  const auto nothing = [](std::string_view) { return false; };
  return match_detail::reads_only_outer(e, nothing) ? 0 : list->elements.size();
}

// The batched rows' target ids and values, taken as the scans hand them on:
// every value of every row computed and checked as a property value before the
// first change; the values of a row whose target is null are dropped. The
// plan's items after the target are the computed keys' values, in key order (a
// list literal that reads the row as its elements, listed_elements). A value
// the plan holds as a constant (a literal, a parameter) is made once.
class ColumnSetOutput final : public BatchOutput {
 public:
  // `held`, when given, takes the rows' names after the computed values.
  ColumnSetOutput(const ExpressionEvaluator& evaluator, const EvalContext& base, const BatchPlan& plan,
                  const std::vector<SetKey>& keys, Columns& out, HeldRows* held)
      : store_(evaluator.store), plan_(plan), keys_(keys), held_(held), out_(out), columns_(out.values) {
    out.one_run = true;
    fill_constants(keys, out);
    size_t at = 1;  // the next key's first item
    for (size_t k = 0; k < keys.size(); ++k) {
      if (keys[k].value == nullptr) continue;
      const OutputItem& item = plan_.items[at];
      computed_.push_back(k);
      first_item_.push_back(at);
      elements_.push_back(listed_elements(*keys[k].value));
      at += std::max<size_t>(1, elements_.back());
      if (elements_.back() != 0 || item.kind != OutputItem::Kind::Value) continue;
      // A value that reads nothing of a row (a temporal value written out,
      // say) is made once, as a constant is; a null one is left to the rows.
      std::optional<Value> once;
      if (item.value->kind == CompiledValue::Kind::Constant) {
        once = item.value->constant;
      } else {
        once = value_of_every_row(evaluator, base, *keys[k].value);
        if (!once || once->is(Value::Kind::Null)) continue;
      }
      PropertyValue value;
      if (stored_value(std::move(*once), keys[k].as_is, value)) {
        columns_[k].set_constant(std::move(value));
      } else {
        constants_fail_ = true;
      }
    }
    if (held_ != nullptr) held_->begin(plan_, at);
  }

  Take take(const Batch& batch, const Selection& selection) override {
    if (selection.empty()) return Take::More;
    if (constants_fail_) return Take::NeedsRows;
    if (held_ != nullptr && !held_->take(store_, batch, selection)) return Take::NeedsRows;
    const uint64_t* targets = batch.ids[static_cast<size_t>(plan_.items.front().element)].get();
    ColumnsRead columns(batch, selection);
    for (size_t j = 0; j < computed_.size(); ++j) {
      if (columns_[computed_[j]].constant()) continue;
      for (size_t i = 0; i < std::max<size_t>(1, elements_[j]); ++i)
        columns.add(plan_.items[first_item_[j] + i].value.get());
    }
    const size_t n = selection.size();
    for (size_t j = 0; j < computed_.size(); ++j) {
      const size_t k = computed_[j];
      ValueColumn& column = columns_[k];
      if (column.constant()) continue;
      const OutputItem& item = plan_.items[first_item_[j]];
      if (elements_[j] != 0) {
        for (uint16_t row : selection)
          if (!push_list(batch, j, row, targets[row] != kNoEntity, column)) return Take::NeedsRows;
        continue;
      }
      if (item.kind == OutputItem::Kind::Value && integer_tree(*item.value)) {
        // Integer arithmetic over the selection at once; a row it does not
        // settle is read as always.
        integers_.resize(n);
        known_.assign(n, 1);
        integers_over(*item.value, batch, selection, integers_.data(), known_.data(), scratch_, 0);
        if (std::find(known_.begin(), known_.end(), 0) == known_.end()) {
          // Every row settled: the targets' values pushed at once.
          size_t kept = 0;
          for (size_t i = 0; i < n; ++i) {
            integers_[kept] = integers_[i];
            kept += targets[selection[i]] != kNoEntity ? 1 : 0;
          }
          column.push_scalars(WrittenColumn::Kind::Integer, reinterpret_cast<const uint64_t*>(integers_.data()), kept);
          continue;
        }
        for (size_t i = 0; i < n; ++i) {
          const uint16_t row = selection[i];
          if (known_[i] == 0) {
            if (!push_value(batch, item, row, keys_[k].as_is, targets[row] != kNoEntity, column)) return Take::NeedsRows;
          } else if (targets[row] != kNoEntity) {
            column.push_scalar(WrittenColumn::Kind::Integer, static_cast<uint64_t>(integers_[i]));
          }
        }
        continue;
      }
      for (uint16_t row : selection) {
        if (!push_value(batch, item, row, keys_[k].as_is, targets[row] != kNoEntity, column)) return Take::NeedsRows;
      }
    }
    // The targets, null ones left out. Every row of the batch, rising by one
    // (a label's scan of a graph that only grew), holds no null: the run grows,
    // or the batch is copied at once.
    if (selection.back() + 1u == n && targets[0] <= kNoEntity - n && rises_by_one(targets, n)) {
      if (out_.is_run() && (out_.run_count == 0 || out_.run_first + out_.run_count == targets[0])) {
        if (out_.run_count == 0) out_.run_first = targets[0];
        out_.run_count += n;
        return Take::More;
      }
      append(targets, n);
      return Take::More;
    }
    if (kept_.size() < n) kept_.resize(n);
    size_t kept = 0;
    for (uint16_t row : selection) {
      kept_[kept] = targets[row];
      kept += targets[row] != kNoEntity ? 1 : 0;
    }
    if (kept != 0) {
      out_.one_run = out_.one_run && rises_by_one(kept_.data(), kept);
      append(kept_.data(), kept);
    }
    return Take::More;
  }
  std::optional<RecordSet> finish() override { return RecordSet{}; }

 private:
  // Appends ids[0, n) (n > 0, rising by one among themselves when the targets
  // are to stay one run) to the listed targets.
  void append(const uint64_t* ids, size_t n) {
    std::vector<uint64_t>& listed = out_.listed();
    out_.one_run = out_.one_run && (listed.empty() || listed.back() + 1 == ids[0]);
    listed.insert(listed.end(), ids, ids + n);
  }

  // The item's value on `row`, pushed onto `column` as it is stored when
  // `kept`; false when it fails or may not be stored (the row pipeline then
  // meets the error at its row).
  bool push_value(const Batch& batch, const OutputItem& item, size_t row, bool as_is, bool kept, ValueColumn& column) {
    using Kind = WrittenColumn::Kind;
    if (item.kind == OutputItem::Kind::Value && is_sum(*item.value)) {
      // Texts joined where they lie, no value made for the operands or the sum.
      text_.clear();
      if (append_texts(*item.value, batch, row, 0)) {
        if (kept) column.push(PropertyValue::string(std::string_view(text_)));
        return true;
      }
    }
    if (item.kind == OutputItem::Kind::Value && item.value->read_scalar(batch, row, scalar_)) {
      if (!kept) return true;
      switch (scalar_.tag) {
        case Tag::Null: column.push(PropertyValue::null()); return true;
        case Tag::Bool: column.push_scalar(Kind::Bool, scalar_.b ? 1 : 0); return true;
        case Tag::Int: column.push_scalar(Kind::Integer, static_cast<uint64_t>(scalar_.i)); return true;
        case Tag::Float: column.push_scalar(Kind::Float, std::bit_cast<uint64_t>(scalar_.d)); return true;
        case Tag::String: column.push(PropertyValue::string(scalar_.s)); return true;
        case Tag::Other: break;
      }
    }
    auto value = item_value(store_, batch, item, row);
    PropertyValue stored;
    if (!value || !stored_value(std::move(*value), as_is, stored)) return false;
    if (kept) column.push(std::move(stored));
    return true;
  }

  // The list of computed key j's element items on `row`, pushed onto `column`
  // as it is stored when `kept`; false as push_value.
  bool push_list(const Batch& batch, size_t j, size_t row, bool kept, ValueColumn& column) {
    const size_t count = elements_[j];
    if (!keys_[computed_[j]].as_is) {
      // Each element made as it is stored, a plain one (a null, boolean, number
      // or text) read with no Value made for it.
      PropertyList list;
      list.reserve(count);
      for (size_t i = 0; i < count; ++i) {
        const OutputItem& item = plan_.items[first_item_[j] + i];
        if (item.kind == OutputItem::Kind::Value && item.value->read_scalar(batch, row, scalar_) &&
            scalar_.tag != Tag::Other) {
          switch (scalar_.tag) {
            case Tag::Null: list.push_back(PropertyValue::null()); break;
            case Tag::Bool: list.push_back(PropertyValue::boolean(scalar_.b)); break;
            case Tag::Int: list.push_back(PropertyValue::integer(scalar_.i)); break;
            case Tag::Float: list.push_back(PropertyValue::floating(scalar_.d)); break;
            default: list.push_back(PropertyValue::string(scalar_.s)); break;
          }
          continue;
        }
        std::optional<Value> element = item_value(store_, batch, item, row);
        if (!element || !check_property_value(*element).ok()) return false;
        list.push_back(value_to_property_value(std::move(*element)));
      }
      if (kept) column.push(PropertyValue::list(std::move(list)));
      return true;
    }
    ValueList list;
    list.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      std::optional<Value> element = item_value(store_, batch, plan_.items[first_item_[j] + i], row);
      if (!element) return false;
      list.push_back(std::move(*element));
    }
    PropertyValue stored;
    if (!stored_value(Value::list(std::move(list)), keys_[computed_[j]].as_is, stored)) return false;
    if (kept) column.push(std::move(stored));
    return true;
  }

  static bool is_sum(const CompiledValue& v) {
    return v.kind == CompiledValue::Kind::Arithmetic && v.op == BinaryOperator::Add;
  }
  // Appends to text_ what `v` gives on `row` when it is a text, or a sum whose
  // every operand (through sums) reads as a text: the sum is then those texts
  // joined in order, as + joins two texts. False otherwise (a number or a null
  // among them), the row then read as always.
  bool append_texts(const CompiledValue& v, const Batch& batch, size_t row, size_t depth) {
    if (is_sum(v) && depth < 64)
      return append_texts(*v.left, batch, row, depth + 1) && append_texts(*v.right, batch, row, depth + 1);
    if (!v.read_scalar(batch, row, scalar_) || scalar_.tag != Tag::String) return false;
    text_.append(scalar_.s);
    return true;
  }

  const GraphBackend& store_;
  const BatchPlan& plan_;
  const std::vector<SetKey>& keys_;
  HeldRows* held_;
  std::vector<size_t> computed_;  // the keys computed over the rows, in order
  std::vector<size_t> first_item_;  // by computed key: its first item
  std::vector<size_t> elements_;    // by computed key: its list's element items, or 0
  bool constants_fail_ = false;   // a constant value that may not be stored
  Scalar scalar_;
  std::string text_;               // a sum of texts, joined
  std::vector<uint64_t> kept_;     // a batch's targets, null ones left out
  std::vector<int64_t> integers_;  // integers_over's values, rows it settles and operands
  std::vector<uint8_t> known_;
  std::vector<std::vector<int64_t>> scratch_;
  Columns& out_;
  std::vector<ValueColumn>& columns_;
};

// The projection of a WITH that a RETURN of the same items gives as it does:
// no WHERE, ORDER BY, SKIP or LIMIT, every item named.
bool returnable(const WithClause& with) {
  const Projection& projection = with.projection;
  if (with.where_clause || projection.order_by || projection.skip || projection.limit ||
      projection.items.kind != ProjectionItems::Kind::Explicit)
    return false;
  for (const ProjectionItem& item : projection.items.items)
    if (!item.alias && item.expression.kind() != Expression::Kind::Variable) return false;
  return true;
}

// The reading clauses [0, end), the last a WITH, with a RETURN of its items in
// its place.
std::vector<Clause> returned_with(const std::vector<Clause>& clauses, size_t end) {
  std::vector<Clause> read(clauses.begin(), clauses.begin() + static_cast<std::ptrdiff_t>(end - 1));
  ReturnClause ret;
  ret.projection = clauses[end - 1].with().projection;
  read.push_back(Clause{Clause::Kind::Return, std::move(ret)});
  return read;
}

// Every row's target and property values, evaluated row after row over the
// rows of the WITH, as the row pipeline's SET evaluates them; false when a value
// fails or may not be stored, or a target is of the other kind than `kind`.
bool evaluate_rows(const ExpressionEvaluator& evaluator, const std::string& target, const std::vector<SetKey>& keys,
                   const EvalContext& base, const RecordSet& rows, TargetKind kind, Columns& out) {
  fill_constants(keys, out);
  if (rows.empty()) return true;
  // A name the rows hold is read from its slot (the rows share one layout);
  // any other expression is evaluated.
  const RowLayout* layout = rows.front().layout();
  auto slot_of = [&](const Expression& e) {
    const auto* variable = e.get_if<ex::Variable>();
    return variable != nullptr ? rows.front().slot_of(variable->name) : RowLayout::npos;
  };
  const Expression target_name{ex::Variable{target}};
  const size_t target_slot = slot_of(target_name);
  std::vector<size_t> slots;  // by key
  for (const SetKey& key : keys) slots.push_back(key.value != nullptr ? slot_of(*key.value) : RowLayout::npos);
  EvalContext context = EvalContext::layered_over(base);
  auto value_of = [&](const Record& row, const Expression& e, size_t slot) -> ExecResult<Value> {
    if (slot != RowLayout::npos && row.layout() == layout) return row.value(slot);
    return evaluate(evaluator, e, context);
  };
  std::vector<PropertyValue> row_values(keys.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r % kColumnRows == 0) poll_interrupt();
    const Record& row = rows[r];
    context.load_record_view(row);
    auto entity = value_of(row, target_name, target_slot);
    if (!entity.ok()) return false;
    for (size_t k = 0; k < keys.size(); ++k) {
      if (keys[k].value == nullptr) continue;
      auto value = value_of(row, *keys[k].value, slots[k]);
      if (!value.ok() || !stored_value(std::move(*value), keys[k].as_is, row_values[k])) return false;
    }
    if (!entity->is(Value::Kind::Node) && !entity->is(Value::Kind::Relationship)) continue;
    if (entity->is(Value::Kind::Node) != (kind == TargetKind::Node)) return false;
    out.listed().push_back(kind == TargetKind::Node ? entity->node_id() : entity->relationship_id());
    for (size_t k = 0; k < keys.size(); ++k)
      if (keys[k].value != nullptr) out.values[k].push(std::move(row_values[k]));
  }
  return true;
}

// The target ids and values of the rows of reading clauses [0, end) that the
// batched road reads whole, through the stages after a WITH where they hold one
// (with_columns.h), as a RETURN of `target` and the computed keys' values would
// give them (and the rows' names into `held`, when given); the plan kept under `key`. nullopt when the road does not answer
// them; false when a value fails or may not be stored. `kind` becomes the kind
// the plan holds (an UNWIND's element, say: planned_kind).
std::optional<bool> read_columns(const ClauseRunner& runner, const std::vector<Clause>& clauses, size_t end,
                                 const std::string& target, const std::vector<SetKey>& keys, TargetKind& kind,
                                 const void* key, const EvalContext& base, Columns& taken,
                                 HeldRows* held = nullptr) {
  std::vector<const Expression*> values;
  for (const SetKey& k : keys) {
    if (k.value == nullptr) continue;
    if (listed_elements(*k.value) == 0) {
      values.push_back(k.value);
      continue;
    }
    for (const Expression& element : k.value->as<ex::List>().elements) values.push_back(&element);
  }
  KeptPlan kept(key);
  const BatchPlan* plan = reading_plan(
      kept,
      [&]() -> ReadingClauses {
        return std::make_shared<const std::vector<Clause>>(reading_values(clauses, end, target, values, held != nullptr ? held->names() : std::vector<std::string>{}));
      },
      runner.evaluator, base, true);
  if (plan == nullptr) return std::nullopt;
  const BatchPlan* returned = returning_plan(*plan);
  if (returned == nullptr || !plain_rows(*returned) || planned_kind(*returned, kind) == TargetKind::Other)
    return std::nullopt;
  kind = planned_kind(*returned, kind);
  ColumnSetOutput output(runner.evaluator, base, *returned, keys, taken, held);
  return feed_returning(*plan, runner.evaluator, base, output);
}

// The item keys, each with its number in `counted`.
struct ItemKey {
  PropertyKey key;
  uint32_t number;
};

// Whether no id comes twice among `ids` (in any order), told by a bit per id
// up to the largest; false, untold, when those bits would outweigh the ids.
bool each_once(std::span<const uint64_t> ids) {
  if (ids.empty()) return true;
  const uint64_t top = *std::max_element(ids.begin(), ids.end());
  if (top / 64 > ids.size()) return false;
  std::vector<uint64_t> seen(top / 64 + 1, 0);
  for (uint64_t id : ids) {
    uint64_t& word = seen[id / 64];
    const uint64_t bit = uint64_t{1} << (id % 64);
    if ((word & bit) != 0) return false;
    word |= bit;
  }
  return true;
}

// The writes, a batch of rows at a time, one key over the batch at a time (of
// nodes, or of relationships). Each (id, key) counts once: a run of ids rising
// by one is counted as a run where the ids so far have all risen (none met twice).
ExecStatus write_columns(GraphBackend& store, bool nodes, Columns& written, const std::vector<ItemKey>& keys,
                         PropertyKeySet& counted) {
  const size_t count = written.size();
  ReplacedColumn replaced;
  std::vector<uint64_t> room;
  for (size_t begin = 0; begin < count; begin += kColumnRows) {
    const size_t end = std::min(count, begin + kColumnRows);
    const std::span<const uint64_t> batch = written.part(begin, end - begin, room);
    for (size_t k = 0; k < keys.size(); ++k) {
      if (nodes) {
        KYV_TRY_STATUS(store.write_node_values(batch, keys[k].key, written.values[k].view(begin), replaced));
      } else {
        std::vector<PropertyValue>& column = written.values[k].general(count);
        KYV_TRY_STATUS(store.write_relationship_column(
            batch, keys[k].key, std::span(column).subspan(begin, end - begin), replaced));
      }
    }
  }
  // Distinct numbers only: an item repeating a key adds no pair.
  std::vector<uint32_t> numbers;
  for (const ItemKey& key : keys)
    if (std::find(numbers.begin(), numbers.end(), key.number) == numbers.end()) numbers.push_back(key.number);
  if (count > 0 && counted.empty() && written.one_run) {
    // One run, as a label's scan of a graph that only grew gives it.
    const uint64_t first = written.is_run() ? written.run_first : written.ids.front();
    for (uint32_t number : numbers) counted.insert_new_run(first, count, number);
    return Unit{};
  }
  const std::span<const uint64_t> ids = written.listed();
  const bool rising = std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end();
  if (!rising || !counted.empty()) {
    if (counted.empty() && each_once(ids)) {
      for (uint64_t id : ids)
        for (uint32_t number : numbers) counted.insert_new(id, number);
      return Unit{};
    }
    counted.reserve(count * numbers.size());
    for (uint64_t id : ids)
      for (uint32_t number : numbers) counted.insert(id, number);
    return Unit{};
  }
  for (size_t begin = 0; begin < count;) {
    size_t end = begin + 1;
    while (end < count && ids[end] == ids[end - 1] + 1) ++end;
    for (uint32_t number : numbers) counted.insert_new_run(ids[begin], end - begin, number);
    begin = end;
  }
  return Unit{};
}

// The label items' labels added to every target, a batch of rows at a time,
// each label over the batch in the items' order: each node gains its labels in
// the order the row pipeline gives them. Every label named counts once when
// there is a target. One interrupt question (and undo entry) per batch and label.
ExecStatus add_labels(GraphBackend& store, const Columns& targets, const std::vector<SetItem>& items,
                      LabelNameSet& added) {
  std::vector<const std::string*> labels;
  for (const SetItem& item : items)
    if (item.kind() == SetItem::Kind::Labels)
      for (const std::string& label : std::get<set_item::Labels>(item.value).labels) labels.push_back(&label);
  const size_t count = targets.size();
  if (count == 0) return Unit{};
  std::vector<uint64_t> gained;
  std::vector<uint64_t> room;
  for (size_t begin = 0; begin < count; begin += kColumnRows) {
    const std::span<const uint64_t> batch = targets.part(begin, std::min(kColumnRows, count - begin), room);
    for (const std::string* label : labels) {
      gained.clear();
      KYV_TRY_STATUS(store.add_label_to_nodes(batch, *label, gained));
    }
  }
  for (const std::string* label : labels) added.insert(*label);
  return Unit{};
}

// The position of the part's one updating clause when it is of `kind` and
// either closes the part or only reading clauses follow it (held_rows.h), which
// then get the rows' names held for them in `held`; nullopt for another form.
std::optional<size_t> lone_write(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                 const EvalContext& base, Clause::Kind kind, std::optional<HeldRows>& held) {
  size_t end = clauses.size();
  while (end > 0 && !is_updating_clause(clauses[end - 1].kind)) --end;
  if (end < 2 || clauses[--end].kind != kind) return std::nullopt;
  for (size_t i = 0; i < end; ++i)
    if (is_updating_clause(clauses[i].kind)) return std::nullopt;
  if (end + 1 == clauses.size()) return end;
  if (!reads_after(clauses, end + 1)) return std::nullopt;
  // The stages' plan is kept under the clause's own value, which no other road keys a plan under.
  held.emplace(&clauses[end].value);
  if (!held->choose_names(runner, clauses, end, base)) return std::nullopt;
  return end;
}

// The part's result once its write is done: the write's own, or that of the
// clauses after it over the held rows, with the write's statistics.
ExecResult<QueryResult> written(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                const EvalContext& base, size_t end, std::optional<HeldRows>& held,
                                QueryResult&& result) {
  if (!held) {
    result.stats.derive_counters();
    return ExecResult<QueryResult>(std::move(result));
  }
  ExecResult<QueryResult> answer = held->read_after(runner, clauses, base, end + 1);
  if (!answer.ok()) return answer;
  merge_stats(result.stats, std::move(answer->stats));
  result.stats.derive_counters();
  answer->stats = std::move(result.stats);
  return answer;
}

}  // namespace

std::optional<ExecResult<QueryResult>> run_column_set(const ClauseRunner& runner, const std::vector<Clause>& clauses,
                                                      const EvalContext& base) {
  if (runner.executor == nullptr || base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  std::optional<HeldRows> held;
  const std::optional<size_t> at = lone_write(runner, clauses, base, Clause::Kind::Set, held);
  if (!at) return std::nullopt;
  const size_t end = *at;
  const std::vector<SetItem>& items = clauses[end].set().items;
  bool labels = false;
  const std::string* target = one_target(items, labels);
  if (target == nullptr) return std::nullopt;
  TargetKind kind = bound_kind(clauses, end, *target);
  if (kind == TargetKind::Other || (labels && kind == TargetKind::Relationship)) return std::nullopt;
  const std::optional<SetKeys> set = set_keys(items, base);
  if (!set) return std::nullopt;
  GraphBackend& store = runner.executor->store;
  Columns taken;
  // The rows of the reading clauses (or a closing WITH's rows or groups, under
  // the WITH), a batch at a time, the values computed over their columns.
  const bool closing_with = clauses[end - 1].kind == Clause::Kind::With;
  // Else kept under the first item's value (the first item itself for a label
  // item), which no other road keys a plan under.
  const void* key = &items.front();
  if (const auto* p = std::get_if<set_item::Property>(&items.front().value)) key = &p->value;
  if (closing_with) key = &clauses[end - 1];
  const std::optional<bool> columns =
      read_columns(runner, clauses, end, *target, set->keys, kind, key, base, taken, held ? &*held : nullptr);
  if (columns) {
    if (!*columns) return std::nullopt;
  } else if (closing_with && kind != TargetKind::Unwound && !held) {
    // The rows of a closing WITH (its groups, say), made by the batched road as
    // a RETURN of its items would make them; the values evaluated over them.
    if (!returnable(clauses[end - 1].with())) return std::nullopt;
    // Kept under the first item, which no other road keys a plan under.
    KeptPlan kept(&items.front());
    const BatchPlan* plan = reading_plan(
        kept, [&] { return std::make_shared<const std::vector<Clause>>(returned_with(clauses, end)); },
        runner.evaluator, base);
    if (plan == nullptr) return std::nullopt;
    auto rows = run_plan(*plan, runner.evaluator, base);
    if (!rows || !evaluate_rows(runner.evaluator, *target, set->keys, base, rows->records, kind, taken))
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Labels go on nodes alone (an UNWIND's elements are known once planned).
  if (labels && kind != TargetKind::Node) return std::nullopt;

  QueryResult result;
  PropertyKeySet& counted =
      kind == TargetKind::Node ? result.stats.set_node_properties : result.stats.set_relationship_properties;
  std::vector<ItemKey> keys;
  keys.reserve(set->keys.size());
  for (const SetKey& k : set->keys) keys.push_back(ItemKey{intern_property_key(*k.key), counted.key_number(*k.key)});
  // Labels and properties are apart in the store: the properties written first
  // and the labels after leave each entity as the row pipeline's order does.
  // A replace is the merge of its keys once each entity holds no other key and
  // its kept keys stand in the map's order.
  if (set->replace) {
    std::vector<PropertyKey> stored;
    std::vector<const std::vector<PropertyValue>*> values;
    for (const ItemKey& k : keys) stored.push_back(k.key);
    for (ValueColumn& column : taken.values) values.push_back(&column.general(taken.size()));
    auto ready = ready_for_replace(store, kind == TargetKind::Node, taken.listed(), values, stored);
    if (!ready.ok()) return ExecResult<QueryResult>(ready.take_error());
  }
  if (!keys.empty()) {
    auto written = write_columns(store, kind == TargetKind::Node, taken, keys, counted);
    if (!written.ok()) return ExecResult<QueryResult>(written.take_error());
  }
  if (labels) {
    auto added = add_labels(store, taken, items, result.stats.added_labels);
    if (!added.ok()) return ExecResult<QueryResult>(added.take_error());
  }
  return written(runner, clauses, base, end, held, std::move(result));
}

std::optional<ExecResult<QueryResult>> run_column_remove(const ClauseRunner& runner,
                                                         const std::vector<Clause>& clauses, const EvalContext& base) {
  if (runner.executor == nullptr || base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  std::optional<HeldRows> held;
  const std::optional<size_t> at = lone_write(runner, clauses, base, Clause::Kind::Remove, held);
  if (!at) return std::nullopt;
  const size_t end = *at;
  const std::vector<RemoveItem>& items = clauses[end].remove().items;
  // Every item of one variable: a property of it (its name the target) or its labels.
  const std::string* target = nullptr;
  bool labels = false;
  for (const RemoveItem& item : items) {
    const std::string* name = nullptr;
    if (item.kind() == RemoveItem::Kind::Labels) {
      name = &std::get<remove_item::Labels>(item.value).variable;
      labels = true;
    } else if (const auto* variable = std::get<remove_item::Property>(item.value).target.get_if<ex::Variable>()) {
      name = &variable->name;
    }
    if (name == nullptr || (target != nullptr && *target != *name)) return std::nullopt;
    target = name;
  }
  if (target == nullptr) return std::nullopt;
  TargetKind kind = bound_kind(clauses, end, *target);
  if (kind == TargetKind::Other || (labels && kind == TargetKind::Relationship)) return std::nullopt;
  Columns taken;
  // Kept under the first item, which no other road keys a plan under.
  const std::optional<bool> read = read_columns(runner, clauses, end, *target, {}, kind, &items.front(), base, taken,
                                                held ? &*held : nullptr);
  if (!read || !*read || (labels && kind != TargetKind::Node)) return std::nullopt;

  // As the row pipeline's REMOVE: each (id, property) once in the order the rows
  // and items name them, removed in that order, then each (id, label) likewise.
  GraphBackend& store = runner.executor->store;
  QueryResult result;
  std::vector<std::pair<std::string_view, EntityIdSet>> seen;
  auto first_time = [&](uint64_t id, std::string_view name) {
    auto at = std::find_if(seen.begin(), seen.end(), [&](const auto& entry) { return entry.first == name; });
    if (at == seen.end()) at = seen.emplace(seen.end(), name, EntityIdSet{});
    return at->second.insert(id);
  };
  for (uint64_t id : taken.listed()) {
    for (const RemoveItem& item : items) {
      if (item.kind() != RemoveItem::Kind::Property) continue;
      const std::string& key = std::get<remove_item::Property>(item.value).key;
      if (!first_time(id, key)) continue;
      auto removed = kind == TargetKind::Node ? store.remove_node_property(id, key) : store.remove_relationship_property(id, key);
      if (!removed.ok()) return ExecResult<QueryResult>(removed.take_error());
    }
  }
  // The labels a batch of rows at a time, each label over the batch in the
  // items' order: a node loses them as the row pipeline takes them off (a node
  // or label met again finds the label gone). One interrupt question and undo
  // entry per batch and label.
  std::vector<const std::string*> labels_named;
  for (const RemoveItem& item : items)
    if (item.kind() == RemoveItem::Kind::Labels)
      for (const std::string& label : std::get<remove_item::Labels>(item.value).labels)
        labels_named.push_back(&label);
  std::vector<LabelPlace> removed;
  const std::span<const uint64_t> ids = taken.listed();
  for (size_t begin = 0; begin < ids.size() && !labels_named.empty(); begin += kColumnRows) {
    const std::span<const uint64_t> batch = ids.subspan(begin, std::min(kColumnRows, ids.size() - begin));
    for (const std::string* label : labels_named) {
      removed.clear();
      auto status = store.remove_label_from_nodes(batch, *label, removed);
      if (!status.ok()) return ExecResult<QueryResult>(status.take_error());
      if (!removed.empty()) result.stats.removed_labels.insert(*label);
    }
  }
  return written(runner, clauses, base, end, held, std::move(result));
}

}  // namespace kyv::vec
