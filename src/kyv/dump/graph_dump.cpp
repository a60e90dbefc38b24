/*
 * Writes a store as one JSON object and reads such an object back into a GraphDump. The caller
 * runs dump_problem first; write_dump then walks nodes and relationships and pushes each record
 * straight into the JsonWriter, whose failed state ends the node walk and mutes the relationship
 * one. Reading goes through read_record and read_elements: each record lists its field names, and
 * a lambda gets a field's index and reads the value into the matching member. Those names tie both
 * directions together, so a renamed or added field must change on both sides.
 */
#include "kyv/dump/graph_dump.h"

#include <time.h>

#include <algorithm>

#include "kyv/dump/dump_check.h"
#include "kyv/dump/property_json.h"
#include "kyv/dump/record_reading.h"
#include "kyv/dump/temporal_json_text.h"
#include "kyv/value/calendar.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::dump {

namespace {

// Calls `visit(view, start_id, end_id)` for every relationship in the source's order.
template <typename Visit>
void for_each_dump_relationship(const DumpSource& source, Visit&& visit) {
  const GraphBackend& store = source.store;
  if (source.order == RelationshipOrder::StoreWalk) {
    // The visitor gives nothing back that could end the walk, so a caller that wants to stop has
    // to turn its remaining visits into no-ops, as write_dump does.
    store.for_each_relationship_with_ends([&](uint64_t start, uint64_t end, const RelationshipView& r) {
      visit(r, start, end);
      return true;
    });
    return;
  }
  struct Listed {
    RelationshipView view;
    uint64_t start;
    uint64_t end;
  };
  // The whole list is collected before the first visit, so this order costs memory for each
  // relationship, and the views have to stay usable after the walk that handed them out.
  std::vector<Listed> listed;
  listed.reserve(store.edge_count());
  store.for_each_relationship_with_ends([&](uint64_t start, uint64_t end, const RelationshipView& r) {
    listed.push_back(Listed{r, start, end});
    return true;
  });
  // Ids are unique, so this is a strict order.
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.view.id() < b.view.id(); });
  for (const Listed& l : listed) visit(l.view, l.start, l.end);
}

void write_node(JsonWriter& w, const NodeView& n, Interrupts interrupts) {
  // Asked before w.element(), so an interruption falls between two records and not inside one.
  if (interrupts == Interrupts::Polled) poll_interrupt();
  w.element();
  w.begin_object();
  w.key("id");
  w.unsigned_integer(n.id());
  w.key("labels");
  w.begin_array();
  for (const std::string& label : n.labels()) {
    w.element();
    w.string(label);
  }
  w.end_array();
  w.key("properties");
  write_property_map(w, n.properties());
  w.end_object();
}

void write_relationship(JsonWriter& w, const RelationshipView& r, uint64_t start, uint64_t end,
                        Interrupts interrupts) {
  if (interrupts == Interrupts::Polled) poll_interrupt();
  w.element();
  w.begin_object();
  w.key("edge");
  w.begin_object();
  w.key("id");
  w.unsigned_integer(r.id());
  w.key("rel_type");
  w.string(r.rel_type());
  w.key("properties");
  write_property_map(w, r.properties());
  w.end_object();
  w.key("start_id");
  w.unsigned_integer(start);
  w.key("end_id");
  w.unsigned_integer(end);
  w.end_object();
}

// ---------------------------------------------------------------- reading

bool read_labels(JsonReader& r, LabelSet& out) {
  std::string label;
  return read_elements(r, [&] {
    if (!r.read_string(label)) return false;
    out.insert(label);
    return true;
  });
}

bool read_node(JsonReader& r, GraphNode& node) {
  // The lambda's index is the place in the name list: 0 is id, 1 is labels, and default takes 2,
  // properties. A new field needs a name, a case and a new count in the message.
  return read_record(r, {"struct GraphNode", "struct GraphNode with 3 elements", {"id", "labels", "properties"}},
                     [&](size_t i) {
                       switch (i) {
                         case 0: return r.read_u64(node.id);
                         case 1: return read_labels(r, node.labels);
                         default: return read_property_map(r, node.properties);
                       }
                     });
}

bool read_graph_edge(JsonReader& r, GraphEdge& edge) {
  return read_record(r, {"struct GraphEdge", "struct GraphEdge with 3 elements", {"id", "rel_type", "properties"}},
                     [&](size_t i) {
                       switch (i) {
                         case 0: return r.read_u64(edge.id);
                         case 1: return r.read_string(edge.rel_type);
                         default: return read_property_map(r, edge.properties);
                       }
                     });
}

bool read_serialized_edge(JsonReader& r, SerializedEdge& e) {
  return read_record(r,
                     {"struct SerializedEdge", "struct SerializedEdge with 3 elements", {"edge", "start_id", "end_id"}},
                     [&](size_t i) {
                       switch (i) {
                         case 0: return read_graph_edge(r, e.edge);
                         case 1: return r.read_u64(e.start_id);
                         default: return r.read_u64(e.end_id);
                       }
                     });
}

