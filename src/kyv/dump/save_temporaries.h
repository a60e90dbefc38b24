// The temporary files a save writes beside its target before renaming them over
// it, and the removal of those that a killed save left behind.
//
// Naming rule: a save of "<dir>/<name>" writes "<dir>/.<name>.tmp-<pid>-<n>",
// where <pid> is the saving process and <n> counts that process's saves. The
// writer holds an exclusive flock on the temporary until it is renamed or
// removed.
//
// Thread-safety: temporary_name may be called from any thread; the removal only
// touches files that no live process can be writing.
#pragma once

#include <string>

namespace kyv::dump {

// The next temporary name for a save to `path`.
// REQUIRES: path ends in a file name (is not empty and does not end in '/').
std::string temporary_name(const std::string& path);

// Removes the temporaries of saves to `path` that no save is writing any more:
// directory entries named by the rule above, regular files (a symbolic link is
// neither followed nor removed) owned by this process's user, whose process is
// gone (or is this one) and which nobody holds locked. Everything else in the
// directory is left alone; failures are ignored.
// REQUIRES: as for temporary_name.
void remove_stale_temporaries(const std::string& path);

}  // namespace kyv::dump
