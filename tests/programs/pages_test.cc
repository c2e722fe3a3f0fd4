// The manual pages say what the programs do: every exit status in the table
// of a page's EXIT STATUS is produced by at least one whole run below, which
// checks the files as the page gives them for that status. A status added to
// a page without a run fails, and so does a run whose status its page does
// not list.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/programs/program_runner.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Stands in a table of files for a folder of that name.
const std::string kFolder = "<folder>";

// The statuses of the page's EXIT STATUS table: the numbers that stand alone
// on the line after each .TP (".B 53", ".BR 57 \", \" 71 \", \" 72").
std::set<int> page_statuses(const std::string& program) {
  std::ifstream page(std::string(SOURCE_DIR) + "/doc/" + program + ".1");
  std::set<int> statuses;
  bool in_table = false;
  bool after_tag = false;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with(".SH")) in_table = line == ".SH \"EXIT STATUS\"";
    if (!in_table) continue;
    if (after_tag && (line.starts_with(".B ") || line.starts_with(".BR "))) {
      std::istringstream words(line.substr(line.find(' ')));
      for (std::string word; words >> word;) {
        if (word.find_first_not_of("0123456789") == std::string::npos) statuses.insert(std::stoi(word));
      }
    }
    after_tag = line == ".TP";
  }
  return statuses;
}

struct PageCase {
  const char* name;
  const char* program;
  int status;
  Files before;  // kFolder for a folder
  Files after;   // every name there is after the run, and what it holds
  RunOptions options = {};
  std::vector<std::string> read_only = {};
  const char* not_in_dosbox = nullptr;  // why the case cannot happen there
  const char* not_on_linux = nullptr;
};

Files with(Files files, const Files& changes) {
  for (const auto& [name, bytes] : changes) files[name] = bytes;
  return files;
}

Files without(Files files, const std::string& name) {
  files.erase(name);
  return files;
}

// Standard input, output and error, the folder, and no handle for a work file;
// handles that the test's own process left open are closed first.
RunOptions no_handle_left() {
  RunOptions options;
  options.wrapper = {"sh", "-c",
                     "for fd in 3 4 5 6 7 8 9; do eval \"exec $fd>&-\"; done; ulimit -n 4 && exec \"$0\" \"$@\""};
  options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  return options;
}

const RunOptions kOldDos{.dos_version = "2 0"};

const char* const kStringSpaceFirst = "DOS's 24 KB string space runs out first (status 14)";
const char* const kLinuxHoldsIt = "the Linux build's 128 KB string space holds any field";

std::string long_field(size_t length) { return std::string(length, 'x'); }

// VOLSCAN: volumes 1 and 3, and 2 chained on.
const std::string kScanListing = "Volume #  1\r\nVolume #  2 -- Chained Volume.\r\nVolume #  3\r\n";
const Files kScanBefore = {{"N.TXT", kScanListing}, {"TAPEDIR.TXT", "listing\r\n"}};
const std::string kChainNotice = "Volume #  1 -- Chained Volume.  No Directory Possible!\r\n \r\n";
const Files kScanDone = {{"N.TXT", " 1 \r\n"}, {"NMAX.TXT", " 4 \r\n"}, {"CHAIN.TXT", kChainNotice}};
// Refused at the counter's write: the limit is written, the listing deleted.
const Files kScanCounterEmpty = {{"N.TXT", ""}, {"NMAX.TXT", " 4 \r\n"}, {"TAPEDIR.TXT", "listing\r\n"}};

Files scan_of(const std::string& listing) { return with(kScanBefore, {{"N.TXT", listing}}); }

// VOLSTEP: the counter 1 of three volumes.
const Files kStepBefore = {{"N.TXT", " 1 \r\n"}, {"NMAX.TXT", " 4 \r\n"}};
const Files kStepAdvanced = {{"N.TXT", " 2 \r\n"}, {"NMAX.TXT", " 4 \r\n"}};

// CATNEXT: archives 0, 1 and 2 in DIR's form.
const std::string kDirListing =
    " Volume in drive C is CATALOG\r\n\r\nTDIR0    TXT       512 12-01-26   9:00a\r\n"
    "TDIR1    TXT       640 12-08-26   9:00a\r\nTDIR2    TXT       700 12-15-26   9:00a\r\n";
const std::string kOldBatch = "@ECHO an earlier batch file\r\n";
const Files kCatBefore = {{"TDIRECT.WRK", kDirListing}, {"CATNEXT2.BAT", kOldBatch}};

