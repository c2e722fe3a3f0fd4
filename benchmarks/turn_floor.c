/* The floor of a program's turn: only the system calls that the turn's work
   needs, in plain C, linked as the programs are. Each argument is a step:

     read:NAME         opened, read to its end (until a read gives 0), closed
     read-once:NAME    opened, read once, closed (a program that reads one field)
     rewrite:NAME:LEN  an existing file opened, cut, LEN bytes written, closed
     create:NAME:LEN   the folder listed (the exact name is missing, so a
                       case-blind lookup must look), the file created, LEN
                       bytes written, closed
     delete:NAME       its attributes read once (a read-only file stays), removed

   Exits 1 at the first step that fails, so that a floor that does less than
   its program cannot pass unnoticed. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[4096];
static char listing[16384];
static int folder = -1;

static void fail(void) { _exit(1); }

static void read_file(const char* name, int to_end) {
  int file = open(name, O_RDONLY | O_CLOEXEC);
  if (file < 0) fail();
  ssize_t got;
  do {
    got = read(file, buffer, sizeof buffer);
    if (got < 0) fail();
  } while (to_end && got > 0);
  close(file);
}

static void write_bytes(int file, size_t length) {
  memset(buffer, ' ', sizeof buffer);
  while (length > 0) {
    size_t part = length < sizeof buffer ? length : sizeof buffer;
    if (write(file, buffer, part) != (ssize_t)part) fail();
    length -= part;
  }
  if (close(file) != 0) fail();
}

static void list_folder(void) {
  if (folder < 0) {
    folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) fail();
  } else if (lseek(folder, 0, SEEK_SET) != 0) {
    fail();
  }
  ssize_t got;
  do {
    got = getdents64(folder, listing, sizeof listing);
    if (got < 0) fail();
  } while (got > 0);
}

/* NAME:LEN split in place; the length. */
static size_t split_length(char* name) {
  char* colon = strrchr(name, ':');
  if (colon == NULL) fail();
  *colon = '\0';
  return strtoul(colon + 1, NULL, 10);
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* step = argv[i];
    char* name = strchr(step, ':');
    if (name == NULL) fail();
    *name++ = '\0';
    if (strcmp(step, "read") == 0 || strcmp(step, "read-once") == 0) {
      read_file(name, strcmp(step, "read") == 0);
    } else if (strcmp(step, "rewrite") == 0) {
      size_t length = split_length(name);
      int file = open(name, O_WRONLY | O_CLOEXEC);
      if (file < 0 || ftruncate(file, 0) != 0) fail();
      write_bytes(file, length);
    } else if (strcmp(step, "create") == 0) {
      size_t length = split_length(name);
      list_folder();
      int file = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (file < 0) fail();
      write_bytes(file, length);
    } else if (strcmp(step, "delete") == 0) {
      struct stat status;
      if (fstatat(AT_FDCWD, name, &status, AT_SYMLINK_NOFOLLOW) != 0) fail();
      if ((status.st_mode & S_IWUSR) == 0 || unlink(name) != 0) fail();
    } else {
      fail();
    }
  }
  return 0;
}
