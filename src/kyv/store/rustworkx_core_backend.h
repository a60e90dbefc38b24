// RustworkxCoreBackend: the store behind the Python class RustworkxGraph. A stable-index store
// (see StableIndexStore); a distinct type so that each graph class owns its own kind.
#pragma once

#include "kyv/store/stable_index_store.h"

namespace kyv {

class RustworkxCoreBackend final : public StableIndexStore {
 public:
  RustworkxCoreBackend() = default;
};

}  // namespace kyv
