// Whole runs with odd things where a work file is expected: links, FIFOs,
// devices, names that differ only in case, a folder that cannot be listed.
// Every work file lives in the current directory, so nothing outside it may
// change, and nothing may hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "tests/programs/program_runner.h"
#include "tests/support/row_printer.h"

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
// each kind of object. All end at once with RunError 75.
// clang-format off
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
// clang-format on

const char* object_name(Object object) {
  switch (object) {
    case Object::link_outside: return "a link outside";
    case Object::dangling_link: return "a dangling link";
    case Object::fifo: return "a FIFO";
    case Object::link_to_dev_zero: return "a link to /dev/zero";
    case Object::link_to_dev_urandom: return "a link to /dev/urandom";
  }
  return "?";
}

void PrintTo(const ObjectCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("program", each.program)
      .field("files", each.files)
      .field("in_place", each.in_place)
      .put("object", object_name(each.object));
}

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
  EXPECT_TRUE(is_report(run.standard_output, run_error_text(75), std::string(each.program) + " "))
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

// Names that differ only in case: the exact name is the file; else one name
// that equals it ignoring case is; else, with several, the name is ambiguous
// and the run ends with RunError 75 before any of them is read, written or
// deleted.
struct CaseVariantsCase {
  const char* name;
  const char* program;
  Files before;
  int run_error;
  Files after;  // every file left, with its bytes
};

// clang-format off
const CaseVariantsCase kCaseVariantsCases[] = {
    {"two listings neither exact", "VOLSCAN",
     {{"N.txt", "Volume #  2\r\n"}, {"n.txt", "Volume #  5\r\n"}, {"TAPEDIR.TXT", "x"}}, 75,
     {{"N.txt", "Volume #  2\r\n"}, {"n.txt", "Volume #  5\r\n"}, {"TAPEDIR.TXT", "x"}}},
    {"one listing in another case", "VOLSCAN", {{"n.txt", "Volume #  5\r\n"}, {"TAPEDIR.TXT", "x"}}, 0,
     {{"N.TXT", " 1 \r\n"}, {"NMAX.TXT", " 6 \r\n"}}},
    {"tape directories neither exact", "VOLSCAN",
     {{"N.TXT", "Volume #  2\r\n"}, {"tapedir.txt", "y"}, {"TAPEDIR.txt", "z"}}, 75,
     {{"N.TXT", " 1 \r\n"}, {"NMAX.TXT", " 3 \r\n"}, {"TAPEDIR.txt", "z"}, {"tapedir.txt", "y"}}},
    {"tape directories one exact", "VOLSCAN",
     {{"N.TXT", "Volume #  2\r\n"}, {"TAPEDIR.TXT", "x"}, {"tapedir.txt", "y"}, {"Tapedir.txt", "z"}}, 0,
     {{"N.TXT", " 1 \r\n"}, {"NMAX.TXT", " 3 \r\n"}, {"Tapedir.txt", "z"}, {"tapedir.txt", "y"}}},
    {"two counters neither exact", "VOLSTEP", {{"N.txt", " 2 \r\n"}, {"n.txt", " 7 \r\n"}, {"NMAX.TXT", " 9 \r\n"}},
     75, {{"N.txt", " 2 \r\n"}, {"NMAX.TXT", " 9 \r\n"}, {"n.txt", " 7 \r\n"}}},
    {"two limits neither exact", "VOLSTEP", {{"N.TXT", " 2 \r\n"}, {"NMAX.txt", " 3 \r\n"}, {"nmax.txt", " 3 \r\n"}},
     75, {{"N.TXT", " 3 \r\n"}, {"NMAX.txt", " 3 \r\n"}, {"nmax.txt", " 3 \r\n"}}},
    {"two directory listings neither exact", "CATNEXT",
     {{"TDIRECT.wrk", "TDIR1    TXT\r\n"}, {"tdirect.wrk", "TDIR7    TXT\r\n"}}, 75,
     {{"TDIRECT.wrk", "TDIR1    TXT\r\n"}, {"tdirect.wrk", "TDIR7    TXT\r\n"}}},
};
// clang-format on

void PrintTo(const CaseVariantsCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("program", each.program)
      .field("before", each.before)
      .field("run_error", each.run_error)
      .field("after", each.after);
}

class NamesThatDifferInCase : public testing::TestWithParam<CaseVariantsCase> {};

TEST_P(NamesThatDifferInCase, AreOneFileOrAmbiguousAndNoneIsLost) {
  SKIP_UNDER_DOSBOX();
  const CaseVariantsCase& each = GetParam();
  ScratchDirectory directory;
  for (const auto& [name, bytes] : each.before) directory.write(name, bytes);
  ProgramOutput run = run_program_in(directory, each.program);
  EXPECT_EQ(run.exit_status, each.run_error) << run.standard_output;
  if (each.run_error != 0) {
    EXPECT_TRUE(is_report(run.standard_output, run_error_text(each.run_error), std::string(each.program) + " "))
        << run.standard_output;
  }
  std::vector<std::string> names;
  for (const auto& [name, bytes] : each.after) {
    names.push_back(name);
    EXPECT_EQ(directory.read(name).value_or(kAbsent), bytes) << name;
  }
  EXPECT_EQ(directory.names(), names);
}

