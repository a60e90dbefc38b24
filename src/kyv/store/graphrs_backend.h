// GraphrsBackend: the store behind the Python class GraphrsGraph.
// A stable-index store (see StableIndexStore), kept a distinct type so that each
// graph class owns a store of its own kind.
#pragma once

#include "kyv/store/stable_index_store.h"

namespace kyv {

class GraphrsBackend final : public StableIndexStore {
 public:
  GraphrsBackend() = default;
};

}  // namespace kyv
