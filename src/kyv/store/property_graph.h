// PropertyGraph: the store behind the Python class Graph and the
// module-level execute.
// A stable-index store (see StableIndexStore), kept a distinct type so that each
// graph class owns a store of its own kind.
#pragma once

#include "kyv/store/stable_index_store.h"

namespace kyv {

class PropertyGraph final : public StableIndexStore {
 public:
  PropertyGraph() = default;
};

}  // namespace kyv
