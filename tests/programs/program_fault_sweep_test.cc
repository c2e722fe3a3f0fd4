// Whole runs of the three main bodies on the in-memory DOS while the disk
// fills at every byte of each output file, a device error strikes each DOS
// call in turn, or each DOS call in turn fails. Whatever happens, the run
// ends through the frame with every handle closed and the work files in a
// state that the program's steps can leave.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "archive_batch_generator/archive_batch_generator.h"
#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/run_error.h"
#include "tests/support/faulty_dos.h"
#include "tests/support/hex.h"
#include "tests/support/memory_dos.h"
#include "tests/support/row_printer.h"
#include "tests/support/run_error_texts.h"
#include "volume_scanner/volume_scanner.h"
#include "volume_stepper/volume_stepper.h"

namespace {

using Bytes = std::optional<std::string>;  // nullopt: no such file

// One file of a program's table, listed in the order in which its steps change them.
struct WorkFile {
  std::string name;
  Bytes before;
  Bytes after;                 // after a clean run; nullopt when the run deletes it
  bool written = false;        // an output file, which a failure may leave cut short
  bool deleted_first = false;  // deleted before it is written again
};

struct ProgramCase {
  const char* name;
  void (*body)();
  const ProgramModule* module;
  std::vector<WorkFile> files;
};

const char kDirectory[] = "C:\\WORK\\";

// Files of the cycle that none of the three programs may touch.
const std::map<std::string, std::string> kOutsideFiles = {
    {"TDIR0.TXT", "initial tape directory\r\n"}, {"ENTER.TXT", "\r\n"}, {"TDIR7.TXT", "archive\r\n"}};

std::string path_of(const std::string& name) { return kDirectory + name; }

// A search listing of more than one buffer: volumes 1, 12.5 and 3, and chained volumes.
std::string search_listing() {
  std::string listing = "Search of tape set CATALOG, Volume #  1 of 3\r\n";
  for (int file = 1; file <= 40; ++file) {
    listing += "Volume #  1   \\DATA\\FILE" + std::to_string(1000 + file) + ".DAT   12,345  01-02-90\r\n";
  }
  listing += "   Volume #12.5 -- partial\r\n";
  listing += "Volume #  2 -- Chained Volume.\r\n";
  listing += "Volume #  3, Chained\r\n";
  listing += "Chain of 3 volumes\r\n";
  return listing;
}

// A directory listing of more than one buffer, archives 0 to 12.
std::string directory_listing() {
  std::string listing = " Volume in drive C is CATALOG\r\n Directory of C:\\WORK\r\n\r\n";
  listing += "TDIRECT  WRK        0  1-02-90  12:00p\r\n";
  for (int archive = 0; archive <= 12; ++archive) {
    std::string name = "TDIR" + std::to_string(archive);
    listing += name + std::string(9 - name.size(), ' ') + "TXT    1,234  1-02-90  12:00p\r\n";
  }
  listing += "       16 File(s)   1234567 bytes free\r\n";
  return listing;
}

const std::string kChainNotice = "Volume #  1 -- Chained Volume.  No Directory Possible!\r\n \r\n";

std::string batch_file(const std::string& k) {
  return "@ECHO OFF\r\nIF NOT EXIST TAPEDIR.TXT GOTO SPIRIT\r\nCOPY TAPEDIR.TXT TDIR" + k +
         ".TXT >TDIRECT.WRK\r\n:SPIRIT\r\nECHO Initializing Files ...\r\nIF EXIST TAPEDIR.TXT GOTO ANVIL\r\n"
         "COPY TDIR0.TXT TAPEDIR.TXT >TDIRECT.WRK\r\n:ANVIL\r\nTAPE SEARCH /V=<ENTER.TXT >N.TXT\r\n";
}

const ProgramCase kPrograms[] = {
    {"VOLSCAN",
     volume_scanner_body,
     &kVolumeScannerModule,
     {{"NMAX.TXT", " 7 \r\n", hex("20 31 33 2E 35 20 0D 0A"), true},
      {"N.TXT", search_listing(), hex("20 31 20 0D 0A"), true, true},
      {"CHAIN.TXT", "an earlier notice\r\n", kChainNotice, true},
      {"TAPEDIR.TXT", "tape directory\r\n", std::nullopt}}},
    {"VOLSCAN_first_turn",
     volume_scanner_body,
     &kVolumeScannerModule,
     {{"NMAX.TXT", std::nullopt, hex("20 31 33 2E 35 20 0D 0A"), true},
      {"N.TXT", search_listing(), hex("20 31 20 0D 0A"), true, true},
      {"CHAIN.TXT", std::nullopt, kChainNotice, true},
      {"TAPEDIR.TXT", "tape directory\r\n", std::nullopt}}},
    {"VOLSTEP",
     volume_stepper_body,
     &kVolumeStepperModule,
     {{"N.TXT", " 99999 \r\n", " 100000 \r\n", true},
      {"NMAX.TXT", " 100000 \r\n", std::nullopt},
      {"TAPEDIR.TXT", "tape directory\r\n", "tape directory\r\n"}}},
    {"CATNEXT",
     archive_batch_generator_body,
     &kArchiveBatchGeneratorModule,
     {{"TDIRECT.WRK", directory_listing(), directory_listing()},
      {"CATNEXT2.BAT", "@ECHO an earlier batch file\r\n", batch_file("13"), true},
      {"TAPEDIR.TXT", "tape directory\r\n", "tape directory\r\n"}}},
    {"CATNEXT_first_batch_file",
     archive_batch_generator_body,
     &kArchiveBatchGeneratorModule,
     {{"TDIRECT.WRK", directory_listing(), directory_listing()},
      {"CATNEXT2.BAT", std::nullopt, batch_file("13"), true}}},
};

void PrintTo(const ProgramCase& program, std::ostream* out) {
  std::string files = "{";
  for (const WorkFile& file : program.files) {
    files += (files.size() > 1 ? ", " : "") + file.name + ": " + (file.before ? quoted_bytes(*file.before) : "none");
  }
  RowPrinter(out, program.name).put("before", files + "}");
}

MemoryDos work_disk(const ProgramCase& program) {
  MemoryDos disk;
  disk.set_current_directory('C', "WORK");
  for (const auto& [name, bytes] : kOutsideFiles) disk.add_file(path_of(name), bytes);
  for (const WorkFile& file : program.files) {
    if (file.before) disk.add_file(path_of(file.name), *file.before);
  }
  return disk;
}

Bytes bytes_on(const MemoryDos& disk, const std::string& name) {
  if (!disk.has_file(path_of(name))) return std::nullopt;
  return disk.file_bytes(path_of(name));
}

std::string shown(const Bytes& bytes) { return bytes ? "[" + to_hex(*bytes) + "]" : "absent"; }

// The files outside the program's table are as they were, and no other file appeared.
void expect_nothing_else_touched(const ProgramCase& program, const MemoryDos& disk) {
  std::set<std::string> known;
  for (const auto& [name, bytes] : kOutsideFiles) {
    known.insert(path_of(name));
    EXPECT_EQ(bytes_on(disk, name), Bytes(bytes)) << name;
  }
  for (const WorkFile& file : program.files) known.insert(path_of(file.name));
  for (const std::string& path : disk.file_names()) EXPECT_TRUE(known.contains(path)) << path << " appeared";
}

// A state the steps can leave: each file as before, as after, cut short
// (an output file) or gone (a file deleted first), and every file before
// the last one changed already as after.
void expect_named_state(const ProgramCase& program, const MemoryDos& disk) {
  int last_changed = -1;
  for (size_t i = 0; i < program.files.size(); ++i) {
    const WorkFile& file = program.files[i];
    Bytes now = bytes_on(disk, file.name);
    bool cut_short = file.written && now && file.after && file.after->starts_with(*now);
    bool gone = file.deleted_first && !now;
    EXPECT_TRUE(now == file.before || now == file.after || cut_short || gone) << file.name << " " << shown(now);
    if (now != file.before) last_changed = static_cast<int>(i);
  }
  for (int i = 0; i < last_changed; ++i) {
    const WorkFile& file = program.files[static_cast<size_t>(i)];
    EXPECT_EQ(bytes_on(disk, file.name), file.after)
        << file.name << " not done before " << program.files[static_cast<size_t>(last_changed)].name;
  }
  expect_nothing_else_touched(program, disk);
}

// The run ended through the frame, after the report of its RunError.
void expect_reported(const RunResult& result, const ProgramCase& program) {
  EXPECT_NE(result.exit_status, -1);
  const std::string text = run_error_text(result.error_code);
  ASSERT_NE(text, "?") << "RunError " << result.error_code << " has no text";
  const std::string report = text + " in module " + std::string(program.module->name) + " at address ";
  EXPECT_TRUE(result.output.starts_with("\r\n" + report)) << result.output;
}

// Bytes that a run wrote before its first write to the file, from its calls.
size_t bytes_written_before(const std::vector<LoggedCall>& calls, const std::string& path) {
  std::map<uint16_t, std::string> path_of_handle;
  size_t total = 0;
  for (const LoggedCall& call : calls) {
    if (!call.reply || call.reply->failed()) continue;
    if (call.name == "open_handle" && call.access == kWriteAccess) path_of_handle[call.reply->value] = call.path;
    if (call.name == "write_handle" && call.bytes != 0) {
      if (path_of_handle[call.handle] == path) return total;
      total += call.reply->value;
    }
  }
  ADD_FAILURE() << path << " never written";
  return total;
}

struct SweptRun {
  RunResult result;
  int failable_calls = 0;
  bool fault_was_hit = false;
};

class ProgramFaults : public testing::TestWithParam<ProgramCase> {
 protected:
  template <typename Arm>
  SweptRun run(MemoryDos& disk, Arm arm) {
    FaultyDos dos(disk);
    arm(dos);
    SweptRun outcome{run_program(dos, GetParam().body, *GetParam().module), 0, dos.fault_was_hit()};
    outcome.failable_calls = dos.failable_calls();
    calls_ = dos.calls();
    return outcome;
  }
  std::vector<LoggedCall> calls_;
};

TEST_P(ProgramFaults, CleanRunLeavesEveryFileAsAfter) {
  const ProgramCase& program = GetParam();
  MemoryDos disk = work_disk(program);
  SweptRun clean = run(disk, [](FaultyDos&) {});
  EXPECT_EQ(clean.result.error_code, 0) << clean.result.output;
  for (const WorkFile& file : program.files) EXPECT_EQ(bytes_on(disk, file.name), file.after) << file.name;
  expect_nothing_else_touched(program, disk);
  EXPECT_EQ(disk.open_handles(), 0);
}

// Each output file in turn: the disk fills after 0, 1, ... bytes of it, up
// to its full length. The file holds what fitted, earlier files are done,
// later ones untouched; once the last file fits, the run succeeds.
TEST_P(ProgramFaults, DiskFullAtEveryByteOfEachOutputFile) {
  const ProgramCase& program = GetParam();
  MemoryDos clean_disk = work_disk(program);
  run(clean_disk, [](FaultyDos&) {});
  const std::vector<LoggedCall> clean_calls = calls_;

  int cases = 0;
  for (size_t cut = 0; cut < program.files.size(); ++cut) {
    const WorkFile& full = program.files[cut];
    if (!full.written) continue;
    const size_t before = bytes_written_before(clean_calls, path_of(full.name));
    for (size_t fitting = 0; fitting <= full.after->size(); ++fitting, ++cases) {
      SCOPED_TRACE(full.name + " full after " + std::to_string(fitting) + " bytes");
      MemoryDos disk = work_disk(program);
      SweptRun outcome = run(disk, [&](FaultyDos& dos) { dos.disk_full_after_bytes(before + fitting); });
      const bool whole = fitting == full.after->size();
      const bool last_written = std::none_of(program.files.begin() + static_cast<ptrdiff_t>(cut) + 1,
                                             program.files.end(), [](const WorkFile& f) { return f.written; });
      if (whole && !last_written) {
        // The next file meets the full disk at its first byte: its own sweep's first case.
        expect_named_state(program, disk);
        EXPECT_EQ(outcome.result.error_code, 61);
        EXPECT_EQ(bytes_on(disk, full.name), full.after);
        continue;
      }
      EXPECT_EQ(outcome.result.error_code, whole ? 0 : 61) << outcome.result.output;
      if (!whole) expect_reported(outcome.result, program);
      for (size_t i = 0; i < program.files.size(); ++i) {
        const WorkFile& file = program.files[i];
        Bytes expected = i < cut || whole ? file.after : i > cut ? file.before : full.after->substr(0, fitting);
        EXPECT_EQ(bytes_on(disk, file.name), expected) << file.name << " " << shown(bytes_on(disk, file.name));
      }
      expect_nothing_else_touched(program, disk);
      EXPECT_EQ(disk.open_handles(), 0);
    }
  }
  RecordProperty("cases", cases);
}

struct DeviceCase {
  const char* name;
  DeviceError error;
  uint16_t extended_error;  // what 59h reports meanwhile
  int run_error;
};

const DeviceCase kDeviceCases[] = {
    {"write protected", DeviceError::write_protected(), 0, 70},
    {"drive not ready", DeviceError::drive_not_ready(), 0, 71},
    {"character device not ready", DeviceError::device_not_ready(), 0, 24},
    {"write fault", DeviceError::write_fault(), 0, 25},
    {"unknown media", DeviceError::unknown_media(), 0, 72},
    {"general failure", DeviceError::general_failure(), 0, 57},
    {"sharing violation", DeviceError::general_failure(), kSharingViolation, 70},
};

// A device error at each DOS call of the run in turn, until the run makes fewer calls.
TEST_P(ProgramFaults, DeviceErrorAtEveryCall) {
  const ProgramCase& program = GetParam();
  MemoryDos clean_disk = work_disk(program);
  const int clean_calls = run(clean_disk, [](FaultyDos&) {}).failable_calls;

  int cases = 0;
  for (const DeviceCase& device : kDeviceCases) {
    int nth = 1;
    for (;; ++nth) {
      SCOPED_TRACE(std::string(device.name) + " at call " + std::to_string(nth));
      MemoryDos disk = work_disk(program);
      disk.set_extended_error(device.extended_error);
      SweptRun outcome = run(disk, [&](FaultyDos& dos) { dos.device_error_on_nth_call(nth, device.error); });
      if (!outcome.fault_was_hit) break;
      ++cases;
      EXPECT_EQ(outcome.result.error_code, device.run_error);
      expect_reported(outcome.result, program);
      EXPECT_EQ(disk.open_handles(), 0);
      EXPECT_EQ(disk.disk_resets(), device.error.error_code == 0 ? 1 : 0);
      expect_named_state(program, disk);
    }
    EXPECT_EQ(nth, clean_calls + 1) << device.name;
  }
  RecordProperty("cases", cases);
}

// What the file layer makes of a failed DOS call: 53, 67, 68, 75 or 76.
const std::set<int> kDosFailureRunErrors = {53, 67, 68, 75, 76};

// Each DOS call in turn fails with a DOS error. The run either ends as a
// clean run (the layer does not look at that call's result) or in a RunError
// of the file layer, with every handle closed.
TEST_P(ProgramFaults, DosErrorAtEveryCall) {
  const ProgramCase& program = GetParam();
  int cases = 0;
  for (uint16_t dos_error : {uint16_t{2}, uint16_t{3}, uint16_t{4}, uint16_t{5}}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("DOS error " + std::to_string(dos_error) + " at call " + std::to_string(nth));
      MemoryDos disk = work_disk(program);
      SweptRun outcome = run(disk, [&](FaultyDos& dos) { dos.fail_nth_call(nth, dos_error); });
      if (!outcome.fault_was_hit) break;
      ++cases;
      const int code = outcome.result.error_code;
      EXPECT_TRUE(code == 0 || kDosFailureRunErrors.contains(code)) << code << outcome.result.output;
      EXPECT_EQ(disk.open_handles(), 0);
      if (code == 0) {
        EXPECT_EQ(outcome.result.output, "");
        for (const WorkFile& file : program.files) EXPECT_EQ(bytes_on(disk, file.name), file.after) << file.name;
        expect_nothing_else_touched(program, disk);
      } else {
        expect_reported(outcome.result, program);
        expect_named_state(program, disk);
      }
    }
  }
  RecordProperty("cases", cases);
}

