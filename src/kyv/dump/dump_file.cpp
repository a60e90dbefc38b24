#include "kyv/dump/dump_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "kyv/dump/byte_streams.h"
#include "kyv/dump/save_temporaries.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::dump {

namespace {

constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";
// Temporary names tried before a save gives up with "File exists".
constexpr int kTemporaryNameAttempts = 16;

ExecutionError create_error(const std::string& reason) {
  return ExecutionError::internal("Failed to create file: " + reason);
}
ExecutionError serialize_error(const std::string& reason) {
  return ExecutionError::internal("Failed to serialize graph dump: " + reason);
}

// Closes the descriptor on every way out unless released.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  // Closes now; false (errno set) when the close reports a failure.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Removes a temporary file on every way out (an error or an interruption
// unwinding the save) unless kept.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes the document to `fd`; on a regular file also syncs it. Closes the file.
ExecStatus write_and_close(FileHandle& file, const DumpSource& source, bool sync) {
  FdSink sink(file.get());
  {
    JsonWriter writer(sink);
    write_dump(writer, source, dump_timestamp());
    if (!writer.flush()) return fail(serialize_error(sink.error()));
  }
  if (sync && ::fsync(file.get()) != 0) return fail(serialize_error(os_error_text(errno)));
  if (!file.close()) return fail(serialize_error(os_error_text(errno)));
  return Unit{};
}

ExecStatus write_in_place(const DumpSource& source, const std::string& path) {
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return fail(create_error(os_error_text(errno)));
  struct stat st {};
  const bool regular = ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode);
  return write_and_close(file, source, regular);
}

// Replaces the document in an existing regular file that cannot be replaced by a
// renamed new file (its directory takes no new file): the file-size limit and the
// disk space for the whole document are checked before the first byte changes, so
// those failures leave the earlier dump as it was; the file is then written from
// its start and cut to the document's length. An interruption stops the save
// until the first byte changes and no later: stopped part way, the rewrite would
// leave neither dump, so it runs to its end and a signal that came meanwhile is
// raised once the save returns. A crash or an I/O error part way still leaves a
// damaged file.
ExecStatus overwrite_in_place(const DumpSource& source, const std::string& path) {
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (file.get() < 0) return fail(create_error(os_error_text(errno)));
  const std::string created_at = dump_timestamp();
  CountingSink counter;
  {
    JsonWriter writer(counter);
    write_dump(writer, source, created_at);
    (void)writer.flush();
  }
  const uint64_t size = counter.count;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur) {
    return fail(serialize_error(os_error_text(EFBIG)));
  }
  // Reserve the blocks without changing the file's length; a file system that
  // cannot reserve writes without the promise.
  if (size > 0 && ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return fail(serialize_error(os_error_text(errno)));
  }
  // The last moment this save can stop: from here on the file changes.
  if (interrupt_requested_now()) throw WorkInterrupted{};
  FdSink sink(file.get());
  {
    JsonWriter writer(sink);
    write_dump(writer, source, created_at, Interrupts::Ignored);
    if (!writer.flush()) return fail(serialize_error(sink.error()));
  }
  if (::ftruncate(file.get(), static_cast<off_t>(size)) != 0 || ::fsync(file.get()) != 0 || !file.close()) {
    return fail(serialize_error(os_error_text(errno)));
  }
  return Unit{};
}

}  // namespace

ExecStatus save_to_file(const DumpSource& source, const std::string& given_path) {
  if (given_path.find('\0') != std::string::npos) return fail(create_error(kNulInPath));
  if (auto problem = dump_problem(source)) return fail(serialize_error(*problem));
  // A path without a file name ("", "dir/") names nothing a temporary could be
  // renamed to: opening it gives the reason, and creates nothing.
  if (given_path.empty() || given_path.back() == '/') return write_in_place(source, given_path);

  // A symbolic link stays in place: the file it names is replaced. A link to
  // nothing is written through, as opening it for writing would.
  std::string path = given_path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return write_in_place(source, path);
    path = resolved;
    std::free(resolved);
  }

  struct stat target {};
  const bool exists = ::stat(path.c_str(), &target) == 0;
  if (exists && !S_ISREG(target.st_mode)) return write_in_place(source, path);
  if (exists) {
    // The target must be writable, as when it would be truncated in place.
    FileHandle probe(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (probe.get() < 0) return fail(create_error(os_error_text(errno)));
  }

  remove_stale_temporaries(path);
  // A name can be held by what the clean-up leaves alone (a directory, another
  // user's file, a live save of a process with the same pid in another pid
  // namespace): the next names are tried. Only a directory that takes no new
  // file at all leaves writing in place.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = temporary_name(path);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      // No new file can go beside the target (e.g. a read-only directory holding a
      // writable file): only writing in place can serve.
      return exists ? overwrite_in_place(source, path) : write_in_place(source, path);
    }
  }
  if (fd < 0) return fail(create_error(os_error_text(EEXIST)));
  FileHandle file(fd);
  TemporaryFile written_file(temporary);
  // The lock tells other saves that this temporary is in use; a second handle
  // keeps it after the file is closed, until it is renamed or removed.
  (void)::flock(file.get(), LOCK_EX | LOCK_NB);
  const FileHandle lock(::dup(file.get()));
  if (exists) (void)::fchmod(file.get(), target.st_mode & 07777);
  ExecStatus written = write_and_close(file, source, true);
  if (!written) return written;
  // The last moment the save can be taken back: a signal that came while the file
  // was written, synced and closed stops it here, the temporary goes and the
  // earlier dump stays. Nothing but the rename comes between this question and the
  // new dump taking the target's place; a signal during the rename or the
  // directory's sync after it is raised by the interpreter once the save returns.
  if (interrupt_requested_now()) throw WorkInterrupted{};
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(serialize_error(os_error_text(errno)));
  written_file.keep();
  // Make the rename itself durable.
  FileHandle dir(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0 && ::fsync(dir.get()) != 0 && errno != EINVAL) {
    return fail(serialize_error(os_error_text(errno)));
  }
  return Unit{};
}

ExecResult<GraphDump> load_from_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return fail(ExecutionError::internal(std::string("Failed to open file: ") + kNulInPath));
  }
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail(ExecutionError::internal("Failed to open file: " + os_error_text(errno)));
  struct stat st {};
  const uint64_t size = ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  FdSource source(file.get());
  JsonReader reader(source);
  GraphDump dump;
  if (!read_dump(reader, dump, size)) {
    return fail(ExecutionError::internal("Failed to deserialize graph dump: " + reader.failure().text()));
  }
  return dump;
}

}  // namespace kyv::dump
