// The failure location is the same in every build of a program: the module's
// code and the line of the failing call in its main body.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "tests/programs/program_runner.h"
#include "tests/support/row_printer.h"

namespace {

struct LocationCase {
  const char* name;
  const char* program;
  const char* listing;  // the program's input file, or nullptr for none
  const char* listing_name;
  const char* source;  // the main body, from the source tree
  const char* call;    // the text of the failing call's line
  const char* module_code;
};

void PrintTo(const LocationCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("program", each.program)
      .field("listing", each.listing)
      .field("listing_name", each.listing_name)
      .field("source", each.source)
      .field("call", each.call)
      .field("module_code", each.module_code);
}

const LocationCase kLocationCases[] = {
    {"VOLSCAN_without_a_listing", "VOLSCAN", nullptr, "N.TXT", "volume_scanner/volume_scanner.cc",
     "open_file(\"N.TXT\", 1, kInput)", "1000"},
    {"VOLSCAN_without_TAPEDIR_TXT", "VOLSCAN", "Volume #  1\r\n", "N.TXT", "volume_scanner/volume_scanner.cc",
     "delete_files(\"TAPEDIR.TXT\")", "1000"},
    {"VOLSTEP_without_a_limit", "VOLSTEP", " 1 \r\n", "N.TXT", "volume_stepper/volume_stepper.cc",
     "open_file(\"NMAX.TXT\", 3, kInput)", "1100"},
    {"CATNEXT_without_a_directory_list", "CATNEXT", nullptr, "TDIRECT.WRK",
     "archive_batch_generator/archive_batch_generator.cc", "open_file(\"TDIRECT.WRK\", 1, kInput)", "1200"},
    {"CATNEXT_after_archive_9999", "CATNEXT", "TDIR9999 TXT\r\n", "TDIRECT.WRK",
     "archive_batch_generator/archive_batch_generator.cc", "number_at_most(add_numbers(highest_archive, 1), 9999)",
     "1200"},
};

// The line of the source that holds the call, counted from 1; 0 if none does.
int line_of(const std::string& source, const std::string& call) {
  std::ifstream file(std::string(SOURCE_DIR) + "/" + source);
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.find(call) != std::string::npos) return number;
  }
  return 0;
}

class FailureLocation : public testing::TestWithParam<LocationCase> {};

TEST_P(FailureLocation, IsTheModuleAndTheLineOfTheFailingCall) {
  const LocationCase& location = GetParam();
  int line = line_of(location.source, location.call);
  ASSERT_GT(line, 0) << location.call << " not found in " << location.source;
  char expected[10];
  std::snprintf(expected, sizeof expected, "%s:%04X", location.module_code, static_cast<unsigned>(line));
  ScratchDirectory directory;
  if (location.listing != nullptr) directory.write(location.listing_name, location.listing);
  ProgramOutput run = run_program_in(directory, location.program);
  std::smatch address;
  ASSERT_TRUE(std::regex_search(run.standard_output, address, std::regex("at address ([0-9A-F]{4}:[0-9A-F]{4})\r\n")))
      << run.standard_output;
  EXPECT_EQ(address[1].str(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureLocation, testing::ValuesIn(kLocationCases), case_name<LocationCase>);

}  // namespace
