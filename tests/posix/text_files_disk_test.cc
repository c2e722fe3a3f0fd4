// The file layer on the host's file system, through PosixDos, each test in a
// scratch directory that is the root of C: while it runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "posix/posix_dos.h"
#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/strings.h"
#include "runtime/text_files.h"
#include "tests/support/faulty_dos.h"
#include "tests/support/hex.h"
#include "tests/support/layer_runs.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/test_module.h"

namespace {

// Asks the host directly, past the file layer, so the name is matched exactly as the host spells
// it. lstat does not follow links, so a dangling link still counts as present.
bool exists(const std::string& name) {
  struct stat status;
  return lstat(name.c_str(), &status) == 0;
}

// PosixDos ends the process; a run inside a test has to come back.
class ReturningDos : public FaultyDos {
 public:
  using FaultyDos::FaultyDos;
  void end_process(uint8_t) override {}
  void end_dos1_program() override {}
};

// Runs the body as a program over a new PosixDos. Scratch files have to be in place before the
// call, and expectations placed after it see the files as the finished run left them. The host is
// declared before dos, which is built on it and therefore destroyed first.
void in_host_run(const std::function<void()>& body) {
  PosixDos host;
  ReturningDos dos(host);
  in_run(dos, body);
}

TEST(TextFilesOnDisk, ReadsFieldsAcrossBuffers) {
  ScratchDirectory scratch;
  // The long first field has to come back whole however the layer splits its reads. The quotes
  // protect the comma in x,y, while the blanks around z are dropped. Byte 1A ends the text, so end
  // of file is true although "after" still follows it.
  std::string first(700, 'f');
  write_file("N.TXT", first + "\r\n\"x,y\", z \r\n" + hex("1A") + "after\r\n");
  in_host_run([&] {
    open_file("N.TXT", 1, kInput);
    EXPECT_EQ(read_field(1), first);
    EXPECT_EQ(read_field(1), "x,y");
    EXPECT_EQ(read_field(1), "z");
    EXPECT_EQ(at_end_of_file(1), kTrue);
  });
}

TEST(TextFilesOnDisk, OutputCutsAtTheFirstWriteOut) {
  ScratchDirectory scratch;
  write_file("N.TXT", std::string(2000, 'o'));
  write_file("EMPTY.TXT", "old");
  in_host_run([&] {
    open_file("N.TXT", 1, kOutput);
    write_line(1, "x");
    // Opening for output has not emptied the file, and the short line is still buffered, so the
    // host sees the old 2000 bytes until close_file writes out.
    EXPECT_EQ(read_file("N.TXT").size(), 2000u);
    close_file({1});
    // Nothing is written to these two and the body leaves them open. The end of the run must still
    // cut EMPTY.TXT to zero bytes and create NEW.TXT.
    open_file("EMPTY.TXT", 1, kOutput);
    open_file("NEW.TXT", 2, kOutput);
  });
  EXPECT_EQ(to_hex(read_file("N.TXT")), "78 0D 0A");
  EXPECT_EQ(read_file("EMPTY.TXT"), "");
  EXPECT_EQ(read_file("NEW.TXT"), "");
}

TEST(TextFilesOnDisk, LooksNamesUpWithoutRegardToCase) {
  ScratchDirectory scratch;
  write_file("n.txt", "lower\r\n");
  ASSERT_EQ(mkdir("Sub", 0755), 0);
  write_file("Sub/Mixed.Txt", "mixed\r\n");
  in_host_run([&] {
    open_file("N.TXT", 1, kInput);
    EXPECT_EQ(read_field(1), "lower");
    // Directory parts are matched without case too, and the backslash becomes the host's
    // separator.
    open_file("sub\\mixed.txt", 2, kInput);
    EXPECT_EQ(read_field(2), "mixed");
    // Without arguments this closes both numbers, which frees 1 for the next open.
    close_file();
    open_file("N.TXT", 1, kOutput);  // the existing file, not a second one
    write_line(1, "2");
  });
  EXPECT_EQ(read_file("n.txt"), "2\r\n");
  // This proves something only on a host file system that tells case apart; elsewhere N.TXT would
  // find n.txt.
  EXPECT_FALSE(exists("N.TXT"));
}

// A missing file (53) is told apart from a missing directory on the way to it (76). A directory
// opened as a file gives 75 in either mode, and a drive other than C: gives 68. Each attempt
// reuses number 1, so a failed open must leave it free.
TEST(TextFilesOnDisk, FailuresOfOpen) {
  ScratchDirectory scratch;
  ASSERT_EQ(mkdir("DIR", 0755), 0);
  in_host_run([&] {
    EXPECT_EQ(run_error_of([] { open_file("MISSING.TXT", 1, kInput); }), 53);
    EXPECT_EQ(run_error_of([] { open_file("NONE\\N.TXT", 1, kInput); }), 76);
    EXPECT_EQ(run_error_of([] { open_file("NONE\\N.TXT", 1, kOutput); }), 76);
    EXPECT_EQ(run_error_of([] { open_file("DIR", 1, kInput); }), 75);
    EXPECT_EQ(run_error_of([] { open_file("DIR", 1, kOutput); }), 75);
    EXPECT_EQ(run_error_of([] { open_file("D:N.TXT", 1, kInput); }), 68);
    EXPECT_EQ(open_file_count(), 0);
  });
  EXPECT_FALSE(exists("MISSING.TXT"));
}

// No write bit for anyone is the read-only attribute, which holds for root too.
TEST(TextFilesOnDisk, ReadOnlyFiles) {
  ScratchDirectory scratch;
  write_file("LOCKED.TXT", "kept\r\n", 0444);
  write_file("A.TXT", "a", 0644);
  in_host_run([&] {
    EXPECT_EQ(run_error_of([] { open_file("LOCKED.TXT", 1, kOutput); }), 75);
    EXPECT_EQ(run_error_of([] { delete_files("LOCKED.TXT"); }), 75);
    // A wildcard delete is not all or nothing: it stops with the error at the locked file, and
    // what it had already removed stays removed.
    EXPECT_EQ(run_error_of([] { delete_files("*.TXT"); }), 75);
    open_file("LOCKED.TXT", 1, kInput);
    EXPECT_EQ(read_field(1), "kept");
  });
  EXPECT_EQ(read_file("LOCKED.TXT"), "kept\r\n");
  EXPECT_FALSE(exists("A.TXT"));  // matched before LOCKED.TXT, so deleted
}

// The pattern *.TXT takes the three plain files in whatever case. It passes over the four-letter
// extension, the name with a leading dot and the directory D.TXT. The second call therefore finds
// no match and gives 53, though two of those names end in txt.
TEST(TextFilesOnDisk, DeletesByWildcard) {
  ScratchDirectory scratch;
  for (const char* name : {"a.txt", "B.TXT", "c.Txt", "KEEP.DAT", "LONGNAME.TEXT", ".hidden.txt"}) {
    write_file(name, name);
  }
  ASSERT_EQ(mkdir("D.TXT", 0755), 0);
  in_host_run([&] {
    open_file("KEEP.DAT", 1, kInput);
    // A file open under a number cannot be deleted, even when it is open for input only.
    EXPECT_EQ(run_error_of([] { delete_files("*.DAT"); }), 55);
    delete_files("*.TXT");
    EXPECT_EQ(run_error_of([] { delete_files("*.TXT"); }), 53);
  });
  for (const char* gone : {"a.txt", "B.TXT", "c.Txt"}) EXPECT_FALSE(exists(gone)) << gone;
  for (const char* kept : {"KEEP.DAT", "LONGNAME.TEXT", ".hidden.txt", "D.TXT"}) EXPECT_TRUE(exists(kept)) << kept;
}

// The host's own path never matters: C:\ is wherever the program runs.
TEST(TextFilesOnDisk, CurrentDirectoryOver200Bytes) {
  ScratchDirectory scratch;
  std::string deep;
  // Each turn makes one level below the last, so parents exist first. The relative path alone
  // reaches 379 bytes: ten names of 11, twenty of 12 and 29 slashes.
  for (int i = 0; i < 30; ++i) {
    deep += (i == 0 ? "" : "/") + std::string("directory_") + std::to_string(i);
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_EQ(chdir(deep.c_str()), 0);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_GT(std::string_view(here).size(), 200u);
  write_file("N.TXT", "1\r\n");
  in_host_run([&] {
    open_file("N.TXT", 1, kInput);
    EXPECT_EQ(read_field(1), "1");
    open_file("OUT.TXT", 2, kOutput);
    write_line(2, "deep");
    // Must come before the delete, since N.TXT is still open and would give 55.
    close_file();
    delete_files("N.*");
  });
  EXPECT_EQ(read_file("OUT.TXT"), "deep\r\n");
  EXPECT_FALSE(exists("N.TXT"));
}

// A file-size limit stops a write short: the bytes that fitted stay, the
// file is released, and the run reports RunError 61.
TEST(TextFilesOnDisk, WriteCutShortByAFileSizeLimit) {
  ScratchDirectory scratch;
  // The limit holds for a whole process and the lowered hard limit is not easily raised again, so
  // the run gets a child of its own.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills the process; ignored, it lets write fail with an error that the
    // layer can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    PosixDos host;
    ReturningDos dos(host);
    int outcome = 0;
    run_program(
        dos,
        [&] {
          open_file("OUT.TXT", 1, kOutput);
          outcome = run_error_of([] { write_line(1, std::string(3000, 'z')); });
          // A file still held open replaces 61 with 1, so the parent's check fails.
          if (open_file_count() != 0) outcome = 1;
          open_file("OUT.TXT", 1, kInput);  // the number is free again
        },
        kTestModule);
    // Leaves without running destructors, so the child does not clean up the scratch directory the
    // parent still has to read.
    _exit(outcome);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 61);
  // Of the 3000 characters and the line end, exactly the 1000 bytes under the limit remain.
  EXPECT_EQ(read_file("OUT.TXT"), std::string(1000, 'z'));
}

}  // namespace
