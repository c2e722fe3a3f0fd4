// The manual pages say what the programs do: every exit status in the table
// of a page's EXIT STATUS is produced by at least one whole run below, which
// checks the files as the page gives them for that status. A status added to
// a page without a run fails, and so does a run whose status its page does
// not list.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "posix/posix_dos_errors.h"
#include "tests/programs/program_runner.h"
#include "tests/support/row_printer.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Stands in a table of files for a folder of that name.
const std::string kFolder = "<folder>";

// The statuses of the page's EXIT STATUS table: the numbers that stand alone
// on the line after each .TP (".B 53", ".BR 57 \", \" 71 \", \" 72").
std::set<int> page_statuses(const std::string& program) {
  // A page that cannot be opened gives no lines and so an empty set. PageTable stops on that,
  // because it demands status 0 before it compares anything.
  std::ifstream page(std::string(SOURCE_DIR) + "/doc/" + program + ".1");
  std::set<int> statuses;
  // Two flags carry the state from line to line: whether the reading is inside the EXIT STATUS
  // section, and whether the line before was a .TP, whose next line holds the tag.
  bool in_table = false;
  bool after_tag = false;
  for (std::string line; std::getline(page, line);) {
    // Every .SH line decides anew, so the table ends at the next section heading. The heading must
    // match to the letter, quotation marks included; worded otherwise, no status is read at all.
    if (line.starts_with(".SH")) in_table = line == ".SH \"EXIT STATUS\"";
    if (!in_table) continue;
    if (after_tag && (line.starts_with(".B ") || line.starts_with(".BR "))) {
      // Cutting at the first blank drops the macro name. From .BR 57 ", " 71 ", " 72 the words are
      // then 57, 71, 72 and the pieces of the quoted commas.
      std::istringstream words(line.substr(line.find(' ')));
      for (std::string word; words >> word;) {
        // A word counts when it has digits alone, which leaves out the commas and tags in words.
        // The stream never hands out an empty word, so stoi has at least one digit to read.
        if (word.find_first_not_of("0123456789") == std::string::npos) statuses.insert(std::stoi(word));
      }
    }
    // Set last, so that the next turn of the loop sees what this line was. Set before the test
    // above, it would speak of the line itself and no tag would ever match.
    after_tag = line == ".TP";
  }
  return statuses;
}

// One run of a program: the files it starts with, how it is run, and the status and files it must
// end with. It stays an aggregate with defaults at its end, so a plain row can stop early. A row
// that needs one of the last fields names all its fields, since C++ does not let one list mix both
// forms.
struct PageCase {
  const char* name;
  const char* program;
  int status;
  Files before;                // kFolder for a folder
  // No value and an empty table differ: the first expects the files of before unchanged, the
  // second would expect an empty folder.
  std::optional<Files> after;  // every name there is after the run, and what it holds; or kAsBefore
  // How the program is started: a limit on file size, an environment, a command wrapped around it,
  // a DOS version.
  RunOptions options = {};
  // Names from before that are made read-only once all files are written.
  std::vector<std::string> read_only = {};
  // A text here skips the case when the DOS programs are run, and serves as the skip message; the
  // next field does the same for the Linux programs.
  const char* not_in_dosbox = nullptr;  // why the case cannot happen there
  const char* not_on_linux = nullptr;
};

// The run leaves every file as it found it.
const std::optional<Files> kAsBefore = std::nullopt;

// GoogleTest finds this by its name and the type of its argument, and calls it to show the row of
// a failed case. Fields left at their defaults are not printed, so what is printed is what sets
// the case apart.
void PrintTo(const PageCase& each, std::ostream* out) {
  RowPrinter row(out, each.name);
  row.field("program", each.program).field("status", each.status).field("before", each.before);
  if (each.after) {
    row.field("after", *each.after);
  } else {
    // Spelled out, as leaving the field away would not tell that the files are expected to be
    // unchanged.
    row.put("after", "as before");
  }
  const RunOptions& options = each.options;
  // A negative number means that no limit is set; 0 would be a limit and is printed.
  if (options.file_size_limit >= 0) row.field("file_size_limit", options.file_size_limit);
  if (!options.environment.empty()) row.field("environment", options.environment);
  if (!options.wrapper.empty()) row.field("wrapper", options.wrapper);
  if (!options.dos_version.empty()) row.field("dos_version", options.dos_version);
  if (!each.read_only.empty()) row.field("read_only", each.read_only);
  if (each.not_in_dosbox != nullptr) row.field("not_in_dosbox", each.not_in_dosbox);
  if (each.not_on_linux != nullptr) row.field("not_on_linux", each.not_on_linux);
}

// Works on its own copy, so the shared tables stay as they are. A name already there gets the new
// bytes, a new one is added: with(kStepBefore, {{"N.TXT", ""}}) has an empty N.TXT beside the
// unchanged NMAX.TXT.
Files with(Files files, const Files& changes) {
  for (const auto& [name, bytes] : changes) files[name] = bytes;
  return files;
}

// Also works on a copy. A name that is not in the table is passed over without an error, so a
// misspelt one gives back the same files.
Files without(Files files, const std::string& name) {
  files.erase(name);
  return files;
}

