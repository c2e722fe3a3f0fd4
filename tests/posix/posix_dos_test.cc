/*
 * Runs PosixDos against real files, descriptors, signals and mounts, and compares what the DOS
 * calls return with what is left on the host. Tests that work on files build a PosixDos inside a
 * scratch directory, which serves as the root of C:, call it with DOS paths and then look at the
 * same files through host calls. Steps that would change the test process for good, such as giving
 * up root, lowering the file-size limit or entering a mount namespace, run in a child that reports
 * its outcome as one string. Several helpers likewise fold a series of calls into one line of
 * text, so that one comparison covers codes, contents and order.
 */
#include "posix/posix_dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/scratch_directory.h"

namespace {

// lstat looks at the entry itself, so a link counts as there even if it leads nowhere. The name is
// taken exactly as spelled, which lets a test tell old.txt from OLD.TXT.
bool exists(const std::string& name) {
  struct stat status;
  return lstat(name.c_str(), &status) == 0;
}

// What the DOS side reads through a path: the file's bytes, or the DOS error.
std::string read_through(PosixDos& dos, std::string_view path) {
  DosReply opened = dos.open_handle(path, kReadAccess);
  if (opened.failed()) return "error " + std::to_string(opened.error);
  // There is a single read, so at most 512 bytes come back; the files read through here are a few
  // bytes long.
  uint8_t block[512];
  DosReply read = dos.read_handle(opened.value, block);
  dos.close_handle(opened.value);
  return std::string(block, block + read.value);
}

// The descriptor the next open gets: a call that leaks one moves it.
int next_free_descriptor() {
  // open gives out the lowest free number, and closing it at once leaves the table as it was. Two
  // calls therefore agree unless something between them kept a descriptor.
  int fd = open("/dev/null", O_RDONLY);
  close(fd);
  return fd;
}

// Code 2 says that only the last name is missing, 3 that the path before it leads to no directory
// of C:, and 5 that the name is there but refuses the call. All rows share one PosixDos, so what
// an earlier failure left behind must not show in a later row. The checks after the loop make sure
// that no refused call changed the file or removed the directory.
TEST(PosixDosTest, FailuresGiveTheDosErrorCodes) {
  ScratchDirectory scratch;
  write_file("FILE.TXT", "abc");
  mkdir("SUB", 0755);
  enum class Service { open_for_reading, open_for_writing, create, remove };
  struct Case {
    const char* what;
    Service service;
    const char* path;
    uint16_t error;
  } const cases[] = {
      {"missing file", Service::open_for_reading, "C:\\MISSING.TXT", 2},
      {"missing file for writing", Service::open_for_writing, "C:\\MISSING.TXT", 2},
      {"missing directory", Service::open_for_reading, "C:\\NODIR\\FILE.TXT", 3},
      {"a file taken as a directory", Service::open_for_reading, "C:\\FILE.TXT\\X.TXT", 3},
      {"create in a missing directory", Service::create, "C:\\NODIR\\NEW.TXT", 3},
      {"delete a missing file", Service::remove, "C:\\MISSING.TXT", 2},
      {"delete in a missing directory", Service::remove, "C:\\NODIR\\FILE.TXT", 3},
      {"another drive", Service::open_for_reading, "D:\\FILE.TXT", 3},
      {"above the root", Service::open_for_reading, "C:\\..\\FILE.TXT", 3},
      {"a directory opened as a file", Service::open_for_reading, "C:\\SUB", 5},
      {"a directory opened for writing", Service::open_for_writing, "C:\\SUB", 5},
      {"a directory created over", Service::create, "C:\\SUB", 5},
      {"a directory deleted", Service::remove, "C:\\SUB", 5},
  };
  PosixDos dos;
  for (const Case& each : cases) {
    // Taken anew for each row, so that a leak is blamed on the row that caused it.
    int free_descriptor = next_free_descriptor();
    DosReply reply;
    switch (each.service) {
      case Service::open_for_reading: reply = dos.open_handle(each.path, kReadAccess); break;
      case Service::open_for_writing: reply = dos.open_handle(each.path, kWriteAccess); break;
      case Service::create: reply = dos.create_file(each.path); break;
      case Service::remove: reply = dos.delete_file(each.path); break;
    }
    EXPECT_EQ(reply.error, each.error) << each.what;
    EXPECT_EQ(dos.extended_error(), each.error) << each.what;
    EXPECT_EQ(next_free_descriptor(), free_descriptor) << each.what << ": a descriptor leaked";
  }
  EXPECT_EQ(read_file("FILE.TXT"), "abc");
  EXPECT_TRUE(exists("SUB"));
}

// Opening for writing, creating over and deleting a read-only file fail with 5
// (and DOS 59h tells 5) for every user; reading it works. Root is not let through.
std::string read_only_outcome() {
  PosixDos dos;
  // The argument is evaluated before the body runs, so the extended error is read right after the
  // wrapped call: 5/5 is the reply's own code, then the one kept.
  auto told = [&dos](DosReply reply) {
    return std::to_string(reply.error) + "/" + std::to_string(dos.extended_error());
  };
  std::string outcome;
  outcome += "write " + told(dos.open_handle("C:\\LOCKED.TXT", kWriteAccess));
  // The other case matters here: a create that missed LOCKED.TXT would make a second file and
  // report 0.
  outcome += ", create " + told(dos.create_file("C:\\locked.txt"));
  outcome += ", delete " + told(dos.delete_file("C:\\LOCKED.TXT"));
  outcome += ", read " + read_through(dos, "C:\\LOCKED.TXT");
  return outcome;
}

TEST(PosixDosTest, ReadOnlyFilesRefuseWritingAndDeletingForEveryUser) {
  const std::string expected = "write 5/5, create 5/5, delete 5/5, read kept";
  ScratchDirectory scratch;
  write_file("LOCKED.TXT", "kept", 0444);
  EXPECT_EQ(read_only_outcome(), expected) << (geteuid() == 0 ? "as root" : "as a user");
  // Root passes the host's own permission checks, so the first run as root shows a refusal that
  // the host's open would not give. The child then repeats the calls as an ordinary user. When the
  // tests do not run as root, the first run has covered that user already.
  if (geteuid() == 0) {
    std::string as_user = in_child([] {
      // The group is changed first, because after setuid the process no longer has the right to
      // change it.
      if (setgid(65534) != 0 || setuid(65534) != 0) return std::string("setuid failed");
      return read_only_outcome();
    });
    EXPECT_EQ(as_user, expected) << "as a user";
  }
  EXPECT_EQ(read_file("LOCKED.TXT"), "kept");
}

// Each file holds its own name, so the text read back tells which of several look-alikes was
// opened. With n.txt, N.TXT and N.txt present, C:\N.TXT reads N.TXT; without the exact one, two
// candidates remain and the open fails with 5 instead of choosing one.
TEST(PosixDosTest, NamesAreFoundIgnoringCaseAndAnExactMatchWins) {
  struct Case {
    const char* what;
    std::vector<const char*> files;  // each file holds its own name
    const char* path;
    const char* read;
  } const cases[] = {
      {"lower-case host name", {"data.txt"}, "C:\\DATA.TXT", "data.txt"},
      {"mixed case", {"Data.Txt"}, "C:\\DATA.TXT", "Data.Txt"},
      {"exact match wins", {"n.txt", "N.TXT", "N.txt"}, "C:\\N.TXT", "N.TXT"},
      {"several inexact ones are ambiguous", {"n.txt", "N.txt"}, "C:\\N.TXT", "error 5"},
      {"directory ignoring case", {"Sub/x.txt"}, "C:\\SUB\\X.TXT", "Sub/x.txt"},
      {"slashes as separators", {"Sub/x.txt"}, "C:/SUB/X.TXT", "Sub/x.txt"},
      {"no drive", {"x.txt"}, "\\X.TXT", "x.txt"},
      {"dot components", {"Sub/x.txt"}, "C:\\SUB\\.\\..\\SUB\\X.TXT", "Sub/x.txt"},
      {"no such name in any case", {"n.txt"}, "C:\\M.TXT", "error 2"},
  };
  for (const Case& each : cases) {
    // A new directory for each row, or files of an earlier row would be candidates in the next.
    ScratchDirectory scratch;
    write_files_named(each.files);
    PosixDos dos;
    EXPECT_EQ(read_through(dos, each.path), each.read) << each.what;
  }
}

// A drop folder (mode 0333) may be written and searched but not listed by
// anyone but root: every name is used as written, as no other case can be
// seen, and what cannot be seen is not there.
std::string unlistable_outcome() {
  PosixDos dos;
  SearchRecord record;
  dos.set_transfer_area(&record);
  std::string outcome = "read " + read_through(dos, "C:\\N.TXT");
  outcome += ", other case " + read_through(dos, "C:\\n.txt");
  outcome += ", new " + std::to_string(dos.open_handle("C:\\NEW.TXT", kWriteAccess).error);
  DosReply created = dos.create_file("C:\\NEW.TXT");
  if (!created.failed()) dos.close_handle(created.value);
  outcome += ", create " + std::to_string(created.error);
  DosReply found = dos.find_first("C:\\N.TXT");
  outcome += ", search " + std::to_string(found.error) + " " + std::string(found.failed() ? "" : record.found_name());
  outcome += " then " + std::to_string(dos.find_next().error);
  outcome += ", search missing " + std::to_string(dos.find_first("C:\\GONE.TXT").error);
  // A wildcard needs the folder's listing, which is refused, hence 5. A plain name only has to be
  // looked up, so the searches before this one end in 0 or 2.
  outcome += ", wildcard " + std::to_string(dos.find_first("C:\\*.TXT").error);
  outcome += ", delete " + std::to_string(dos.delete_file("C:\\N.TXT").error);
  outcome += ", delete missing " + std::to_string(dos.delete_file("C:\\GONE.TXT").error);
  return outcome;
}

TEST(PosixDosTest, AFolderThatCannotBeListedUsesNamesAsWritten) {
  ScratchDirectory scratch;
  // The file is readable by everyone, so that the folder's mode alone decides the outcome.
  write_file("N.TXT", "counter", 0666);
  ASSERT_EQ(chmod(".", 0333), 0);
  // Root could list the folder whatever its mode, so it has to become an ordinary user first. That
  // cannot be undone, hence the child.
  std::string outcome = in_child([] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return std::string("setuid failed");
    return unlistable_outcome();
  });
  // The mode is put back before the outcome is judged, so that the folder can be listed and
  // emptied again even when the comparison fails.
  ASSERT_EQ(chmod(".", 0777), 0);
  EXPECT_EQ(outcome,
            "read counter, other case error 2, new 2, create 0, search 0 N.TXT then 18, search missing 2, "
            "wildcard 5, delete 0, delete missing 2");
  EXPECT_FALSE(exists("N.TXT"));
  EXPECT_TRUE(exists("NEW.TXT"));
}

