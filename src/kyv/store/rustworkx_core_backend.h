// RustworkxCoreBackend: the store behind the Python class
// RustworkxGraph.
// A stable-index store (see StableIndexStore), kept a distinct type so that each
// graph class owns a store of its own kind.
#pragma once

#include "kyv/store/stable_index_store.h"

namespace kyv {

class RustworkxCoreBackend final : public StableIndexStore {
 public:
  RustworkxCoreBackend() = default;
};

}  // namespace kyv
