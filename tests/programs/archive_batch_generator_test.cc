/*
 * Runs the CATNEXT program in a scratch directory and checks the batch file it derives from a
 * directory listing. The listing goes in as TDIRECT.WRK, and CATNEXT2.BAT must come out naming the
 * archive after those listed, or 1 when there is none. A table of cases drives one parameterized
 * test, which compares exit status, standard output and both files. A separate test pins the
 * length of the batch file.
 */
#include <gtest/gtest.h>

#include "tests/programs/program_runner.h"
#include "tests/support/row_printer.h"

namespace {

// Only k varies; the rest is fixed text. When run, the batch copies an existing TAPEDIR.TXT to
// TDIR k and skips the second copy; without one it makes TAPEDIR.TXT from TDIR0.TXT.
std::string batch_file(const std::string& k) {
  return "@ECHO OFF\r\n"
         "IF NOT EXIST TAPEDIR.TXT GOTO SPIRIT\r\n"
         "COPY TAPEDIR.TXT TDIR" +
         k +
         ".TXT >TDIRECT.WRK\r\n"
         ":SPIRIT\r\n"
         "ECHO Initializing Files ...\r\n"
         "IF EXIST TAPEDIR.TXT GOTO ANVIL\r\n"
         "COPY TDIR0.TXT TAPEDIR.TXT >TDIRECT.WRK\r\n"
         ":ANVIL\r\n"
         "TAPE SEARCH /V=<ENTER.TXT >N.TXT\r\n";
}

// A directory listing as DIR shows it: names padded to 8 bytes, a blank, the extension.
std::string dir_listing(const std::vector<std::string>& entries) {
  std::string listing =
      " Volume in drive C is CATALOG\r\n Directory of  C:\\CATALOG\r\n\r\n"
      ".            <DIR>     12-22-26  10:15a\r\n";
  for (const std::string& entry : entries) listing += entry + "\r\n";
  // The file count stays 5 whatever entries are passed.
  listing += "        5 File(s)    1234567 bytes free\r\n";
  return listing;
}

struct BatchCase {
  const char* name;
  std::string listing;  // TDIRECT.WRK, kAbsent for none
  std::string batch_before;
  std::string batch_after;
  // Also the exit status expected of the program; 0 is a normal end.
  int run_error;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside BatchCase.
void PrintTo(const BatchCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("listing", each.listing)
      .field("batch_before", each.batch_before)
      .field("batch_after", each.batch_after)
      .field("run_error", each.run_error);
}

// Listed numbers 1 and 5 give 6, not the free 2, and the TDIRECT entry does not count as a number.
// In the comma row the line breaks inside 1,234, yet 12 is still read and gives 13. Among the
// failures, batch_after shows how far the run got: a missing listing stops it before the old batch
// file is touched, while errors 6 and 62 come after that file was opened for output and leave it
// empty.
const BatchCase kBatchCases[] = {
    {"empty listing gives 1", "", kAbsent, batch_file("1"), 0},
    {"DIR listing of 0 1 2",
     dir_listing({"TDIR0    TXT       512 12-01-26   9:00a", "TDIR1    TXT       640 12-08-26   9:00a",
                  "TDIR2    TXT       700 12-15-26   9:00a", "TDIRECT  WRK         0 12-22-26  10:15a"}),
     kAbsent, batch_file("3"), 0},
    {"gaps are kept", dir_listing({"TDIR1    TXT  512 12-01-26", "TDIR5    TXT  512 12-05-26"}), kAbsent,
     batch_file("6"), 0},
    {"equal numbers count once", "TDIR7   TXT\r\nTDIR7   TXT\r\n", kAbsent, batch_file("8"), 0},
    {"thousands comma splits the line", dir_listing({"TDIR12   TXT     1,234 12-22-26  10:15a"}), kAbsent,
     batch_file("13"), 0},
    {"9998 gives the last archive 9999", "TDIR9998 TXT\r\n", kAbsent, batch_file("9999"), 0},
    // A fifth digit would not fit the DOS name: COPY would overwrite TDIR1000.TXT.
    {"no archive after 9999", dir_listing({"TDIR9999 TXT       512 12-01-26   9:00a"}), "old batch", "", 6},
    {"lower case is no TDIR field", "tdir5    txt\r\nTDIR2    TXT\r\n", kAbsent, batch_file("3"), 0},
    {"old batch file is replaced", "TDIR3    TXT\r\n", std::string(3000, 'z'), batch_file("4"), 0},
    {"missing listing leaves the batch file", kAbsent, "old batch", "old batch", 53},
    {"blanks after the last line end", "TDIR1    TXT\r\n  ", "old batch", "", 62},
    {"archive number beyond the Single range", "TDIR9E99 TXT\r\n", "old batch", "", 6},
};

class ArchiveBatchGeneratorRun : public testing::TestWithParam<BatchCase> {};

TEST_P(ArchiveBatchGeneratorRun, WritesTheExpectedBatchFile) {
  const BatchCase& batch = GetParam();
  ScratchDirectory directory;
  // An empty string still makes a file, of zero bytes; only kAbsent makes none.
  if (batch.listing != kAbsent) directory.write("TDIRECT.WRK", batch.listing);
  if (batch.batch_before != kAbsent) directory.write("CATNEXT2.BAT", batch.batch_before);

  ProgramOutput run = run_program_in(directory, "CATNEXT");

  EXPECT_EQ(run.exit_status, batch.run_error);
  if (batch.run_error == 0) {
    EXPECT_EQ(run.standard_output, "");
  } else {
    EXPECT_TRUE(is_report(run.standard_output, run_error_text(batch.run_error), "CATNEXT ")) << run.standard_output;
  }
  // A missing file reads back as kAbsent, so absence and content are compared alike.
  EXPECT_EQ(directory.read("CATNEXT2.BAT").value_or(kAbsent), batch.batch_after);
  EXPECT_EQ(directory.read("TDIRECT.WRK").value_or(kAbsent), batch.listing);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveBatchGeneratorRun, testing::ValuesIn(kBatchCases), case_name<BatchCase>);

TEST(ArchiveBatchGenerator, BatchFileLengthFollowsTheDigitsOfK) {
  ScratchDirectory directory;
  directory.write("TDIRECT.WRK", "TDIR12   TXT\r\n");
  ASSERT_EQ(run_program_in(directory, "CATNEXT").exit_status, 0);
  // The fixed text is 243 bytes and k is 13, two digits more. The number is written out here, so
  // it also checks batch_file.
  EXPECT_EQ(directory.read("CATNEXT2.BAT").value_or("").size(), 245u);
}

}  // namespace
