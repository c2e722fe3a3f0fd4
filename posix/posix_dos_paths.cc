#include "posix/posix_dos_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>

#include "runtime/dos_characters.h"

namespace {

// The dot is listed too: is_dos_name skips the first one, so a second dot counts as forbidden.
constexpr std::string_view kForbiddenNameBytes = "\"*+,./:;<=>?[\\]|";

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return dos_upper_case(x) == dos_upper_case(y); });
}

bool is_separator(char byte) { return byte == '\\' || byte == '/'; }

// The 11-byte directory form of a name: 8 bytes of name, 3 of extension,
// blank-padded. In a pattern "*" fills the rest of its part with "?".
std::array<char, 11> directory_form(std::string_view name, bool pattern) {
  std::array<char, 11> form;
  form.fill(' ');
  size_t dot = name.find('.');
  std::string_view parts[2] = {name.substr(0, dot),
                               dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1)};
  const size_t starts[2] = {0, 8};
  const size_t lengths[2] = {8, 3};
  for (int part = 0; part < 2; ++part) {
    size_t filled = 0;
    for (char byte : parts[part]) {
      if (filled == lengths[part]) break;
      if (pattern && byte == '*') {
        std::fill_n(form.begin() + static_cast<std::ptrdiff_t>(starts[part] + filled), lengths[part] - filled, '?');
        break;
      }
      form[starts[part] + filled++] = dos_upper_case(byte);
    }
  }
  return form;
}

// What a walk reads the entries into: static, not on the stack, so that a
// program runs in a small stack. The program has one thread and no walk
// starts inside another.
alignas(dirent64) char g_listing_block[16384];

// Walks the entries of a directory; visit gets each name but "." and "..",
// and its type as the listing gives it (DT_UNKNOWN when it does not). A
// directory opened for reading (the kept root) is read from its start again;
// one opened only as a path is opened for the walk. EACCES: the directory
// may not be listed.
template <typename Visit>
int for_each_entry(int directory, Visit visit) {
  UniqueFd opened;
  int listing = directory;
  if (lseek(directory, 0, SEEK_SET) != 0) {
    opened = UniqueFd(openat_retrying(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened) return errno;
    listing = opened.get();
  }
  for (;;) {
    ssize_t count = getdents64(listing, g_listing_block, sizeof g_listing_block);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) return 0;
    for (ssize_t at = 0; at < count;) {
      const auto* entry = reinterpret_cast<const dirent64*>(g_listing_block + at);
      at += entry->d_reclen;
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") visit(name, entry->d_type);
    }
  }
}

// A name against a pattern already in its directory form.
bool form_matches(const std::array<char, 11>& wanted, std::string_view name) {
  std::array<char, 11> form = directory_form(name, false);
  // A "?" also fits the blank padding: "A?.TXT" matches "A.TXT" as well as "AB.TXT".
  for (size_t i = 0; i < form.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != form[i]) return false;
  }
  return true;
}

}  // namespace