// Standard input, output and error, the folder, and no handle for a work file;
// handles that the test's own process left open are closed first.
RunOptions no_handle_left() {
  RunOptions options;
  // After -c and the script, sh takes the next word as $0 and the others as $@, so the final exec
  // becomes the program with its arguments. The limit of 4 leaves descriptors 0 to 3, and an
  // inherited 3 would change which of them are taken, hence the closing first. The eval is needed
  // because the shell accepts only a literal number before >&-, not a variable.
  options.wrapper = {"sh", "-c",
                     "for fd in 3 4 5 6 7 8 9; do eval \"exec $fd>&-\"; done; ulimit -n 4 && exec \"$0\" \"$@\""};
  options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  return options;
}

// Every case run with this expects status 1 and untouched files: the version is refused before
// anything is written.
const RunOptions kOldDos{.dos_version = "2 0"};

// For the cases of status 5: a field over 32767 bytes is also larger than 24 KB, so the DOS
// programs would end with 14 before they could give 5.
const char* const kStringSpaceFirst = "DOS's 24 KB string space runs out first (status 14)";
// The counterpart for the cases of status 14: their fields of 20000 to about 25000 bytes fit in
// 128 KB, so the Linux programs do not run out.
const char* const kLinuxHoldsIt = "the Linux build's 128 KB string space holds any field";

// Filler that brings a field to a chosen length. "Volume #  1" has 11 bytes, and with 32760 more
// the field has 32771, over 32767; "TDIR1" and 32763 make 32768, one byte too many.
std::string long_field(size_t length) { return std::string(length, 'x'); }

// VOLSCAN: volumes 1 and 3, and 2 chained on.
const std::string kScanListing = "Volume #  1\r\nVolume #  2 -- Chained Volume.\r\nVolume #  3\r\n";
// NMAX.TXT is missing on purpose, so that a normal turn has to create it.
const Files kScanBefore = {{"N.TXT", kScanListing}, {"TAPEDIR.TXT", "listing\r\n"}};
const std::string kChainNotice = "Volume #  1 -- Chained Volume.  No Directory Possible!\r\n \r\n";
// TAPEDIR.TXT is not here, so a finished run must have removed it. Three volumes give the limit 4,
// and the counter starts at 1. Numbers are written with a blank on both sides and CR LF.
const Files kScanDone = {{"N.TXT", " 1 \r\n"}, {"NMAX.TXT", " 4 \r\n"}, {"CHAIN.TXT", kChainNotice}};
// Refused at the counter's write: the limit is written, the listing deleted.
const Files kScanCounterEmpty = {{"N.TXT", ""}, {"NMAX.TXT", " 4 \r\n"}, {"TAPEDIR.TXT", "listing\r\n"}};

// VOLSCAN's files with N.TXT holding this listing.
Files scan_listing(const std::string& listing) { return with(kScanBefore, {{"N.TXT", listing}}); }

// VOLSTEP: the counter 1 of three volumes.
const Files kStepBefore = {{"N.TXT", " 1 \r\n"}, {"NMAX.TXT", " 4 \r\n"}};
// One step moves the counter from 1 to 2 and leaves the limit alone. This is also what remains
// when the run fails later, at reading NMAX.TXT.
const Files kStepAdvanced = {{"N.TXT", " 2 \r\n"}, {"NMAX.TXT", " 4 \r\n"}};

// VOLSTEP's files with N.TXT, or NMAX.TXT, holding this field.
Files step_counter(const std::string& counter) { return with(kStepBefore, {{"N.TXT", counter}}); }
Files step_limit(const std::string& limit) { return with(kStepBefore, {{"NMAX.TXT", limit}}); }

// Counters longer than a field may be on DOS and longer than DOS's string space.
const std::string kCounterOf40000Bytes = " 1." + std::string(40000, '0') + "\r\n";
// Both are the number 1 with a long row of zeros behind the point, so it is the length that is
// refused and not the value. The field of 25003 bytes is over 24 KB but under 32767, which
// separates status 14 from status 5.
const std::string kCounterOf25000Bytes = " 1." + std::string(25000, '0') + "\r\n";

// CATNEXT: archives 0, 1 and 2 in DIR's form.
const std::string kDirListing =
    " Volume in drive C is CATALOG\r\n\r\nTDIR0    TXT       512 12-01-26   9:00a\r\n"
    "TDIR1    TXT       640 12-08-26   9:00a\r\nTDIR2    TXT       700 12-15-26   9:00a\r\n";
// Its text differs from what CATNEXT writes and from an empty file, so the cases can tell a batch
// file left alone from one rewritten or cut to nothing.
const std::string kOldBatch = "@ECHO an earlier batch file\r\n";
const Files kCatBefore = {{"TDIRECT.WRK", kDirListing}, {"CATNEXT2.BAT", kOldBatch}};

// The whole text that CATNEXT must write, byte for byte. The argument goes in at one place, the
// target of the first COPY: archives 0 to 2 make it "3" and the line copies to TDIR3.TXT.
// TDIR0.TXT further down is fixed.
std::string batch_file(const std::string& k) {
  return "@ECHO OFF\r\nIF NOT EXIST TAPEDIR.TXT GOTO SPIRIT\r\nCOPY TAPEDIR.TXT TDIR" + k +
         ".TXT >TDIRECT.WRK\r\n:SPIRIT\r\nECHO Initializing Files ...\r\nIF EXIST TAPEDIR.TXT GOTO ANVIL\r\n"
         "COPY TDIR0.TXT TAPEDIR.TXT >TDIRECT.WRK\r\n:ANVIL\r\nTAPE SEARCH /V=<ENTER.TXT >N.TXT\r\n";
}

