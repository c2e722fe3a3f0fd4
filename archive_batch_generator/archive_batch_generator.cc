// CATNEXT: reads the directory listing in TDIRECT.WRK and writes CATNEXT2.BAT,
// which archives TAPEDIR.TXT under the next archive number and runs the search.
#include "archive_batch_generator/archive_batch_generator.h"

#include "runtime/numbers.h"
#include "runtime/strings.h"
#include "runtime/text_files.h"

namespace {

Single highest_archive = 0;
VarString listing_field;
Single archive_number = 0;
VarString archive_command;

void clear_variables() {
  highest_archive = 0;
  listing_field.clear();
  archive_number = 0;
  archive_command.clear();
}

}  // namespace

// The module record stands below the main body, whose lines are the addresses of reports.

void archive_batch_generator_body() {
  // 1. The directory listing of the archive files.
  open_file("TDIRECT.WRK", 1, kInput);
  // 2. The batch file, cut at its first write-out.
  open_file("CATNEXT2.BAT", 2, kOutput);
  // 3. No archive seen yet.
  highest_archive = 0;
  // 4. The highest number k of the fields that begin "TDIR".
  while (at_end_of_file(1) == kFalse) {
    listing_field = read_text_field(1);
    if (same_text(left_part(listing_field, 4), "TDIR") == kFalse) continue;
    archive_number = to_single(text_to_number(mid_part(listing_field, 5, 4)));
    if (compare_numbers(highest_archive, archive_number) == Comparison::greater) continue;
    highest_archive = archive_number;
  }
  // 5. The listing is read.
  close_file({1});
  // 6. The next archive number as text, k + 1; past 9999 no DOS name holds it.
  archive_command = number_to_text(number_at_most(add_numbers(highest_archive, 1), 9999));
  // 7. Drop the sign position of a number that is not negative.
  if (same_text(left_part(archive_command, 1), " ") == kTrue) {
    archive_command = right_part(archive_command, static_cast<int16_t>(text_length(archive_command) - 1));
  }
  // 8. The command that archives TAPEDIR.TXT under that number.
  archive_command = join_text(join_text("COPY TAPEDIR.TXT TDIR", archive_command), ".TXT >TDIRECT.WRK");
  // 9. The nine lines of the batch file.
  write_line(2, "@ECHO OFF");
  write_line(2, "IF NOT EXIST TAPEDIR.TXT GOTO SPIRIT");
  write_line(2, archive_command);
  write_line(2, ":SPIRIT");
  write_line(2, "ECHO Initializing Files ...");
  write_line(2, "IF EXIST TAPEDIR.TXT GOTO ANVIL");
  write_line(2, "COPY TDIR0.TXT TAPEDIR.TXT >TDIRECT.WRK");
  write_line(2, ":ANVIL");
  write_line(2, "TAPE SEARCH /V=<ENTER.TXT >N.TXT");
  // 10. The batch file is written out.
  close_file({2});
  // 11. The end.
  end_program();
}

constexpr std::string_view kModuleName = "CATNEXT ";
constexpr uint16_t kCodeNumber = 0x1200;
static_assert(kModuleName.size() == kModuleNameLength);

const ProgramModule kArchiveBatchGeneratorModule = {
    .name = kModuleName,
    .code_number = kCodeNumber,
    .clear_variables = clear_variables,
};
