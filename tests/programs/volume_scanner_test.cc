/*
 * Runs VOLSCAN in a prepared folder and checks its exit status, its standard output and the files
 * it leaves. The listing goes in as N.TXT; a good run replaces it with the counter 1, removes
 * TAPEDIR.TXT, writes the highest volume number plus one to NMAX.TXT if that number is above zero,
 * and a notice to CHAIN.TXT if the listing has a chain. A table covers small listings, and
 * separate tests cover long fields, the DOS text screen and a full listing. Tests share only
 * constants, as they work in scratch folders of their own.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/programs/program_runner.h"
#include "tests/support/row_printer.h"

namespace {

using Files = std::map<std::string, std::string>;
// Numbers in the work files have a blank on both sides before the line end. A good run leaves this
// in place of the listing, so a second run finds no volume and, with TAPEDIR.TXT gone, ends with
// error 53.
const std::string kCounterOne = " 1 \r\n";
// The whole of CHAIN.TXT. The text is fixed: it says volume 1 even where the chained line in the
// listing was volume 2, 3 or 7.
const std::string kChainNotice = "Volume #  1 -- Chained Volume.  No Directory Possible!\r\n \r\n";

struct ScanCase {
  const char* name;
  // The number comes from columns 9 to 12 of a field that starts with Volume #: Volume #12345
  // reads as 1234, so NMAX.TXT gets 1235. An empty string still makes an empty file and a normal
  // end; kAbsent makes none and gives error 53.
  std::string listing;  // N.TXT before the run
  // TAPEDIR.TXT is needed even when the other files are done: without it the run ends with 53
  // after N.TXT and NMAX.TXT are written.
  Files before;         // other files before the run
  // A file left out of this map is not checked, so a row that needs a file gone has to say so with
  // kAbsent.
  Files after;          // files after the run, kAbsent for those that must not exist
  int run_error;        // 0 for a normal end
};

void PrintTo(const ScanCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("listing", each.listing)
      .field("before", each.before)
      .field("after", each.after)
      .field("run_error", each.run_error);
}

// Holds neither a volume nor a chain, so the limit after it is still 3 + 1 = 4. It must stay above
// the table, since globals of one file are initialized in order.
const std::string kHeader = "Tape search of set WEEKLY\r\n\r\n";

// clang-format off
const ScanCase kScanCases[] = {
    {"empty listing gives limit 1 and no NMAX", "", {{"TAPEDIR.TXT", "x"}},
     {{"N.TXT", kCounterOne}, {"NMAX.TXT", kAbsent}, {"CHAIN.TXT", kAbsent}, {"TAPEDIR.TXT", kAbsent}}, 0},
    {"highest of 1 3 2 gives 4", kHeader + "Volume #  1 Monday\r\nVolume #  3 Wednesday\r\nVolume #  2 Tuesday\r\n",
     {{"TAPEDIR.TXT", "x"}},
     {{"N.TXT", kCounterOne}, {"NMAX.TXT", " 4 \r\n"}, {"CHAIN.TXT", kAbsent}, {"TAPEDIR.TXT", kAbsent}}, 0},
    {"one volume still writes limit 2", "Volume #  1\r\n", {{"TAPEDIR.TXT", "x"}},
     {{"N.TXT", kCounterOne}, {"NMAX.TXT", " 2 \r\n"}}, 0},
    {"chain fields only", "   Chain here\r\nVolume #  2 -- Chained Volume.\r\n", {{"TAPEDIR.TXT", "x"}},
     {{"N.TXT", kCounterOne}, {"NMAX.TXT", kAbsent}, {"CHAIN.TXT", kChainNotice}}, 0},
    {"a chain at column 4 is none", "abcChain\r\n", {{"TAPEDIR.TXT", "x"}},
     {{"N.TXT", kCounterOne}, {"CHAIN.TXT", kAbsent}}, 0},
    {"a chain at column 5 counts", "abcdChain\r\n", {{"TAPEDIR.TXT", "x"}},
     {{"N.TXT", kCounterOne}, {"CHAIN.TXT", kChainNotice}}, 0},
    {"chained volume is no volume", "Volume #  1 a\r\nVolume #  7 -- Chained Volume.\r\n", {{"TAPEDIR.TXT", "x"}},
     {{"NMAX.TXT", " 2 \r\n"}, {"CHAIN.TXT", kChainNotice}}, 0},
    {"comma splits a volume from Chained", "Volume #  3, Chained\r\n", {{"TAPEDIR.TXT", "x"}},
     {{"NMAX.TXT", " 4 \r\n"}, {"CHAIN.TXT", kAbsent}}, 0},
    {"leading blanks are not part of the field", "   Volume # 12 x\r\n", {{"TAPEDIR.TXT", "x"}},
     {{"NMAX.TXT", " 13 \r\n"}}, 0},
    {"only columns 9-12 are read", "Volume #12345\r\n", {{"TAPEDIR.TXT", "x"}}, {{"NMAX.TXT", " 1235 \r\n"}}, 0},
    {"blanks inside columns 9-12", "Volume # 1 2\r\n", {{"TAPEDIR.TXT", "x"}}, {{"NMAX.TXT", " 13 \r\n"}}, 0},
    {"a volume of 1.5 gives 2.5", "Volume # 1.5\r\n", {{"TAPEDIR.TXT", "x"}}, {{"NMAX.TXT", " 2.5 \r\n"}}, 0},
    {"lower-case volume is ignored", "volume #  5\r\n", {{"TAPEDIR.TXT", "x"}}, {{"NMAX.TXT", kAbsent}}, 0},
    {"Volume # alone reads 0", "Volume #\r\n", {{"TAPEDIR.TXT", "x"}}, {{"NMAX.TXT", kAbsent}}, 0},
    {"old NMAX and CHAIN survive", "nothing\r\n",
     {{"TAPEDIR.TXT", "x"}, {"NMAX.TXT", " 9 \r\n"}, {"CHAIN.TXT", "old"}},
     {{"NMAX.TXT", " 9 \r\n"}, {"CHAIN.TXT", "old"}, {"N.TXT", kCounterOne}}, 0},
    {"old NMAX is replaced", "Volume #  2\r\n", {{"TAPEDIR.TXT", "x"}, {"NMAX.TXT", std::string(2000, 'z')}},
     {{"NMAX.TXT", " 3 \r\n"}}, 0},
    // Failures, each with the state it leaves.
    {"missing N.TXT", kAbsent, {{"TAPEDIR.TXT", "x"}}, {{"N.TXT", kAbsent}, {"TAPEDIR.TXT", "x"}}, 53},
    {"blanks after the last line end", "Volume #  2\r\n  ", {{"TAPEDIR.TXT", "x"}},
     {{"N.TXT", "Volume #  2\r\n  "}, {"NMAX.TXT", kAbsent}, {"TAPEDIR.TXT", "x"}}, 62},
    {"volume beyond the Single range", "Volume #9E99\r\n", {{"TAPEDIR.TXT", "x"}},
     {{"N.TXT", "Volume #9E99\r\n"}, {"NMAX.TXT", kAbsent}, {"TAPEDIR.TXT", "x"}}, 6},
    {"missing TAPEDIR.TXT after all is written", "Volume #  1\r\n", {},
     {{"N.TXT", kCounterOne}, {"NMAX.TXT", " 2 \r\n"}}, 53},
    {"second run on its own output", kCounterOne, {}, {{"N.TXT", kCounterOne}, {"NMAX.TXT", kAbsent}}, 53},
};
// clang-format on

class VolumeScannerRun : public testing::TestWithParam<ScanCase> {};

TEST_P(VolumeScannerRun, LeavesTheExpectedFilesAndReport) {
  const ScanCase& scan = GetParam();
  ScratchDirectory directory;
  if (scan.listing != kAbsent) directory.write("N.TXT", scan.listing);
  for (const auto& [name, bytes] : scan.before) directory.write(name, bytes);

  ProgramOutput run = run_program_in(directory, "VOLSCAN");

  EXPECT_EQ(run.exit_status, scan.run_error);
  if (scan.run_error == 0) {
    EXPECT_EQ(run.standard_output, "");
  } else {
    EXPECT_TRUE(is_report(run.standard_output, run_error_text(scan.run_error), "VOLSCAN ")) << run.standard_output;
  }
  for (const auto& [name, bytes] : scan.after) {
    std::optional<std::string> actual = directory.read(name);
    if (bytes == kAbsent) {
      EXPECT_FALSE(actual.has_value()) << name;
    } else {
      EXPECT_EQ(actual.value_or(kAbsent), bytes) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VolumeScannerRun, testing::ValuesIn(kScanCases), case_name<ScanCase>);

// The DOS build's string space is what its 64 KB data area leaves (24 KB):
// two fields of 20000 bytes, one held while the next is read, fit on Linux
// and run out of string space on DOS, before any work file changes.
TEST(VolumeScanner, LongFieldsFitTheStringSpaceOfEachBuild) {
  ScratchDirectory directory;
  // One such field fits in 24 KB (24576 bytes); two together need 40000 bytes and do not.
  std::string long_field(20000, 'x');
  directory.write("N.TXT", "Volume #  3\r\n" + long_field + "\r\n" + long_field + "\r\n");
  directory.write("TAPEDIR.TXT", "");
  ProgramOutput run = run_program_in(directory, "VOLSCAN");
  if (runs_dos_programs()) {
    EXPECT_EQ(run.exit_status, 14);
    EXPECT_TRUE(is_report(run.standard_output, run_error_text(14), "VOLSCAN ")) << run.standard_output;
    // Volume 3 stands before the long fields, yet no limit is written: NMAX.TXT has to wait until
    // the whole listing is read.
    EXPECT_FALSE(directory.read("NMAX.TXT").has_value());
  } else {
    EXPECT_EQ(run.exit_status, 0) << run.standard_output;
    EXPECT_EQ(directory.read("NMAX.TXT").value_or(kAbsent), " 4 \r\n");
  }
}

// DOSBox's text screen, read back from video memory after a run that began
// with the cursor on the bottom row.
TEST(VolumeScanner, LeavesTheTextScreenBlankWithTheCursorVisibleAtTheTopLeft) {
  if (!runs_dos_programs()) GTEST_SKIP() << "read from video memory in DOSBox; the terminal tests cover Linux";
  ScratchDirectory directory;
  directory.write("N.TXT", "Volume #  2\r\n");
  directory.write("TAPEDIR.TXT", "x");
  ProgramOutput run = run_program_in(directory, "VOLSCAN", {.read_screen = true});
  EXPECT_EQ(run.exit_status, 0);
  // State bytes ahead of the cells; the checks below take 3 and 4 as the cursor position, 5 and 6
  // as its first and last scan line.
  constexpr size_t kScreenState = 7;
  // Stops the test on a wrong size, as the reads below rely on all 7 + 4000 = 4007 bytes.
  ASSERT_EQ(run.screen.size(), kScreenState + 80 * 25 * 2);
  std::string blank_screen;
  // A cell is two bytes, the character and then its attribute.
  for (int cell = 0; cell < 80 * 25; ++cell) blank_screen += " \x07";
  EXPECT_TRUE(run.screen.substr(kScreenState) == blank_screen) << "a cell is not a blank on light grey";
  EXPECT_EQ(run.screen[3], 0) << "cursor row";
  EXPECT_EQ(run.screen[4], 0) << "cursor column";
  uint8_t start = static_cast<uint8_t>(run.screen[5]), end = static_cast<uint8_t>(run.screen[6]);
  // A PC text cursor is hidden when bit 0x20 of its start line is set or the start is past the
  // end: 6 and 7 pass, 0x20 and 7 do not.
  EXPECT_TRUE(start <= end && (start & 0x20) == 0) << "the cursor is visible again";
  EXPECT_EQ(directory.read("NMAX.TXT").value_or(kAbsent), " 3 \r\n");
}

TEST(VolumeScanner, ReadsARealSearchListing) {
  ScratchDirectory directory;
  // Volumes 1, 2 and 4 count and the chained 3 does not, so the limit is 4 + 1 = 5. The commas in
  // the file counts split off further fields, which must not be taken for volumes.
  directory.write("N.TXT",
                  "TAPE SEARCH  Set: WEEKLY   12-22-26  10:15a\r\n"
                  "\r\n"
                  "Volume #  1  Backup of C:\\ on 12-20-26, 1,204 files\r\n"
                  "Volume #  2  Backup of C:\\ on 12-21-26, 1,198 files\r\n"
                  "Volume #  3 -- Chained Volume.\r\n"
                  "Volume #  4  Backup of D:\\ on 12-22-26,   312 files\r\n"
                  "\r\n"
                  "4 volumes found\r\n");
  directory.write("TAPEDIR.TXT", "listing");
  ProgramOutput run = run_program_in(directory, "VOLSCAN", {.arguments = {"ignored", "text"}});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(directory.read("NMAX.TXT").value_or(kAbsent), " 5 \r\n");
  EXPECT_EQ(directory.read("N.TXT").value_or(kAbsent), kCounterOne);
  EXPECT_EQ(directory.read("CHAIN.TXT").value_or(kAbsent), kChainNotice);
  // Compares the whole folder, so TAPEDIR.TXT must be gone and nothing else left behind.
  EXPECT_EQ(directory.names(), (std::vector<std::string>{"CHAIN.TXT", "N.TXT", "NMAX.TXT"}));
}

}  // namespace