// CATNEXT's files with TDIRECT.WRK holding this listing; and the same with
// the batch file cut to nothing, as a run that fails after cutting it leaves them.
Files cat_listing(const std::string& listing) { return with(kCatBefore, {{"TDIRECT.WRK", listing}}); }
// Used where the failure comes after CATNEXT2.BAT was opened for writing: the listing is as before
// and the old batch text is gone.
Files cat_listing_batch_cut(const std::string& listing) { return with(cat_listing(listing), {{"CATNEXT2.BAT", ""}}); }

// clang-format off
const PageCase kPageCases[] = {
    // VOLSCAN
    {"VOLSCAN_a_normal_turn", "VOLSCAN", 0, kScanBefore, kScanDone},
    {"VOLSCAN_on_DOS_2_0", "VOLSCAN", 1, kScanBefore, kAsBefore, kOldDos},
    {.name = "VOLSCAN_a_field_over_32767_bytes", .program = "VOLSCAN", .status = 5,
     .before = scan_listing("Volume #  1" + long_field(32760) + "\r\n"), .after = kAsBefore,
     .not_in_dosbox = kStringSpaceFirst},
    {"VOLSCAN_a_volume_beyond_the_range", "VOLSCAN", 6, scan_listing("Volume #9E99\r\n"), kAsBefore},
    {"VOLSCAN_a_volume_not_whole_with_a_percent", "VOLSCAN", 13, scan_listing("Volume #1.5%\r\n"), kAsBefore},
    {.name = "VOLSCAN_a_field_of_20000_bytes", .program = "VOLSCAN", .status = 14,
     .before = scan_listing("Volume #  1\r\n" + long_field(20000) + "\r\n"), .after = kAsBefore,
     .not_on_linux = kLinuxHoldsIt},
    {"VOLSCAN_without_N_TXT", "VOLSCAN", 53, without(kScanBefore, "N.TXT"), kAsBefore},
    {"VOLSCAN_no_handle_left", "VOLSCAN", 53, kScanBefore, kAsBefore, no_handle_left()},
    {"VOLSCAN_without_TAPEDIR_TXT", "VOLSCAN", 53, without(kScanBefore, "TAPEDIR.TXT"), kScanDone},
    {"VOLSCAN_a_folder_TAPEDIR_TXT", "VOLSCAN", 53, with(kScanBefore, {{"TAPEDIR.TXT", kFolder}}),
     with(kScanDone, {{"TAPEDIR.TXT", kFolder}})},
    {"VOLSCAN_disk_full_in_NMAX_TXT", "VOLSCAN", 61, kScanBefore, with(kScanBefore, {{"NMAX.TXT", " 4"}}),
     {.file_size_limit = 2}},
    {"VOLSCAN_blanks_after_the_last_line_end", "VOLSCAN", 62, scan_listing(kScanListing + "  "), kAsBefore},
    {"VOLSCAN_no_more_open_files_for_NMAX_TXT", "VOLSCAN", 67, kScanBefore, kAsBefore,
     injecting("NMAX.TXT", "openat", "error=EMFILE:when=1")},
    {"VOLSCAN_a_read_only_file_system", "VOLSCAN", 70, kScanBefore, kAsBefore,
     injecting("NMAX.TXT", "openat", "error=EROFS:when=1")},
    {.name = "VOLSCAN_a_read_only_N_TXT", .program = "VOLSCAN", .status = 75, .before = kScanBefore,
     .after = with(kScanBefore, {{"NMAX.TXT", " 4 \r\n"}}), .read_only = {"N.TXT"}},
    {"VOLSCAN_a_folder_N_TXT", "VOLSCAN", 75, with(kScanBefore, {{"N.TXT", kFolder}}), kAsBefore},
    {"VOLSCAN_the_counter_write_refused", "VOLSCAN", 75, kScanBefore, kScanCounterEmpty,
     injecting("N.TXT", "write", "error=EACCES:when=1")},
    {"VOLSCAN_an_I_O_error", "VOLSCAN", 57, kScanBefore, kScanCounterEmpty,
     injecting("N.TXT", "write", "error=EIO:when=1")},
    {"VOLSCAN_no_medium", "VOLSCAN", 71, kScanBefore, kScanCounterEmpty,
     injecting("N.TXT", "write", "error=ENOMEDIUM:when=1")},
    {"VOLSCAN_a_medium_of_the_wrong_type", "VOLSCAN", 72, kScanBefore, kScanCounterEmpty,
     injecting("N.TXT", "write", "error=EMEDIUMTYPE:when=1")},
    {"VOLSCAN_no_such_device", "VOLSCAN", 68, kScanBefore, kScanCounterEmpty,
     injecting("N.TXT", "write", "error=ENXIO:when=1")},
    {"VOLSCAN_a_path_that_cannot_be_followed", "VOLSCAN", 76, kScanBefore, kScanBefore,
     injecting("N.TXT", "openat", "error=ENOTDIR:when=1")},

    // VOLSTEP
    {"VOLSTEP_the_next_volume", "VOLSTEP", 0, kStepBefore, kStepAdvanced},
    {"VOLSTEP_the_last_volume", "VOLSTEP", 0, step_counter(" 3 \r\n"), Files{{"N.TXT", " 4 \r\n"}}},
    {"VOLSTEP_on_DOS_2_0", "VOLSTEP", 1, kStepBefore, kAsBefore, kOldDos},
    {.name = "VOLSTEP_a_counter_over_32767_bytes", .program = "VOLSTEP", .status = 5,
     .before = step_counter(kCounterOf40000Bytes), .after = kAsBefore, .not_in_dosbox = kStringSpaceFirst},
    {"VOLSTEP_a_counter_beyond_the_range", "VOLSTEP", 6, step_counter(" 1E39 \r\n"), kAsBefore},
    {"VOLSTEP_a_limit_beyond_the_range", "VOLSTEP", 6, step_limit(" 1E39 \r\n"),
     with(kStepAdvanced, {{"NMAX.TXT", " 1E39 \r\n"}})},
    {"VOLSTEP_a_counter_not_whole_with_a_percent", "VOLSTEP", 13, step_counter(" 1.5% \r\n"), kAsBefore},
    {.name = "VOLSTEP_a_counter_of_25000_bytes", .program = "VOLSTEP", .status = 14,
     .before = step_counter(kCounterOf25000Bytes), .after = kAsBefore, .not_on_linux = kLinuxHoldsIt},
    {"VOLSTEP_without_N_TXT", "VOLSTEP", 53, without(kStepBefore, "N.TXT"), kAsBefore},
    {"VOLSTEP_without_NMAX_TXT", "VOLSTEP", 53, without(kStepBefore, "NMAX.TXT"), without(kStepAdvanced, "NMAX.TXT")},
    {"VOLSTEP_no_handle_left", "VOLSTEP", 53, kStepBefore, kAsBefore, no_handle_left()},
    {"VOLSTEP_disk_full", "VOLSTEP", 61, kStepBefore, step_counter(" 2"), {.file_size_limit = 2}},
    {"VOLSTEP_an_empty_counter", "VOLSTEP", 62, step_counter(""), kAsBefore},
    {"VOLSTEP_a_limit_of_blanks", "VOLSTEP", 62, step_limit("   "), with(kStepAdvanced, {{"NMAX.TXT", "   "}})},
    {"VOLSTEP_no_more_open_files", "VOLSTEP", 67, kStepBefore, kAsBefore,
     injecting("N.TXT", "openat", "error=EMFILE:when=2")},
    {"VOLSTEP_a_read_only_file_system", "VOLSTEP", 70, kStepBefore, kAsBefore,
     injecting("N.TXT", "openat", "error=EROFS:when=2")},
    {.name = "VOLSTEP_a_read_only_N_TXT", .program = "VOLSTEP", .status = 75, .before = kStepBefore,
     .after = kAsBefore, .read_only = {"N.TXT"}},
    {"VOLSTEP_a_folder_N_TXT", "VOLSTEP", 75, with(kStepBefore, {{"N.TXT", kFolder}}), kAsBefore},
    {"VOLSTEP_the_counter_write_refused", "VOLSTEP", 75, kStepBefore, step_counter(""),
     injecting("N.TXT", "write", "error=EPERM:when=1")},
    {.name = "VOLSTEP_a_read_only_NMAX_TXT_at_the_limit", .program = "VOLSTEP", .status = 75,
     .before = step_limit(" 2 \r\n"), .after = Files{{"N.TXT", " 2 \r\n"}, {"NMAX.TXT", " 2 \r\n"}},
     .read_only = {"NMAX.TXT"}},
    {"VOLSTEP_an_I_O_error", "VOLSTEP", 57, kStepBefore, step_counter(""),
     injecting("N.TXT", "write", "error=EIO:when=1")},
    {"VOLSTEP_no_medium", "VOLSTEP", 71, kStepBefore, step_counter(""),
     injecting("N.TXT", "write", "error=ENOMEDIUM:when=1")},
    {"VOLSTEP_a_medium_of_the_wrong_type", "VOLSTEP", 72, kStepBefore, step_counter(""),
     injecting("N.TXT", "write", "error=EMEDIUMTYPE:when=1")},
    {"VOLSTEP_no_such_device", "VOLSTEP", 68, kStepBefore, with(kStepBefore, {{"N.TXT", ""}}),
     injecting("N.TXT", "write", "error=ENODEV:when=1")},
    {"VOLSTEP_a_path_that_cannot_be_followed", "VOLSTEP", 76, kStepBefore, kStepBefore,
     injecting("N.TXT", "openat", "error=ENOTDIR:when=1")},

    // CATNEXT
    {"CATNEXT_archives_0_to_2", "CATNEXT", 0, kCatBefore, with(kCatBefore, {{"CATNEXT2.BAT", batch_file("3")}})},
    {"CATNEXT_on_DOS_2_0", "CATNEXT", 1, kCatBefore, kAsBefore, kOldDos},
    {.name = "CATNEXT_a_field_over_32767_bytes", .program = "CATNEXT", .status = 5,
     .before = cat_listing("TDIR1" + long_field(32763) + "\r\n"),
     .after = cat_listing_batch_cut("TDIR1" + long_field(32763) + "\r\n"), .not_in_dosbox = kStringSpaceFirst},
    {"CATNEXT_an_archive_beyond_the_range", "CATNEXT", 6, cat_listing("TDIR9E99 TXT\r\n"),
     cat_listing_batch_cut("TDIR9E99 TXT\r\n")},
    {"CATNEXT_archive_9999", "CATNEXT", 6, cat_listing("TDIR9999 TXT\r\n"), cat_listing_batch_cut("TDIR9999 TXT\r\n")},
    {"CATNEXT_an_archive_not_whole_with_a_percent", "CATNEXT", 13, cat_listing("TDIR1.5%\r\n"),
     cat_listing_batch_cut("TDIR1.5%\r\n")},
    {.name = "CATNEXT_a_field_of_20000_bytes", .program = "CATNEXT", .status = 14,
     .before = cat_listing("TDIR1" + long_field(19995) + "\r\n"),
     .after = cat_listing_batch_cut("TDIR1" + long_field(19995) + "\r\n"), .not_on_linux = kLinuxHoldsIt},
    {"CATNEXT_without_TDIRECT_WRK", "CATNEXT", 53, without(kCatBefore, "TDIRECT.WRK"), kAsBefore},
    {"CATNEXT_no_handle_left", "CATNEXT", 53, kCatBefore, kAsBefore, no_handle_left()},
    {"CATNEXT_disk_full", "CATNEXT", 61, kCatBefore,
     with(kCatBefore, {{"CATNEXT2.BAT", batch_file("3").substr(0, 100)}}), {.file_size_limit = 100}},
    {"CATNEXT_blanks_after_the_last_line_end", "CATNEXT", 62, cat_listing(kDirListing + "  "),
     cat_listing_batch_cut(kDirListing + "  ")},
    {"CATNEXT_no_more_open_files", "CATNEXT", 67, kCatBefore, kAsBefore,
     injecting("CATNEXT2.BAT", "openat", "error=EMFILE:when=1")},
    {"CATNEXT_a_read_only_file_system", "CATNEXT", 70, kCatBefore, kAsBefore,
     injecting("CATNEXT2.BAT", "openat", "error=EROFS:when=1")},
    {.name = "CATNEXT_a_read_only_batch_file", .program = "CATNEXT", .status = 75, .before = kCatBefore,
     .after = kAsBefore, .read_only = {"CATNEXT2.BAT"}},
    {"CATNEXT_a_folder_CATNEXT2_BAT", "CATNEXT", 75, with(kCatBefore, {{"CATNEXT2.BAT", kFolder}}), kAsBefore},
    {"CATNEXT_the_batch_write_refused", "CATNEXT", 75, kCatBefore, cat_listing_batch_cut(kDirListing),
     injecting("CATNEXT2.BAT", "write", "error=EACCES:when=1")},
    {"CATNEXT_an_I_O_error", "CATNEXT", 57, kCatBefore, cat_listing_batch_cut(kDirListing),
     injecting("CATNEXT2.BAT", "write", "error=EIO:when=1")},
    {"CATNEXT_no_medium", "CATNEXT", 71, kCatBefore, cat_listing_batch_cut(kDirListing),
     injecting("CATNEXT2.BAT", "write", "error=ENOMEDIUM:when=1")},
    {"CATNEXT_a_medium_of_the_wrong_type", "CATNEXT", 72, kCatBefore, cat_listing_batch_cut(kDirListing),
     injecting("CATNEXT2.BAT", "write", "error=EMEDIUMTYPE:when=1")},
    {"CATNEXT_no_such_device", "CATNEXT", 68, kCatBefore, cat_listing_batch_cut(kDirListing),
     injecting("CATNEXT2.BAT", "write", "error=ENXIO:when=1")},
    {"CATNEXT_a_path_that_cannot_be_followed", "CATNEXT", 76, kCatBefore, kCatBefore,
     injecting("TDIRECT.WRK", "openat", "error=ENOTDIR:when=1")},
};
// clang-format on

