#include "kyv/dump/save_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string_view>

namespace kyv::dump {

namespace {

struct PathParts {
  std::string directory;  // "" for the working directory, else ending in '/'
  std::string name;
};

PathParts split_path(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string prefix_of(const std::string& name) { return "." + name + ".tmp-"; }

// A positive decimal number without sign or leading zeros, up to `limit`.
bool parse_number(std::string_view text, uint64_t limit, uint64_t& out) {
  if (text.empty() || text.size() > 19 || (text[0] == '0' && text.size() > 1)) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return out <= limit;
}

// The pid of an entry named "<prefix><pid>-<n>", or 0 when the name does not
// follow the rule.
pid_t owner_of(std::string_view entry, std::string_view prefix) {
  if (entry.substr(0, prefix.size()) != prefix) return 0;
  entry.remove_prefix(prefix.size());
  const size_t dash = entry.find('-');
  if (dash == std::string_view::npos) return 0;
  uint64_t pid = 0, count = 0;
  if (!parse_number(entry.substr(0, dash), INT32_MAX, pid) || pid == 0) return 0;
  if (!parse_number(entry.substr(dash + 1), UINT64_MAX, count)) return 0;
  return static_cast<pid_t>(pid);
}

bool process_is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the entry when it is still the regular file opened as `fd`.
void remove_if_unchanged(int dir_fd, const char* entry, int fd) {
  struct stat opened {}, named {};
  if (::fstat(fd, &opened) != 0 || ::fstatat(dir_fd, entry, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return;
  (void)::unlinkat(dir_fd, entry, 0);
}

}  // namespace

std::string temporary_name(const std::string& path) {
  static std::atomic<uint64_t> counter{0};
  const PathParts parts = split_path(path);
  return parts.directory + prefix_of(parts.name) + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

void remove_stale_temporaries(const std::string& path) {
  const PathParts parts = split_path(path);
  const std::string prefix = prefix_of(parts.name);
  DIR* dir = ::opendir(parts.directory.empty() ? "." : parts.directory.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  const pid_t self = ::getpid();
  const uid_t user = ::geteuid();
  while (const dirent* e = ::readdir(dir)) {
    const pid_t owner = owner_of(e->d_name, prefix);
    if (owner == 0 || (owner != self && !process_is_gone(owner))) continue;
    const int fd = ::openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A save in progress holds its lock, whatever its process looks like from here.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      remove_if_unchanged(dir_fd, e->d_name, fd);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace kyv::dump
