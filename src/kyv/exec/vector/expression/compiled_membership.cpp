#include "kyv/exec/vector/expression/compiled_membership.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kyv/exec/vector/expression/compiled_fallback.h"
#include "kyv/exec/vector/expression/compiled_run_constant.h"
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
  // The same in list order, while there are few of them.
  static constexpr size_t kLookedThrough = 8;
  std::vector<int64_t> few_integers;
  std::vector<std::string_view> few_strings;

  void build(const Value& from) {
    list = from;
    integers.clear();
    strings.clear();
    few_integers.clear();
    few_strings.clear();
    has_null = false;
    simple = from.is(Value::Kind::List);
    if (!simple) return;
    for (const Value& item : list.as_list()) {
      poll_interrupt();
      if (item.is(Value::Kind::Integer)) {
        if (integers.insert(item.as_int()).second) few_integers.push_back(item.as_int());
      } else if (item.is(Value::Kind::String)) {
        if (strings.insert(std::string_view(item.as_string())).second) few_strings.push_back(item.as_string());
      } else if (item.is_null()) {
        has_null = true;
      } else {
        simple = false;
        return;
      }
    }
  }
  // Short lists are looked through: a few comparisons cost less than a hash.
  bool has_integer(int64_t i) const {
    if (few_integers.size() <= kLookedThrough)
      return std::find(few_integers.begin(), few_integers.end(), i) != few_integers.end();
    return integers.count(i) != 0;
  }
  bool has_text(std::string_view t) const {
    if (few_strings.size() <= kLookedThrough)
      return std::find(few_strings.begin(), few_strings.end(), t) != few_strings.end();
    return strings.count(t) != 0;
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
    Scalar s;
    if (read_scalar(batch, row, s)) {
      out = s.tag == Tag::Null ? Value::null() : Value::boolean(s.b);
      return true;
    }
    return whole_->evaluate(batch, row, out);
  }

  // The sets' answer for an integer or text element (true, false, or null when
  // the list holds a null); false for what the evaluator answers.
  bool read_scalar(const Batch& batch, size_t row, Scalar& out) const override {
    const Value* kept = run_constant_value(*list_);
    if (kept == nullptr) return false;
    const Value& list = *kept;
    if (!sets_.built_from(list)) sets_.build(list);
    if (!sets_.simple) return false;
    Scalar e;
    if (!element_->read_scalar(batch, row, e)) {
      auto v = element_->read(batch, row, element_value_);
      if (!v) return false;
      set_scalar(*v, e);
    }
    bool found = false;
    if (e.tag == Tag::Int) {
      found = sets_.has_integer(e.i);
    } else if (e.tag == Tag::String) {
      found = sets_.has_text(e.s);
    } else {
      return false;
    }
    if (found || !sets_.has_null) {
      set_bool(out, found);
    } else {
      set_null(out);
    }
    return true;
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
  // A constant or a value made once per run (`range(1, $n)`): its sets are built once.
  if (!list || (list->kind != CompiledValue::Kind::Constant && list->kind != CompiledValue::Kind::Operation))
    return nullptr;
  if (list->kind == CompiledValue::Kind::Operation && !is_run_constant(*list)) return nullptr;
  auto element = lowering.operand(*in.element);
  if (!element) return nullptr;
  // The whole predicate, for the rows the sets do not answer.
  auto whole = RowFallback::make(e, lowering.element_of, lowering.uses);
  if (!whole) return nullptr;
  return std::make_unique<MembershipOperation>(std::move(element), std::move(list), std::move(whole));
}

}  // namespace kyv::vec