int openat_retrying(int directory, const char* name, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = openat(directory, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int truncate_retrying(int fd, off_t length) {
  while (ftruncate(fd, length) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int seek_retrying(int fd, off_t offset, int whence, off_t& at) {
  while ((at = lseek(fd, offset, whence)) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Closes the descriptor held so far, so fd must not be that same descriptor.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

std::string dos_upper(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char byte) { return dos_upper_case(byte); });
  return upper;
}

// "A." and ".A" are refused for their empty part. "A.B.C" passes the length checks, its extension
// being "B.C", and falls to the second dot in the loop.
bool is_dos_name(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos) {
    std::string_view extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > 3) return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    auto byte = static_cast<unsigned char>(name[i]);
    if (i == dot) continue;
    if (byte <= 0x20 || byte == 0x7F || kForbiddenNameBytes.find(static_cast<char>(byte)) != std::string_view::npos)
      return false;
  }
  return true;
}

bool dos_name_matches(std::string_view pattern, std::string_view name) {
  return form_matches(directory_form(pattern, true), name);
}

int find_entry(int directory, std::string_view dos_name, std::string& host_name, struct stat* status) {
  std::string exact(dos_name);
  struct stat exact_status;
  if (fstatat(directory, exact.c_str(), &exact_status, AT_SYMLINK_NOFOLLOW) == 0) {
    host_name = exact;
    if (status != nullptr) *status = exact_status;
    return 0;
  }
  if (errno != ENOENT && errno != ENAMETOOLONG) return errno;
  if (int error = find_entry_by_scan(directory, dos_name, host_name); error != 0) return error;
  if (status != nullptr && fstatat(directory, host_name.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return 0;
}

int find_entry_by_scan(int directory, std::string_view dos_name, std::string& host_name) {
  int found = 0;
  bool exact = false;
  int error = for_each_entry(directory, [&](std::string_view name, unsigned char) {
    if (exact || !equal_ignoring_case(name, dos_name)) return;
    exact = name == dos_name;
    if (exact || found == 0) host_name = name;
    ++found;
  });
  // A folder that may be written but not listed (a drop folder): the name as
  // written is all that can be found, and the caller has just missed it.
  if (error == EACCES) return ENOENT;
  if (error != 0) return error;
  // Which of several would depend on the listing's order, and using one
  // loses what another holds: none is taken.
  if (!exact && found > 1) return EACCES;
  return found > 0 ? 0 : ENOENT;
}

UniqueFd open_drive_root() {
  UniqueFd root(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A directory that may be searched but not read is still the root.
  if (!root && errno == EACCES) root = UniqueFd(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  return root;
}

int resolve_path(int root, std::string_view dos_path, HostPath& path) {
  dos_path = dos_path.substr(0, dos_path.find('\0'));
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    if (dos_upper_case(dos_path[0]) != 'C') return ENOTDIR;
    dos_path.remove_prefix(2);
  }
  if (!dos_path.empty() && is_separator(dos_path.front())) dos_path.remove_prefix(1);

  // The directories opened on the way down, the deepest last. The root is
  // the caller's unless it could not be kept.
  std::vector<UniqueFd> walked;
  if (root < 0) {
    walked.push_back(open_drive_root());
    if (!walked.back()) return errno;
  }
  const size_t root_depth = walked.size();
  auto deepest = [&] { return walked.empty() ? root : walked.back().get(); };
  for (;;) {
    auto separator = std::find_if(dos_path.begin(), dos_path.end(), is_separator);
    if (separator == dos_path.end()) break;
    std::string_view component(dos_path.begin(), separator);
    dos_path = std::string_view(separator + 1, dos_path.end());
    if (component.empty()) return ENOTDIR;
    if (component == ".") continue;
    if (component == "..") {
      if (walked.size() == root_depth) return ENOTDIR;  // nothing lies above the root
      walked.pop_back();
      continue;
    }
    std::string host_name;
    int error = find_entry(deepest(), component, host_name);
    if (error != 0) return error == ENOENT ? ENOTDIR : error;
    // A link to a directory is no directory of DOS: it is not followed.
    UniqueFd next(openat_retrying(deepest(), host_name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return errno == ENOENT ? ENOTDIR : errno;
    walked.push_back(std::move(next));
  }
  path.directory = deepest();
  if (!walked.empty()) path.opened = std::move(walked.back());
  path.name = std::string(dos_path);
  return 0;
}

namespace {

// A regular file or a link, by the entry's status; ENOENT when it has gone
// since the listing named it.
int file_kind(int directory, const std::string& host_name, unsigned char& type) {
  struct stat status;
  if (fstatat(directory, host_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  type = S_ISREG(status.st_mode) ? DT_REG : S_ISLNK(status.st_mode) ? DT_LNK : DT_UNKNOWN;
  return 0;
}

}  // namespace

int list_matches(int directory, std::string_view pattern, std::vector<FoundFile>& matches) {
  matches.clear();
  const bool plain = pattern.find_first_of("*?") == std::string_view::npos;
  const bool plain_dos_name = plain && !pattern.empty() && pattern.front() != '.' && is_dos_name(pattern);
  if (plain_dos_name) {
    FoundFile exact{std::string(pattern), dos_upper(pattern), true};
    if (fstatat(directory, exact.host_name.c_str(), &exact.status, AT_SYMLINK_NOFOLLOW) == 0) {
      // A directory or a FIFO under the exact name leaves its case variants to the listing.
      if (S_ISREG(exact.status.st_mode) || S_ISLNK(exact.status.st_mode)) {
        matches.push_back(std::move(exact));
        return 0;
      }
    } else if (errno != ENOENT) {
      return errno;  // a failed look at an entry is no missing entry
    }
  }
  const std::array<char, 11> wanted = directory_form(pattern, true);
  int status_error = 0;
  int error = for_each_entry(directory, [&](std::string_view name, unsigned char type) {
    if (status_error != 0 || name.front() == '.' || !is_dos_name(name) || !form_matches(wanted, name)) return;
    std::string host_name(name);
    if (type == DT_UNKNOWN) {
      int failed = file_kind(directory, host_name, type);
      if (failed == ENOENT) return;
      // A failed look at an entry is no missing entry.
      if (failed != 0) status_error = failed;
    }
    if (type == DT_REG || type == DT_LNK) matches.push_back({host_name, dos_upper(name)});
  });
  if (error == 0) error = status_error;
  if (error == EACCES && plain) {
    // A folder that may not be listed: a plain name is found as written.
    matches.clear();
    std::string host_name(pattern);
    unsigned char type = DT_UNKNOWN;
    if (!plain_dos_name) return 0;
    error = file_kind(directory, host_name, type);
    if (error == ENOENT) return 0;
    if (error != 0) return error;
    if (type == DT_REG || type == DT_LNK) matches.push_back({host_name, dos_upper(pattern)});
    return 0;
  }
  if (error != 0) {
    matches.clear();
    return error;
  }
  std::sort(matches.begin(), matches.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.host_name < b.host_name; });
  if (plain && matches.size() > 1) {
    // One DOS name, one match: the exact name, else any of them, which an
    // open or a delete of the name then refuses as ambiguous.
    auto exact = std::find_if(matches.begin(), matches.end(),
                              [&](const FoundFile& match) { return match.host_name == pattern; });
    auto kept = exact != matches.end() ? exact : matches.begin();
    matches.erase(std::next(kept), matches.end());
    matches.erase(matches.begin(), kept);
  }
  return 0;
}
