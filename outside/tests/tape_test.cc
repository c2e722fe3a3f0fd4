// TAPE: the listings of the bundled sets, the volume number's columns, and
// the ways it refuses to search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/tests/scratch.h"

namespace {

// Runs the TAPE program against tape set files and checks its listings, its number columns and its
// refusals. The command line is built here with the program's path quoted; search adds the sets
// folder and the set's name on standard input, and runs it in a Scratch. Listing tests then read
// s.out, whole or split by lines. The refusal cases vary the arguments, so they call run directly
// and look at the status and s.err.
std::string tape(const std::string& args) { return std::string("'") + TAPE_EXE + "' " + args; }

// TAPE_SETS is set for this one command only, by an assignment in front of it. run changes to
// work() first, so "." as the folder means the test's own files. The result is the exit status;
// the listing is left in s.out.
int search(Scratch& s, const std::string& input, const std::string& sets = SAMPLES_DIR) {
  return s.run("TAPE_SETS='" + sets + "' " + tape("SEARCH /V="), input);
}

// Splits at CR LF and drops the ends: "a\r\n\r\nb\r\n" gives "a", "" and "b". A last piece without
// CR LF fails the test and is left out.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find("\r\n", i);
    EXPECT_NE(j, std::string::npos) << "line without CR LF";
    // Without this stop, npos + 2 would wrap round to 1 and the loop would start over near the
    // beginning.
    if (j == std::string::npos) break;
    out.push_back(text.substr(i, j - i));
    i = j + 2;
  }
  return out;
}

// Compares the whole listing, including the blank line that follows a title. The CR in the input
// is trimmed off by the program. The closing count is text from the set file; TAPE does not count
// volumes itself.
TEST(Tape, WeeklySetListing) {
  Scratch s;
  ASSERT_EQ(search(s, "WEEKLY\r\n"), 0) << s.err;
  EXPECT_EQ(s.out,
            "TAPE search of tape set WEEKLY\r\n"
            "Weekly backup of drives C: and D:\r\n"
            "\r\n"
            "Volume #  1  Backup of C:\\ 12-20-26 10:15a\r\n"
            "Volume #  2  Backup of C:\\ 12-20-26 10:41a\r\n"
            "Volume #  3  Backup of D:\\ 12-20-26 11:02a\r\n"
            "3 volume(s) on tape\r\n");
}

struct SetCase {
  const char* name;
  const char* input;
  std::vector<std::string> volume_lines;  // every line starting "Volume #"
};

void PrintTo(const SetCase& c, std::ostream* os) {
  *os << c.name << " {input: " << ::testing::PrintToString(std::string(c.input))
      << ", volume_lines: " << ::testing::PrintToString(c.volume_lines) << "}";
}

class TapeSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(TapeSet, VolumeLines) {
  Scratch s;
  // ASSERT, because a failed search prints no listing to take apart.
  ASSERT_EQ(search(s, GetParam().input), 0) << s.err;
  std::vector<std::string> found;
  for (const auto& l : lines(s.out)) {
    // True only when the line starts with the mark. Other lines may not contain "Chain"; the
    // heading passes because it shows the set's name in capitals, CHAINED.
    if (l.rfind("Volume #", 0) == 0)
      found.push_back(l);
    else
      EXPECT_EQ(l.find("Chain"), std::string::npos) << "stray chain mark: " << l;
  }
  // Order and number count too, so an empty list demands that no volume line appears.
  EXPECT_EQ(found, GetParam().volume_lines);
}

// ChainedAfterBlankLine shows that blank lines before the name are skipped and blanks around it
// trimmed.
INSTANTIATE_TEST_SUITE_P(Samples, TapeSet,
                         ::testing::Values(SetCase{"Weekly",
                                                   "weekly\n",
                                                   {"Volume #  1  Backup of C:\\ 12-20-26 10:15a",
                                                    "Volume #  2  Backup of C:\\ 12-20-26 10:41a",
                                                    "Volume #  3  Backup of D:\\ 12-20-26 11:02a"}},
                                           SetCase{"ChainedAfterBlankLine",
                                                   "\r\n  Chained  \r\n",
                                                   {"Volume #  1  Backup of C:\\ 12-31-26  6:00p",
                                                    "Volume #  2  Backup of C:\\ 12-31-26  6:52p",
                                                    "Volume #  3 -- Chained Volume."}},
                                           SetCase{"NoVolumeField", "BLANK\r\n", {}}),
                         case_name<SetCase>);

// "Volume #" fills columns 1 to 8, the number 9 to 11 and a blank 12, so 7 is padded with two
// blanks, 12 with one and 999 with none.
TEST(Tape, NumberRightAlignedInColumns9To12) {
  Scratch s;
  s.write(s.work() + "/WIDE.tape", "volume 7 a\nvolume 12 b\nchained 999\n");
  ASSERT_EQ(search(s, "WIDE", "."), 0) << s.err;
  const auto l = lines(s.out);
  // The heading and three volumes; with no title there is no blank line. ASSERT guards the
  // indexing below.
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[1].substr(0, 12), "Volume #  7 ");
  EXPECT_EQ(l[2].substr(0, 12), "Volume # 12 ");
  EXPECT_EQ(l[3], "Volume #999 -- Chained Volume.");
}

struct Refusal {
  const char* name;
  std::string args;
  std::string input;
  // Empty means that no file is written.
  std::string set_file;  // written as BAD.tape in the sets folder
  int status;
  const char* err_has;
};

void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name << " {args: " << ::testing::PrintToString(r.args) << ", input: " << ::testing::PrintToString(r.input)
      << ", set_file: " << ::testing::PrintToString(r.set_file) << ", status: " << r.status
      << ", err_has: " << ::testing::PrintToString(std::string(r.err_has)) << "}";
}

class TapeRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(TapeRefuses, WithNothingOnStdout) {
  const Refusal& r = GetParam();
  Scratch s;
  if (!r.set_file.empty()) s.write(s.work() + "/BAD.tape", r.set_file);
  EXPECT_EQ(s.run("TAPE_SETS=. " + tape(r.args), r.input), r.status);
  // UnknownEntry has a good title before its bad line, yet nothing may be printed.
  EXPECT_EQ(s.out, "");
  EXPECT_NE(s.err.find(r.err_has), std::string::npos) << s.err;
}

// Status 1 is for wrong arguments, 2 for no usable set and 3 for a bad line. The volumes 0 and
// 1000 lie just outside the accepted 1 to 999.
INSTANTIATE_TEST_SUITE_P(
    Cases, TapeRefuses,
    ::testing::Values(Refusal{"NoArguments", "", "BAD\n", "", 1, "usage"},
                      Refusal{"SearchOnly", "SEARCH", "BAD\n", "", 1, "usage"},
                      Refusal{"OtherCommand", "LIST /V=", "BAD\n", "", 1, "usage"},
                      Refusal{"ValueAfterV", "SEARCH /V=X", "BAD\n", "", 1, "usage"},
                      Refusal{"NoSetNamed", "SEARCH /V=", "\r\n", "", 2, "no tape set named"},
                      Refusal{"UnknownSet", "SEARCH /V=", "NOSUCH\r\n", "", 2, "NOSUCH"},
                      Refusal{"UnknownEntry", "SEARCH /V=", "BAD\n", "title t\nlabel x\n", 3, "line 2"},
                      Refusal{"VolumeZero", "SEARCH /V=", "BAD\n", "volume 0 x\n", 3, "line 1"},
                      Refusal{"VolumeTooWide", "SEARCH /V=", "BAD\n", "volume 1000 x\n", 3, "line 1"}),
    case_name<Refusal>);

}  // namespace
