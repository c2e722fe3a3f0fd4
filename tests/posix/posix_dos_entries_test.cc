// PosixDos against what may stand in a directory besides plain files: links,
// FIFOs, sockets, devices, names that differ only in case, and files that
// another process makes or changes in between.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "posix/posix_dos.h"
#include "tests/support/hex.h"
#include "tests/support/scratch_directory.h"

namespace {

std::string host_bytes(const std::string& name) {
  std::string bytes;
  int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return "(missing)";
  char block[512];
  for (ssize_t count; (count = read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(count));
  close(fd);
  return bytes;
}

// What lstat tells of a name: "file", "link", "fifo", "socket", "device" or "missing".
std::string kind_of(const std::string& name) {
  struct stat status;
  if (lstat(name.c_str(), &status) != 0) return "missing";
  if (S_ISREG(status.st_mode)) return "file";
  if (S_ISLNK(status.st_mode)) return "link";
  if (S_ISFIFO(status.st_mode)) return "fifo";
  if (S_ISSOCK(status.st_mode)) return "socket";
  return "device";
}

bool make_socket(const char* name) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name, sizeof address.sun_path - 1);
  bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return made;
}

// The scratch directory holds OUTSIDE.CFG and the folder WORK, which is the
// current directory of the DOS side; every object stands in WORK.
void make_objects() {
  write_file("OUTSIDE.CFG", "outside");
  mkdir("WORK", 0755);
  if (chdir("WORK") != 0) return;
  symlink("../OUTSIDE.CFG", "OUTSIDE.TXT");
  symlink("../NOWHERE.CFG", "DANGLING.TXT");
  symlink("/dev/zero", "ZERO.TXT");
  symlink("..", "UP");
  mkfifo("FIFO.TXT", 0666);
  make_socket("SOCKET.TXT");
  // Only root may make a device node, and not in every container.
  if (mknod("NULL.TXT", S_IFCHR | 0666, makedev(1, 3)) != 0) symlink("/dev/null", "NULL.TXT");
}

// Each object met by each call that takes a name: opened for reading and for
// writing, created over and deleted. A FIFO without a writer or a reader
// would block an open; the child is stopped by an alarm if one does.
TEST(PosixDosEntries, LinksFifosSocketsAndDevicesAreNoFiles) {
  struct Case {
    const char* name;
    uint16_t open_error;    // of both opens and the create
    uint16_t delete_error;  // 0: deleted
    const char* after;      // what the name is after the delete
  };
  ScratchDirectory scratch;
  std::string outcome = in_child([&] {
    alarm(20);
    make_objects();
    const bool device_node = kind_of("NULL.TXT") == "device";
    const Case cases[] = {
        {"OUTSIDE.TXT", 5, 0, "missing"},
        {"DANGLING.TXT", 5, 0, "missing"},
        {"ZERO.TXT", 5, 0, "missing"},
        {"FIFO.TXT", 5, 5, "fifo"},
        {"SOCKET.TXT", 5, 5, "socket"},
        device_node ? Case{"NULL.TXT", 5, 5, "device"} : Case{"NULL.TXT", 5, 0, "missing"},
        {"UP\\OUTSIDE.CFG", 3, 3, "link"},  // a link is no directory either; UP itself stays
    };
    std::string differences;
    PosixDos dos;
    for (const Case& each : cases) {
      const std::string path = std::string("C:\\") + each.name;
      const DosReply replies[] = {dos.open_handle(path, kReadAccess), dos.open_handle(path, kWriteAccess),
                                  dos.create_file(path)};
      for (const DosReply& reply : replies) {
        if (!reply.failed()) dos.close_handle(reply.value);
        if (reply.error != each.open_error) {
          differences += std::string(each.name) + ": open " + std::to_string(reply.error) + "; ";
        }
      }
      DosReply deleted = dos.delete_file(path);
      if (deleted.error != each.delete_error) {
        differences += std::string(each.name) + ": delete " + std::to_string(deleted.error) + "; ";
      }
      std::string host_name = std::string_view(each.name).starts_with("UP") ? "UP" : each.name;
      if (kind_of(host_name) != each.after) differences += host_name + " is " + kind_of(host_name) + "; ";
    }
    return differences + "outside: " + host_bytes("../OUTSIDE.CFG") + ", " + kind_of("../NOWHERE.CFG");
  });
  EXPECT_EQ(outcome, "outside: outside, missing");
}

// With several names that differ only in case, a plain name finds and
// deletes the one file an open of it uses, the exact name; a wildcard still
// finds every one, but a delete by a name that is ambiguous is refused.
// Deleting goes as the file layer does it: each match's name in turn.
TEST(PosixDosEntries, APlainNameStandsForOneFileAmongCaseVariants) {
  struct Case {
    const char* pattern;
    std::vector<const char*> files;  // each holds its own name
    const char* opened;              // what an open of N.TXT reads
    const char* deletes;             // the error of each match's delete
    const char* left;                // after the matches are deleted
  } const cases[] = {
      {"C:\\N.TXT", {"n.txt", "N.TXT", "N.txt"}, "N.TXT", "0", "N.txt n.txt"},
      {"C:\\N.TXT", {"n.txt"}, "n.txt", "0", ""},
      {"C:\\N*.TXT", {"n.txt", "N.txt"}, "error 5", "5 5", "N.txt n.txt"},
      {"C:\\?.TXT", {"n.txt", "N.TXT"}, "N.TXT", "0 0", ""},
  };
  for (const Case& each : cases) {
    ScratchDirectory scratch;
    write_files_named(each.files);
    PosixDos dos;
    DosReply opened = dos.open_handle("C:\\N.TXT", kReadAccess);
    std::string read = "error " + std::to_string(opened.error);
    if (!opened.failed()) {
      uint8_t block[16];
      read = std::string(block, block + dos.read_handle(opened.value, block).value);
      dos.close_handle(opened.value);
    }
    EXPECT_EQ(read, each.opened) << each.pattern;
    SearchRecord record;
    dos.set_transfer_area(&record);
    std::string deletes;
    for (DosReply reply = dos.find_first(each.pattern); !reply.failed(); reply = dos.find_next()) {
      DosReply deleted = dos.delete_file("C:\\" + std::string(record.found_name()));
      deletes += (deletes.empty() ? "" : " ") + std::to_string(deleted.error);
    }
    EXPECT_EQ(deletes, each.deletes) << each.pattern;
    std::string left;
    for (const char* file : {"N.TXT", "N.txt", "n.txt"}) {
      if (kind_of(file) == "file") left += (left.empty() ? "" : " ") + std::string(file);
    }
    EXPECT_EQ(left, each.left) << each.pattern;
  }
}

