// Counted last hop: a chain whose last hop only adds to counts.
//
// When a RETURN or WITH counts or groups the matches of a chain and reads
// nothing of its last hop's relationship and far node (count(*), or count(v) of
// a variable that is never null, beside keys of the earlier elements), the
// matches that share the elements before that hop fall in the same group. The
// scan then tests the hop's adjacency entries as usual but hands on one row per
// row of the earlier hops, with the number of entries that matched as its weight
// (Batch::weights); a row of no match is not made. The groups, their order of
// first row and their counts are those of a row per match.
//
// Not for a variable-length last hop, an OPTIONAL MATCH or a pattern of several
// parts; nor for aggregates that read values of the rows. A MATCH after a WITH
// scanned from each row's node, and the second chain after a first MATCH
// (BatchPlan::first_match), count the same way.
#pragma once

#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/plan/batch_plan.h"

namespace kyv::vec {

// True when the scan of `plan` may count its chain's last hop (see above).
bool counts_last_hop(const BatchPlan& plan);

// Adds a weight column to `batch`, which reserve made ready.
void add_weights(Batch& batch);

}  // namespace kyv::vec
