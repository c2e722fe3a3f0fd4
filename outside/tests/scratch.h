// A scratch folder per test case, with helpers to fill it, run a command
// in it and read back what the command left.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "outside-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::filesystem::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    root_ = pattern;
    mkdir(work().c_str(), 0755);
    mkdir(bin().c_str(), 0755);
  }
  ~Scratch() {
    std::error_code ignored;  // a folder a test made unreadable is left behind, not thrown over
    std::filesystem::remove_all(root_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string work() const { return root_ + "/work"; }
  std::string bin() const { return root_ + "/bin"; }  // put on PATH by run()

  // Files whose content starts with "#!" are made executable.
  void write(const std::string& path, const std::string& content) const {
    std::ofstream(path, std::ios::binary) << content;
    if (content.rfind("#!", 0) == 0) chmod(path.c_str(), 0755);
  }

  static bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs COMMAND (a shell command line) in work(), stdin from INPUT.
  int run(const std::string& command, const std::string& input = "") {
    write(root_ + "/stdin", input);
    const std::string line = "cd '" + work() + "' && PATH='" + bin() + "':\"$PATH\" " + command + " <'" + root_ +
                             "/stdin' >'" + root_ + "/stdout' 2>'" + root_ + "/stderr'";
    int st = std::system(line.c_str());
    out = read(root_ + "/stdout");
    err = read(root_ + "/stderr");
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  std::string out, err;

 private:
  std::string root_;
};

// A case's test name is its own name, never its bytes.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}