// Several names that equal a DOS name ignoring case and none exactly: which
// one an open took would depend on the order of the listing, and a delete of
// one would lose what it holds to the next open. Every call that goes by the
// name is refused as access denied and none of them changes; a search still
// finds the one DOS name, whose delete is then refused.
TEST(PosixDosEntries, AnAmbiguousNameIsRefusedAndNoneIsTouched) {
  struct Case {
    const char* what;
    std::vector<const char*> files;  // each holds its own name
    const char* path;
    uint16_t search_error;  // of find_first
  } const cases[] = {
      {"two files", {"n.txt", "N.txt"}, "C:\\N.TXT", 0},
      {"three files", {"n.TXT", "n.txt", "N.txt"}, "C:\\N.TXT", 0},
      {"a file and a directory", {"n.txt", "N.txt/x"}, "C:\\N.TXT", 0},
      {"two directories on the way", {"Sub/x.txt", "sub/x.txt"}, "C:\\SUB\\X.TXT", 5},
  };
  for (const Case& each : cases) {
    ScratchDirectory scratch;
    write_files_named(each.files);
    PosixDos dos;
    std::string errors;
    for (uint8_t access : {kReadAccess, kWriteAccess}) {
      DosReply opened = dos.open_handle(each.path, access);
      if (!opened.failed()) dos.close_handle(opened.value);
      errors += std::to_string(opened.error) + "/" + std::to_string(dos.extended_error()) + " ";
    }
    DosReply created = dos.create_file(each.path);
    if (!created.failed()) dos.close_handle(created.value);
    errors += std::to_string(created.error) + "/" + std::to_string(dos.extended_error()) + " ";
    errors += std::to_string(dos.delete_file(each.path).error);
    // 5 with no sharing or full-disk detail: "Path/File access error".
    EXPECT_EQ(errors, "5/5 5/5 5/5 5") << each.what;

    SearchRecord record;
    dos.set_transfer_area(&record);
    DosReply found = dos.find_first(each.path);
    EXPECT_EQ(found.error, each.search_error) << each.what;
    if (!found.failed()) {
      EXPECT_EQ(std::string(record.found_name()), "N.TXT") << each.what;
      EXPECT_EQ(dos.delete_file("C:\\" + std::string(record.found_name())).error, 5) << each.what;
      EXPECT_EQ(dos.find_next().error, 18) << each.what;
    }
    for (const char* file : each.files) EXPECT_EQ(host_bytes(file), file) << each.what;
  }
}

// Another process makes the file between the failed open and the create
// (DOS 3Ch never fails for an existing name): the create empties it.
TEST(PosixDosEntries, CreateEmptiesAFileMadeMeanwhile) {
  ScratchDirectory scratch;
  PosixDos dos;
  EXPECT_EQ(dos.open_handle("C:\\N.TXT", kWriteAccess).error, 2);
  write_file("N.TXT", "made by another process");
  DosReply created = dos.create_file("C:\\N.TXT");
  ASSERT_FALSE(created.failed()) << created.error;
  EXPECT_EQ(host_bytes("N.TXT"), "");
  EXPECT_EQ(dos.write_handle(created.value, bytes_of(" 1 \r\n")).value, 5);
  EXPECT_EQ(dos.seek_to_end(created.value).value, 5);
  dos.close_handle(created.value);
  EXPECT_EQ(host_bytes("N.TXT"), " 1 \r\n");
}

// The first write-out cuts whatever length the file has now, also when
// another process changed it after this one last looked.
TEST(PosixDosEntries, TheCutTakesTheLengthTheFileHasNow) {
  struct Case {
    const char* what;
    const char* at_open;
    const char* meanwhile;  // written on the host after the open
  } const cases[] = {
      {"an empty file filled meanwhile", "", "0123456789"},
      {"a file grown meanwhile", "01234", "0123456789"},
      {"a file shrunk meanwhile", "0123456789", "01"},
  };
  for (const Case& each : cases) {
    ScratchDirectory scratch;
    write_file("OUT.TXT", each.at_open);
    PosixDos dos;
    DosReply file = dos.open_handle("C:\\OUT.TXT", kWriteAccess);
    ASSERT_FALSE(file.failed()) << each.what;
    write_file("OUT.TXT", each.meanwhile);
    EXPECT_FALSE(dos.write_handle(file.value, {}).failed()) << each.what;
    EXPECT_EQ(host_bytes("OUT.TXT"), "") << each.what << ": cut before the data";
    dos.write_handle(file.value, bytes_of("ab"));
    dos.close_handle(file.value);
    EXPECT_EQ(host_bytes("OUT.TXT"), "ab") << each.what;
  }
}

}  // namespace
