#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

// A fresh directory that is the current one while the test runs.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int previous_ = -1;
};

// Writes a file of the current directory, then gives it the mode.
void write_file(const std::string& name, std::string_view bytes, mode_t mode = 0644);

// Runs body in a forked child (for its own limits or user); gives back what it
// returned, or how it died.
std::string in_child(const std::function<std::string()>& body);
