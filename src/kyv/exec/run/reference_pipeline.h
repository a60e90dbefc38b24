// The reference switch: while it is on, every query part runs through the row
// pipeline alone (no count shortcut, no batched path, the parts of a pattern
// matched whole and joined in their written order). The planned and batched
// roads must give exactly its answers; tests compare the two.
//
// Thread-safe: one process-wide flag, read once at the start of each part.
#pragma once

namespace kyv {

bool reference_pipeline_forced();

// Turns the switch on or off; answers its previous state.
bool force_reference_pipeline(bool on);

}  // namespace kyv
