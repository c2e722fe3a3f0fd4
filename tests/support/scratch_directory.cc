#include "tests/support/scratch_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

ScratchDirectory::ScratchDirectory() {
  char name[] = "/tmp/scratch_XXXXXX";
  path_ = mkdtemp(name);
  previous_ = open(".", O_RDONLY | O_DIRECTORY);
  chmod(path_.c_str(), 0777);  // the tests that drop root work in it too
  EXPECT_EQ(chdir(path_.c_str()), 0);
}

ScratchDirectory::~ScratchDirectory() {
  EXPECT_EQ(fchdir(previous_), 0);
  close(previous_);
  std::string command = "rm -rf '" + path_ + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

void write_file(const std::string& name, std::string_view bytes, mode_t mode) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  ASSERT_EQ(chmod(name.c_str(), mode), 0);
}

std::string in_child(const std::function<std::string()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    std::string report = body();
    (void)!write(channel[1], report.data(), report.size());
    _exit(0);
  }
  close(channel[1]);
  std::string report;
  char block[256];
  for (ssize_t count; (count = read(channel[0], block, sizeof block)) > 0;) {
    report.append(block, static_cast<size_t>(count));
  }
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return report + " killed by signal " + std::to_string(WTERMSIG(status));
  return report;
}