// The calls of the file layer that reach the host, and what the layer makes
// of a DOS error in each: the test's own model, written apart from the layer.
enum class LayerCall { open_for_input, open_for_output, create, second_open, find, remove, read, write, close };

// Ties one call of the layer to the sections of the errno table that can decide its outcome.
struct LayerCallOnHost {
  LayerCall call;
  std::vector<HostCall> kinds;  // the kinds of host call that it makes
};

// A layer call without a row here adds no status and no test complains, so a new LayerCall needs a
// row as well as a place in layer_calls_of. The any_call kind stands in every row; the narrower
// kinds are added where the call opens, creates or writes.
const LayerCallOnHost kLayerCallsOnHost[] = {
    {LayerCall::open_for_input, {HostCall::open_file, HostCall::any_call}},
    {LayerCall::open_for_output, {HostCall::open_file, HostCall::any_call}},
    {LayerCall::create, {HostCall::create_file, HostCall::open_file, HostCall::any_call}},
    {LayerCall::second_open, {HostCall::open_file, HostCall::any_call}},
    {LayerCall::find, {HostCall::any_call}},
    {LayerCall::remove, {HostCall::any_call}},
    {LayerCall::read, {HostCall::any_call}},
    {LayerCall::write, {HostCall::write, HostCall::any_call}},
    {LayerCall::close, {HostCall::any_call}},
};

