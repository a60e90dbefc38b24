// The graph dump document: format version, program version, store name, time of
// the save, then every node and every relationship of a store.
//
// Writing goes straight from the store (read only, through its public walks):
// nodes in the order of for_each_node, relationships in the order of
// for_each_relationship or by ascending id. Reading builds the whole GraphDump:
// records in file order, ids as read (nothing is checked against each other).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kyv/dump/json_reader.h"
#include "kyv/dump/json_writer.h"
#include "kyv/store/graph_backend.h"

namespace kyv::dump {

inline constexpr std::string_view kDumpProgramVersion = "0.4.1";

// A relationship record with its endpoints, as the dump lists it.
struct SerializedEdge {
  GraphEdge edge;
  uint64_t start_id = 0;
  uint64_t end_id = 0;
};

struct GraphDump {
  uint32_t format_version = 1;
  std::string kyv_version;
  std::string backend;
  std::string created_at;
  std::vector<GraphNode> nodes;
  std::vector<SerializedEdge> edges;
};

enum class RelationshipOrder : uint8_t { StoreWalk, AscendingId };

// The store as a dump: which store, and in which order its relationships go.
struct DumpSource {
  const GraphBackend& store;
  std::string_view backend;  // "PropertyGraph", "Graphrs", "NetworKitRust", "RustworkxCore"
  RelationshipOrder order = RelationshipOrder::StoreWalk;
};

// Why the store cannot be written as a dump that reads back (naming the node or
// relationship id and the property key), or nothing.
std::optional<std::string> dump_problem(const DumpSource& source);

// The current time as the dump writes it: UTC, RFC 3339, "+00:00".
std::string dump_timestamp();

// Whether an interruption can stop a write part way: `Polled` asks once per record
// (poll_interrupt, which may throw WorkInterrupted); `Ignored` never asks, for a
// write that must not stop half done (one over the only copy of an earlier dump).
enum class Interrupts : uint8_t { Polled, Ignored };

// Writes the whole document. REQUIRES: dump_problem(source) found nothing.
void write_dump(JsonWriter& writer, const DumpSource& source, std::string_view created_at,
                Interrupts interrupts = Interrupts::Polled);

// Reads the whole document and the end of the input; `input_bytes`, the size of
// the input when known, sizes the lists up front.
bool read_dump(JsonReader& reader, GraphDump& out, uint64_t input_bytes = 0);

}  // namespace kyv::dump