// Each DOS call in turn is refused for want of disk space, as a cut or a
// close on a full network or FUSE disk is: RunError 61 where the layer maps
// the refusal, and the files in a state the steps can leave (an old file
// whole when its cut is refused, never the new bytes over its tail).
TEST_P(ProgramFaults, NoRoomAtEveryCall) {
  const ProgramCase& program = GetParam();
  int cases = 0;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("no room at call " + std::to_string(nth));
    MemoryDos disk = work_disk(program);
    SweptRun outcome =
        run(disk, [&](FaultyDos& dos) { dos.sharing_violation_on_nth_call(nth, kInsufficientDiskSpace); });
    if (!outcome.fault_was_hit) break;
    ++cases;
    const int code = outcome.result.error_code;
    EXPECT_TRUE(code == 0 || code == 61 || kDosFailureRunErrors.contains(code)) << code << outcome.result.output;
    EXPECT_EQ(disk.open_handles(), 0);
    if (code != 0) {
      expect_reported(outcome.result, program);
      expect_named_state(program, disk);
    }
  }
  EXPECT_GT(cases, 0);
  RecordProperty("cases", cases);
}

// From the nth call on, DOS fails everything, closes included: the handles
// may stay open, but the run still ends through the frame, reporting each
// RunError that the end's closes meet as well.
TEST_P(ProgramFaults, DosFailsEveryCallFromTheNth) {
  const ProgramCase& program = GetParam();
  int cases = 0;
  for (int nth = 1;; ++nth, ++cases) {
    SCOPED_TRACE("every call from " + std::to_string(nth));
    MemoryDos disk = work_disk(program);
    SweptRun outcome = run(disk, [&](FaultyDos& dos) { dos.fail_from_nth_call(nth, 5); });
    if (!outcome.fault_was_hit) break;
    EXPECT_NE(outcome.result.exit_status, -1);
    EXPECT_TRUE(outcome.result.error_code == 0 || kDosFailureRunErrors.contains(outcome.result.error_code))
        << outcome.result.output;
    expect_nothing_else_touched(program, disk);
  }
  RecordProperty("cases", cases);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramFaults, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<ProgramCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