// The status, or 0 where the layer goes on (a missing file opened for Output is created).
int status_of(LayerCall call, const ErrnoMeaning& meaning) {
  // A short count and a device error are settled before the call is looked at, so they give the
  // same status in every layer call.
  if (meaning.outcome == ErrnoOutcome::short_count) return 61;
  if (meaning.outcome == ErrnoOutcome::device_error) {
    switch (meaning.device.error_code) {
      case kWriteProtected: return 70;
      case kUnknownUnit: return 68;
      case kNotReady: return 71;
      case kUnknownMedia: return 72;
      // Any device error other than the four above, such as the one behind the EIO cases, is the
      // general 57.
      default: return 57;
    }
  }
  // What "access denied" becomes where the extended error is consulted: 70 for a sharing or lock
  // violation, 61 for a full disk, otherwise 75.
  const int access_rule = meaning.extended == kSharingViolation || meaning.extended == kLockViolation ? 70
                          : meaning.extended == kInsufficientDiskSpace                                ? 61
                                                                                                      : 75;
  // The plain DOS error, which the calls below tell apart: 2 is file not found, 3 path not found,
  // 5 access denied. Other codes fall to the last value of each line.
  const uint16_t error = meaning.error;
  switch (call) {
    case LayerCall::open_for_input: return error == 2 ? 53 : error == 3 ? 76 : error == 5 ? access_rule : 53;
    // The one place that gives 0: error 2 leads on to create, whose own failures are counted under
    // that call.
    case LayerCall::open_for_output: return error == 2 ? 0 : error == 3 ? 76 : error == 5 ? access_rule : 67;
    case LayerCall::create:
      // Create does not use access_rule. Error 5 is 75 even for a sharing violation, and only a
      // directory entry that cannot be made turns it into 67.
      return error == 2 ? 53 : error == 5 && meaning.extended != kCannotMakeDirectoryEntry ? 75 : 67;
    // Unlike the first opens, this one has no case for error 3, which therefore gives 67 and not
    // 76.
    case LayerCall::second_open: return error == 2 ? 53 : error == 5 ? access_rule : 67;
    // The search reports every failure as a missing file, whatever the error was.
    case LayerCall::find: return 53;
    case LayerCall::remove: return error == 5 ? 75 : 53;
    case LayerCall::read:
    case LayerCall::write:
    // Read, write and close look at the extended error alone; the plain one makes no difference.
    case LayerCall::close: return access_rule;
  }
  // Reached only by a value outside the enumeration. No page can list -1, so such a value would
  // show up as a failure in PageTable.
  return -1;
}

