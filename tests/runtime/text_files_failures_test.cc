// The RunErrors of the file layer, and what is left after each.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/strings.h"
#include "runtime/text_building.h"
#include "runtime/text_files.h"
#include "runtime/text_files_steps.h"
#include "tests/support/case_name.h"
#include "tests/support/faulty_dos.h"
#include "tests/support/hex.h"
#include "tests/support/layer_runs.h"
#include "tests/support/memory_dos.h"
#include "tests/support/row_printer.h"
#include "tests/support/test_module.h"

namespace {

// A disk with an input file, a read-only file, a directory and a current directory.
MemoryDos work_disk() {
  MemoryDos disk;
  disk.set_current_directory('C', "WORK");
  disk.add_file("C:\\WORK\\N.TXT", "a\r\n");
  disk.add_file("C:\\WORK\\LOCKED.TXT", "kept\r\n", /*read_only=*/true);
  disk.add_directory("C:\\WORK\\SUB");
  return disk;
}

// Longer than a buffer. Made outside the failing steps, which a RunError
// leaves without running destructors.
const std::string kLongLine(600, 'w');

struct FailureCase {
  const char* name;
  std::function<void()> step;
  int run_error;
};

void PrintTo(const FailureCase& each, std::ostream* out) {
  RowPrinter(out, each.name).field("run_error", each.run_error);
}

// Each failing step leaves no OpenFile behind and the disk unchanged.
const FailureCase kFailureCases[] = {
    {"record length 0", [] { open_file("N.TXT", 1, kInput, 0); }, 5},
    {"record length -2", [] { open_file("N.TXT", 1, kInput, -2); }, 5},
    {"mode 3", [] { open_file("N.TXT", 1, 3); }, 5},
    {"options in the high byte on DOS 3", [] { open_file("N.TXT", 1, 0x0101); }, 5},
    {"empty name", [] { open_file("", 1, kInput); }, 52},
    {"number 0", [] { open_file("N.TXT", 0, kInput); }, 52},
    {"number 256", [] { open_file("N.TXT", 256, kInput); }, 52},
    {"number -1", [] { open_file("N.TXT", -1, kInput); }, 52},
    {"missing file", [] { open_file("MISSING.TXT", 1, kInput); }, 53},
    {"wildcard name", [] { open_file("*.TXT", 1, kInput); }, 64},
    {"forbidden byte", [] { open_file("N+.TXT", 1, kOutput); }, 64},
    {"device name", [] { open_file("LPT1:", 1, kOutput); }, 68},
    {"device name in lower case", [] { open_file("com2:X", 1, kInput); }, 68},
    {"drive that does not exist", [] { open_file("Q:N.TXT", 1, kInput); }, 68},
    {"read-only file for Output", [] { open_file("LOCKED.TXT", 1, kOutput); }, 75},
    {"directory for Input", [] { open_file("SUB", 1, kInput); }, 75},
    {"directory for Output", [] { open_file("SUB", 1, kOutput); }, 75},
    {"missing directory, Input", [] { open_file("NONE\\N.TXT", 1, kInput); }, 76},
    {"missing directory, Output", [] { open_file("NONE\\N.TXT", 1, kOutput); }, 76},
    {"not open: read", [] { read_text_field(1); }, 52},
    {"not open: write", [] { write_line(4, "x"); }, 52},
    {"not open: end test", [] { at_end_of_file(1); }, 52},
    {"out of range: end test", [] { at_end_of_file(0); }, 52},
    {"out of range: select", [] { select_input_file(256); }, 52},
    {"delete: no match", [] { delete_files("*.DAT"); }, 53},
    {"delete: missing directory", [] { delete_files("NONE\\*.*"); }, 53},
    {"delete: read-only", [] { delete_files("LOCKED.TXT"); }, 75},
    {"delete: device name", [] { delete_files("LPT1:"); }, 64},
};

class FileLayerFailuresTable : public testing::TestWithParam<FailureCase> {};

TEST_P(FileLayerFailuresTable, ArgumentsAndNames) {
  const FailureCase& test = GetParam();
  MemoryDos disk = work_disk();
  std::vector<std::string> files_before = disk.file_names();
  in_run(disk, [&] {
    EXPECT_EQ(run_error_of(test.step), test.run_error);
    EXPECT_EQ(open_file_count(), 0);
    EXPECT_EQ(disk.open_handles(), 0);
  });
  EXPECT_EQ(disk.file_names(), files_before);
  EXPECT_EQ(disk.file_bytes("C:\\WORK\\LOCKED.TXT"), "kept\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, FileLayerFailuresTable, testing::ValuesIn(kFailureCases), case_name<FailureCase>);

// The wrong direction, with the file left open and usable.
TEST(FileLayerFailures, WrongMode) {
  MemoryDos disk = work_disk();
  in_run(disk, [&] {
    open_file("N.TXT", 1, kInput);
    open_file("OUT.TXT", 2, kOutput);
    EXPECT_EQ(run_error_of([] { read_text_field(2); }), 62);
    EXPECT_EQ(run_error_of([] { at_end_of_file(2); }), 54);
    EXPECT_EQ(run_error_of([] { write_line(1, "x"); }), 54);
    EXPECT_EQ(run_error_of([] { select_output_file(1); }), 54);
    EXPECT_EQ(open_file_count(), 2);
    write_line(2, "still");
    EXPECT_EQ(read_field(1), "a");
  });
  EXPECT_EQ(disk.file_bytes("C:\\WORK\\OUT.TXT"), "still\r\n");
}

// The end test and the read try the Input file found last first: a close,
// or the number given to an Output file, must not leave it found, and two
// Input files read in turn each keep their own place.
TEST(FileLayerFailures, InputFileFoundLastIsForgottenAtItsClose) {
  MemoryDos disk = work_disk();
  disk.add_file("C:\\WORK\\TWO.TXT", "x,y\r\n");
  in_run(disk, [&] {
    open_file("N.TXT", 1, kInput);
    EXPECT_EQ(at_end_of_file(1), kFalse);
    close_file({1});
    EXPECT_EQ(run_error_of([] { at_end_of_file(1); }), 52);
    EXPECT_EQ(run_error_of([] { read_text_field(1); }), 52);
    open_file("OUT.TXT", 1, kOutput);
    EXPECT_EQ(run_error_of([] { at_end_of_file(1); }), 54);
    EXPECT_EQ(run_error_of([] { read_text_field(1); }), 62);
    close_file({1});
    open_file("TWO.TXT", 2, kInput);
    open_file("N.TXT", 1, kInput);
    EXPECT_EQ(read_field(2), "x");
    EXPECT_EQ(read_field(1), "a");
    EXPECT_EQ(at_end_of_file(1), kTrue);
    EXPECT_EQ(at_end_of_file(2), kFalse);
    EXPECT_EQ(read_field(2), "y");
  });
}

TEST(FileLayerFailures, NumberInUseFailsBeforeDos) {
  MemoryDos disk = work_disk();
  FaultyDos dos(disk);
  in_run(dos, [&] {
    open_file("N.TXT", 1, kInput);
    size_t calls = dos.calls().size();
    EXPECT_EQ(run_error_of([] { open_file("MISSING.TXT", 1, kInput); }), 55);
    EXPECT_EQ(run_error_of([] { open_file("MISSING.TXT", 1, kOutput); }), 55);
    for (size_t i = calls; i < dos.calls().size(); ++i) {
      EXPECT_NE(dos.calls()[i].name, "open_handle") << dos.log()[i];
    }
    EXPECT_EQ(read_field(1), "a");
  });
  EXPECT_FALSE(disk.has_file("C:\\WORK\\MISSING.TXT"));
}

TEST(FileLayerFailures, ModeHighByteOnDos2) {
  MemoryDos disk = work_disk();
  disk.set_version(2, 10);
  in_run(disk, [&] {
    // Before every other check, even that of the name.
    EXPECT_EQ(run_error_of([] { open_file("", 1, 0x0101); }), 73);
    EXPECT_EQ(run_error_of([] { open_file("N.TXT", 0, 0x2001); }), 73);
    open_file("N.TXT", 1, kInput);
  });
}

// No handle left: Output says so, Input reports the file as not found.
TEST(FileLayerFailures, NoHandleLeft) {
  MemoryDos disk = work_disk();
  disk.set_handle_limit(2);
  in_run(disk, [&] {
    open_file("N.TXT", 1, kInput);
    open_file("N.TXT", 2, kInput);
    EXPECT_EQ(run_error_of([] { open_file("N.TXT", 3, kInput); }), 53);
    EXPECT_EQ(run_error_of([] { open_file("OUT.TXT", 3, kOutput); }), 67);
    close_file({2});
    open_file("OUT.TXT", 3, kOutput);
  });
}

// The file records are fixed storage: with handles to spare, the open past
// the last record is RunError 7, its handle goes back to DOS, and the files
// already open stay usable.
TEST(FileLayerFailures, NoFileRecordLeft) {
  MemoryDos disk = work_disk();
  disk.set_handle_limit(40);
  in_run(disk, [&] {
    for (FileNumber number = 1; number <= 16; ++number) open_file("N.TXT", number, kInput);
    EXPECT_EQ(disk.open_handles(), 16);
    EXPECT_EQ(run_error_of([] { open_file("N.TXT", 17, kInput); }), 7);
    EXPECT_EQ(run_error_of([] { open_file("NEW.TXT", 17, kOutput); }), 7);
    EXPECT_EQ(disk.open_handles(), 16);
    EXPECT_EQ(disk.file_bytes("C:\\WORK\\NEW.TXT"), "") << "created by the open, kept empty";
    close_file({16});
    open_file("OUT.TXT", 17, kOutput);
    write_line(17, "fits again");
    EXPECT_EQ(same_text(read_text_field(1), "a"), kTrue) << "the first file still reads";
  });
  EXPECT_EQ(disk.open_handles(), 0);
  EXPECT_EQ(disk.file_bytes("C:\\WORK\\OUT.TXT"), "fits again\r\n");
}

// Output on a missing file: open (error 2), create, close, open again.
struct CreateCase {
  const char* name;
  DosVersion version;
  int failing_call;  // 2 the create, 4 the second open
  uint16_t dos_error;
  uint16_t extended_error;
  int run_error;
  bool file_left;
};

void PrintTo(const CreateCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("version", each.version)
      .field("failing_call", each.failing_call)
      .field("dos_error", each.dos_error)
      .field("extended_error", each.extended_error)
      .field("run_error", each.run_error)
      .field("file_left", each.file_left);
}
const CreateCase kCreateCases[] = {
    {"create: read-only, DOS 3", {3, 30}, 2, 5, 5, 75, false},
    {"create: directory full, DOS 3", {3, 30}, 2, 5, kCannotMakeDirectoryEntry, 67, false},
    {"create: access denied, DOS 2", {2, 10}, 2, 5, 5, 67, false},
    {"create: error 2", {3, 30}, 2, 2, 2, 53, false},
    {"create: no handle", {3, 30}, 2, 4, 4, 67, false},
    {"second open: error 2", {3, 30}, 4, 2, 2, 53, true},
    {"second open: access denied", {3, 30}, 4, 5, 5, 75, true},
    {"second open: sharing", {3, 30}, 4, 5, kSharingViolation, 70, true},
    {"second open: no handle", {3, 30}, 4, 4, 4, 67, true},
};

class FileLayerFailuresCreateTable : public testing::TestWithParam<CreateCase> {};

TEST_P(FileLayerFailuresCreateTable, CreatingAnOutputFile) {
  const CreateCase& test = GetParam();
  MemoryDos disk = work_disk();
  disk.set_version(test.version.major, test.version.minor);
  FaultyDos dos(disk);
  in_run(dos, [&] {
    dos.sharing_violation_on_nth_call(test.failing_call, test.extended_error);
    if (test.dos_error != 5) dos.fail_nth_call(test.failing_call, test.dos_error);
    EXPECT_EQ(run_error_of([] { open_file("C:\\WORK\\NEW.TXT", 1, kOutput); }), test.run_error);
    EXPECT_TRUE(dos.fault_was_hit());
    EXPECT_EQ(open_file_count(), 0);
    EXPECT_EQ(disk.open_handles(), 0);
  });
  // A file created before the second open failed stays, empty.
  EXPECT_EQ(disk.has_file("C:\\WORK\\NEW.TXT"), test.file_left);
}

INSTANTIATE_TEST_SUITE_P(Table, FileLayerFailuresCreateTable, testing::ValuesIn(kCreateCases), case_name<CreateCase>);

// 70 for a sharing or lock violation on DOS 3.0 and later, 75 otherwise, at
// each DOS call that the rule covers.
TEST(FileLayerFailures, AccessDeniedRule) {
  struct RuleCase {
    DosVersion version;
    uint16_t extended_error;
    int run_error;
  };
  const RuleCase kRuleCases[] = {
      {{3, 30}, kSharingViolation, 70},         {{3, 30}, kLockViolation, 70},         {{3, 30}, 5, 75},
      {{3, 30}, kCannotMakeDirectoryEntry, 75}, {{3, 30}, kInsufficientDiskSpace, 61}, {{2, 10}, kSharingViolation, 75},
      {{2, 10}, kInsufficientDiskSpace, 75},
  };
  struct Place {
    const char* name;
    std::function<void()> prepare;  // before the fault is armed
    std::function<void()> step;     // its first DOS call fails
    int files_left;
  };
  const Place kPlaces[] = {
      {"Input open", [] {}, [] { open_file("C:\\WORK\\N.TXT", 1, kInput); }, 0},
      {"Output open", [] {}, [] { open_file("C:\\WORK\\N.TXT", 1, kOutput); }, 0},
      {"read", [] { open_file("C:\\WORK\\N.TXT", 1, kInput); }, [] { at_end_of_file(1); }, 1},
      {"cut at close", [] { open_file("C:\\WORK\\N.TXT", 1, kOutput); }, [] { close_file({1}); }, 0},
      {"close", [] { open_file("C:\\WORK\\N.TXT", 1, kInput); }, [] { close_file({1}); }, 0},
  };
  for (const Place& place : kPlaces) {
    for (const RuleCase& rule : kRuleCases) {
      SCOPED_TRACE(std::string(place.name) + " on DOS " + std::to_string(rule.version.major) + ", extended " +
                   std::to_string(rule.extended_error));
      MemoryDos disk = work_disk();
      disk.set_version(rule.version.major, rule.version.minor);
      FaultyDos dos(disk);
      in_run(dos, [&] {
        place.prepare();
        dos.sharing_violation_on_nth_call(1, rule.extended_error);
        EXPECT_EQ(run_error_of(place.step), rule.run_error);
        EXPECT_EQ(open_file_count(), place.files_left);
        if (rule.version.major < 3) {
          EXPECT_TRUE(dos.calls_named("extended_error").empty());
        }
      });
      EXPECT_EQ(disk.open_handles(), 0);
    }
  }
}

TEST(FileLayerFailures, FailedReadLeavesTheFileOpen) {
  MemoryDos disk = work_disk();
  FaultyDos dos(disk);
  in_run(dos, [&] {
    open_file("N.TXT", 1, kInput);
    dos.fail_nth_call(1, 5);
    EXPECT_EQ(run_error_of([] { read_text_field(1); }), 75);
    EXPECT_EQ(read_field(1), "a");
  });
}

// A short write releases the file: what fitted stays, the number is free again.
TEST(FileLayerFailures, DiskFull) {
  const size_t kRoom[] = {0, 100, 511};
  for (size_t room : kRoom) {
    SCOPED_TRACE(room);
    MemoryDos disk = work_disk();
    FaultyDos dos(disk);
    std::string line(600, 'd');
    in_run(dos, [&] {
      open_file("OUT.TXT", 1, kOutput);
      dos.disk_full_after_bytes(room);
      EXPECT_EQ(run_error_of([&] { write_line(1, std::string_view(line)); }), 61);
      EXPECT_EQ(open_file_count(), 0);
      EXPECT_EQ(disk.open_handles(), 0);
      open_file("N.TXT", 1, kInput);
    });
    EXPECT_EQ(disk.file_bytes("C:\\WORK\\OUT.TXT"), line.substr(0, room));
  }
}

// A file that cannot be flushed at the end is reported once and released, and
// the other files are still closed.
TEST(FileLayerFailures, FlushFailingAtTheEnd) {
  MemoryDos disk = work_disk();
  FaultyDos dos(disk);
  RunResult run = run_program(
      dos,
      [&] {
        open_file("A.TXT", 1, kOutput);
        open_file("B.TXT", 2, kOutput);
        write_line(1, "one");
        write_line(2, "two");
        dos.fail_nth_call(2, 5);  // A.TXT's write, after its cut
        end_program();
      },
      kTestModule);
  EXPECT_EQ(run.error_code, 75);
  EXPECT_GE(run.exit_status, 0);
  EXPECT_EQ(disk.file_bytes("C:\\WORK\\A.TXT"), "");
  EXPECT_EQ(disk.file_bytes("C:\\WORK\\B.TXT"), "two\r\n");
  EXPECT_EQ(disk.open_handles(), 0);
}

TEST(FileLayerFailures, CloseFailingReleasesTheFile) {
  MemoryDos disk = work_disk();
  FaultyDos dos(disk);
  in_run(dos, [&] {
    open_file("OUT.TXT", 1, kOutput);
    write_line(1, "x");
    dos.fail_nth_call(4, 6);  // cut, write, seek, close
    EXPECT_EQ(run_error_of([] { close_file({1}); }), 75);
    EXPECT_EQ(open_file_count(), 0);
    open_file("OUT.TXT", 1, kInput);
    EXPECT_EQ(read_field(1), "x");
  });
  EXPECT_EQ(disk.open_handles(), 0);
}

// A cut that fails leaves the old file whole: the file is dropped, so that no
// later write-out (the end's close among them) puts the new bytes over the
// old ones. The first write-out comes while writing or at the close.
TEST(FileLayerFailures, CutFailingLeavesTheOldFileWhole) {
  struct CutCase {
    const char* name;
    size_t line_length;
    uint16_t extended_error;
    int run_error;
  } const kCutCases[] = {
      {"while writing, refused", 600, 5, 75},
      {"while writing, no room", 600, kInsufficientDiskSpace, 61},
      {"at the close, refused", 10, 5, 75},
      {"at the close, no room", 10, kInsufficientDiskSpace, 61},
  };
  const std::string old_bytes(2000, 'o');
  for (const CutCase& each : kCutCases) {
    SCOPED_TRACE(each.name);
    MemoryDos disk = work_disk();
    disk.add_file("C:\\WORK\\OLD.TXT", old_bytes);
    FaultyDos dos(disk);
    const std::string line(each.line_length, 'n');
    RunResult run = run_program(
        dos,
        [&] {
          open_file("OLD.TXT", 1, kOutput);
          dos.sharing_violation_on_nth_call(1, each.extended_error);  // the cut
          write_line(1, std::string_view(line));
          close_file({1});
          end_program();
        },
        kTestModule);
    EXPECT_EQ(run.error_code, each.run_error);
    EXPECT_EQ(disk.file_bytes("C:\\WORK\\OLD.TXT"), old_bytes);
    EXPECT_EQ(disk.open_handles(), 0);
  }
}

// A failure before the first write-out leaves the old bytes, until the end of
// the program flushes the file and so cuts it.
TEST(FileLayerFailures, OldContentsGoAtTheEndOfAFailedRun) {
  MemoryDos disk = work_disk();
  std::string during_run;
  RunResult run = run_program(
      disk,
      [&] {
        open_file("N.TXT", 1, kOutput);
        write_line(1, "new");
        during_run = disk.file_bytes("C:\\WORK\\N.TXT");
        read_text_field(1);
      },
      kTestModule);
  EXPECT_EQ(run.error_code, 62);
  EXPECT_EQ(during_run, "a\r\n");
  EXPECT_EQ(disk.file_bytes("C:\\WORK\\N.TXT"), "new\r\n");
}

// A device error goes through the frame's handler, which releases whatever the
// layer had marked.
struct DeviceCase {
  const char* name;
  std::function<void()> prepare;
  std::function<void()> step;
  int nth;  // the failing call among the step's
  DeviceError error;
  int run_error;
  int files_left;
};

void PrintTo(const DeviceCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("nth", each.nth)
      .field("error", each.error)
      .field("run_error", each.run_error)
      .field("files_left", each.files_left);
}
const DeviceCase kDeviceCases[] = {
    {"open", [] {}, [] { open_file("C:\\WORK\\N.TXT", 1, kInput); }, 1, DeviceError::drive_not_ready(), 71, 0},
    {"device information after open", [] {}, [] { open_file("C:\\WORK\\N.TXT", 1, kInput); }, 2,
     DeviceError::unknown_media(), 72, 0},
    {"close after create", [] {}, [] { open_file("C:\\WORK\\NEW.TXT", 1, kOutput); }, 3, DeviceError::write_protected(),
     70, 0},
    {"read", [] { open_file("N.TXT", 1, kInput); }, [] { at_end_of_file(1); }, 1, DeviceError::general_failure(), 57,
     1},
    {"write while writing", [] { open_file("OUT.TXT", 1, kOutput); }, [] { write_line(1, kLongLine); }, 2,
     DeviceError::write_fault(), 25, 1},
    {"write at close", [] { open_file("OUT.TXT", 1, kOutput); }, [] { close_file({1}); }, 1,
     DeviceError::write_protected(), 70, 0},
    {"close", [] { open_file("N.TXT", 1, kInput); }, [] { close_file({1}); }, 1, DeviceError::drive_not_ready(), 71, 0},
    {"delete", [] {}, [] { delete_files("N.TXT"); }, 3, DeviceError::write_protected(), 70, 0},
};

class FileLayerFailuresDeviceTable : public testing::TestWithParam<DeviceCase> {};

TEST_P(FileLayerFailuresDeviceTable, DeviceErrors) {
  const DeviceCase& test = GetParam();
  MemoryDos disk = work_disk();
  FaultyDos dos(disk);
  in_run(dos, [&] {
    test.prepare();
    dos.device_error_on_nth_call(test.nth, test.error);
    EXPECT_EQ(run_error_of(test.step), test.run_error);
    EXPECT_TRUE(dos.fault_was_hit());
    EXPECT_EQ(open_file_count(), test.files_left);
    EXPECT_EQ(disk.open_handles(), test.files_left);
  });
}

INSTANTIATE_TEST_SUITE_P(Table, FileLayerFailuresDeviceTable, testing::ValuesIn(kDeviceCases), case_name<DeviceCase>);

TEST(FileLayerFailures, FieldLongerThanAText) {
  const size_t kLengths[] = {32768, 40000};
  for (size_t length : kLengths) {
    SCOPED_TRACE(length);
    MemoryDos disk = work_disk();
    disk.add_file("C:\\WORK\\LONG.TXT", std::string(length, 'L') + "\r\nafter\r\n");
    in_run(disk, [&] {
      open_file("LONG.TXT", 1, kInput);
      EXPECT_EQ(run_error_of([] { read_text_field(1); }), 5);
      EXPECT_EQ(live_temporaries(), 0);
    });
  }
}

TEST(FileLayerFailures, FieldWithoutRoomInTheStringSpace) {
  MemoryDos disk = work_disk();
  disk.add_file("C:\\WORK\\LONG.TXT", std::string(2000, 'L') + "\r\n");
  in_run(disk, [&] {
    // 130068 of the 131072 bytes in use.
    std::vector<VarString> filling(4);
    std::string big(kMaxTextLength, 'f');
    for (size_t i = 0; i < 3; ++i) filling[i] = make_temporary(bytes_of(big));
    filling[3] = make_temporary(bytes_of(std::string_view(big).substr(1000)));
    open_file("LONG.TXT", 1, kInput);
    EXPECT_EQ(run_error_of([] { read_text_field(1); }), 14);
    EXPECT_EQ(live_temporaries(), 0);
    EXPECT_EQ(open_file_count(), 1);
  });
}

// A field taken where it lies in the buffer takes its slot (RunError 16),
// then its room (14), once its bytes are used up: the read after a failed
// one gives the next field.
TEST(FileLayerFailures, FieldTakesItsSlotThenItsRoom) {
  // `count` temporaries of `total` bytes together.
  auto lengths = [](size_t total, size_t count) {
    std::vector<size_t> each(count, total / count);
    each.back() += total % count;
    return each;
  };
  struct SpaceCase {
    const char* name;
    std::vector<size_t> held;  // the temporaries live at the read
    int run_error;
  };
  const SpaceCase kCases[] = {
      {"a slot free", lengths(19, 19), 0},
      {"no slot free", lengths(20, 20), 16},
      {"room for the field", lengths(kStringSpaceCapacity - 3, 5), 0},
      {"a byte short of room", lengths(kStringSpaceCapacity - 2, 5), 14},
      {"neither slot nor room", lengths(kStringSpaceCapacity - 2, 20), 16},
  };
  for (const SpaceCase& test : kCases) {
    SCOPED_TRACE(test.name);
    MemoryDos disk = work_disk();
    disk.add_file("C:\\WORK\\F.TXT", "abc\r\ndef\r\n");
    in_run(disk, [&] {
      std::vector<VarString> held;
      for (size_t length : test.held) held.push_back(make_temporary(bytes_of(std::string(length, 'h'))));
      open_file("F.TXT", 1, kInput);
      VarString field;
      EXPECT_EQ(run_error_of([&] { field = read_text_field(1); }), test.run_error);
      for (VarString& text : held) text_length(text);
      EXPECT_EQ(live_temporaries(), 0);
      EXPECT_EQ(text_of(field.bytes()), test.run_error == 0 ? "abc" : "");
      EXPECT_EQ(read_field(1), "def");
    });
  }
}

}  // namespace