TEST(PosixDosTest, CreateMakesTheUpperCaseNameOrEmptiesTheFileFound) {
  ScratchDirectory scratch;
  write_file("old.txt", "old contents");
  PosixDos dos;
  DosReply created = dos.create_file("C:\\new.txt");
  ASSERT_FALSE(created.failed());
  EXPECT_EQ(dos.write_handle(created.value, bytes_of("fresh")).value, 5);
  dos.close_handle(created.value);
  DosReply emptied = dos.create_file("C:\\OLD.TXT");
  ASSERT_FALSE(emptied.failed());
  dos.close_handle(emptied.value);

  EXPECT_EQ(read_file("NEW.TXT"), "fresh");
  // Looking for the other spelling as well rules out a second file beside the right one.
  EXPECT_FALSE(exists("new.txt"));
  EXPECT_EQ(read_file("old.txt"), "");
  EXPECT_FALSE(exists("OLD.TXT"));
}

// A new file has no read-only attribute whatever the umask: its owner may
// write it, and the umask's other bits stay. A file emptied by the create
// keeps its own bits.
TEST(PosixDosTest, ACreatedFileIsWritableToItsOwnerWhateverTheUmask) {
  struct Case {
    mode_t umask_bits;
    // The new file's bits: 0666 without the umask's, then the owner's write bit 0200 added. Umask
    // 0277 leaves 0400, which becomes 0600; umask 0777 leaves nothing, which becomes 0200; umask
    // 0022 leaves 0644, which has the bit already.
    mode_t made;
  } const cases[] = {{0022, 0644}, {0222, 0644}, {0277, 0600}, {0200, 0666}, {0777, 0200}};
  for (const Case& each : cases) {
    ScratchDirectory scratch;
    write_file("OLD.TXT", "old", 0460);
    // The umask belongs to the whole process. It is set after OLD.TXT has been made with its own
    // bits, and put back before the first ASSERT, whose early return would otherwise leave it
    // changed for later tests.
    mode_t saved = umask(each.umask_bits);
    PosixDos dos;
    DosReply created = dos.create_file("C:\\NEW.TXT");
    DosReply emptied = dos.create_file("C:\\OLD.TXT");
    umask(saved);
    ASSERT_FALSE(created.failed()) << std::oct << each.umask_bits;
    dos.close_handle(created.value);
    DosReply again = dos.open_handle("C:\\NEW.TXT", kWriteAccess);
    EXPECT_FALSE(again.failed()) << std::oct << each.umask_bits << ": the new file opens for writing";
    if (!again.failed()) dos.close_handle(again.value);
    // Whether the create over OLD.TXT succeeds is not asserted here, only that its bits stay, so
    // there may be no handle to close.
    if (!emptied.failed()) dos.close_handle(emptied.value);
    struct stat status;
    ASSERT_EQ(stat("NEW.TXT", &status), 0);
    // The mask drops the file type that st_mode also holds.
    EXPECT_EQ(status.st_mode & 07777, each.made) << std::oct << each.umask_bits;
    ASSERT_EQ(stat("OLD.TXT", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0460) << std::oct << each.umask_bits << ": an existing file's bits stay";
  }
}

TEST(PosixDosTest, DeleteRemovesTheFileFoundIgnoringCase) {
  ScratchDirectory scratch;
  write_file("Gone.Txt", "x");
  // A second file shows that the delete takes no more than the name it was given.
  write_file("kept.txt", "y");
  PosixDos dos;
  EXPECT_FALSE(dos.delete_file("C:\\GONE.TXT").failed());
  EXPECT_FALSE(exists("Gone.Txt"));
  EXPECT_TRUE(exists("kept.txt"));
}

// The rows mark the edges of the 8.3 form: EIGHTCHR.EXT just fits, NINECHARS.TXT has one character
// too many before the dot and A.TEXT one too many after it. A dot needs something on both sides,
// so A. and .PROFILE fail. Lower case is valid, because host names are matched ignoring case.
TEST(PosixDosTest, DosNamesAndTheirMatching) {
  struct NameCase {
    const char* name;
    bool valid;
  } const names[] = {
      {"N.TXT", true},    {"n.txt", true},     {"NOEXT", true},     {"EIGHTCHR.EXT", true}, {"NINECHARS.TXT", false},
      {"A.TEXT", false},  {"A.", false},       {".PROFILE", false}, {"TWO.DOT.S", false},   {"A B.TXT", false},
      {"A+B.TXT", false}, {"A[1].TXT", false}, {"", false},         {"$$$.~1~", true},
  };
  for (const NameCase& each : names) EXPECT_EQ(is_dos_name(each.name), each.valid) << each.name;

  struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
  } const matches[] = {
      {"*.TXT", "N.TXT", true},
      {"*.TXT", "n.txt", true},
      {"*.TXT", "N.TX", false},
      {"*.*", "NOEXT", true},
      {"*", "NOEXT", true},
      {"*", "N.TXT", false},
      {"?.TXT", "N.TXT", true},
      {"?.TXT", "NN.TXT", false},
      {"??.TXT", "N.TXT", true},
      {"N*.TXT", "NMAX.TXT", true},
      {"N*.TXT", "MAX.TXT", false},
      {"*X.TXT", "N.TXT", true},
      {"TDIR*.TXT", "TDIR12.TXT", true},
      {"*.TX?", "N.TX", true},
      {"NOEXT.", "NOEXT", true},
      {"N.TXT", "N.TXT", true},
      {"N.TXT", "NN.TXT", false},
      {"????????.???", "EIGHTCHR.EXT", true},
  };
  for (const MatchCase& each : matches) {
    EXPECT_EQ(dos_name_matches(each.pattern, each.name), each.matches) << each.pattern << " against " << each.name;
  }
}