// The layer calls that a program's run makes.
std::vector<LayerCall> layer_calls_of(const std::string& program) {
  std::vector<LayerCall> calls = {
      LayerCall::open_for_input, LayerCall::open_for_output, LayerCall::create, LayerCall::second_open,
      LayerCall::read,           LayerCall::write,           LayerCall::close};
  // CATNEXT neither searches for a file nor deletes one, so the statuses of those two calls are
  // not asked of its page.
  if (program != "CATNEXT") calls.insert(calls.end(), {LayerCall::find, LayerCall::remove});
  return calls;
}

// Every status that a failed host call can give the program, with the errnos
// that give it, from the errno table of the Linux side.
std::map<int, std::set<std::string>> statuses_from_errnos(const std::string& program) {
  // Sorted by status, and each errno is named once for a status however many calls lead to it.
  std::map<int, std::set<std::string>> statuses;
  for (LayerCall call : layer_calls_of(program)) {
    for (const LayerCallOnHost& on_host : kLayerCallsOnHost) {
      if (on_host.call != call) continue;
      for (HostCall kind : on_host.kinds) {
        for (const ErrnoMeaning& row : kErrnoMeanings) {
          // A row counts where it decides: where no row before it takes its errno in this kind of call.
          int errno_value = row.errno_value == kAnyErrno ? EPERM : row.errno_value;
          // Compares addresses, not contents: errno_meaning has to return a reference into
          // kErrnoMeanings, and the loop must not copy its rows, or nothing would match. The row
          // for any errno is tried with EPERM, so it counts where no earlier row claims EPERM for
          // this kind of call.
          if (&errno_meaning(errno_value, kind) != &row) continue;
          int status = status_of(call, row);
          // 0 means that the layer carries on, which is no way for the program to end.
          if (status != 0) {
            // strerrorname_np is a GNU extension that gives the symbol, such as "EACCES", for the
            // failure message.
            statuses[status].insert(row.errno_value == kAnyErrno ? "any other errno" : strerrorname_np(errno_value));
          }
        }
      }
    }
  }
  return statuses;
}

// The parameter is the program's name, which is also the name of its page.
class PageTable : public testing::TestWithParam<const char*> {};

