/*
 * Resolves names by walking from a context outwards through its parents, looking in each one's own
 * scope first and then in its viewed row. Layers link to their parent by raw pointer, which keeps
 * them cheap to make per row. The hinted lookup takes the same path but can skip the name search
 * in a viewed row.
 */
#include "kyv/exec/run/eval_context.h"

namespace kyv {

namespace {
const ParameterMap& empty_parameters() {
  static const ParameterMap empty;
  return empty;
}
}  // namespace

EvalContext::EvalContext() = default;

// The map pointer is read from the member, not the moved-from argument; this relies on parameters_
// being declared before parameter_map_.
EvalContext::EvalContext(SharedParameters parameters)
    : parameters_(std::move(parameters)), parameter_map_(parameters_.get()) {}

EvalContext EvalContext::layered_over(const EvalContext& parent) {
  // Layers are made for every row and element: they share the parameters
  // without touching their reference count.
  EvalContext child;
  child.parameter_map_ = parent.parameter_map_;
  child.parent_ = &parent;
  return child;
}

const Value* EvalContext::lookup(std::string_view name) const {
  for (const EvalContext* c = this; c != nullptr; c = c->parent_) {
    if (const Value* v = c->scope_.find(name)) return v;
    if (c->row_ != nullptr)
      if (const Value* v = record_get(*c->row_, name)) return v;
  }
  return nullptr;
}

namespace {

constexpr unsigned kSlotBits = 16;
constexpr uint64_t kSlotMask = (uint64_t{1} << kSlotBits) - 1;

const Value* find_in_row(const Record& row, std::string_view name, const ex::LookupHint& hint) {
  const RowLayout* layout = row.layout();
  if (layout == nullptr) return nullptr;
  const uint64_t packed = hint.packed.load(std::memory_order_relaxed);
  // The hint packs layout id and slot in one word: id 5 and slot 3 give 5 * 65536 + 3 = 327683,
  // which unpacks to 5 and 3. It holds no name, so a hint must serve one name only.
  if ((packed >> kSlotBits) == layout->id()) return &row.value(packed & kSlotMask);
  const size_t slot = layout->slot_of(name);
  if (slot == RowLayout::npos) return nullptr;
  // Slots from 65535 up are not remembered and are searched by name each time. Relaxed order
  // suffices because id and slot travel in a single atomic word.
  if (slot < kSlotMask) hint.packed.store((layout->id() << kSlotBits) | slot, std::memory_order_relaxed);
  return &row.value(slot);
}

}  // namespace

const Value* EvalContext::lookup(std::string_view name, const ex::LookupHint& hint) const {
  for (const EvalContext* c = this; c != nullptr; c = c->parent_) {
    if (!c->scope_.empty())
      if (const Value* v = c->scope_.find(name)) return v;
    if (c->row_ != nullptr)
      if (const Value* v = find_in_row(*c->row_, name, hint)) return v;
  }
  return nullptr;
}

void EvalContext::set(std::string name, Value value) { scope_.insert(std::move(name), std::move(value)); }

void EvalContext::bind_record(const Record& record) {
  for (const auto& [name, value] : record) scope_.insert(name, value);
}

void EvalContext::load_record(const Record& record) {
  scope_.clear();
  // Without this reset, columns of a row viewed earlier would still be found behind the new
  // bindings.
  row_ = nullptr;
  bind_record(record);
}

const ParameterMap& EvalContext::parameters() const { return parameter_map_ ? *parameter_map_ : empty_parameters(); }

EvalContext eval_context_with_parameters(ParameterMap parameters) {
  return EvalContext(std::make_shared<const ParameterMap>(std::move(parameters)));
}

}  // namespace kyv
