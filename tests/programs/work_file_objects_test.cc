// Whole runs with odd things where a work file is expected: links, FIFOs,
// devices, names that differ only in case. Every work file lives in the
// current directory, so nothing outside it may change, and nothing may hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "tests/programs/program_runner.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string kListing = "Volume #  1\r\nVolume #  2 -- Chained Volume.\r\n";
const std::string kOutsideBytes = "important settings\r\n";

enum class Object { link_outside, dangling_link, fifo, link_to_dev_zero, link_to_dev_urandom };

struct ObjectCase {
  const char* name;
  const char* program;
  Files files;           // the other work files before the run
  const char* in_place;  // the work file's name, taken by the object
  Object object;
};

// Each work file of each program that reads or writes it, in the place of
// each kind of object. All end at once with "Path/File access error".
const ObjectCase kObjectCases[] = {
    {"CATNEXT2 BAT links outside", "CATNEXT", {{"TDIRECT.WRK", "TDIR1    TXT\r\n"}}, "CATNEXT2.BAT",
     Object::link_outside},
    {"CATNEXT2 BAT dangles", "CATNEXT", {{"TDIRECT.WRK", "TDIR1    TXT\r\n"}}, "CATNEXT2.BAT",
     Object::dangling_link},
    {"CATNEXT2 BAT is a FIFO", "CATNEXT", {{"TDIRECT.WRK", "TDIR1    TXT\r\n"}}, "CATNEXT2.BAT", Object::fifo},
    {"TDIRECT WRK links outside", "CATNEXT", {}, "TDIRECT.WRK", Object::link_outside},
    {"TDIRECT WRK is a FIFO", "CATNEXT", {}, "TDIRECT.WRK", Object::fifo},
    {"NMAX TXT links outside", "VOLSCAN", {{"N.TXT", kListing}, {"TAPEDIR.TXT", "x"}}, "NMAX.TXT",
     Object::link_outside},
    {"NMAX TXT is a FIFO", "VOLSCAN", {{"N.TXT", kListing}, {"TAPEDIR.TXT", "x"}}, "NMAX.TXT", Object::fifo},
    {"CHAIN TXT links outside", "VOLSCAN", {{"N.TXT", kListing}, {"TAPEDIR.TXT", "x"}}, "CHAIN.TXT",
     Object::link_outside},
    {"CHAIN TXT dangles", "VOLSCAN", {{"N.TXT", kListing}, {"TAPEDIR.TXT", "x"}}, "CHAIN.TXT",
     Object::dangling_link},
    {"N TXT of VOLSCAN links outside", "VOLSCAN", {{"TAPEDIR.TXT", "x"}}, "N.TXT", Object::link_outside},
    {"N TXT of VOLSCAN is a FIFO", "VOLSCAN", {{"TAPEDIR.TXT", "x"}}, "N.TXT", Object::fifo},
    {"N TXT of VOLSTEP links outside", "VOLSTEP", {{"NMAX.TXT", " 5 \r\n"}}, "N.TXT", Object::link_outside},
    {"N TXT of VOLSTEP dangles", "VOLSTEP", {{"NMAX.TXT", " 5 \r\n"}}, "N.TXT", Object::dangling_link},
    {"N TXT of VOLSTEP is a FIFO", "VOLSTEP", {{"NMAX.TXT", " 5 \r\n"}}, "N.TXT", Object::fifo},
    {"N TXT of VOLSTEP is dev zero", "VOLSTEP", {{"NMAX.TXT", " 5 \r\n"}}, "N.TXT", Object::link_to_dev_zero},
    {"N TXT of VOLSTEP is dev urandom", "VOLSTEP", {{"NMAX.TXT", " 5 \r\n"}}, "N.TXT",
     Object::link_to_dev_urandom},
};

void PrintTo(const ObjectCase& each, std::ostream* out) { *out << each.name; }

// DOS has no links or FIFOs, and a DOS directory no two names that differ
// only in case: these are Linux's own.
#define SKIP_UNDER_DOSBOX() \
  if (runs_dos_programs()) GTEST_SKIP() << "links, FIFOs and names in both cases are host objects"

class WorkFileObject : public testing::TestWithParam<ObjectCase> {};