// Runs no program. It compares three sets of statuses: those the page lists, those the rows of
// kPageCases expect, and those the errno table can lead to. That the programs really end so is
// shown by PageRun.
TEST_P(PageTable, EveryStatusOfThePageHasARunAndEveryRunIsOnThePage) {
  const std::string program = GetParam();
  std::set<int> listed = page_statuses(program);
  // Fatal, because without a table every later check would fail and hide the cause. It relies on
  // each page listing 0.
  ASSERT_TRUE(listed.contains(0)) << "no EXIT STATUS table read from doc/" << program << ".1";
  std::set<int> produced;
  for (const PageCase& each : kPageCases) {
    // A case counts even where PageRun skips it, so a status that cannot occur on one of the two
    // systems still has its run. The comparison is by text, as one side is a std::string.
    if (each.program == program) produced.insert(each.status);
  }
  for (int status : listed)
    EXPECT_TRUE(produced.contains(status)) << program << ".1 lists " << status << ", no run gives it";
  for (int status : produced)
    EXPECT_TRUE(listed.contains(status)) << "a run gives " << status << ", " << program << ".1 does not list it";
  // This catches a status that neither the page nor a case knows of: an errno row that leads to a
  // new status fails here until the page lists it, and then the first loop asks for a run too.
  for (const auto& [status, errnos] : statuses_from_errnos(program)) {
    std::string named;
    // Joins the names for the message, as in "EIO, ENXIO"; the comma is left out before the first.
    for (const std::string& name : errnos) named += (named.empty() ? "" : ", ") + name;
    EXPECT_TRUE(listed.contains(status)) << program << ".1 does not list " << status << ", which " << named
                                         << " give on Linux";
  }
}

// The last argument names each test after its program instead of by a running number.
INSTANTIATE_TEST_SUITE_P(Pages, PageTable, testing::Values("VOLSCAN", "VOLSTEP", "CATNEXT"),
                         [](const testing::TestParamInfo<const char*>& page) { return std::string(page.param); });

// The parameter is a whole row, so every row of kPageCases is a test of its own and can be run
// alone by its name.
class PageRun : public testing::TestWithParam<PageCase> {};

