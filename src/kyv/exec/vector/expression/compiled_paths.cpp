#include "kyv/exec/vector/expression/compiled_paths.h"

#include <cctype>
#include <string>

#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/expression/compiled_entities.h"
#include "kyv/exec/vector/expression/compiled_fallback.h"
#include "kyv/exec/vector/expression/compiled_predicate.h"
#include "kyv/exec/vector/scan/id_paths.h"
#include "kyv/exec/vector/plan/parts_layout.h"
#include "kyv/exec/vector/scan/path_columns.h"

namespace kyv::vec {

namespace {

class PathRead : public CompiledOperation {
 public:
  enum class What : uint8_t { Path, Length, Nodes, Relationships };
  PathRead(What what, int part) : what_(what), part_(part) {}

  int part() const { return part_; }
  void set_columns(std::vector<int> columns) { columns_ = std::move(columns); }

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext&) override { store_ = &evaluator.store; }

  bool read(const Batch& batch, size_t row, Value& out) const override {
    if (columns_.empty() || store_ == nullptr) return false;
    if (is_id_path(columns_)) return read_id_path(batch, row, out);
    if (what_ == What::Length) {
      out = Value::integer(static_cast<int64_t>(columns_.size() / 2));
      return true;
    }
    if (what_ == What::Path) {
      out = path_value(*store_, batch, columns_, row);
      return true;
    }
    // The nodes (even positions) or relationships (odd) as the entity values a
    // pattern variable reads, read from the store when first asked for.
    ValueList list;
    list.reserve(columns_.size() / 2 + 1);
    for (size_t i = what_ == What::Nodes ? 0 : 1; i < columns_.size(); i += 2) {
      const auto column = static_cast<size_t>(columns_[i]);
      Value entity;
      if (!entity_value(*store_, columns_[i], batch.ids[column][row], entity)) return false;
      list.push_back(std::move(entity));
    }
    out = Value::list(std::move(list));
    return true;
  }

 private:
  // read for a path in the batch's path column (id_paths.h).
  bool read_id_path(const Batch& batch, size_t row, Value& out) const {
    size_t count = 0;
    const uint64_t* ids = id_path(batch, row, count);
    if (what_ == What::Length) {
      out = Value::integer(static_cast<int64_t>(count / 2));
      return true;
    }
    if (what_ == What::Path) {
      out = path_value(*store_, ids, count);
      return true;
    }
    ValueList list;
    list.reserve(count / 2 + 1);
    for (size_t i = what_ == What::Nodes ? 0 : 1; i < count; i += 2) {
      Value entity;
      if (!entity_value(*store_, static_cast<int>(i % 2), ids[i], entity)) return false;
      list.push_back(std::move(entity));
    }
    out = Value::list(std::move(list));
    return true;
  }

  What what_;
  int part_;
  std::vector<int> columns_;
  const GraphBackend* store_ = nullptr;
};

// The part whose path `e` names, or -1.
int path_part_of(const Expression& e, const Lowering& lowering) {
  const Expression* x = &e;
  while (const auto* p = x->get_if<ex::Parenthesized>()) x = &*p->inner;
  if (!x->is(Expression::Kind::Variable)) return -1;
  const int name = lowering.element_of(x->as<ex::Variable>().name);
  return is_path_name(name) ? kPathName - name : -1;
}

}  // namespace

std::unique_ptr<CompiledOperation> lower_path_read(const Expression& e, const Lowering& lowering) {
  if (e.is(Expression::Kind::Variable)) {
    const int part = path_part_of(e, lowering);
    return part < 0 ? nullptr : std::make_unique<PathRead>(PathRead::What::Path, part);
  }
  if (!e.is(Expression::Kind::FunctionCall)) return nullptr;
  const FunctionCall& call = e.as<FunctionCall>();
  if (!call.namespace_.empty() || call.distinct || call.arguments.size() != 1) return nullptr;
  std::string name = call.name;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  PathRead::What what;
  if (name == "length") {
    what = PathRead::What::Length;
  } else if (name == "nodes") {
    what = PathRead::What::Nodes;
  } else if (name == "relationships") {
    what = PathRead::What::Relationships;
  } else {
    return nullptr;
  }
  const int part = path_part_of(call.arguments.front(), lowering);
  return part < 0 ? nullptr : std::make_unique<PathRead>(what, part);
}

void give_path_columns(BatchPlan& plan) {
  if (!plan.parts && !plan.chain_path) return;
  // The columns of part `part`'s path, marked used (a chain's path column is
  // none of the elements).
  auto columns_of = [&](int part) {
    std::vector<int> columns = plan_path_columns(plan, part);
    if (!is_id_path(columns))
      for (int column : columns) plan.uses[static_cast<size_t>(column)] = true;
    return columns;
  };
  auto give = [&](CompiledValue& value) {
    if (value.kind != CompiledValue::Kind::Operation) return;
    if (auto* fallback = dynamic_cast<RowFallback*>(value.operation.get())) {
      fallback->give_path_columns(columns_of);
      return;
    }
    auto* read = dynamic_cast<PathRead*>(value.operation.get());
    if (read == nullptr) return;
    read->set_columns(columns_of(read->part()));
  };
  for (OutputItem& item : plan.items) {
    if (item.value) item.value->for_each(give);
    for (OutputItem& further : item.more) further.value->for_each(give);
  }
  for (OrderKey& key : plan.order)
    if (key.value) key.value->for_each(give);
  if (plan.filter) plan.filter->for_each_value(give);
}

}  // namespace kyv::vec