// Every name a search over the pattern hands out, then the error that ends it.
std::string search(PosixDos& dos, std::string_view pattern) {
  SearchRecord record;
  // Set on every call, because the record lives only as long as this one search.
  dos.set_transfer_area(&record);
  std::string found;
  // The loop has no condition and leaves only through a failed reply, so the closing code is part
  // of the text: 2 when nothing matched at all, 18 when the matches ran out, 3 when the directory
  // is missing.
  for (DosReply reply = dos.find_first(pattern);; reply = dos.find_next()) {
    if (reply.failed()) return found + "error " + std::to_string(reply.error);
    found += std::string(record.found_name()) + " ";
  }
}

TEST(PosixDosTest, SearchFindsOnlyRegularFilesWithDosNames) {
  ScratchDirectory scratch;
  for (const char* file :
       {"A.TXT", "b.txt", "D.TX", "NOEXT", "LONGNAME1.TXT", "C.TEXT", ".HIDDEN", ".H.TXT", "TWO.DOT.TXT", "E F.TXT"}) {
    write_file(file, "abc");
  }
  // A directory with a valid DOS name must not turn up under *.TXT, yet it must still work as the
  // path to IN.TXT.
  mkdir("DIR.TXT", 0755);
  write_file("DIR.TXT/IN.TXT", "");
  // Links are entries of their own, whatever they lead to; a FIFO is none.
  symlink("A.TXT", "LINK.TXT");
  symlink("DIR.TXT", "DIRLINK.TXT");
  mkfifo("FIFO.TXT", 0644);
  struct Case {
    const char* pattern;
    // The order follows the host names, not the DOS names handed out: b.txt is told as B.TXT but
    // comes after LINK.TXT, as lower-case letters sort behind upper-case ones.
    const char* found;
  } const cases[] = {
      {"C:\\*.TXT", "A.TXT DIRLINK.TXT LINK.TXT B.TXT error 18"},
      {"C:\\*.*", "A.TXT D.TX DIRLINK.TXT LINK.TXT NOEXT B.TXT error 18"},
      {"C:\\*", "NOEXT error 18"},
      {"C:\\?.TX?", "A.TXT D.TX B.TXT error 18"},
      {"C:\\B.TXT", "B.TXT error 18"},
      {"C:\\*.T", "error 2"},
      {"C:\\DIR.TXT\\*.*", "IN.TXT error 18"},
      {"C:\\NODIR\\*.*", "error 3"},
  };
  PosixDos dos;
  for (const Case& each : cases) EXPECT_EQ(search(dos, each.pattern), each.found) << each.pattern;
}