// A list of records, each read by `read_one` into a new element of `out`.
template <typename T, typename ReadOne>
bool read_list_of(JsonReader& r, std::vector<T>& out, size_t expected, ReadOne&& read_one) {
  out.clear();
  out.reserve(expected);
  return read_elements(r, [&] {
    // The element is added before it is read, so after a failure the last one in `out` may be half
    // filled and the list is to be thrown away.
    out.emplace_back();
    return read_one(r, out.back());
  });
}

// Why a node's or relationship's texts or properties cannot be saved.
std::optional<std::string> element_problem(const char* what, uint64_t id, const char* text_role,
                                           std::initializer_list<std::string_view> texts,
                                           PropertiesRef properties, int levels) {
  // Texts are tested before properties and the first problem wins. For node 7 a bad label gives a
  // text that starts with "node 7 label: ", a bad property one that starts with "node 7 property
  // ".
  for (std::string_view text : texts) {
    if (auto p = text_problem(text)) return what + std::to_string(id) + " " + text_role + ": " + *p;
  }
  if (auto p = property_map_problem(properties, levels)) return what + std::to_string(id) + " property " + *p;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> dump_problem(const DumpSource& source) {
  std::optional<std::string> problem;
  source.store.for_each_node([&](const NodeView& n) {
    poll_interrupt();
    for (const std::string& label : n.labels()) {
      // Labels go in one at a time without properties, which is why 0 levels will do. The call
      // after the loop passes no texts, so its "label" goes unused.
      problem = element_problem("node ", n.id(), "label", {label}, {}, 0);
      if (problem) return false;
    }
    problem = element_problem("node ", n.id(), "label", {}, n.properties(), kNodeValueLevels);
    return !problem;
  });
  // Without this return the relationship walk would overwrite the node's problem, since each of
  // its calls assigns `problem` anew.
  if (problem) return problem;
  source.store.for_each_relationship([&](const RelationshipView& r) {
    poll_interrupt();
    problem = element_problem("relationship ", r.id(), "type", {r.rel_type()}, r.properties(),
                              kRelationshipValueLevels);
    return !problem;
  });
  return problem;
}

std::string dump_timestamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t secs = now.tv_sec;
  DateTimeValue v;
  // Floor division keeps the second of the day from going negative before 1970: 86461 gives day 1
  // and second 61, -1 gives day -1 and second 86399.
  auto date = ordinary_date_from_days(floor_div(secs, kSecondsPerDay));
  v.utc.date = date ? *date : CivilDate{};
  v.utc.time = TimeOfDay{static_cast<uint32_t>(floor_mod(secs, kSecondsPerDay)), static_cast<uint32_t>(now.tv_nsec)};
  std::string out;
  append_datetime_text(out, v);
  return out;
}

void write_dump(JsonWriter& w, const DumpSource& source, std::string_view created_at, Interrupts interrupts) {
  w.begin_object();
  w.key("format_version");
  w.unsigned_integer(1);
  w.key("kyv_version");
  w.string(kDumpProgramVersion);
  w.key("backend");
  w.string(source.backend);
  w.key("created_at");
  w.string(created_at);
  w.key("nodes");
  w.begin_array();
  source.store.for_each_node([&](const NodeView& n) {
    write_node(w, n, interrupts);
    // A failed writer ends the walk. write_dump itself returns nothing, so the caller has to ask
    // the writer whether the document is whole.
    return !w.failed();
  });
  w.end_array();
  w.key("edges");
  w.begin_array();
  // Also spares the collecting and sorting that ascending order does before its first visit.
  if (!w.failed()) {
    for_each_dump_relationship(source, [&](const RelationshipView& r, uint64_t start, uint64_t end) {
      if (!w.failed()) write_relationship(w, r, start, end, interrupts);
    });
  }
  w.end_array();
  w.end_object();
}

bool read_dump(JsonReader& r, GraphDump& out, uint64_t input_bytes) {
  // Room for the relationships of a file written by save: each record takes more
  // than 200 bytes there, so the guess is rarely short, and room never used costs
  // no memory. A shorter record form only means regrowing.
  const size_t expected_edges = static_cast<size_t>(std::min<uint64_t>(input_bytes / 256, uint64_t{1} << 28));
  const bool ok = read_record(
      r,
      {"struct GraphDump", "struct GraphDump with 6 elements",
       {"format_version", "kyv_version", "backend", "created_at", "nodes", "edges"}},
      [&](size_t i) {
        switch (i) {
          case 0: return r.read_u32(out.format_version);
          case 1: return r.read_string(out.kyv_version);
          case 2: return r.read_string(out.backend);
          case 3: return r.read_string(out.created_at);
          case 4: return read_list_of(r, out.nodes, 0, read_node);
          // For 1 MiB of input expected_edges is 4096, for an unknown size it is 0; the cap of
          // 2^28 bounds what a huge input can reserve.
          default: return read_list_of(r, out.edges, expected_edges, read_serialized_edge);
        }
      });
  // Anything but blanks after the closing bracket fails the read, even though `out` is filled by
  // then.
  return ok && r.read_end();
}

}  // namespace kyv::dump