// First come the skips, then the files are laid out in a fresh folder, the program runs once, and
// its status, its output and the whole content of the folder are checked. The checks after the run
// are not fatal, so one failure still shows the others.
TEST_P(PageRun, GivesTheStatusAndLeavesTheFilesAsThePageSays) {
  const PageCase& each = GetParam();
  if (runs_dos_programs() && each.not_in_dosbox != nullptr) GTEST_SKIP() << each.not_in_dosbox;
  if (!runs_dos_programs() && each.not_on_linux != nullptr) GTEST_SKIP() << each.not_on_linux;
  // The sanitizers' run-time checks open handles of their own.
  if (kSanitizedPrograms && each.options.wrapper == no_handle_left().wrapper) {
    // The case is recognised by its wrapper, so a changed script in no_handle_left is still found,
    // as both sides come from that function.
    GTEST_SKIP() << "a sanitized program needs handles beyond the program's own";
  }
  // Tracing may be forbidden, as in some containers, or strace may not be installed. A trial run
  // on the harmless command true finds out, and the case is then skipped instead of failing for a
  // reason that is not the program's. The empty check must come first, before element 0 is read.
  if (!each.options.wrapper.empty() && each.options.wrapper[0] == "strace" && !runs_dos_programs() &&
      std::system("strace -qqq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  ScratchDirectory directory;
  for (const auto& [name, bytes] : each.before) {
    // The marker is compared as content, so no real file in a case may hold exactly this text.
    if (bytes == kFolder) {
      fs::create_directory(directory.path() / name);
    } else {
      directory.write(name, bytes);
    }
  }
  // After the loop, since a file already read-only could not be filled.
  for (const std::string& name : each.read_only) directory.make_read_only(name);
  SKIP_IF_UNSTAGED(directory, each.options);

  ProgramOutput run = run_program_in(directory, each.program, each.options);

  // The output is shown with a wrong status because it carries the run-time error that the program
  // reported.
  EXPECT_EQ(run.exit_status, each.status) << run.standard_output;
  const std::string module = std::string(each.program) + " ";
  // The output has three forms: nothing on success, a fixed message for a DOS that is too old, and
  // otherwise a report with the text of the error and the module's name.
  if (each.status == 0) {
    EXPECT_EQ(run.standard_output, "");
  } else if (each.status == 1) {
    EXPECT_EQ(run.standard_output, std::string("\r\n") + kRequiresDos210Text + "\r\n");
  } else {
    EXPECT_TRUE(is_report(run.standard_output, run_error_text(each.status), module)) << run.standard_output;
  }
  std::vector<std::string> expected_names;
  // Without a table of its own the case is checked against before. The map gives the names in byte
  // order, and the list compared at the end depends on that order.
  for (const auto& [name, bytes] : each.after.value_or(each.before)) {
    expected_names.push_back(name);
    if (bytes == kFolder) {
      EXPECT_TRUE(fs::is_directory(directory.path() / name)) << name << " is a folder still";
    } else {
      // A missing file is compared as kAbsent, so it fails as a difference in content with its
      // name, and the loop goes on to the others.
      EXPECT_EQ(directory.read(name).value_or(kAbsent), bytes) << name;
    }
  }
  EXPECT_EQ(directory.names(), expected_names) << "no other file appears, none goes but those named";
}

// The name field becomes the test's name, so it must be unique in the table and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PageRun, testing::ValuesIn(kPageCases), case_name<PageCase>);

// Statements of a page that a run shows: the page says them in these words
// (font changes taken out, lines joined), and the run leaves the files so.
struct PageStatement {
  const char* name;
  const char* program;
  // Each text must be found in page_words, so it is written with single blanks and without font
  // changes.
  std::vector<std::string> page_says;
  Files before;
  // There is no short form for unchanged files here: every name that remains must be listed,
  // changed or not.
  Files after;
};

// Prints every field, as none of them is optional.
void PrintTo(const PageStatement& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("program", each.program)
      .field("page_says", each.page_says)
      .field("before", each.before)
      .field("after", each.after);
}

// The page's text as a reader sees its words: font changes and the roff
// minus sign taken out, the source lines joined by blanks.
std::string page_words(const std::string& program) {
  std::ifstream page(std::string(SOURCE_DIR) + "/doc/" + program + ".1");
  std::string words;
  for (std::string line; std::getline(page, line);) {
    for (size_t at = 0; at < line.size(); ++at) {
      // Drops three characters, the backslash, the f and the font's letter: two here and the third
      // by the loop's own step. \fBN.TXT\fR thus becomes N.TXT. The length check makes sure that
      // there is a letter to drop.
      if (line.compare(at, 2, "\\f") == 0 && at + 2 < line.size()) {
        at += 2;
      } else if (line.compare(at, 2, "\\-") == 0) {
        // The source writes a minus as \-, so "reads as \-1" is found as "reads as -1".
        words += '-';
        ++at;
      } else {
        words += line[at];
      }
    }
    // A statement broken over two source lines is found through this blank. Macro lines stay in
    // with their names, so a statement to be searched for must not run across one.
    words += ' ';
  }
  return words;
}

// The limit 99 lies above every counter in the rows below, so the run takes one plain step and
// NMAX.TXT stays as it is.
Files counter_of(const std::string& counter) { return {{"N.TXT", counter}, {"NMAX.TXT", " 99 \r\n"}}; }

// How a counter was read shows in what is written back, which is one more: &H10 is read as 16 and
// comes back as 17, &HFFFF is -1 and comes back as 0. The rows with lower-case names show which
// spelling the files have afterwards.
const PageStatement kPageStatements[] = {
    {"VOLSTEP_a_hexadecimal_counter", "VOLSTEP", {"&H10 reads as 16"}, counter_of("&H10\r\n"), counter_of(" 17 \r\n")},
    {"VOLSTEP_an_octal_counter_after_O", "VOLSTEP", {"&O7 as 7"}, counter_of("&O7\r\n"), counter_of(" 8 \r\n")},
    {"VOLSTEP_an_octal_counter_after_the_ampersand",
     "VOLSTEP",
     {"&10 as 8"},
     counter_of("&10\r\n"),
     counter_of(" 9 \r\n")},
    {"VOLSTEP_a_16_bit_counter", "VOLSTEP", {"&HFFFF reads as -1"}, counter_of("&HFFFF\r\n"), counter_of(" 0 \r\n")},
    {"VOLSTEP_what_follows_the_number", "VOLSTEP", {"4x reads as 4"}, counter_of("4x\r\n"), counter_of(" 5 \r\n")},
    {"VOLSTEP_a_field_without_a_number",
     "VOLSTEP",
     {"a field that does not begin with a number reads as 0"},
     counter_of("x1\r\n"),
     counter_of(" 1 \r\n")},
    {"VOLSTEP_lower_case_names",
     "VOLSTEP",
     {"an existing file is rewritten under its own name"},
     {{"n.txt", " 1 \r\n"}, {"nmax.txt", " 4 \r\n"}},
     {{"n.txt", " 2 \r\n"}, {"nmax.txt", " 4 \r\n"}}},
    {"VOLSCAN_lower_case_names",
     "VOLSCAN",
     {"an existing nmax.txt is rewritten under its own name", "a file that does not exist yet is created in upper case",
      "read from an existing n.txt too, but that file is deleted and created anew, so it comes back as N.TXT"},
     {{"n.txt", kScanListing}, {"nmax.txt", "an earlier limit\r\n"}, {"tapedir.txt", "listing\r\n"}},
     {{"CHAIN.TXT", kChainNotice}, {"N.TXT", " 1 \r\n"}, {"nmax.txt", " 4 \r\n"}}},
};

// One test for each row of kPageStatements, with the row as its parameter.
class PageStatementRun : public testing::TestWithParam<PageStatement> {};

// Holds page and program to the same claim: rewording the page fails the search, and changing the
// program fails the comparison of files.
TEST_P(PageStatementRun, ThePageSaysItAndTheRunDoesIt) {
  const PageStatement& each = GetParam();
  const std::string words = page_words(each.program);
  for (const std::string& statement : each.page_says) {
    EXPECT_NE(words.find(statement), std::string::npos) << each.program << ".1 does not say \"" << statement << "\"";
  }
  ScratchDirectory directory;
  for (const auto& [name, bytes] : each.before) directory.write(name, bytes);
  // Default options: no wrapper, no limit and no DOS version of its own, since a statement is
  // shown by an ordinary run that must end with 0.
  ProgramOutput run = run_program_in(directory, each.program, {});
  EXPECT_EQ(run.exit_status, 0) << run.standard_output;
  std::vector<std::string> expected_names;
  for (const auto& [name, bytes] : each.after) {
    expected_names.push_back(name);
    EXPECT_EQ(directory.read(name).value_or(kAbsent), bytes) << name;
  }
  // Names are compared with their case, so N.TXT in place of n.txt is a failure. Upper case sorts
  // before lower case in the map, as in CHAIN.TXT, N.TXT, nmax.txt, and names() must give the same
  // order.
  EXPECT_EQ(directory.names(), expected_names);
}

INSTANTIATE_TEST_SUITE_P(Statements, PageStatementRun, testing::ValuesIn(kPageStatements), case_name<PageStatement>);

}  // namespace