TEST_P(WorkFileObject, IsRefusedAtOnceAndNothingOutsideChanges) {
  SKIP_UNDER_DOSBOX();
  const ObjectCase& each = GetParam();
  ScratchDirectory directory;
  ScratchDirectory outside;
  outside.write("important.cfg", kOutsideBytes);
  for (const auto& [name, bytes] : each.files) directory.write(name, bytes);
  const fs::path in_place = directory.path() / each.in_place;
  std::string target;
  switch (each.object) {
    case Object::link_outside: target = (outside.path() / "important.cfg").string(); break;
    case Object::dangling_link: target = (outside.path() / "nowhere.cfg").string(); break;
    case Object::link_to_dev_zero: target = "/dev/zero"; break;
    case Object::link_to_dev_urandom: target = "/dev/urandom"; break;
    case Object::fifo: ASSERT_EQ(mkfifo(in_place.c_str(), 0644), 0); break;
  }
  if (!target.empty()) fs::create_symlink(target, in_place);

  // A program that blocks or spins is killed, and the case fails.
  ProgramOutput run = run_program_in(directory, each.program, {.timeout_seconds = 20});

  EXPECT_EQ(run.end_signal, 0) << "the program hung";
  EXPECT_EQ(run.exit_status, 75);
  EXPECT_TRUE(is_report(run.standard_output, "Path/File access error", std::string(each.program) + " "))
      << run.standard_output;
  EXPECT_EQ(outside.read("important.cfg").value_or(kAbsent), kOutsideBytes);
  EXPECT_EQ(outside.names(), std::vector<std::string>{"important.cfg"}) << "nothing made through a link";
  struct stat status;
  ASSERT_EQ(lstat(in_place.c_str(), &status), 0);
  if (each.object == Object::fifo) {
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
  } else {
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(fs::read_symlink(in_place).string(), target);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkFileObject, testing::ValuesIn(kObjectCases), case_name<ObjectCase>);

// VOLSCAN deletes TAPEDIR.TXT: a link there goes itself, never what it leads to.
TEST(WorkFileObjects, DeletingALinkLeavesItsTarget) {
  SKIP_UNDER_DOSBOX();
  ScratchDirectory directory;
  ScratchDirectory outside;
  outside.write("TAPEDIR.TXT", "the real listing");
  directory.write("N.TXT", kListing);
  fs::create_symlink(outside.path() / "TAPEDIR.TXT", directory.path() / "TAPEDIR.TXT");
  ProgramOutput run = run_program_in(directory, "VOLSCAN");
  EXPECT_EQ(run.exit_status, 0) << run.standard_output;
  EXPECT_FALSE(fs::is_symlink(directory.path() / "TAPEDIR.TXT"));
  EXPECT_EQ(outside.read("TAPEDIR.TXT").value_or(kAbsent), "the real listing");
}

// A plain name deletes the one file that an open of the name uses: the exact
// name first, else the lowest in byte order; the others are left unread.
TEST(WorkFileObjects, NamesThatDifferInCaseLoseOneFileToADelete) {
  SKIP_UNDER_DOSBOX();
  struct Case {
    const char* what;
    Files before;
    Files after;
  } const cases[] = {
      // The listing read goes; the other is N.TXT from then on and takes the counter.
      {"two listings, neither exact",
       {{"N.txt", "Volume #  4\r\n"}, {"n.txt", "Volume #  9\r\n"}, {"TAPEDIR.TXT", "x"}},
       {{"n.txt", " 1 \r\n"}, {"NMAX.TXT", " 5 \r\n"}}},
      {"tape directories, neither exact",
       {{"N.TXT", "Volume #  2\r\n"}, {"tapedir.txt", "y"}, {"TAPEDIR.txt", "z"}},
       {{"N.TXT", " 1 \r\n"}, {"NMAX.TXT", " 3 \r\n"}, {"tapedir.txt", "y"}}},
      {"tape directories, one exact",
       {{"N.TXT", "Volume #  2\r\n"}, {"TAPEDIR.TXT", "x"}, {"tapedir.txt", "y"}, {"Tapedir.txt", "z"}},
       {{"N.TXT", " 1 \r\n"}, {"NMAX.TXT", " 3 \r\n"}, {"tapedir.txt", "y"}, {"Tapedir.txt", "z"}}},
  };
  for (const Case& each : cases) {
    ScratchDirectory directory;
    for (const auto& [name, bytes] : each.before) directory.write(name, bytes);
    ProgramOutput run = run_program_in(directory, "VOLSCAN");
    EXPECT_EQ(run.exit_status, 0) << each.what << ": " << run.standard_output;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : each.after) {
      names.push_back(name);
      EXPECT_EQ(directory.read(name).value_or(kAbsent), bytes) << each.what << ": " << name;
    }
    EXPECT_EQ(directory.names(), names) << each.what;
  }
}

}  // namespace
