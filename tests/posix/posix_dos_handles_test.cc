// PosixDos on real files, where it differs from plain host calls inside: a
// file opened for reading is read ahead, and lookups reuse what they
// already know. None of it may show in what DOS calls return or in the
// files between calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "posix/posix_dos.h"
#include "tests/support/hex.h"
#include "tests/support/scratch_directory.h"

namespace {

std::string host_bytes(const std::string& name) {
  std::string bytes;
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) return "(missing)";
  char block[4096];
  for (ssize_t count; (count = read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(count));
  close(fd);
  return bytes;
}

void append_on_host(const std::string& name, std::string_view bytes) {
  int fd = open(name.c_str(), O_WRONLY | O_APPEND);
  (void)!write(fd, bytes.data(), bytes.size());
  close(fd);
}

// What DOS reads through a handle of its own: the whole file, or the error.
std::string dos_bytes(PosixDos& dos, std::string_view path) {
  DosReply opened = dos.open_handle(path, kReadAccess);
  if (opened.failed()) return "error " + std::to_string(opened.error);
  std::string bytes;
  uint8_t block[512];
  for (DosReply read; (read = dos.read_handle(opened.value, block)).value > 0;) {
    bytes.append(block, block + read.value);
  }
  dos.close_handle(opened.value);
  return bytes;
}

// An Output file's first write-out is an empty write at position 0, then the
// data. After every call the file must hold what DOS would leave, looked at
// through DOS and on the host: the cut reaches the host before any data.
TEST(PosixDosHandles, AnEmptyWriteCutsTheFileForEveryLaterCall) {
  struct Case {
    const char* what;
    const char* old_bytes;
    std::vector<std::string> writes;  // "" is the empty write
    std::vector<std::string> after;   // the file after each write
  } const cases[] = {
      {"new data shorter than the old", "0123456789", {"", "ab"}, {"", "ab"}},
      {"new data as long as the old", "abcde", {"", "vwxyz"}, {"", "vwxyz"}},
      {"new data longer than the old", "abc", {"", "0123456789"}, {"", "0123456789"}},
      {"data in two writes", "0123456789", {"", "ab", "cd"}, {"", "ab", "abcd"}},
      {"an empty output", "0123456789", {""}, {""}},
      {"a cut after data", "0123456789", {"ab", ""}, {"ab23456789", "ab"}},
      {"two cuts", "0123456789", {"", ""}, {"", ""}},
  };
  for (bool looked_at_through_dos : {true, false}) {
    for (const Case& each : cases) {
      std::string what = std::string(each.what) + (looked_at_through_dos ? ", through DOS" : ", on the host");
      ScratchDirectory scratch;
      write_file("OUT.TXT", each.old_bytes);
      PosixDos dos;
      DosReply file = dos.open_handle("C:\\OUT.TXT", kWriteAccess);
      ASSERT_FALSE(file.failed()) << what;
      for (size_t i = 0; i < each.writes.size(); ++i) {
        DosReply written = dos.write_handle(file.value, bytes_of(each.writes[i]));
        EXPECT_FALSE(written.failed()) << what << ", write " << i + 1;
        EXPECT_EQ(written.value, each.writes[i].size()) << what << ", write " << i + 1;
        if (looked_at_through_dos) {
          EXPECT_EQ(dos_bytes(dos, "C:\\OUT.TXT"), each.after[i]) << what << ", write " << i + 1;
        } else {
          EXPECT_EQ(host_bytes("OUT.TXT"), each.after[i]) << what << ", write " << i + 1;
        }
      }
      EXPECT_EQ(dos.seek_to_end(file.value).value, each.after.back().size()) << what;
      EXPECT_FALSE(dos.close_handle(file.value).failed()) << what;
      EXPECT_EQ(host_bytes("OUT.TXT"), each.after.back()) << what;
    }
  }
}

// A write that comes back short still ends the file where it stopped, as the
// cut before it left the file; under a limit below the old length too.
TEST(PosixDosHandles, AShortWriteAfterACutEndsTheFileWhereItStopped) {
  struct Case {
    rlim_t limit;
    const char* outcome;  // the two writes' errors and counts, and the file's length
  } const cases[] = {
      {100, "0/100 0/0 length 100"},
      {0, "0/0 0/0 length 0"},
  };
  for (const Case& each : cases) {
    ScratchDirectory scratch;
    write_file("BIG.TXT", std::string(200, 'o'));
    std::string outcome = in_child([&] {
      rlimit limit = {each.limit, each.limit};
      setrlimit(RLIMIT_FSIZE, &limit);
      PosixDos dos;
      DosReply file = dos.open_handle("C:\\BIG.TXT", kWriteAccess);
      dos.write_handle(file.value, {});
      DosReply first = dos.write_handle(file.value, bytes_of(std::string(512, 'x')));
      DosReply second = dos.write_handle(file.value, bytes_of("y"));
      std::string bytes = host_bytes("BIG.TXT");
      dos.close_handle(file.value);
      return std::to_string(first.error) + "/" + std::to_string(first.value) + " " + std::to_string(second.error) +
             "/" + std::to_string(second.value) + " length " + std::to_string(bytes.size());
    });
    EXPECT_EQ(outcome, each.outcome) << "limit " << each.limit;
    EXPECT_EQ(host_bytes("BIG.TXT"), std::string(std::min<rlim_t>(each.limit, 200), 'x')) << "limit " << each.limit;
  }
}

// Reads hand out exactly what one host read of each count would: the whole
// count until the end, then the rest, then nothing, over blocks read ahead.
TEST(PosixDosHandles, ReadsGiveWhatDosWouldOverBlocksReadAhead) {
  const std::vector<std::vector<size_t>> count_patterns = {
      {512}, {1}, {65535}, {1, 65535, 100, 4095, 65535}, {4096, 4097}};
  for (size_t length : {size_t{0}, size_t{5}, size_t{4096}, size_t{65536}, size_t{140000}}) {
    std::string contents;
    for (size_t i = 0; i < length; ++i) contents += static_cast<char>('a' + i % 23);
    for (const std::vector<size_t>& pattern : count_patterns) {
      ScratchDirectory scratch;
      write_file("IN.TXT", contents);
      PosixDos dos;
      DosReply file = dos.open_handle("C:\\IN.TXT", kReadAccess);
      std::string read_so_far;
      std::vector<uint8_t> block(65535);
      for (size_t i = 0;; ++i) {
        size_t asked = pattern[i % pattern.size()];
        DosReply read = dos.read_handle(file.value, std::span(block.data(), asked));
        ASSERT_FALSE(read.failed());
        ASSERT_EQ(read.value, std::min(asked, length - read_so_far.size()))
            << length << " bytes, read " << i + 1 << " of " << asked;
        read_so_far.append(block.begin(), block.begin() + read.value);
        if (read.value == 0) break;
      }
      dos.close_handle(file.value);
      EXPECT_EQ(read_so_far, contents) << length << " bytes";
    }
  }
}

// Bytes read ahead are not handed out once anything has changed the file.
TEST(PosixDosHandles, AReadSeesWhatChangedTheFileSinceTheReadAhead) {
  using Change = std::function<void(PosixDos&)>;
  struct Case {
    const char* what;
    int reads_to_end;  // before the change, reads that take the reading handle to the end: 0, 1 or 2
    Change change;
    const char* rest;  // what the reading handle gets after the change
  } const cases[] = {
      {"a write on another handle", 0,
       [](PosixDos& dos) {
         DosReply writer = dos.open_handle("C:\\IN.TXT", kWriteAccess);
         dos.write_handle(writer.value, bytes_of("WXYZ"));
         dos.close_handle(writer.value);
       },
       "YZ456789"},
      {"a cut on another handle", 0,
       [](PosixDos& dos) {
         DosReply writer = dos.open_handle("C:\\IN.TXT", kWriteAccess);
         dos.write_handle(writer.value, {});
         dos.close_handle(writer.value);
       },
       ""},
      {"a create over the file", 0, [](PosixDos& dos) { dos.close_handle(dos.create_file("C:\\in.txt").value); }, ""},
      {"bytes added on the host after the last was read", 1, [](PosixDos&) { append_on_host("IN.TXT", "ab"); }, "ab"},
      {"bytes added on the host after the end was met", 2, [](PosixDos&) { append_on_host("IN.TXT", "ab"); }, "ab"},
  };
  for (const Case& each : cases) {
    ScratchDirectory scratch;
    write_file("IN.TXT", "0123456789");
    PosixDos dos;
    DosReply reader = dos.open_handle("C:\\IN.TXT", kReadAccess);
    uint8_t block[16];
    ASSERT_EQ(dos.read_handle(reader.value, std::span(block, 2)).value, 2) << each.what;
    if (each.reads_to_end > 0) {
      ASSERT_EQ(dos.read_handle(reader.value, std::span(block, 8)).value, 8) << each.what;
    }
    if (each.reads_to_end > 1) {
      ASSERT_EQ(dos.read_handle(reader.value, block).value, 0) << each.what;
    }
    each.change(dos);
    DosReply read = dos.read_handle(reader.value, block);
    EXPECT_EQ(std::string(block, block + read.value), each.rest) << each.what;
    dos.close_handle(reader.value);
  }
}

TEST(PosixDosHandles, AReaderMeetsACutBeforeItsData) {
  ScratchDirectory scratch;
  write_file("IN.TXT", "0123456789");
  PosixDos dos;
  DosReply reader = dos.open_handle("C:\\IN.TXT", kReadAccess);
  DosReply writer = dos.open_handle("C:\\IN.TXT", kWriteAccess);
  uint8_t block[16];
  ASSERT_EQ(dos.read_handle(reader.value, std::span(block, 2)).value, 2);
  dos.write_handle(writer.value, {});
  EXPECT_EQ(dos.read_handle(reader.value, block).value, 0) << "the file is empty";
  dos.write_handle(writer.value, bytes_of("abc"));
  DosReply rest = dos.read_handle(reader.value, block);
  EXPECT_EQ(std::string(block, block + rest.value), "c") << "the reader is at 2";
  dos.close_handle(writer.value);
  dos.close_handle(reader.value);
  EXPECT_EQ(host_bytes("IN.TXT"), "abc");
}

TEST(PosixDosHandles, SeekToEndOnAReadHandleLeavesNothingToRead) {
  ScratchDirectory scratch;
  write_file("IN.TXT", "0123456789");
  PosixDos dos;
  DosReply reader = dos.open_handle("C:\\IN.TXT", kReadAccess);
  uint8_t block[4];
  ASSERT_EQ(dos.read_handle(reader.value, block).value, 4);
  EXPECT_EQ(dos.seek_to_end(reader.value).value, 10);
  EXPECT_EQ(dos.read_handle(reader.value, block).value, 0);
  dos.close_handle(reader.value);
}

// The create that follows a failed open skips the directory only for the
// path that open failed on; the root's listing is read afresh every time.
TEST(PosixDosHandles, LookupsFollowTheDirectoryAsItIsNow) {
  ScratchDirectory scratch;
  write_file("b.txt", "old");
  mkdir("SUB", 0755);
  PosixDos dos;
  EXPECT_EQ(dos.open_handle("C:\\NEW.TXT", kWriteAccess).error, 2);
  DosReply created = dos.create_file("C:\\NEW.TXT");
  ASSERT_FALSE(created.failed());
  dos.close_handle(created.value);
  EXPECT_EQ(host_bytes("NEW.TXT"), "");

  EXPECT_EQ(dos.open_handle("C:\\A.TXT", kWriteAccess).error, 2);
  DosReply emptied = dos.create_file("C:\\B.TXT");
  ASSERT_FALSE(emptied.failed());
  dos.close_handle(emptied.value);
  EXPECT_EQ(host_bytes("b.txt"), "") << "the file found ignoring case is emptied";
  EXPECT_EQ(host_bytes("B.TXT"), "(missing)");

  EXPECT_EQ(dos.open_handle("C:\\SUB\\X.TXT", kWriteAccess).error, 2);
  DosReply in_sub = dos.create_file("C:\\SUB\\X.TXT");
  ASSERT_FALSE(in_sub.failed());
  dos.close_handle(in_sub.value);
  EXPECT_EQ(host_bytes("SUB/X.TXT"), "");

  EXPECT_EQ(dos_bytes(dos, "C:\\LATE.TXT"), "error 2");
  write_file("late.txt", "late");
  EXPECT_EQ(dos_bytes(dos, "C:\\LATE.TXT"), "late");

  SearchRecord record;
  dos.set_transfer_area(&record);
  auto names = [&] {
    std::string found;
    for (DosReply reply = dos.find_first("C:\\*.TXT"); !reply.failed(); reply = dos.find_next()) {
      found += std::string(record.found_name()) + " ";
    }
    return found;
  };
  EXPECT_EQ(names(), "NEW.TXT B.TXT LATE.TXT ");
  write_file("C.TXT", "");
  unlink("late.txt");
  EXPECT_EQ(names(), "C.TXT NEW.TXT B.TXT ");
}

// The terminal check of a standard handle tells a closed one too.
TEST(PosixDosHandles, AClosedStandardHandleIsNoDevice) {
  std::string outcome = in_child([] {
    PosixDos dos;
    close(STDIN_FILENO);
    std::string closed = std::to_string(dos.device_information(STDIN_FILENO).error);
    int fd = open("/dev/null", O_RDONLY);  // takes descriptor 0 again
    std::string reopened = std::to_string(dos.device_information(STDIN_FILENO).error);
    close(fd);
    return closed + " " + reopened;
  });
  EXPECT_EQ(outcome, "6 0");
}

// Nothing reads a match's time and date; they are given in UTC, so that no
// search has to read the local time zone.
TEST(PosixDosHandles, SearchRecordTimeAndDateAreInUtc) {
  ScratchDirectory scratch;
  write_file("N.TXT", "");
  timespec modified[2] = {{0, UTIME_OMIT}, {1797761130, 0}};  // 2026-12-20 10:05:30 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, "N.TXT", modified, 0), 0);
  setenv("TZ", "UTC-10", 1);  // a zone whose local time would show
  tzset();
  PosixDos dos;
  SearchRecord record;
  dos.set_transfer_area(&record);
  ASSERT_FALSE(dos.find_first("C:\\N.TXT").failed());
  unsetenv("TZ");
  tzset();
  // 10:05:30 is 10 << 11 | 5 << 5 | 30 / 2; 2026-12-20 is 46 << 9 | 12 << 5 | 20.
  EXPECT_EQ(to_hex({record.bytes + 0x16, 4}), "AF 50 94 5D");
}

// The layer opens a new Output file as create, close, open again: the open
// gets the created file back, and for every other call the created handle
// is closed, as DOS closed it.
TEST(PosixDosHandles, ACreatedFileClosedIsClosedForEveryCallButItsOpenAgain) {
  using AfterClose = std::function<std::string(PosixDos&, uint16_t)>;
  auto told = [](const char* call, DosReply reply) {
    return std::string(call) + " " + std::to_string(reply.failed() ? reply.error : reply.value);
  };
  struct Case {
    const char* what;
    AfterClose after_close;
    const char* told;
    const char* file;  // NEW.TXT at the end
  } const cases[] = {
      {"opened again for writing and written",
       [&](PosixDos& dos, uint16_t) {
         DosReply again = dos.open_handle("C:\\NEW.TXT", kWriteAccess);
         if (again.failed()) return told("open", again);
         uint8_t byte = 0;
         std::string calls = told("cut", dos.write_handle(again.value, {}));
         calls += ", " + told("write", dos.write_handle(again.value, bytes_of("ab")));
         calls += ", " + told("read", dos.read_handle(again.value, std::span(&byte, 1)));
         calls += ", " + told("end", dos.seek_to_end(again.value));
         calls += ", " + told("write", dos.write_handle(again.value, bytes_of("c")));
         return calls + ", " + told("close", dos.close_handle(again.value));
       },
       "cut 0, write 2, read 6, end 2, write 1, close 0", "abc"},
      {"closed again", [&](PosixDos& dos, uint16_t created) { return told("close", dos.close_handle(created)); },
       "close 6", ""},
      {"read",
       [&](PosixDos& dos, uint16_t created) {
         uint8_t byte = 0;
         return told("read", dos.read_handle(created, std::span(&byte, 1)));
       },
       "read 6", ""},
      {"written",
       [&](PosixDos& dos, uint16_t created) { return told("write", dos.write_handle(created, bytes_of("x"))); },
       "write 6", ""},
      {"opened for reading", [](PosixDos& dos, uint16_t) { return "read " + dos_bytes(dos, "C:\\NEW.TXT"); }, "read ",
       ""},
  };
  for (const Case& each : cases) {
    ScratchDirectory scratch;
    PosixDos dos;
    int free_descriptor = open("/dev/null", O_RDONLY);
    close(free_descriptor);
    DosReply created = dos.create_file("C:\\NEW.TXT");
    ASSERT_FALSE(created.failed()) << each.what;
    EXPECT_FALSE(dos.close_handle(created.value).failed()) << each.what;
    EXPECT_EQ(each.after_close(dos, created.value), each.told) << each.what;
    EXPECT_EQ(host_bytes("NEW.TXT"), each.file) << each.what;
    EXPECT_EQ(dos.device_information(created.value).error, 6) << each.what << ": the handle is closed";
    int next = open("/dev/null", O_RDONLY);
    close(next);
    EXPECT_EQ(next, free_descriptor) << each.what << ": a descriptor is left open";
  }
}

}  // namespace