TEST(PosixDosTest, SearchRecordDescribesTheMatchAndSkipsFilesDeletedMeanwhile) {
  ScratchDirectory scratch;
  write_file("A.TXT", "abc", 0444);
  write_file("B.TXT", "");
  PosixDos dos;
  SearchRecord record;
  dos.set_transfer_area(&record);
  ASSERT_FALSE(dos.find_first("C:\\*.TXT").failed());
  EXPECT_EQ(record.found_name(), "A.TXT");
  // 0x20 is the archive bit and 0x01 the read-only bit, the latter from the file's mode 0444.
  EXPECT_EQ(record.bytes[0x15], 0x21) << "archive and read-only";
  // The file's size in four bytes, lowest first: 3 for "abc".
  EXPECT_EQ(to_hex({record.bytes + 0x1A, 4}), "03 00 00 00");
  // The search is already under way and B.TXT matched when it began. The next call must not hand
  // out a file that is gone, so it ends with 18.
  unlink("B.TXT");
  EXPECT_EQ(dos.find_next().error, 18);
}

// In a child: its file-size limit would kill it with SIGXFSZ unless ignored.
TEST(PosixDosTest, WritePastTheFileSizeLimitComesBackShort) {
  ScratchDirectory scratch;
  std::string outcome = in_child([] {
    rlimit limit = {100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    PosixDos dos;
    DosReply created = dos.create_file("C:\\BIG.TXT");
    std::string block(512, 'x');
    // Of the 512 bytes, 100 fit under the limit. DOS tells a full disk by a count below the one
    // asked for and not by an error, so the reply is 0/100. The second write starts at the limit,
    // has no room at all and gives 0/0.
    DosReply first = dos.write_handle(created.value, bytes_of(block));
    DosReply second = dos.write_handle(created.value, bytes_of("y"));
    return std::to_string(first.error) + "/" + std::to_string(first.value) + " " + std::to_string(second.error) + "/" +
           std::to_string(second.value);
  });
  EXPECT_EQ(outcome, "0/100 0/0");
  EXPECT_EQ(read_file("BIG.TXT"), std::string(100, 'x'));
}

TEST(PosixDosTest, EmptyWriteCutsTheFileAtItsPosition) {
  ScratchDirectory scratch;
  write_file("CUT.TXT", "0123456789");
  write_file("ZERO.TXT", "0123456789");
  PosixDos dos;
  DosReply cut = dos.open_handle("C:\\CUT.TXT", kWriteAccess);
  dos.write_handle(cut.value, bytes_of("ab"));
  EXPECT_EQ(read_file("CUT.TXT"), "ab23456789") << "the write reaches the file at once";
  // Two bytes have been written, so the position is 2 and the cut there turns ab23456789 into ab.
  // ZERO.TXT below is cut before any data, at position 0, and ends up empty.
  EXPECT_FALSE(dos.write_handle(cut.value, {}).failed());
  // The reply is the new position, which is the file's length; it already shows the cut while the
  // handle is open.
  EXPECT_EQ(dos.seek_to_end(cut.value).value, 2);
  dos.close_handle(cut.value);
  DosReply zero = dos.open_handle("C:\\ZERO.TXT", kWriteAccess);
  dos.write_handle(zero.value, {});
  dos.close_handle(zero.value);
  EXPECT_EQ(read_file("CUT.TXT"), "ab");
  EXPECT_EQ(read_file("ZERO.TXT"), "");
}

// Over 4 KB of host path, beyond what a path given to the host could name.
TEST(PosixDosTest, WorksFromACurrentDirectoryOfAnyLength) {
  ScratchDirectory scratch;
  // Each level adds 101 bytes with its slash, so 45 levels make 4545, above Linux's limit of 4096
  // for one path.
  const std::string level(100, 'd');
  const int depth = 45;
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdir(level.c_str(), 0755), 0);
    // Entered one relative step at a time, since the whole path would be too long to hand to the
    // host.
    ASSERT_EQ(chdir(level.c_str()), 0);
  }
  char where[64];
  EXPECT_EQ(getcwd(where, sizeof where), nullptr) << "the path is long";
  mkdir("Sub", 0755);
  {
    // The inner block ends PosixDos before the directories it worked in are removed.
    PosixDos dos;
    // The 64 bytes that could not hold the host's path are enough here, because DOS is told the
    // directory as seen from the root of C:.
    char directory[64];
    DosReply reply = dos.current_directory(3, directory);
    EXPECT_FALSE(reply.failed());
    EXPECT_EQ(reply.value, 0) << "the root of C:";
    DosReply created = dos.create_file("C:\\SUB\\N.TXT");
    ASSERT_FALSE(created.failed());
    // A space, the digit 1, a space and a DOS line end. The same five bytes must come back, with
    // no line end translated on the way in or out.
    dos.write_handle(created.value, bytes_of(hex("20 31 20 0D 0A")));
    dos.close_handle(created.value);
    EXPECT_EQ(read_through(dos, "C:\\SUB\\N.TXT"), hex("20 31 20 0D 0A"));
    EXPECT_EQ(search(dos, "C:\\SUB\\*.TXT"), "N.TXT error 18");
    EXPECT_FALSE(dos.delete_file("C:\\SUB\\N.TXT").failed());
    EXPECT_FALSE(exists("Sub/N.TXT"));
  }
  rmdir("Sub");
  // Back up one level at a time, as rmdir removes only an empty directory.
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir(level.c_str()), 0);
  }
}

