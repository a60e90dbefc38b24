#include "kyv/exec/vector/expression/compiled_entities.h"

#include <cctype>
#include <string>
#include <vector>

#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/vector/core/column_reads.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/label_set.h"
#include "kyv/value/interned_names.h"
#include "kyv/value/property_map.h"

namespace kyv::vec {

bool entity_value(const GraphBackend& store, int element, uint64_t id, Value& out) {
  if (id == kNoEntity) {
    out = Value::null();
    return true;
  }
  PendingEntities* pending = store.pending_entities();
  if (element % 2 == 0) {
    if (pending != nullptr) {
      out = Value::pending_node(id, *pending);
      return true;
    }
    auto node = read_node_value(store, id);
    if (!node) return false;
    out = std::move(*node);
    return true;
  }
  auto ends = store.relationship_endpoints(id);
  if (!ends) return false;
  if (pending != nullptr) {
    out = Value::pending_relationship(id, ends->start_node_id, ends->end_node_id, *pending);
    return true;
  }
  auto relationship = read_relationship_value(store, id);
  if (!relationship) return false;
  out = std::move(*relationship);
  return true;
}

namespace {

// An operation on one pattern element that reads the store of the run.
class ElementOperation : public CompiledOperation {
 public:
  explicit ElementOperation(int element) : element_(element) {}

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext&) override {
    store_ = &evaluator.store;
    last_value_ = Value::null();
  }

 protected:
  uint64_t id(const Batch& batch, size_t row) const { return batch.ids[static_cast<size_t>(element_)][row]; }
  // A null element (kNoEntity) reads as null, as the functions and label tests
  // give for a null value.
  static bool null_of(Value& out) {
    out = Value::null();
    return true;
  }

  int element_;
  const GraphBackend* store_ = nullptr;  // null until bound
  mutable Value last_value_;              // a result kept for the rows after
};

class EntityOperation final : public ElementOperation {
 public:
  using ElementOperation::ElementOperation;

  bool read(const Batch& batch, size_t row, Value& out) const override {
    return store_ != nullptr && entity_value(*store_, element_, id(batch, row), out);
  }
};

// True when the entity has every label (a node) or each label is its type (a
// relationship), as the store holds it now.
class LabelTestOperation final : public ElementOperation {
 public:
  LabelTestOperation(int element, std::vector<std::string> labels)
      : ElementOperation(element), labels_(std::move(labels)) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    Scalar s;
    if (!read_scalar(batch, row, s)) return false;
    out = s.tag == Tag::Null ? Value::null() : Value::boolean(s.b);
    return true;
  }

  bool read_scalar(const Batch& batch, size_t row, Scalar& out) const override {
    if (store_ == nullptr) return false;
    if (id(batch, row) == kNoEntity) {
      set_null(out);
      return true;
    }
    // Tested for the selection at once: a node found carrying every label has
    // them (one that seems not to is looked at on its own: an id no node has
    // any longer is the row pipeline's).
    if (tested_batch_ == &batch && tested_[row] != 0) {
      set_bool(out, true);
      return true;
    }
    bool all = true;
    if (element_ % 2 == 0) {
      auto view = store_->get_node(id(batch, row));
      if (!view) return false;
      for (size_t i = 0; i < labels_.size() && all; ++i) {
        // A label not yet in the table is looked for again: a write may add it.
        if (numbers_[i] == InternedNames::kNone) numbers_[i] = InternedNames::labels().find(labels_[i]);
        all = numbers_[i] != InternedNames::kNone && view->labels().contains_number(numbers_[i]);
      }
    } else {
      auto view = store_->get_relationship(id(batch, row));
      if (!view) return false;
      for (const std::string& label : labels_) all = all && label == view->rel_type();
    }
    set_bool(out, all);
    return true;
  }

  bool read_selection(const Batch& batch, const Selection& selection) const override {
    if (element_ % 2 != 0 || selection.empty() || store_ == nullptr) return false;
    for (uint32_t number : numbers_)
      if (number == InternedNames::kNone) return false;
    const size_t n = selection.size();
    if (tested_.size() < batch.capacity) tested_.resize(batch.capacity);
    scratch_.resize(n);
    const uint64_t* ids = batch.ids[static_cast<size_t>(element_)].get();
    for (size_t i = 0; i < numbers_.size(); ++i) {
      // The run's test of the label, or one made for this selection (the store
      // is not changed while it is read).
      std::unique_ptr<LabelColumnRead> own;
      const LabelColumnRead& test =
          batch.reads != nullptr ? batch.reads->label(numbers_[i]) : *(own = store_->label_column(numbers_[i]));
      test.test(ids, selection.data(), n, scratch_.data());
      for (size_t k = 0; k < n; ++k) {
        uint8_t& t = tested_[selection[k]];
        t = i == 0 ? scratch_[k] : static_cast<uint8_t>(t & scratch_[k]);
      }
    }
    tested_batch_ = &batch;
    return true;
  }

  void done_with_selection() const override { tested_batch_ = nullptr; }