std::string batch_file(const std::string& k) {
  return "@ECHO OFF\r\nIF NOT EXIST TAPEDIR.TXT GOTO SPIRIT\r\nCOPY TAPEDIR.TXT TDIR" + k +
         ".TXT >TDIRECT.WRK\r\n:SPIRIT\r\nECHO Initializing Files ...\r\nIF EXIST TAPEDIR.TXT GOTO ANVIL\r\n"
         "COPY TDIR0.TXT TAPEDIR.TXT >TDIRECT.WRK\r\n:ANVIL\r\nTAPE SEARCH /V=<ENTER.TXT >N.TXT\r\n";
}

Files listing_of(const std::string& listing) { return with(kCatBefore, {{"TDIRECT.WRK", listing}}); }
Files batch_empty(const std::string& listing) { return with(listing_of(listing), {{"CATNEXT2.BAT", ""}}); }

// clang-format off
const PageCase kPageCases[] = {
    // VOLSCAN
    {"VOLSCAN_a_normal_turn", "VOLSCAN", 0, kScanBefore, kScanDone},
    {"VOLSCAN_on_DOS_2_0", "VOLSCAN", 1, kScanBefore, kScanBefore, kOldDos},
    {"VOLSCAN_a_field_over_32767_bytes", "VOLSCAN", 5, scan_of("Volume #  1" + long_field(32760) + "\r\n"),
     scan_of("Volume #  1" + long_field(32760) + "\r\n"), {}, {}, kStringSpaceFirst},
    {"VOLSCAN_a_volume_beyond_the_range", "VOLSCAN", 6, scan_of("Volume #9E99\r\n"), scan_of("Volume #9E99\r\n")},
    {"VOLSCAN_a_volume_not_whole_with_a_percent", "VOLSCAN", 13, scan_of("Volume #1.5%\r\n"),
     scan_of("Volume #1.5%\r\n")},
    {"VOLSCAN_a_field_of_20000_bytes", "VOLSCAN", 14, scan_of("Volume #  1\r\n" + long_field(20000) + "\r\n"),
     scan_of("Volume #  1\r\n" + long_field(20000) + "\r\n"), {}, {}, nullptr, kLinuxHoldsIt},
    {"VOLSCAN_without_N_TXT", "VOLSCAN", 53, without(kScanBefore, "N.TXT"), without(kScanBefore, "N.TXT")},
    {"VOLSCAN_no_handle_left", "VOLSCAN", 53, kScanBefore, kScanBefore, no_handle_left()},
    {"VOLSCAN_without_TAPEDIR_TXT", "VOLSCAN", 53, without(kScanBefore, "TAPEDIR.TXT"), kScanDone},
    {"VOLSCAN_a_folder_TAPEDIR_TXT", "VOLSCAN", 53, with(kScanBefore, {{"TAPEDIR.TXT", kFolder}}),
     with(kScanDone, {{"TAPEDIR.TXT", kFolder}})},
    {"VOLSCAN_disk_full_in_NMAX_TXT", "VOLSCAN", 61, kScanBefore, with(kScanBefore, {{"NMAX.TXT", " 4"}}),
     {.file_size_limit = 2}},
    {"VOLSCAN_blanks_after_the_last_line_end", "VOLSCAN", 62, scan_of(kScanListing + "  "),
     scan_of(kScanListing + "  ")},
    {"VOLSCAN_no_more_open_files_for_NMAX_TXT", "VOLSCAN", 67, kScanBefore, kScanBefore,
     injecting("NMAX.TXT", "openat", "error=EMFILE:when=1")},
    {"VOLSCAN_a_read_only_file_system", "VOLSCAN", 70, kScanBefore, kScanBefore,
     injecting("NMAX.TXT", "openat", "error=EROFS:when=1")},
    {"VOLSCAN_a_read_only_N_TXT", "VOLSCAN", 75, kScanBefore, with(kScanBefore, {{"NMAX.TXT", " 4 \r\n"}}), {},
     {"N.TXT"}},
    {"VOLSCAN_a_folder_N_TXT", "VOLSCAN", 75, with(kScanBefore, {{"N.TXT", kFolder}}),
     with(kScanBefore, {{"N.TXT", kFolder}})},
    {"VOLSCAN_the_counter_write_refused", "VOLSCAN", 75, kScanBefore, kScanCounterEmpty,
     injecting("N.TXT", "write", "error=EACCES:when=1")},
    {"VOLSCAN_an_I_O_error", "VOLSCAN", 57, kScanBefore, kScanCounterEmpty,
     injecting("N.TXT", "write", "error=EIO:when=1")},
    {"VOLSCAN_no_medium", "VOLSCAN", 71, kScanBefore, kScanCounterEmpty,
     injecting("N.TXT", "write", "error=ENOMEDIUM:when=1")},
    {"VOLSCAN_a_medium_of_the_wrong_type", "VOLSCAN", 72, kScanBefore, kScanCounterEmpty,
     injecting("N.TXT", "write", "error=EMEDIUMTYPE:when=1")},

    // VOLSTEP
    {"VOLSTEP_the_next_volume", "VOLSTEP", 0, kStepBefore, kStepAdvanced},
    {"VOLSTEP_the_last_volume", "VOLSTEP", 0, with(kStepBefore, {{"N.TXT", " 3 \r\n"}}), {{"N.TXT", " 4 \r\n"}}},
    {"VOLSTEP_on_DOS_2_0", "VOLSTEP", 1, kStepBefore, kStepBefore, kOldDos},
    {"VOLSTEP_a_counter_over_32767_bytes", "VOLSTEP", 5, with(kStepBefore, {{"N.TXT", " 1." + std::string(40000, '0') + "\r\n"}}),
     with(kStepBefore, {{"N.TXT", " 1." + std::string(40000, '0') + "\r\n"}}), {}, {}, kStringSpaceFirst},
    {"VOLSTEP_a_counter_beyond_the_range", "VOLSTEP", 6, with(kStepBefore, {{"N.TXT", " 1E39 \r\n"}}),
     with(kStepBefore, {{"N.TXT", " 1E39 \r\n"}})},
    {"VOLSTEP_a_limit_beyond_the_range", "VOLSTEP", 6, with(kStepBefore, {{"NMAX.TXT", " 1E39 \r\n"}}),
     with(kStepAdvanced, {{"NMAX.TXT", " 1E39 \r\n"}})},
    {"VOLSTEP_a_counter_not_whole_with_a_percent", "VOLSTEP", 13, with(kStepBefore, {{"N.TXT", " 1.5% \r\n"}}),
     with(kStepBefore, {{"N.TXT", " 1.5% \r\n"}})},
    {"VOLSTEP_a_counter_of_25000_bytes", "VOLSTEP", 14, with(kStepBefore, {{"N.TXT", " 1." + std::string(25000, '0') + "\r\n"}}),
     with(kStepBefore, {{"N.TXT", " 1." + std::string(25000, '0') + "\r\n"}}), {}, {}, nullptr, kLinuxHoldsIt},
    {"VOLSTEP_without_N_TXT", "VOLSTEP", 53, without(kStepBefore, "N.TXT"), without(kStepBefore, "N.TXT")},
    {"VOLSTEP_without_NMAX_TXT", "VOLSTEP", 53, without(kStepBefore, "NMAX.TXT"), without(kStepAdvanced, "NMAX.TXT")},
    {"VOLSTEP_no_handle_left", "VOLSTEP", 53, kStepBefore, kStepBefore, no_handle_left()},
    {"VOLSTEP_disk_full", "VOLSTEP", 61, kStepBefore, with(kStepBefore, {{"N.TXT", " 2"}}), {.file_size_limit = 2}},
    {"VOLSTEP_an_empty_counter", "VOLSTEP", 62, with(kStepBefore, {{"N.TXT", ""}}), with(kStepBefore, {{"N.TXT", ""}})},
    {"VOLSTEP_a_limit_of_blanks", "VOLSTEP", 62, with(kStepBefore, {{"NMAX.TXT", "   "}}),
     with(kStepAdvanced, {{"NMAX.TXT", "   "}})},
    {"VOLSTEP_no_more_open_files", "VOLSTEP", 67, kStepBefore, kStepBefore,
     injecting("N.TXT", "openat", "error=EMFILE:when=2")},
    {"VOLSTEP_a_read_only_file_system", "VOLSTEP", 70, kStepBefore, kStepBefore,
     injecting("N.TXT", "openat", "error=EROFS:when=2")},
    {"VOLSTEP_a_read_only_N_TXT", "VOLSTEP", 75, kStepBefore, kStepBefore, {}, {"N.TXT"}},
    {"VOLSTEP_a_folder_N_TXT", "VOLSTEP", 75, with(kStepBefore, {{"N.TXT", kFolder}}),
     with(kStepBefore, {{"N.TXT", kFolder}})},
    {"VOLSTEP_the_counter_write_refused", "VOLSTEP", 75, kStepBefore, with(kStepBefore, {{"N.TXT", ""}}),
     injecting("N.TXT", "write", "error=EPERM:when=1")},
    {"VOLSTEP_a_read_only_NMAX_TXT_at_the_limit", "VOLSTEP", 75, with(kStepBefore, {{"NMAX.TXT", " 2 \r\n"}}),
     {{"N.TXT", " 2 \r\n"}, {"NMAX.TXT", " 2 \r\n"}}, {}, {"NMAX.TXT"}},
    {"VOLSTEP_an_I_O_error", "VOLSTEP", 57, kStepBefore, with(kStepBefore, {{"N.TXT", ""}}),
     injecting("N.TXT", "write", "error=EIO:when=1")},
    {"VOLSTEP_no_medium", "VOLSTEP", 71, kStepBefore, with(kStepBefore, {{"N.TXT", ""}}),
     injecting("N.TXT", "write", "error=ENOMEDIUM:when=1")},
    {"VOLSTEP_a_medium_of_the_wrong_type", "VOLSTEP", 72, kStepBefore, with(kStepBefore, {{"N.TXT", ""}}),
     injecting("N.TXT", "write", "error=EMEDIUMTYPE:when=1")},

    // CATNEXT
    {"CATNEXT_archives_0_to_2", "CATNEXT", 0, kCatBefore, with(kCatBefore, {{"CATNEXT2.BAT", batch_file("3")}})},
    {"CATNEXT_on_DOS_2_0", "CATNEXT", 1, kCatBefore, kCatBefore, kOldDos},
    {"CATNEXT_a_field_over_32767_bytes", "CATNEXT", 5, listing_of("TDIR1" + long_field(32763) + "\r\n"),
     batch_empty("TDIR1" + long_field(32763) + "\r\n"), {}, {}, kStringSpaceFirst},
    {"CATNEXT_an_archive_beyond_the_range", "CATNEXT", 6, listing_of("TDIR9E99 TXT\r\n"),
     batch_empty("TDIR9E99 TXT\r\n")},
    {"CATNEXT_archive_9999", "CATNEXT", 6, listing_of("TDIR9999 TXT\r\n"), batch_empty("TDIR9999 TXT\r\n")},
    {"CATNEXT_an_archive_not_whole_with_a_percent", "CATNEXT", 13, listing_of("TDIR1.5%\r\n"),
     batch_empty("TDIR1.5%\r\n")},
    {"CATNEXT_a_field_of_20000_bytes", "CATNEXT", 14, listing_of("TDIR1" + long_field(19995) + "\r\n"),
     batch_empty("TDIR1" + long_field(19995) + "\r\n"), {}, {}, nullptr, kLinuxHoldsIt},
    {"CATNEXT_without_TDIRECT_WRK", "CATNEXT", 53, without(kCatBefore, "TDIRECT.WRK"),
     without(kCatBefore, "TDIRECT.WRK")},
    {"CATNEXT_no_handle_left", "CATNEXT", 53, kCatBefore, kCatBefore, no_handle_left()},
    {"CATNEXT_disk_full", "CATNEXT", 61, kCatBefore, with(kCatBefore, {{"CATNEXT2.BAT", batch_file("3").substr(0, 100)}}),
     {.file_size_limit = 100}},
    {"CATNEXT_blanks_after_the_last_line_end", "CATNEXT", 62, listing_of(kDirListing + "  "),
     batch_empty(kDirListing + "  ")},
    {"CATNEXT_no_more_open_files", "CATNEXT", 67, kCatBefore, kCatBefore,
     injecting("CATNEXT2.BAT", "openat", "error=EMFILE:when=1")},
    {"CATNEXT_a_read_only_file_system", "CATNEXT", 70, kCatBefore, kCatBefore,
     injecting("CATNEXT2.BAT", "openat", "error=EROFS:when=1")},
    {"CATNEXT_a_read_only_batch_file", "CATNEXT", 75, kCatBefore, kCatBefore, {}, {"CATNEXT2.BAT"}},
    {"CATNEXT_a_folder_CATNEXT2_BAT", "CATNEXT", 75, with(kCatBefore, {{"CATNEXT2.BAT", kFolder}}),
     with(kCatBefore, {{"CATNEXT2.BAT", kFolder}})},
    {"CATNEXT_the_batch_write_refused", "CATNEXT", 75, kCatBefore, batch_empty(kDirListing),
     injecting("CATNEXT2.BAT", "write", "error=EACCES:when=1")},
    {"CATNEXT_an_I_O_error", "CATNEXT", 57, kCatBefore, batch_empty(kDirListing),
     injecting("CATNEXT2.BAT", "write", "error=EIO:when=1")},
    {"CATNEXT_no_medium", "CATNEXT", 71, kCatBefore, batch_empty(kDirListing),
     injecting("CATNEXT2.BAT", "write", "error=ENOMEDIUM:when=1")},
    {"CATNEXT_a_medium_of_the_wrong_type", "CATNEXT", 72, kCatBefore, batch_empty(kDirListing),
     injecting("CATNEXT2.BAT", "write", "error=EMEDIUMTYPE:when=1")},
};
// clang-format on