// Two ways of counting drives meet here. current_drive counts A: as 0, so C: is 2;
// current_directory keeps 0 for the current drive and counts A: as 1, so C: is 3. Any other drive
// is answered with 15, an invalid drive.
TEST(PosixDosTest, DrivesAndVersion) {
  PosixDos dos;
  EXPECT_EQ(dos.current_drive(), 2) << "C:";
  char directory[64];
  EXPECT_FALSE(dos.current_directory(0, directory).failed()) << "the current drive";
  EXPECT_FALSE(dos.current_directory(3, directory).failed()) << "C:";
  EXPECT_EQ(dos.current_directory(1, directory).error, 15) << "A:";
  EXPECT_EQ(dos.current_directory(4, directory).error, 15) << "D:";
  DosVersion version = dos.get_version();
  // Major and minor in one number: 3 * 100 + 30 = 330, for DOS 3.30.
  EXPECT_EQ(version.major * 100 + version.minor, 330);
}

// Standard input and output swapped for other descriptors while fn runs.
void with_standard_handles(int input, int output, const std::function<void()>& fn) {
  int saved_input = dup(STDIN_FILENO);
  int saved_output = dup(STDOUT_FILENO);
  // Text still buffered by stdio belongs to the old output. Without the flush it could come out
  // later into the test's terminal or pipe.
  fflush(stdout);
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  // fn has to return normally, since the original descriptors are put back by the plain statements
  // after it.
  fn();
  dup2(saved_input, STDIN_FILENO);
  dup2(saved_output, STDOUT_FILENO);
  close(saved_input);
  close(saved_output);
}

