// CompiledValue: a value of a batch row, lowered once per run into operations
// that read the columns of a batch directly: a stored property of a pattern
// variable (`v.key`, the key interned once), the id of one (`id(v)`), a literal,
// a parameter, or one of the arithmetic operators (+ - * / % ^) over these. + - * take typed paths for
// two integers (unless they overflow) or two floats; every other pair of values
// goes through the evaluator's own operator, so a compiled value is exactly what
// the evaluator gives on every row. Where that operator fails, reading reports
// it, and the row pipeline then meets the error where it always would.
//
// Other expressions become operations (compiled_operation.h): the pattern
// variables themselves, function calls, CASE, comparisons, string, label, null
// and IN tests, pattern predicates of one hop (compiled_patterns.h); and any expression none of them takes is evaluated by the
// evaluator on its own for each row (compiled_fallback.h). Lowering refuses only
// what cannot be computed from the batch row: aggregates, EXISTS subqueries the
// fallback does not take, variables that are not pattern elements, missing
// parameters.
//
// A property of an element the batch reads by column (Batch::by_column) is read
// through the run's reader of its key, one row at a time, or for a whole
// selection at once while a ColumnsRead is open on the batch.
//
// Operations that read the store or the function table (the variables, calls,
// the evaluator's fallback) need the run: bind_run gives it, after lowering and
// again for each later run that reuses the value. Unbound, they fail to read.
//
// Not thread-safe: reading remembers where each property was found last and
// keeps its operands' results.
#pragma once

#include <array>
#include <initializer_list>
#include <vector>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/core/property_reader.h"
#include "kyv/store/function_ref.h"
#include "kyv/store/property_column_read.h"
#include "kyv/value/property_value.h"

namespace kyv {
struct ExpressionEvaluator;
}

namespace kyv::vec {

class CompiledOperation;
struct LocalName;

// One value of a row: a stored value (`stored`, or neither for an absent
// property, which reads as null) or a computed one (`computed`).
struct OperandValue {
  const PropertyValue* stored = nullptr;
  const Value* computed = nullptr;
};

// A value as the typed paths see it: its kind among those they handle (Other
// for the rest) and its payload.
enum class Tag : uint8_t { Null, Bool, Int, Float, String, Other };
struct Scalar {
  Tag tag = Tag::Null;
  bool b = false;
  int64_t i = 0;
  double d = 0;
  std::string_view s;
};
Scalar scalar_of(OperandValue v);
// The same written into `out`, field by field (a Scalar returned and copied
// whole costs more than the value it carries on hot paths). Only the fields
// the tag uses are written.
void set_scalar(OperandValue v, Scalar& out);
inline void set_null(Scalar& out) { out.tag = Tag::Null; }
inline void set_bool(Scalar& out, bool b) { out.tag = Tag::Bool, out.b = b; }
inline void set_int(Scalar& out, int64_t i) { out.tag = Tag::Int, out.i = i; }
inline void set_float(Scalar& out, double d) { out.tag = Tag::Float, out.d = d; }
inline void set_text(Scalar& out, std::string_view s) { out.tag = Tag::String, out.s = s; }
// A value a column read gave, as the typed paths see it.
Scalar scalar_of(const ColumnValue& v);
// The value as the evaluator holds it.
Value value_of(OperandValue v);
// The value a typed scalar holds, made (a text copied); null for Tag::Other.
Value value_of_scalar(const Scalar& x);

struct CompiledValue {
  // The pattern element bound to a variable, or -1 when the name is not a node or
  // relationship variable of the pattern. A caller that knows every name its rows
  // bind answers kUnboundName (rather than -1) for a name they do not bind: a
  // pattern inside an expression may then introduce that name (a pattern
  // comprehension `[(a)-->(f) | f.x]`); after -1 it is left to the row pipeline.
  using ElementOf = FunctionRef<int(std::string_view)>;
  static constexpr int kUnboundName = -2;

  // `e` lowered with parameters read from `context`; nullptr when some part of it
  // is not lowered. `uses` receives the elements it reads.
  // `locals`: names a comprehension around `e` binds (compiled_operation.h).
  static std::unique_ptr<CompiledValue> lower(const Expression& e, ElementOf element_of, const EvalContext& context,
                                              std::array<bool, kMaxElements>& uses, size_t depth = 0,
                                              const LocalName* locals = nullptr);

  // The value on `row` of `batch`, computed into `out` when it is neither stored
  // nor constant; nullopt when the evaluator's operator fails on it.
  std::optional<OperandValue> read(const Batch& batch, size_t row, Value& out) const;

  // The value on `row` into `out` when the typed paths compute it without a
  // Value (a null, boolean, integer, float or text: a property, an id, a
  // constant, a value slot, + - * / % of numbers or nulls, and the
  // operations that answer CompiledOperation::read_scalar: tests, comparisons,
  // IN, CASE and the typed built-in functions); false when it needs read(),
  // which then gives the same value or fails. A text an operation computed is
  // valid until this value is read again; any other text stays where it lies.
  bool read_scalar(const Batch& batch, size_t row, Scalar& out) const;
  // The integer this value holds on `row` when it is read at once: an id, or a
  // property read by column holding an integer; false for anything else (the
  // value is then read as always).
  bool integer_at(const Batch& batch, size_t row, int64_t& out) const;

