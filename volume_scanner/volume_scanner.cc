// VOLSCAN: turns the tape program's search listing in N.TXT into the work
// files of the per-volume loop.
#include "volume_scanner/volume_scanner.h"

#include "runtime/numbers.h"
#include "runtime/strings.h"
#include "runtime/text_files.h"

namespace {

Single volume_limit = 0;
Single chain_count = 0;
VarString listing_field;
VarString field_head;
Single volume_number = 0;

void clear_variables() {
  volume_limit = 0;
  chain_count = 0;
  listing_field.clear();
  field_head.clear();
  volume_number = 0;
}

}  // namespace

// The module record stands below the main body, whose lines are the addresses of reports.

void volume_scanner_body() {
  // 1. A blank screen.
  clear_screen();
  // 2. The search listing.
  open_file("N.TXT", 1, kInput);
  // 3. No volume and no chain seen yet.
  volume_limit = 0;
  chain_count = 0;
  // 4. Each field is a chain field, a volume field or ignored, tested in that order.
  while (at_end_of_file(1) == kFalse) {
    listing_field = read_text_field(1);
    field_head = left_part(listing_field, 8);
    if (find_text(listing_field, "Chain") >= 5) {
      chain_count = add_numbers(chain_count, 1);
      continue;
    }
    if (same_text(field_head, "Volume #") == kFalse) continue;
    volume_number = to_single(text_to_number(mid_part(listing_field, 9, 4)));
    if (compare_numbers(volume_number, volume_limit) == Comparison::greater) volume_limit = volume_number;
  }
  // 5. The limit is one above the highest volume number.
  volume_limit = add_numbers(volume_limit, 1);
  // 6. The listing is read.
  close_file({1});
  // 7. A limit of 1 means no volume: no NMAX.TXT, so the driver runs no loop.
  if (compare_numbers(volume_limit, 1) != Comparison::equal) {
    open_file("NMAX.TXT", 2, kOutput);
    write_number_line(2, volume_limit);
    close_file({2});
  }
  // 8. The listing goes ...
  delete_files("N.TXT");
  // 9. ... and N.TXT holds the volume counter 1 instead.
  open_file("N.TXT", 3, kOutput);
  write_integer_line(3, 1);
  close_file({3});
  // 10. The notice of a chained volume, when one was reported.
  if (compare_numbers(chain_count, 0) != Comparison::equal) {
    open_file("CHAIN.TXT", 4, kOutput);
    write_line(4, "Volume #  1 -- Chained Volume.  No Directory Possible!");
    write_line(4, " ");
    close_file({4});
  }
  // 11. The tape directory listing has been archived by the batch file.
  delete_files("TAPEDIR.TXT");
  // 12. The end.
  end_program();
}

constexpr std::string_view kModuleName = "VOLSCAN ";
constexpr uint16_t kCodeNumber = 0x1000;
static_assert(kModuleName.size() == kModuleNameLength);

const ProgramModule kVolumeScannerModule = {
    .name = kModuleName,
    .code_number = kCodeNumber,
    .clear_variables = clear_variables,
    .takes_screen = true,
};