TEST(PosixDosTest, ConsoleIsATerminalOnStandardInputOrOutput) {
  ScratchDirectory scratch;
  write_file("N.TXT", "");
  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  grantpt(terminal);
  unlockpt(terminal);
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  int terminal_side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  PosixDos dos;
  DosReply file = dos.open_handle("C:\\N.TXT", kReadAccess);
  // The answers are stored during the swap and compared after it, so that a failure message goes
  // to the real standard output.
  uint16_t on_terminal[2], on_pipe[2];
  with_standard_handles(terminal_side, terminal_side, [&] {
    on_terminal[0] = dos.device_information(0).value;
    on_terminal[1] = dos.device_information(1).value;
  });
  with_standard_handles(channel[0], channel[1], [&] {
    on_pipe[0] = dos.device_information(0).value;
    on_pipe[1] = dos.device_information(1).value;
  });
  // 0x80 marks a device, 0x01 the console input and 0x02 the console output. The same terminal is
  // behind both handles, so the low bits come from the handle's number: 0x81 for 0 and 0x82 for 1.
  EXPECT_EQ(on_terminal[0], 0x81);
  EXPECT_EQ(on_terminal[1], 0x82);
  EXPECT_EQ(on_pipe[0], 0);
  EXPECT_EQ(on_pipe[1], 0);
  EXPECT_EQ(dos.device_information(file.value).value, 0) << "a disk file";
  dos.close_handle(file.value);
  EXPECT_EQ(dos.device_information(file.value).error, 6) << "a closed handle";
  for (int fd : {terminal, terminal_side, channel[0], channel[1]}) close(fd);
}

