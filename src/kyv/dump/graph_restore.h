// Building a store from a read dump: nodes in ascending order of their saved ids
// (equal ids in file order), each taking the store's next id; then relationships in
// file order between the new ids of their saved endpoints. When two node records
// share a saved id, the first of them owns it: relationships naming that id join
// the first one's node.
#pragma once

#include "kyv/dump/graph_dump.h"
#include "kyv/store/graph_backend.h"

namespace kyv::dump {

// REQUIRES: `store` is empty. Consumes the dump's records. On failure
// (NodeNotFound of the saved start id, else of the saved end id) the store holds a
// partial graph the caller discards.
ExecStatus restore_dump(GraphDump&& dump, GraphBackend& store);

}  // namespace kyv::dump
