// TAPE: stand-in for the tape drive's search command. "TAPE SEARCH /V="
// reads the tape set's name from standard input and prints the set's
// listing, taken from NAME.tape in $TAPE_SETS (default: the current
// directory). A set file has one entry a line:
//   title TEXT        header line
//   note TEXT         line printed as it is
//   volume N TEXT     "Volume #  N  TEXT"
//   chained N         "Volume #  N -- Chained Volume."
// Blank lines and lines starting with '#' are ignored.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Set names are matched ignoring case, as the DOS side would type them.
std::string find_set(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  std::string found;
  while (dirent* e = readdir(d))
    if (upper(e->d_name) == upper(name) + ".TAPE") found = dir + "/" + e->d_name;
  closedir(d);
  return found;
}

int usage() {
  std::cerr << "usage: TAPE SEARCH /V=   (tape set name on standard input)\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || upper(argv[1]) != "SEARCH" || upper(argv[2]) != "/V=") return usage();

  std::string name;
  while (name.empty() && std::getline(std::cin, name)) name = trim(name);
  if (name.empty()) {
    std::cerr << "TAPE: no tape set named on standard input\n";
    return 2;
  }
  const char* dir = std::getenv("TAPE_SETS");
  const std::string path = find_set(dir && *dir ? dir : ".", name);
  std::ifstream in(path);
  if (path.empty() || !in) {
    std::cerr << "TAPE: no tape set " << name << "\n";
    return 2;
  }

  // The whole listing is built first: a bad set file prints nothing.
  std::ostringstream out;
  out << "TAPE search of tape set " << upper(name) << "\r\n";
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key, rest;
    fields >> key;
    std::getline(fields, rest);
    rest = trim(rest);
    if (key == "title" || key == "note") {
      out << rest << (key == "title" ? "\r\n\r\n" : "\r\n");
      continue;
    }
    int volume = 0;
    std::istringstream vol(rest);
    if ((key == "volume" || key == "chained") && vol >> volume && volume >= 1 && volume <= 999) {
      std::string text;
      std::getline(vol, text);
      char head[16];
      std::snprintf(head, sizeof head, "Volume #%3d", volume);
      out << head << (key == "chained" ? " -- Chained Volume." : "  " + trim(text)) << "\r\n";
      continue;
    }
    std::cerr << "TAPE: " << path << " line " << number << ": cannot read: " << line << "\n";
    return 3;
  }
  std::cout << out.str() << std::flush;
  return std::cout ? 0 : 1;
}
