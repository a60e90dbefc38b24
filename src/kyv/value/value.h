// Value: the runtime value of every expression, record column and query result.
//
// Scalars and temporal records are held inline; strings, lists, maps and graph
// records are held behind shared immutable payloads, so copying a Value is cheap.
// The mutable accessors copy a shared payload before the first change
// (copy-on-write), so a Value still behaves as if it owned its whole payload.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kyv/value/ordered_map.h"
#include "kyv/value/pending_entity.h"
#include "kyv/value/temporal.h"

namespace kyv {

class Value;
using ValueList = std::vector<Value>;
// A map of up to four entries is held in one block with the map (see OrderedMap).
using ValueMap = OrderedMap<Value, 4>;
using SharedText = std::shared_ptr<const std::string>;

SharedText make_text(std::string s);

struct NodeValue;
struct RelationshipValue;
struct PathValue;

class Value {
 public:
  enum class Kind : uint8_t {
    Null, Boolean, Integer, Float, String, List, Map, Node, Relationship, Path,
    Date, Time, LocalTime, DateTime, LocalDateTime, Duration, ExtendedDate,
    ExtendedLocalDateTime
  };

  Value() = default;
  static Value null() { return Value(); }
  static Value boolean(bool b) { return Value(Payload(std::in_place_index<1>, b)); }
  static Value integer(int64_t i) { return Value(Payload(std::in_place_index<2>, i)); }
  static Value floating(double d) { return Value(Payload(std::in_place_index<3>, d)); }
  static Value string(std::string s) { return Value(Payload(std::in_place_index<4>, make_text(std::move(s)))); }
  static Value string(SharedText s) { return Value(Payload(std::in_place_index<4>, std::move(s))); }
  static Value list(ValueList l) {
    return Value(Payload(std::in_place_index<5>, std::make_shared<const ValueList>(std::move(l))));
  }
  static Value map(ValueMap m);
  // A map made in its shared block (no entry moved there afterwards).
  static Value shared_map(std::shared_ptr<const ValueMap> m) {
    return Value(Payload(std::in_place_index<6>, std::move(m)));
  }
  static Value node(NodeValue n);
  static Value relationship(RelationshipValue r);
  // A node or relationship whose contents `source` reads when first asked for.
  static Value pending_node(uint64_t id, PendingEntities& source);
  static Value pending_relationship(uint64_t id, uint64_t start_node_id, uint64_t end_node_id,
                                    PendingEntities& source);
  static Value path(PathValue p);
  // A path whose nodes and relationships `source` reads when it is first asked
  // for (see PendingEntities::add(PathValue&)).
  static Value pending_path(PathValue p, PendingEntities& source);
  Value(DateValue v) : v_(std::in_place_index<10>, v) {}
  Value(TimeValue v) : v_(std::in_place_index<11>, v) {}
  Value(LocalTimeValue v) : v_(std::in_place_index<12>, v) {}
  Value(DateTimeValue v) : v_(std::in_place_index<13>, std::make_shared<const DateTimeValue>(std::move(v))) {}
  Value(LocalDateTimeValue v) : v_(std::in_place_index<14>, v) {}
  Value(DurationValue v) : v_(std::in_place_index<15>, std::make_shared<const DurationValue>(v)) {}
  Value(ExtendedDateValue v) : v_(std::in_place_index<16>, v) {}
  Value(ExtendedLocalDateTimeValue v)
      : v_(std::in_place_index<17>, std::make_shared<const ExtendedLocalDateTimeValue>(v)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is(Kind k) const { return kind() == k; }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_number() const { return kind() == Kind::Integer || kind() == Kind::Float; }

  // Accessors; the caller checks kind() first.
  bool as_bool() const { return std::get<1>(v_); }
  int64_t as_int() const { return std::get<2>(v_); }
  double as_float() const { return std::get<3>(v_); }
  const std::string& as_string() const { return *std::get<4>(v_); }
  const SharedText& shared_string() const { return std::get<4>(v_); }
  const ValueList& as_list() const { return *std::get<5>(v_); }
  const ValueMap& as_map() const { return *std::get<6>(v_); }
  // A pending node or relationship is read in full here.
  const NodeValue& as_node() const;
  const RelationshipValue& as_relationship() const;
  // What a node or relationship holds without reading it.
  uint64_t node_id() const;
  uint64_t relationship_id() const;
  // True for a node or relationship whose contents have not been read yet.
  bool is_pending_entity() const;
  // A pending path is read in full here.
  const PathValue& as_path() const;
  // True for a path whose nodes and relationships have not been read yet.
  bool is_pending_path() const;
  // The path as it is, pending or not: a pending path's nodes hold only their
  // ids, its relationships their ids and endpoints.
  const PathValue& path_unread() const { return *std::get<9>(v_); }
  const DateValue& as_date() const { return std::get<10>(v_); }
  const TimeValue& as_time() const { return std::get<11>(v_); }
  const LocalTimeValue& as_local_time() const { return std::get<12>(v_); }
  const DateTimeValue& as_datetime() const { return *std::get<13>(v_); }
  const LocalDateTimeValue& as_local_datetime() const { return std::get<14>(v_); }
  const DurationValue& as_duration() const { return *std::get<15>(v_); }
  const ExtendedDateValue& as_extended_date() const { return std::get<16>(v_); }
  const ExtendedLocalDateTimeValue& as_extended_local_datetime() const { return *std::get<17>(v_); }

  // Mutable access to shared payloads (copied first when shared).
  std::string& string_mut() { return mut<4, std::string>(); }
  ValueList& list_mut() { return mut<5, ValueList>(); }
  ValueMap& map_mut();
  NodeValue& node_mut();
  RelationshipValue& relationship_mut();
  PathValue& path_mut();

 private:
  using Payload = std::variant<
      std::monostate, bool, int64_t, double, SharedText, std::shared_ptr<const ValueList>,
      std::shared_ptr<const ValueMap>, std::shared_ptr<const NodeValue>,
      std::shared_ptr<const RelationshipValue>, std::shared_ptr<const PathValue>, DateValue,
      TimeValue, LocalTimeValue, std::shared_ptr<const DateTimeValue>, LocalDateTimeValue,
      std::shared_ptr<const DurationValue>, ExtendedDateValue, std::shared_ptr<const ExtendedLocalDateTimeValue>>;
  // The larger temporal records live behind a pointer so that a value stays 24
  // bytes: a list of scalars costs 24 bytes an element.
  explicit Value(Payload p) : v_(std::move(p)) {}
  [[gnu::cold]] static void read_pending(const PendingLink& link);

  template <size_t I, typename T>
  T& mut() {
    auto& p = std::get<I>(v_);
    if (p.use_count() != 1) p = std::make_shared<const T>(*p);
    return const_cast<T&>(*p);
  }

  Payload v_;
};

static_assert(sizeof(void*) != 8 || sizeof(Value) == 24, "a value is three words");

// A node or relationship value may be pending (see pending_entity.h): only its
// ids are set until its contents are first asked for through Value's accessors.
struct NodeValue {
  uint64_t id = 0;
  std::vector<std::string> labels;
  ValueMap properties;
  PendingLink pending{};
};

struct RelationshipValue {
  uint64_t id = 0;
  std::string rel_type;
  uint64_t start_node_id = 0;
  uint64_t end_node_id = 0;
  ValueMap properties;
  PendingLink pending{};
};

struct PathValue {
  std::vector<NodeValue> nodes;
  std::vector<RelationshipValue> relationships;
  PendingLink pending{};
};

// The members that read the records above, which need Value whole.
inline Value Value::map(ValueMap m) {
  return Value(Payload(std::in_place_index<6>, std::make_shared<const ValueMap>(std::move(m))));
}
inline Value Value::node(NodeValue n) {
  return Value(Payload(std::in_place_index<7>, std::make_shared<const NodeValue>(std::move(n))));
}
inline Value Value::relationship(RelationshipValue r) {
  return Value(Payload(std::in_place_index<8>, std::make_shared<const RelationshipValue>(std::move(r))));
}
inline Value Value::path(PathValue p) {
  return Value(Payload(std::in_place_index<9>, std::make_shared<const PathValue>(std::move(p))));
}
inline const NodeValue& Value::as_node() const {
  const NodeValue& n = *std::get<7>(v_);
  if (n.pending.pending()) [[unlikely]] read_pending(n.pending);
  return n;
}
inline const RelationshipValue& Value::as_relationship() const {
  const RelationshipValue& r = *std::get<8>(v_);
  if (r.pending.pending()) [[unlikely]] read_pending(r.pending);
  return r;
}
inline const PathValue& Value::as_path() const {
  const PathValue& p = *std::get<9>(v_);
  if (p.pending.pending()) [[unlikely]] read_pending(p.pending);
  return p;
}
inline bool Value::is_pending_path() const { return is(Kind::Path) && std::get<9>(v_)->pending.pending(); }
inline uint64_t Value::node_id() const { return std::get<7>(v_)->id; }
inline uint64_t Value::relationship_id() const { return std::get<8>(v_)->id; }
inline bool Value::is_pending_entity() const {
  if (is(Kind::Node)) return std::get<7>(v_)->pending.pending();
  if (is(Kind::Relationship)) return std::get<8>(v_)->pending.pending();
  return false;
}
inline ValueMap& Value::map_mut() { return mut<6, ValueMap>(); }
inline NodeValue& Value::node_mut() {
  (void)as_node();
  return mut<7, NodeValue>();
}
inline RelationshipValue& Value::relationship_mut() {
  (void)as_relationship();
  return mut<8, RelationshipValue>();
}
inline PathValue& Value::path_mut() {
  (void)as_path();
  return mut<9, PathValue>();
}

// Deep copy: the result shares nothing with the source.
Value clone_value(const Value& v);

// Upper-case type name used in messages ("INTEGER", "LOCAL DATE TIME"); constant text.
const char* type_name(const Value& v);
const char* type_name(Value::Kind k);

}  // namespace kyv
