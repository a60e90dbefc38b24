#include "kyv/exec/vector/expression/compiled_membership.h"

#include <string_view>
#include <unordered_set>

#include "kyv/exec/vector/expression/compiled_fallback.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// The items of one constant list, when it holds only integers, strings and nulls.
struct ItemSets {
  Value list;  // the list the sets were built from (kept, so it stays the same list)
  bool simple = false;
  bool has_null = false;
  std::unordered_set<int64_t> integers;
  std::unordered_set<std::string_view> strings;  // views into `list`

  void build(const Value& from) {
    list = from;
    integers.clear();
    strings.clear();
    has_null = false;
    simple = from.is(Value::Kind::List);
    if (!simple) return;
    for (const Value& item : list.as_list()) {
      poll_interrupt();
      if (item.is(Value::Kind::Integer)) {
        integers.insert(item.as_int());
      } else if (item.is(Value::Kind::String)) {
        strings.insert(std::string_view(item.as_string()));
      } else if (item.is_null()) {
        has_null = true;
      } else {
        simple = false;
        return;
      }
    }
  }
  bool built_from(const Value& v) const {
    return list.is(Value::Kind::List) && v.is(Value::Kind::List) && &list.as_list() == &v.as_list();
  }
};

class MembershipOperation final : public CompiledOperation {
 public:
  MembershipOperation(std::unique_ptr<CompiledValue> element, std::unique_ptr<CompiledValue> list,
                      std::unique_ptr<RowFallback> whole)
      : element_(std::move(element)), list_(std::move(list)), whole_(std::move(whole)) {}

  bool read(const Batch& batch, size_t row, Value& out) const override {
    const Value& list = list_->constant;
    if (!sets_.built_from(list)) sets_.build(list);
    if (sets_.simple) {
      auto v = element_->read(batch, row, element_value_);
      if (!v) return false;
      const Scalar e = scalar_of(*v);
      bool found = false;
      bool typed = true;
      if (e.tag == Tag::Int) {
        found = sets_.integers.count(e.i) != 0;
      } else if (e.tag == Tag::String) {
        found = sets_.strings.count(e.s) != 0;
      } else {
        typed = false;
      }
      if (typed) {
        out = found ? Value::boolean(true) : sets_.has_null ? Value::null() : Value::boolean(false);
        return true;
      }
    }
    return whole_->evaluate(batch, row, out);
  }

  void for_each_operand(FunctionRef<void(CompiledValue&)> visit) override {
    element_->for_each(visit);
    list_->for_each(visit);
  }

  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context) override {
    whole_->bind_run(evaluator, context);
  }

 private:
  std::unique_ptr<CompiledValue> element_;
  std::unique_ptr<CompiledValue> list_;  // a constant
  std::unique_ptr<RowFallback> whole_;   // the IN evaluated by the evaluator
  mutable ItemSets sets_;
  mutable Value element_value_;
};

}  // namespace

std::unique_ptr<CompiledOperation> lower_membership(const Expression& e, const Lowering& lowering) {
  const auto& in = e.as<ex::InPredicate>();
  auto list = lowering.operand(*in.list);
  if (!list || list->kind != CompiledValue::Kind::Constant) return nullptr;
  auto element = lowering.operand(*in.element);
  if (!element) return nullptr;
  // The whole predicate, for the rows the sets do not answer.
  auto whole = RowFallback::make(e, lowering.element_of, lowering.uses);
  if (!whole) return nullptr;
  return std::make_unique<MembershipOperation>(std::move(element), std::move(list), std::move(whole));
}

}  // namespace kyv::vec
