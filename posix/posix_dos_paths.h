#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How PosixDos finds DOS names among host files. Everything is reached
// through directory descriptors relative to the current directory, so the
// length of the host's own path never matters.

// A host file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Host calls that a signal may interrupt, made again until one is not:
// openat (a descriptor, or -1 and errno), ftruncate and lseek (0 or an errno
// value; the new offset into `at`).
int openat_retrying(int directory, const char* name, int flags, mode_t mode = 0);
int truncate_retrying(int fd, off_t length);
int seek_retrying(int fd, off_t offset, int whence, off_t& at);

// DOS upper-cases only "a" to "z".
std::string dos_upper(std::string_view name);

// A name DOS could hold in a directory: 1 to 8 bytes, then optionally a dot
// and 1 to 3 bytes, none of them a blank, a control byte or one DOS forbids.
bool is_dos_name(std::string_view name);

// DOS's match of a search pattern against a name: name and extension are
// compared separately, each padded with blanks (8 and 3 bytes); "*" fills the
// rest of its part with "?", and "?" matches any byte, the padding included.
// Letters match in either case.
bool dos_name_matches(std::string_view pattern, std::string_view name);

// A DOS path resolved on the host: the directory that holds its last
// component, and that component as DOS gave it.
struct HostPath {
  int directory = -1;  // the root's descriptor, or opened's
  UniqueFd opened;     // the directory, when it had to be opened for this path
  std::string name;
};

// The root of C: (the host's current directory), opened once and kept so
// that a name needs no descriptor of its own, and opened for reading where
// it may be, so that its listing needs none either. Invalid when it cannot
// be opened; each path then opens it again and meets the error.
UniqueFd open_drive_root();

// Resolves "C:\DIR\N.TXT" (drive optional, "\" or "/" between components)
// from the root. Returns 0 or an errno value; ENOTDIR when the drive is not
// C: or a directory of the path is missing.
int resolve_path(int root, std::string_view dos_path, HostPath& path);

// The host entry that a DOS name names in a directory: the entry of exactly
// that name when there is one, else the one that equals it ignoring case.
// Returns 0; ENOENT when there is none; EACCES when several equal it ignoring
// case and none exactly (the name is ambiguous, and none is used); or an
// errno value. In a directory that may not be listed only the name as
// written is found. With status, the entry's own (a link's, not followed)
// comes back too.
int find_entry(int directory, std::string_view dos_name, std::string& host_name, struct stat* status = nullptr);

// The same from the directory's listing alone, for when a call under the
// exact name has just failed.
int find_entry_by_scan(int directory, std::string_view dos_name, std::string& host_name);

struct FoundFile {
  std::string host_name;
  std::string dos_name;  // upper-cased, as a search reports it
  bool looked_at = false;
  struct stat status = {};  // when looked_at: the entry's own, taken as it was found
};

// The entries of a directory that a search with the pattern finds, in byte
// order of their host names: regular files and links (a link is an entry of
// its own, never followed); dot files count as hidden and never match, nor
// do directories, FIFOs, sockets, devices or names DOS could not hold. A
// pattern without wildcards finds one entry at most, as a DOS name is unique:
// the exact name, else one of those that equal it ignoring case; the exact
// name is looked at first, and the directory listed only when it is no file.
// Where the directory may not be listed, such a pattern is looked up as written.
// Returns 0 or an errno value: a failed listing or a failed look at an entry
// is never taken for an entry that is not there.
int list_matches(int directory, std::string_view pattern, std::vector<FoundFile>& matches);