  // The labels' numbers in the process-wide label table, which never drops a
  // name: looked up once per run, not per row.
  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) override {
    ElementOperation::bind_run(evaluator, context);
    numbers_.clear();
    for (const std::string& label : labels_) numbers_.push_back(InternedNames::labels().find(label));
  }

 private:
  std::vector<std::string> labels_;
  mutable std::vector<uint32_t> numbers_;  // kNone: not in the table when last looked for
  // read_selection: for each row of tested_batch_'s selection, 1 when the node
  // carries every label.
  mutable const Batch* tested_batch_ = nullptr;
  mutable std::vector<uint8_t> tested_, scratch_;
};

// The type of a relationship, as a text value made once for each type name the
// store hands out (its names stay put while it is unchanged).
class TypeOperation final : public ElementOperation {
 public:
  using ElementOperation::ElementOperation;

  bool read(const Batch& batch, size_t row, Value& out) const override {
    if (store_ == nullptr) return false;
    if (id(batch, row) == kNoEntity) return null_of(out);
    auto view = store_->get_relationship(id(batch, row));
    if (!view) return false;
    const std::string* type = &view->rel_type();
    if (type != last_type_ || last_value_.is_null()) {
      last_type_ = type;
      last_value_ = Value::string(*type);
    }
    out = last_value_;
    return true;
  }

 private:
  mutable const std::string* last_type_ = nullptr;
};

// The labels of a node as the labels function gives them from the node's value
// (in the order of its label set), the list made once for each run of nodes
// whose label sets hold the same labels in the same order.
class LabelsOperation final : public ElementOperation {
 public:
  using ElementOperation::ElementOperation;

  bool read(const Batch& batch, size_t row, Value& out) const override {
    if (store_ == nullptr) return false;
    if (id(batch, row) == kNoEntity) return null_of(out);
    auto view = store_->get_node(id(batch, row));
    if (!view) return false;
    const LabelSet& labels = view->labels();
    bool same = last_value_.is(Value::Kind::List) && labels.size() == last_numbers_.size();
    for (size_t i = 0; same && i < last_numbers_.size(); ++i) same = labels.number_at(i) == last_numbers_[i];
    if (!same) {
      last_numbers_.clear();
      ValueList names;
      names.reserve(labels.size());
      for (size_t i = 0; i < labels.size(); ++i) last_numbers_.push_back(labels.number_at(i));
      for (const auto& label : labels) names.push_back(Value::string(std::string(label)));
      last_value_ = Value::list(std::move(names));
    }
    out = last_value_;
    return true;
  }

 private:
  mutable std::vector<uint32_t> last_numbers_;
};

// The element of a pattern variable written as `e`, or -1.
int element_of_variable(const Expression& e, const Lowering& lowering) {
  const Expression* x = &e;
  while (const auto* p = x->get_if<ex::Parenthesized>()) x = &*p->inner;
  if (!x->is(Expression::Kind::Variable)) return -1;
  const int element = lowering.element_of(x->as<ex::Variable>().name);
  if (element < 0 || static_cast<size_t>(element) >= kMaxElements) return -1;
  lowering.uses[static_cast<size_t>(element)] = true;
  return element;
}

}  // namespace

std::unique_ptr<CompiledOperation> lower_entity_call(const FunctionCall& call, const Lowering& lowering) {
  if (!call.namespace_.empty() || call.arguments.size() != 1) return nullptr;
  std::string name = call.name;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name != "type" && name != "labels") return nullptr;
  const int element = element_of_variable(call.arguments.front(), lowering);
  if (element < 0) return nullptr;
  // type() of a node and labels() of a relationship fail as the functions do.
  if (name == "type") return element % 2 == 1 ? std::make_unique<TypeOperation>(element) : nullptr;
  return element % 2 == 0 ? std::make_unique<LabelsOperation>(element) : nullptr;
}

std::unique_ptr<CompiledOperation> lower_entity(int element) { return std::make_unique<EntityOperation>(element); }

std::unique_ptr<CompiledValue> lower_null_tested_entity(const Expression& operand, CompiledValue::ElementOf element_of,
                                                        std::array<bool, kMaxElements>& uses) {
  const Expression* x = &operand;
  while (const auto* p = x->get_if<ex::Parenthesized>()) x = &*p->inner;
  if (!x->is(Expression::Kind::Variable)) return nullptr;
  const int element = element_of(x->as<ex::Variable>().name);
  if (element < 0 || static_cast<size_t>(element) >= kMaxElements) return nullptr;
  uses[static_cast<size_t>(element)] = true;
  auto id = std::make_unique<CompiledValue>();
  id->kind = CompiledValue::Kind::Id;
  id->element = element;
  return id;
}

std::unique_ptr<CompiledOperation> lower_label_test(const ex::LabelCheck& check, const Lowering& lowering) {
  const int element = element_of_variable(*check.subject, lowering);
  if (element < 0) return nullptr;
  return std::make_unique<LabelTestOperation>(element, check.labels);
}

}  // namespace kyv::vec
