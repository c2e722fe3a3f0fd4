#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A fresh folder that is the current directory while the test runs, removed
// with everything in it at the end. Tests of the Linux side work in it by
// relative names; whole runs start the programs in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, std::string_view bytes) const;
  std::optional<std::string> read(const std::string& name) const;  // nullopt when absent
  void make_read_only(const std::string& name) const;              // no write bit for anyone
  std::vector<std::string> names() const;                          // sorted
  bool has_read_only_file() const { return has_read_only_file_; }  // make_read_only was called

 private:
  std::filesystem::path path_;
  int previous_ = -1;  // the current directory before, to go back to
  mutable bool has_read_only_file_ = false;
};

// Files of the current directory: written, then given the mode; read whole,
// "(missing)" when there is no such file.
void write_file(const std::string& name, std::string_view bytes, mode_t mode = 0644);
std::string read_file(const std::string& name);
// Each file holding its own name; a name with a slash makes its folder first.
void write_files_named(const std::vector<const char*>& names);

// Runs body in a forked child (for its own limits or user); gives back what it
// returned, or how it died.
std::string in_child(const std::function<std::string()>& body);