INSTANTIATE_TEST_SUITE_P(Cases, NamesThatDifferInCase, testing::ValuesIn(kCaseVariantsCases),
                         case_name<CaseVariantsCase>);

// A drop folder: it may be written and searched but not listed (mode 0333).
// Root lists every folder, so the programs run as an ordinary user, uid
// 65534 when the tests run as root, and find each work file under the name
// as written.
struct UnlistedCase {
  const char* name;
  const char* program;
  Files before;
  int run_error;
  Files after;  // kAbsent for a file that must be gone
};

// clang-format off
const UnlistedCase kUnlistedCases[] = {
    {"VOLSTEP at the limit deletes NMAX", "VOLSTEP", {{"N.TXT", " 2 \r\n"}, {"NMAX.TXT", " 3 \r\n"}}, 0,
     {{"N.TXT", " 3 \r\n"}, {"NMAX.TXT", kAbsent}}},
    {"VOLSTEP below the limit keeps NMAX", "VOLSTEP", {{"N.TXT", " 1 \r\n"}, {"NMAX.TXT", " 3 \r\n"}}, 0,
     {{"N.TXT", " 2 \r\n"}, {"NMAX.TXT", " 3 \r\n"}}},
    {"VOLSTEP without NMAX", "VOLSTEP", {{"N.TXT", " 2 \r\n"}}, 53, {{"N.TXT", " 3 \r\n"}, {"NMAX.TXT", kAbsent}}},
    {"a name in another case is not seen", "VOLSTEP", {{"n.txt", " 2 \r\n"}, {"NMAX.TXT", " 3 \r\n"}}, 53,
     {{"n.txt", " 2 \r\n"}, {"NMAX.TXT", " 3 \r\n"}, {"N.TXT", kAbsent}}},
    {"VOLSCAN normal turn", "VOLSCAN", {{"N.TXT", kListing}, {"TAPEDIR.TXT", "x"}}, 0,
     {{"N.TXT", " 1 \r\n"},
      {"NMAX.TXT", " 2 \r\n"},
      {"CHAIN.TXT", "Volume #  1 -- Chained Volume.  No Directory Possible!\r\n \r\n"},
      {"TAPEDIR.TXT", kAbsent}}},
    {"CATNEXT normal turn", "CATNEXT", {{"TDIRECT.WRK", "TDIR1    TXT\r\n"}}, 0,
     {{"TDIRECT.WRK", "TDIR1    TXT\r\n"},
      {"CATNEXT2.BAT",
       "@ECHO OFF\r\nIF NOT EXIST TAPEDIR.TXT GOTO SPIRIT\r\nCOPY TAPEDIR.TXT TDIR2.TXT >TDIRECT.WRK\r\n:SPIRIT\r\n"
       "ECHO Initializing Files ...\r\nIF EXIST TAPEDIR.TXT GOTO ANVIL\r\nCOPY TDIR0.TXT TAPEDIR.TXT >TDIRECT.WRK\r\n"
       ":ANVIL\r\nTAPE SEARCH /V=<ENTER.TXT >N.TXT\r\n"}}},
};
// clang-format on

void PrintTo(const UnlistedCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("program", each.program)
      .field("before", each.before)
      .field("run_error", each.run_error)
      .field("after", each.after);
}

constexpr uid_t kOrdinaryUser = 65534;

class UnlistableFolder : public testing::TestWithParam<UnlistedCase> {};

TEST_P(UnlistableFolder, UsesTheNamesAsWritten) {
  SKIP_UNDER_DOSBOX();
  const UnlistedCase& each = GetParam();
  ScratchDirectory directory;
  RunOptions as_user{.timeout_seconds = 20};
  if (geteuid() == 0) {
    as_user.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    const std::string reach = "setpriv --reuid=65534 --regid=65534 --clear-groups -- test -w '" +
                              directory.path().string() + "' -a -x '" + directory.path().string() + "'";
    if (std::system(reach.c_str()) != 0) {
      GTEST_SKIP() << "setpriv cannot run as uid 65534 in " << directory.path();
    }
  }
  for (const auto& [name, bytes] : each.before) {
    directory.write(name, bytes);
    // The user's own files, as in a drop folder.
    if (geteuid() == 0) {
      ASSERT_EQ(chown((directory.path() / name).c_str(), kOrdinaryUser, kOrdinaryUser), 0);
    }
  }
  ASSERT_EQ(chmod(directory.path().c_str(), 0333), 0);
  ProgramOutput run = run_program_in(directory, each.program, as_user);
  ASSERT_EQ(chmod(directory.path().c_str(), 0777), 0);

  EXPECT_EQ(run.exit_status, each.run_error) << run.standard_output;
  if (each.run_error != 0) {
    EXPECT_TRUE(is_report(run.standard_output, run_error_text(each.run_error), std::string(each.program) + " "))
        << run.standard_output;
  }
  for (const auto& [name, bytes] : each.after) EXPECT_EQ(directory.read(name).value_or(kAbsent), bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnlistableFolder, testing::ValuesIn(kUnlistedCases), case_name<UnlistedCase>);

}  // namespace
