// normalize_path: the full paths that DOS is given and that the checks for a
// file already open compare.

#include <gtest/gtest.h>

#include <string>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/run_error.h"
#include "runtime/text_files_internal.h"
#include "tests/support/faulty_dos.h"
#include "tests/support/hex.h"
#include "tests/support/memory_dos.h"
#include "tests/support/test_module.h"

namespace {

// C: is current with C:\WORK; A: has its root current, D: has D:\DATA\SUB.
MemoryDos three_drives() {
  MemoryDos disk;
  disk.set_current_directory('C', "WORK");
  disk.set_current_directory('A', "");
  disk.set_current_directory('D', "DATA\\SUB");
  return disk;
}

struct PathCase {
  std::string name;
  std::string path;  // empty when the RunError comes
  int run_error = 0;
  bool wildcard = false;
};

void expect_paths(MemoryDos& disk, std::span<const PathCase> cases) {
  RunResult run = run_program(
      disk,
      [&] {
        for (const PathCase& test : cases) {
          SCOPED_TRACE(to_hex(test.name) + " (" + test.name + ")");
          NormalizedPath normalized;
          int error = run_error_of([&] { normalized = normalize_path(bytes_of(test.name)); });
          EXPECT_EQ(error, test.run_error);
          if (error != 0) continue;
          EXPECT_EQ(normalized.path(), test.path);
          EXPECT_EQ(normalized.wildcard, test.wildcard);
        }
      },
      kTestModule);
  EXPECT_EQ(run.error_code, 0) << run.output;
}

TEST(NormalizePath, DrivesAndDirectories) {
  const PathCase kCases[] = {
      {"n.txt", "C:\\WORK\\N.TXT"},
      {"A:\\X\\..\\N.TXT", "A:\\N.TXT"},
      {"\\N.TXT", "C:\\N.TXT"},
      {"/n.txt", "C:\\N.TXT"},
      {"a:n.txt", "A:\\N.TXT"},  // a root current directory: one backslash
      {"D:N.TXT", "D:\\DATA\\SUB\\N.TXT"},
      {"d:..\\N.TXT", "D:\\DATA\\N.TXT"},
      {".\\N.TXT", "C:\\WORK\\N.TXT"},
      {"..\\N.TXT", "C:\\N.TXT"},
      {"SUB/x.txt", "C:\\WORK\\SUB\\X.TXT"},  // both separators become "\"
      {"C:", "C:\\WORK\\"},
      {"c:\\x", "C:\\X"},
      {"Q:\\N.TXT", "Q:\\N.TXT"},  // a rooted name needs no current directory
      {"Q:N.TXT", "", 68},
      {"q:", "", 68},
  };
  MemoryDos disk = three_drives();
  expect_paths(disk, kCases);
}

TEST(NormalizePath, DotComponents) {
  const PathCase kCases[] = {
      {".", "C:\\WORK\\"},
      {"..", "C:\\"},
      {"SUB\\.", "C:\\WORK\\SUB\\"},  // resolved as if a separator followed
      {"SUB\\..", "C:\\WORK\\"},
      {"SUB\\.\\.\\N", "C:\\WORK\\SUB\\N"},
      {"A\\B\\..\\..\\N", "C:\\WORK\\N"},
      {"..\\..\\N.TXT", "", 64},  // above the root
      {"C:\\..", "", 64},
      {"\\.\\..", "", 64},
      {"...", "", 64},
      {".X", "", 64},
      {"..X", "", 64},
      {"SUB\\.X\\N", "", 64},
      {"A.B.C", "", 64},
      {"N.", "C:\\WORK\\N."},
  };
  MemoryDos disk = three_drives();
  expect_paths(disk, kCases);
}

// 8 bytes before the dot, 3 after it.
TEST(NormalizePath, EightDotThree) {
  const PathCase kCases[] = {
      {"ABCDEFGH.TXT", "C:\\WORK\\ABCDEFGH.TXT"},
      {"ABCDEFGHI", "C:\\WORK\\ABCDEFGH.I"},  // a 9th byte opens the extension
      {"ABCDEFGHIJKL", "C:\\WORK\\ABCDEFGH.IJK"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "C:\\WORK\\ABCDEFGH.IJK"},
      {"ABCDEFGHI.TXT", "", 64},  // the inserted dot is its first: this one is a second
      {"N.TXT", "C:\\WORK\\N.TXT"},
      {"N.TEXT", "C:\\WORK\\N.TEX"},
      {"N.TXTTTTTTTTT", "C:\\WORK\\N.TXT"},
      {"LONGDIRECTORY\\N", "C:\\WORK\\LONGDIRE.CTO\\N"},
      {"a b.txt", "C:\\WORK\\A B.TXT"},  // blanks are ordinary bytes
      {" N.TXT ", "C:\\WORK\\ N.TXT"},
      {hex("4E 2E 54 58 54 00 58 59 5A"), "C:\\WORK\\N.TXT"},      // a zero byte ends the path
      {hex("E9 2E 74 78 74"), "C:\\WORK\\" + hex("E9") + ".TXT"},  // only a to z change
  };
  MemoryDos disk = three_drives();
  expect_paths(disk, kCases);
}

TEST(NormalizePath, ForbiddenBytes) {
  std::vector<PathCase> cases;
  for (char byte : std::string("\"+,:;<=>[]|") + hex("01 09 0A 0D 1F")) {
    cases.push_back({std::string("NN") + byte + ".TXT", "", 64});
    cases.push_back({std::string("N.T") + byte, "", 64});
  }
  cases.push_back({"C:X:Y", "", 64});
  cases.push_back({"N.TX" + hex("7F"), "C:\\WORK\\N.TX" + hex("7F")});
  MemoryDos disk = three_drives();
  expect_paths(disk, cases);
}

TEST(NormalizePath, WildcardsInTheLastComponent) {
  const PathCase kCases[] = {
      {"*.TXT", "C:\\WORK\\*.TXT", 0, true},   {"N?.TXT", "C:\\WORK\\N?.TXT", 0, true},
      {"N.*", "C:\\WORK\\N.*", 0, true},       {"*\\N.TXT", "C:\\WORK\\*\\N.TXT", 0, false},
      {"N.TXT*", "C:\\WORK\\N.TXT", 0, false},  // dropped, so no wildcard
      {"*\\", "C:\\WORK\\*\\", 0, false},
  };
  MemoryDos disk = three_drives();
  expect_paths(disk, kCases);
}

// "C:\A\A...": 2 bytes of drive, then pairs; an odd length ends in "AB".
std::string rooted_name(size_t path_length) {
  std::string name;
  while (2 + name.size() + 2 <= path_length) name += "\\A";
  if (2 + name.size() < path_length) name += "B";
  return name;
}

TEST(NormalizePath, AtMost129Bytes) {
  const PathCase kCases[] = {
      {rooted_name(128), "C:" + rooted_name(128)},
      {rooted_name(129), "C:" + rooted_name(129)},
      {rooted_name(130), "", 64},
      {rooted_name(400), "", 64},
      // Bytes that are dropped do not count.
      {rooted_name(126) + ".TXTXXXXXXXXXX", "", 64},
      {rooted_name(124) + ".TXTXXXXXXXXXX", "C:" + rooted_name(124) + ".TXT"},
  };
  MemoryDos disk = three_drives();
  expect_paths(disk, kCases);
}

TEST(NormalizePath, LongCurrentDirectoryCounts) {
  MemoryDos disk;
  std::string directory = rooted_name(127).substr(1);  // "A\A\...\AB", 124 bytes
  disk.set_current_directory('C', directory);
  const PathCase kCases[] = {
      {"N", "C:\\" + directory + "\\N"},  // 129 bytes
      {"NN", "", 64},
      {"\\NN", "C:\\NN"},
  };
  expect_paths(disk, kCases);
}

// The drive's current directory is asked only for a relative name.
TEST(NormalizePath, AsksDosForTheCurrentDirectoryOnlyWhenNeeded) {
  MemoryDos disk = three_drives();
  FaultyDos dos(disk);
  run_program(
      dos,
      [&] {
        size_t before = dos.calls_named("current_directory").size();
        normalize_path(bytes_of("C:\\N.TXT"));
        normalize_path(bytes_of("/N.TXT"));
        EXPECT_EQ(dos.calls_named("current_directory").size(), before);
        normalize_path(bytes_of("D:N.TXT"));
        EXPECT_EQ(dos.calls_named("current_directory").back(), "current_directory 4 -> 8");
        normalize_path(bytes_of("N.TXT"));
        EXPECT_EQ(dos.calls_named("current_directory").back(), "current_directory 3 -> 4");
      },
      kTestModule);
}

}  // namespace
