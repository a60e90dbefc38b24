// Saving a store to a dump file and reading a dump file back.
//
// save_to_file checks the whole store first (nothing that could not be read back
// is written), then writes to a new file in the target's directory, flushes and
// syncs it, and renames it over the target, so a failed save leaves any earlier
// dump as it was and no file of its own behind. Before that it removes the
// temporaries of earlier saves to the same target that were killed part way
// (save_temporaries.h). A temporary name that is already taken (by something
// that removal leaves alone) is passed over for the next one; after 16 taken
// names the save fails with "File exists" and writes nothing. An interruption
// (WorkInterrupted: the poll once per record, and one last question between the
// sync and the rename) leaves the same as a failure; a signal that comes after
// that last question cannot take the rename back and is left pending for the
// caller. When no new file can be made beside an existing regular target (a
// directory this process may not write to), the target is overwritten: the
// file-size limit and the disk space are checked first, so those failures leave
// it as it was, but a crash part way does not; an interruption stops that save
// only before its first byte changes. A target that exists but is not a regular
// file (a device, a pipe) is written in place, and an interruption stops that
// wherever the writing is. Failures are Internal errors with the texts "Failed to
// create file: ", "Failed to serialize graph dump: " followed by the reason.
//
// load_from_file reads the whole document through a buffer: "Failed to open file: "
// or "Failed to deserialize graph dump: " and the reader's message with its position.
#pragma once

#include <string>

#include "kyv/dump/graph_dump.h"
#include "kyv/value/errors.h"

namespace kyv::dump {

ExecStatus save_to_file(const DumpSource& source, const std::string& path);
ExecResult<GraphDump> load_from_file(const std::string& path);

}  // namespace kyv::dump
