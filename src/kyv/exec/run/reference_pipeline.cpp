/*
 * Keeps the switch in one atomic accessed with relaxed ordering, so changing it orders no other
 * memory.
 */
#include "kyv/exec/run/reference_pipeline.h"

#include <atomic>

namespace kyv {

namespace {
constinit std::atomic<bool> forced{false};
}  // namespace

bool reference_pipeline_forced() { return forced.load(std::memory_order_relaxed); }

bool force_reference_pipeline(bool on) { return forced.exchange(on, std::memory_order_relaxed); }

}  // namespace kyv
