/*
 * Gives a test its own temporary folder as the current directory, with helpers for files and for
 * work in a forked child. The constructor keeps the old directory as an open descriptor, and the
 * destructor goes back through it before deleting the folder. The member functions join names to
 * the stored path, while the free functions resolve them against whatever directory is current, so
 * they reach the folder only while the process is in it.
 */
#include "tests/support/scratch_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (fs::temp_directory_path() / "scratch-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's, so it needs the string's own writable buffer.
  // It creates the folder with mode 0700, which the chmod below widens.
  if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
  previous_ = open(".", O_RDONLY | O_DIRECTORY);
  chmod(path_.c_str(), 0777);  // the tests that drop root work in it too
  EXPECT_EQ(chdir(path_.c_str()), 0);
}

ScratchDirectory::~ScratchDirectory() {
  EXPECT_EQ(fchdir(previous_), 0);
  close(previous_);
  std::error_code error;
  // The error_code overload does not throw on a failed removal, which must not happen in a
  // destructor; the failure becomes a test failure instead.
  fs::remove_all(path_, error);
  EXPECT_FALSE(error) << path_ << ": " << error.message();
}

void ScratchDirectory::write(const std::string& name, std::string_view bytes) const {
  std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
  file << bytes;
}

std::optional<std::string> ScratchDirectory::read(const std::string& name) const {
  std::ifstream file(path_ / name, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void ScratchDirectory::make_read_only(const std::string& name) const {
  chmod((path_ / name).c_str(), 0444);
  has_read_only_file_ = true;
}

std::vector<std::string> ScratchDirectory::names() const {
  std::vector<std::string> result;
  for (const auto& entry : fs::directory_iterator(path_)) result.push_back(entry.path().filename().string());
  std::sort(result.begin(), result.end());
  return result;
}

void write_file(const std::string& name, std::string_view bytes, mode_t mode) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  // The mode is set last because open applies its own only to a new file and through the umask,
  // and because a mode such as 0444 must not get in the way of the writing.
  ASSERT_EQ(chmod(name.c_str(), mode), 0);
}

void write_files_named(const std::vector<const char*>& names) {
  for (std::string name : names) {
    // Only the part before the first slash is created, so "a/b" makes a. The result is ignored
    // because several names may share a folder.
    if (size_t slash = name.find('/'); slash != std::string::npos) mkdir(name.substr(0, slash).c_str(), 0755);
    write_file(name, name);
  }
}

std::string read_file(const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) return "(missing)";
  std::string bytes;
  char block[512];
  for (ssize_t count; (count = read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(count));
  close(fd);
  return bytes;
}

std::string in_child(const std::function<std::string()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    std::string report = body();
    (void)!write(channel[1], report.data(), report.size());
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(0);
  }
  // Without this close the parent would hold a write end itself, and its read loop would never see
  // the end of the data.
  close(channel[1]);
  std::string report;
  char block[256];
  // Reading comes before waitpid: a child whose report overfills the pipe would block in write
  // while the parent waited for it.
  for (ssize_t count; (count = read(channel[0], block, sizeof block)) > 0;) {
    report.append(block, static_cast<size_t>(count));
  }
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return report + " killed by signal " + std::to_string(WTERMSIG(status));
  return report;
}