TEST(PosixDosTest, ConsoleBytesAndTheKeyOnRedirectedHandles) {
  int input[2], output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  // Two bytes wait in the pipe. The key wait must take only k and must not discard z as
  // type-ahead, as it would on a terminal.
  ASSERT_EQ(write(input[1], "kz", 2), 2);
  PosixDos dos;
  with_standard_handles(input[0], output[1], [&] {
    dos.console_output('O');
    dos.console_output('K');
    dos.flush_and_wait_key();
  });
  // With both write ends closed, a byte that never came shows as the end of the pipe; with them
  // open, the reads below would wait for ever.
  close(input[1]);
  close(output[1]);
  char left[8], written[8];
  EXPECT_EQ(std::string(left, static_cast<size_t>(read(input[0], left, sizeof left))), "z") << "one byte was read";
  EXPECT_EQ(std::string(written, static_cast<size_t>(read(output[0], written, sizeof written))), "OK");
  close(input[0]);
  close(output[0]);
}

bool ignored(int signal_number) {
  struct sigaction current;
  // With no new action given, sigaction only reports the one in force.
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

// Does nothing when called; what matters is its address, which differs from both the default
// action and SIG_IGN.
void count_interrupt(int) {}

TEST(PosixDosTest, BreakCheckingOffIgnoresInterruptAndQuit) {
  struct sigaction own = {}, previous_interrupt, previous_quit;
  own.sa_handler = count_interrupt;
  // Installed before PosixDos is built, so that there is a handler of the program's own to be
  // given back. SIGQUIT is only looked up and keeps what it had.
  sigaction(SIGINT, &own, &previous_interrupt);
  sigaction(SIGQUIT, nullptr, &previous_quit);
  {
    PosixDos dos;
    EXPECT_TRUE(dos.get_break_checking());
    dos.set_break_checking(false);
    EXPECT_FALSE(dos.get_break_checking());
    EXPECT_TRUE(ignored(SIGINT));
    EXPECT_TRUE(ignored(SIGQUIT));
    dos.set_break_checking(true);
    struct sigaction current;
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, count_interrupt) << "the program's handler is back";
    // SIGQUIT may have been ignored before the test began, so it is compared with its earlier
    // state and not simply expected to be active.
    EXPECT_EQ(ignored(SIGQUIT), previous_quit.sa_handler == SIG_IGN);
  }
  // Done after the block, once PosixDos is gone, so that nothing it does to signals as it ends
  // comes later.
  sigaction(SIGINT, &previous_interrupt, nullptr);
}