class PageTable : public testing::TestWithParam<const char*> {};

TEST_P(PageTable, EveryStatusOfThePageHasARunAndEveryRunIsOnThePage) {
  const std::string program = GetParam();
  std::set<int> listed = page_statuses(program);
  ASSERT_TRUE(listed.contains(0)) << "no EXIT STATUS table read from doc/" << program << ".1";
  std::set<int> produced;
  for (const PageCase& each : kPageCases) {
    if (each.program == program) produced.insert(each.status);
  }
  for (int status : listed)
    EXPECT_TRUE(produced.contains(status)) << program << ".1 lists " << status << ", no run gives it";
  for (int status : produced)
    EXPECT_TRUE(listed.contains(status)) << "a run gives " << status << ", " << program << ".1 does not list it";
}

INSTANTIATE_TEST_SUITE_P(Pages, PageTable, testing::Values("VOLSCAN", "VOLSTEP", "CATNEXT"),
                         [](const testing::TestParamInfo<const char*>& page) { return std::string(page.param); });

class PageRun : public testing::TestWithParam<PageCase> {};

TEST_P(PageRun, GivesTheStatusAndLeavesTheFilesAsThePageSays) {
  const PageCase& each = GetParam();
  if (runs_dos_programs() && each.not_in_dosbox != nullptr) GTEST_SKIP() << each.not_in_dosbox;
  if (!runs_dos_programs() && each.not_on_linux != nullptr) GTEST_SKIP() << each.not_on_linux;
  // The sanitizers' run-time checks open handles of their own.
  if (kSanitizedPrograms && each.options.wrapper == no_handle_left().wrapper) {
    GTEST_SKIP() << "a sanitized program needs handles beyond the program's own";
  }
  if (!each.options.wrapper.empty() && each.options.wrapper[0] == "strace" && !runs_dos_programs() &&
      std::system("strace -qqq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  ScratchDirectory directory;
  for (const auto& [name, bytes] : each.before) {
    if (bytes == kFolder) {
      fs::create_directory(directory.path() / name);
    } else {
      directory.write(name, bytes);
    }
  }
  for (const std::string& name : each.read_only) directory.make_read_only(name);
  SKIP_IF_UNSTAGED(directory, each.options);

  ProgramOutput run = run_program_in(directory, each.program, each.options);

  EXPECT_EQ(run.exit_status, each.status) << run.standard_output;
  const std::string module = std::string(each.program) + " ";
  if (each.status == 0) {
    EXPECT_EQ(run.standard_output, "");
  } else if (each.status == 1) {
    EXPECT_EQ(run.standard_output, std::string("\r\n") + kRequiresDos210Text + "\r\n");
  } else {
    EXPECT_TRUE(is_report(run.standard_output, run_error_text(each.status), module)) << run.standard_output;
  }
  std::vector<std::string> expected_names;
  for (const auto& [name, bytes] : each.after) {
    expected_names.push_back(name);
    if (bytes == kFolder) {
      EXPECT_TRUE(fs::is_directory(directory.path() / name)) << name << " is a folder still";
    } else {
      EXPECT_EQ(directory.read(name).value_or(kAbsent), bytes) << name;
    }
  }
  EXPECT_EQ(directory.names(), expected_names) << "no other file appears, none goes but those named";
}

INSTANTIATE_TEST_SUITE_P(Cases, PageRun, testing::ValuesIn(kPageCases), case_name<PageCase>);

}  // namespace