  // Calls `visit` on this value and on each of its operands, depth first.
  void for_each(FunctionRef<void(CompiledValue&)> visit);

  // Binds this value and its operands to the run of `evaluator` and `context`
  // (the parameters), until the next call.
  // REQUIRES: the store, function table and `context` outlive the reads until then.
  void bind_run(const ExpressionEvaluator& evaluator, const EvalContext& context);

  CompiledValue();
  ~CompiledValue();

  // Slot: the value of a value slot of the batch (a name bound before the chain
  // to a value that is not a node or relationship of the batch; batch.h).
  enum class Kind : uint8_t { Property, Id, Constant, Arithmetic, Operation, Slot };
  Kind kind = Kind::Constant;
  int element = -1;                // Property, Id; Slot: the slot
  mutable PropertyReader property;  // Property
  // Property, read by column: the reader of the run with serial reader_serial,
  // and the values of the rows of column_batch (ColumnsRead), indexed by row.
  mutable const PropertyColumnRead* reader = nullptr;
  mutable uint64_t reader_serial = 0;
  mutable const Batch* column_batch = nullptr;
  mutable std::vector<ColumnValue> column;
  Value constant;                  // Constant
  const std::string* parameter = nullptr;  // Constant: the name of the parameter it was read from
  BinaryOperator op = BinaryOperator::Add;  // Arithmetic
  std::unique_ptr<CompiledValue> left, right;
  mutable Value left_value, right_value;  // the operands' results on the row at hand
  mutable std::string text;  // Arithmetic: two texts joined by read_scalar
  std::unique_ptr<CompiledOperation> operation;  // Operation
};

// The values whose property columns a WHERE read for the rows of a batch
// (CompiledPredicate::filter), valid for those rows until the batch changes.
// A ColumnsRead opened on the batch while it is set there (Batch::fresh), over
// rows the WHERE read, takes the column of a value reading the same property
// from here (swapped, not copied; each column taken once).
struct FreshColumns {
  std::vector<CompiledValue*> values;
};

// While open, the properties read by column (Batch::by_column) of the given
// values and their operands are read for every row of `selection` in one call
// per property, and the values' reads of those rows take them from there; so
// is what an operation among them reads of the store for the whole selection
// (CompiledOperation::read_selection: the labels a label test tests).
// REQUIRES: `batch` and its rows stay as they are while it is open.
class ColumnsRead {
 public:
  ColumnsRead(const Batch& batch, const Selection& selection, std::initializer_list<const CompiledValue*> values);
  ColumnsRead(const Batch& batch, const Selection& selection) : batch_(batch), selection_(selection) {}
  ~ColumnsRead();
  ColumnsRead(const ColumnsRead&) = delete;
  ColumnsRead& operator=(const ColumnsRead&) = delete;

  // Reads the columns of `value` and its operands (nothing when the batch reads
  // no element by column).
  void add(const CompiledValue* value);

  // The values whose columns this read holds for the selection's rows, each
  // noted in `fresh` (which is emptied first) to be handed on when it closes.
  void hand_on(FreshColumns& fresh) const;

 private:
  // Takes the column of the same property the WHERE read for these rows
  // (Batch::fresh) into `v`; false when there is none.
  bool take_fresh(CompiledValue& v);
  // Reads `key` from the carried handles `refs` for the selection's rows into
  // column[row].
  void read_carried(const PropertiesRef* refs, PropertyKey key, ColumnValue* column);

  const Batch& batch_;
  const Selection& selection_;
  std::vector<const CompiledValue*> read_;
  std::vector<const CompiledOperation*> operations_read_;
  std::vector<ColumnValue> scratch_;
  Selection runs_;  // read_carried: the first row of each run of one handle
};

// While open on `uses`, the values lowered into that array that read an element
// only by its id or through one of its properties (`v.key`, `id(v)`) mark the
// element in `column_reads` instead of in `uses`; on closing, `uses` gains them
// and `column_reads` keeps only the elements nothing else reads. A scan may then
// leave those elements' map columns unwritten. One open at a time per thread.
class ColumnReadsOnly {
 public:
  explicit ColumnReadsOnly(std::array<bool, kMaxElements>& uses);
  ~ColumnReadsOnly();
  ColumnReadsOnly(const ColumnReadsOnly&) = delete;
  ColumnReadsOnly& operator=(const ColumnReadsOnly&) = delete;

  // The elements read only by id or property; final once closed (close()).
  std::array<bool, kMaxElements> column_reads{};
  // Closes the scope early (what the destructor does).
  void close();

  // Marks element `e` read by id or property through `uses`.
  static void mark(std::array<bool, kMaxElements>& uses, size_t e);

 private:
  std::array<bool, kMaxElements>& uses_;
  ColumnReadsOnly* outer_;
  bool open_ = true;
};

}  // namespace kyv::vec