TEST(PosixDosTest, EnvironmentIsTheProcesses) {
  // The value begins with a space, which must come through untouched.
  setenv("POSIX_DOS_TEST", " value", 1);
  PosixDos dos;
  std::vector<std::string> variables;
  // The visitor captures nothing: the vector reaches it through the untyped pointer given as the
  // last argument, and each variable is copied into a string of its own.
  dos.visit_environment([](std::string_view variable,
                           void* seen) { static_cast<std::vector<std::string>*>(seen)->emplace_back(variable); },
                        &variables);
  EXPECT_NE(std::find(variables.begin(), variables.end(), "POSIX_DOS_TEST= value"), variables.end());
  unsetenv("POSIX_DOS_TEST");
}

// The handler is called from inside the failing call; like the frame's, it
// does not return. A create on a file system mounted read-only meets EROFS,
// the write-protected disk; the mount is made in a mount namespace of the
// child's own.
struct HandlerCalled {
  DeviceError error;
};
// The exception carries a copy of the error, so the catcher does not depend on the reference it
// came by.
void throwing_handler(const DeviceError& error) { throw HandlerCalled{error}; }

bool mount_read_only_here() {
  std::string here = std::filesystem::current_path();
  // Root can make a mount namespace directly. An ordinary user needs a user namespace along with
  // it, which gives the right to mount inside; where both are refused, the test is skipped.
  if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  // Mounts may be shared between namespaces, so they are made private first; otherwise the new one
  // could appear outside the child.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("none", here.c_str(), "tmpfs", MS_RDONLY, "") != 0) return false;
  // The process still stands in the directory underneath the new mount. Entering the same path
  // again takes it onto the read-only file system.
  return chdir(here.c_str()) == 0;
}

TEST(PosixDosTest, DeviceErrorsGoToTheCriticalErrorHandler) {
  ScratchDirectory scratch;
  std::string outcome = in_child([] {
    // The mount comes before PosixDos is built, so that the root of C: lies on it.
    if (!mount_read_only_here()) return std::string("no mount namespace");
    PosixDos dos;
    dos.set_critical_error_handler(throwing_handler);
    // Taken once PosixDos exists, so that descriptors it holds for itself are not counted as
    // leaks.
    int free_descriptor = next_free_descriptor();
    try {
      dos.create_file("C:\\NEW.TXT");
      return std::string("the create returned");
    } catch (const HandlerCalled& called) {
      // The exception passes out through create_file, so whatever the call had opened must be
      // closed while the stack unwinds.
      bool leaked = next_free_descriptor() != free_descriptor;
      return "code " + std::to_string(called.error.error_code) + (leaked ? ", a descriptor leaked" : "");
    }
  });
  if (outcome == "no mount namespace") GTEST_SKIP() << "no read-only mount can be made here";
  EXPECT_EQ(outcome, "code 0") << "write-protected";
}

}  // namespace
