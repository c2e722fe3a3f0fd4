// batchrun: runs a DOS batch file made of the few commands our catalogue
// batches use. Every line is parsed before anything runs, so a batch with
// a line we do not understand does nothing at all.
//
// Exit status: the last program's status (0 if none ran); 2 for a line not
// understood; 127 for a program not found; 1 for other failures.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string upper(std::string s) {
  // toupper is undefined for negative values, which a plain char above 127 may have; hence the
  // cast.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Only a is raised to upper case, so b must be written in upper case already.
bool same_word(const std::string& a, const char* b) { return upper(a) == b; }

std::vector<std::string> split_blanks(const std::string& s) {
  std::vector<std::string> words;
  std::string w;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      if (!w.empty()) words.push_back(w), w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

// Finds NAME in DIR the way DOS would: ignoring case. Exact spelling wins,
// otherwise the first match in name order, so the choice is repeatable.
std::optional<std::string> find_entry(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  const std::string want = upper(name);
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == name) {
      found = n;
      break;
    }
    // readdir gives names in no fixed order, so the smallest match is kept until the scan ends or
    // the exact spelling turns up.
    if (upper(n) == want && (!found || n < *found)) found = n;
  }
  closedir(d);
  return found;
}

// Turns a DOS path (backslashes, any case) into a host path. Components
// that do not exist yet are made upper-case, as DOS would create them.
std::string host_path(const std::string& dos) {
  std::string out;
  std::string part;
  std::string s = dos;
  for (char& c : s)
    if (c == '\\') c = '/';
  size_t i = 0;
  if (!s.empty() && s[0] == '/') out = "/", i = 1;
  // Takes one component per turn. With a directory Data on disk, "data\new.txt" gives "Data", then
  // "Data/NEW.TXT" if no such file is there. Each lookup searches the path built so far, so
  // components must be resolved from left to right. Doubled slashes give empty parts, which are
  // skipped.
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    part = s.substr(i, j - i);
    if (!part.empty()) {
      if (!out.empty() && out.back() != '/') out += '/';
      if (part == "." || part == "..")
        out += part;
      else
        out += find_entry(out, part).value_or(upper(part));
    }
    i = j + 1;
  }
  return out;
}

// A directory does not count as a file here, so IF EXIST on one is false.
bool is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One parsed line. The kind decides which of the other fields mean anything; for IfGoto, text
// holds the label to jump to.
struct Command {
  enum Kind { Empty, Label, Echo, EchoMode, EchoShow, IfGoto, Copy, Program } kind = Empty;
  bool quiet = false;             // "@": line not echoed
  std::string text;               // ECHO text, label name, program name
  bool on = false;                // ECHO ON/OFF
  bool negate = false;            // IF NOT EXIST
  std::string file;               // IF EXIST file
  std::vector<std::string> args;  // COPY source/target, program arguments
  std::string in, out;            // redirections
  int line = 0;
  std::string source;  // line as written, for echoing
};

struct ParseError {
  std::string what;
};

// Pulls "<file" and ">file" out of a command tail, blank or no blank after
// the sign. Everything else stays, so "/V=<ENTER.TXT" leaves "/V=".
std::string take_redirections(const std::string& tail, Command& cmd) {
  // For " SEARCH /V=<ENTER.TXT >N.TXT" the result is " SEARCH /V= ", with ENTER.TXT as input and
  // N.TXT as output. If a sign occurs twice, the later file replaces the earlier one.
  std::string rest;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c == '|') throw ParseError{"pipes are not supported"};
    if (c != '<' && c != '>') {
      rest += c;
      continue;
    }
    if (c == '>' && i + 1 < tail.size() && tail[i + 1] == '>') throw ParseError{"'>>' is not supported"};
    size_t j = i + 1;
    while (j < tail.size() && (tail[j] == ' ' || tail[j] == '\t')) ++j;
    size_t k = j;
    while (k < tail.size() && !std::strchr(" \t<>|", tail[k])) ++k;
    if (k == j) throw ParseError{std::string("no file after '") + c + "'"};
    (c == '<' ? cmd.in : cmd.out) = tail.substr(j, k - j);
    // The loop's own increment then lands on k, the first character after the file name.
    i = k - 1;
  }
  return rest;
}

// Internal DOS commands outside our subset: refused rather than looked up
// as programs, which could run something unrelated of the same name.
bool unsupported_internal(const std::string& word) {
  static const char* words[] = {"REM",  "SET",    "FOR",    "SHIFT",  "PAUSE", "CALL",     "GOTO",  "DEL",  "ERASE",
                                "REN",  "RENAME", "TYPE",   "CD",     "CHDIR", "MD",       "MKDIR", "RD",   "RMDIR",
                                "DIR",  "CLS",    "PATH",   "PROMPT", "VER",   "VOL",      "CHCP",  "CTTY", "DATE",
                                "TIME", "BREAK",  "VERIFY", "EXIT",   "LH",    "LOADHIGH", "CHOICE"};
  for (const char* w : words)
    if (upper(word) == w) return true;
  return false;
}

Command parse_line(std::string line, int number) {
  Command cmd;
  cmd.line = number;
  size_t start = line.find_first_not_of(" \t");
  line = start == std::string::npos ? "" : line.substr(start);
  // Kept before the "@" is taken off, but without leading blanks.
  cmd.source = line;
  if (!line.empty() && line[0] == '@') {
    cmd.quiet = true;
    line = line.substr(1);
    start = line.find_first_not_of(" \t");
    line = start == std::string::npos ? "" : line.substr(start);
  }
  // An empty line still becomes a command of kind Empty, which the run passes over.
  if (line.empty()) return cmd;
  if (line[0] == ':') {
    auto words = split_blanks(line.substr(1));
    if (words.empty()) throw ParseError{"label without a name"};
    cmd.kind = Command::Label;
    // Labels are stored in upper case here and in the IF branch, so they match in any spelling.
    // Words after the first are ignored.
    cmd.text = upper(words[0]);
    return cmd;
  }
  // The command word also ends at a redirection sign, so "ECHO>X" is read as ECHO with an output
  // file.
  size_t end = 0;
  while (end < line.size() && !std::strchr(" \t<>|", line[end])) ++end;
  const std::string word = line.substr(0, end);
  std::string tail = line.substr(end);

  if (same_word(word, "ECHO")) {
    std::string text = take_redirections(tail, cmd);
    // Just one character goes; further blanks belong to the text. "ECHO Hi >X" leaves "Hi " with
    // its trailing blank.
    if (!text.empty()) text = text.substr(1);  // the separator after ECHO
    // Trimmed and raised only for the comparison, so "echo off " switches the echo while ordinary
    // text keeps its case and blanks.
    std::string mode = upper(text);
    while (!mode.empty() && (mode.back() == ' ' || mode.back() == '\t')) mode.pop_back();
    if (mode.empty()) {
      cmd.kind = Command::EchoShow;
    } else if (mode == "ON" || mode == "OFF") {
      cmd.kind = Command::EchoMode;
      cmd.on = mode == "ON";
    } else {
      cmd.kind = Command::Echo;
      cmd.text = text;
    }
    return cmd;
  }
  if (same_word(word, "IF")) {
    auto w = split_blanks(tail);
    size_t i = 0;
    if (i < w.size() && same_word(w[i], "NOT")) cmd.negate = true, ++i;
    // The count is tested first, which keeps the indexes in range. "IF NOT EXIST A.TXT GOTO B" has
    // five words after IF; NOT moves i to 1, and 5 equals 1 + 4.
    if (w.size() != i + 4 || !same_word(w[i], "EXIST") || !same_word(w[i + 2], "GOTO"))
      throw ParseError{"only 'IF [NOT] EXIST file GOTO label' is supported"};
    cmd.kind = Command::IfGoto;
    cmd.file = w[i + 1];
    cmd.text = upper(w[i + 3]);
    if (cmd.text[0] == ':') cmd.text = cmd.text.substr(1);
    if (tail.find_first_of("<>|") != std::string::npos) throw ParseError{"redirection in an IF line"};
    return cmd;
  }
  if (same_word(word, "COPY")) {
    auto w = split_blanks(take_redirections(tail, cmd));
    if (w.size() != 2) throw ParseError{"COPY needs exactly a source and a target"};
    // "/" starts a switch in DOS, so a path in COPY must use backslashes.
    for (const auto& a : w)
      if (a.find_first_of("*?+/") != std::string::npos)
        throw ParseError{"COPY of one plain file only (no wildcards, '+' or switches)"};
    cmd.kind = Command::Copy;
    cmd.args = w;
    return cmd;
  }
  // Label lines have returned above, so a colon here belongs to a word such as "A:".
  if (unsupported_internal(word) || word.find(':') != std::string::npos)
    throw ParseError{"'" + word + "' is not supported"};
  cmd.kind = Command::Program;
  // The program is looked up only when its turn comes, so a missing one stops the batch after
  // earlier lines have already run.
  cmd.text = word;
  cmd.args = split_blanks(take_redirections(tail, cmd));
  return cmd;
}

// DOS looks in the current directory first, then along PATH.
std::optional<std::string> find_program(const std::string& name) {
  auto runnable = [](const std::string& p) { return is_file(p) && access(p.c_str(), X_OK) == 0; };
  // A name with a slash or backslash names its own place and is not searched along PATH.
  if (name.find_first_of("/\\") != std::string::npos) {
    std::string p = host_path(name);
    return runnable(p) ? std::optional<std::string>(p) : std::nullopt;
  }
  std::vector<std::string> dirs{"."};
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "";
  size_t i = 0;
  while (i <= all.size()) {
    size_t j = all.find(':', i);
    if (j == std::string::npos) j = all.size();
    // An empty PATH entry stands for the current directory.
    dirs.push_back(j == i ? "." : all.substr(i, j - i));
    i = j + 1;
  }
  for (const auto& dir : dirs) {
    // Case is ignored but no extension is tried: TAPE finds "tape", not "TAPE.EXE".
    auto entry = find_entry(dir, name);
    if (entry && runnable(dir + "/" + *entry)) return dir + "/" + *entry;
  }
  return std::nullopt;
}

// Thrown while the batch is running; run() reports it with the line number and returns the status,
// so later lines do not run.
struct Failure {
  int status;
  std::string what;
};

// Executes the parsed commands by index. The constructor settles all labels first and throws
// ParseError for an unknown one, so such a batch ends before its first command.
class Runner {
 public:
  explicit Runner(std::vector<Command> cmds) : cmds_(std::move(cmds)) {
    // If a label occurs twice, the first one counts.
    for (size_t i = 0; i < cmds_.size(); ++i)
      if (cmds_[i].kind == Command::Label && !labels_.count(cmds_[i].text)) labels_[cmds_[i].text] = i;
    for (const auto& c : cmds_)
      if (c.kind == Command::IfGoto && !labels_.count(c.text))
        throw ParseError{"line " + std::to_string(c.line) + ": label " + c.text + " not found"};
  }

  int run() {
    for (size_t pc = 0; pc < cmds_.size(); ++pc) {
      const Command& c = cmds_[pc];
      // The echo comes before the command, so an "ECHO OFF" without "@" still shows itself.
      if (echo_ && !c.quiet && c.kind != Command::Empty && c.kind != Command::Label) say(stdout, c.source);
      try {
        if (c.kind == Command::IfGoto) {
          // Jumps when the file's presence differs from negate: with NOT, a missing file gives
          // false != true. pc is set to the label itself and the loop's increment steps past it.
          if (is_file(host_path(c.file)) != c.negate) pc = labels_[c.text];
        } else if (c.kind == Command::Program) {
          // Only programs change the status; the built-in commands leave the last one standing.
          status_ = run_program(c);
        } else if (c.kind != Command::Empty && c.kind != Command::Label) {
          builtin(c);
        }
      } catch (const Failure& f) {
        std::fprintf(stderr, "batchrun: line %d: %s\n", c.line, f.what.c_str());
        return f.status;
      }
    }
    return status_;
  }

 private:
  static void say(FILE* out, const std::string& text) { std::fprintf(out, "%s\r\n", text.c_str()); }

  static void need_input(const Command& c) {
    // The built-in commands do not read their input; the file must merely exist.
    if (!c.in.empty() && !is_file(host_path(c.in))) throw Failure{1, "file not found: " + c.in};
  }

  void builtin(const Command& c) {
    // Checked before the output is opened, because opening with "wb" empties the file, and a
    // missing input should leave it as it was.
    need_input(c);
    FILE* out = stdout;
    if (!c.out.empty() && !(out = std::fopen(host_path(c.out).c_str(), "wb")))
      throw Failure{1, "cannot write " + c.out};
    if (c.kind == Command::EchoMode)
      echo_ = c.on;
    else if (c.kind == Command::EchoShow)
      say(out, echo_ ? "ECHO is on" : "ECHO is off");
    else if (c.kind == Command::Echo)
      say(out, c.text);
    else
      copy(out, c.args[0], c.args[1]);
    if (out != stdout) std::fclose(out);
    std::fflush(stdout);
  }

  static void copy(FILE* out, const std::string& from, const std::string& to) {
    const std::string src = host_path(from), dst = host_path(to);
    // A missing source is only a message, not a Failure, so the batch goes on. The message follows
    // the redirection, as in "COPY ... >TDIRECT.WRK".
    if (!is_file(src)) {
      say(out, "File not found - " + from);
      say(out, "        0 file(s) copied");
      return;
    }
    struct stat a, b;
    // Compares device and inode, so two spellings or hard links of one file are recognised.
    // Opening the target would otherwise empty the source before it is read.
    if (stat(dst.c_str(), &b) == 0 && stat(src.c_str(), &a) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev) {
      say(out, "File cannot be copied onto itself");
      say(out, "        0 file(s) copied");
      return;
    }
    FILE* in = std::fopen(src.c_str(), "rb");
    // The target is opened only once the source is open, so an unreadable source does not empty
    // it.
    FILE* res = in ? std::fopen(dst.c_str(), "wb") : nullptr;
    if (!res) {
      if (in) std::fclose(in);
      throw Failure{1, "cannot copy " + from + " to " + to};
    }
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, res);
    std::fclose(in);
    // Closing writes out the last buffered bytes, so a full disk may show only here.
    if (std::fclose(res) != 0) throw Failure{1, "cannot write " + to};
    say(out, "        1 file(s) copied");
  }

  static int run_program(const Command& c) {
    auto path = find_program(c.text);
    if (!path) throw Failure{127, c.text + ": program not found in the current directory or on PATH"};
    need_input(c);
    const std::string in = c.in.empty() ? "" : host_path(c.in);
    const std::string out = c.out.empty() ? "" : host_path(c.out);
    // The pointers refer to strings owned by path and c, which both stay alive until execv takes
    // them over.
    std::vector<char*> argv{const_cast<char*>(path->c_str())};
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Brings out our own earlier text before the program writes to the same output.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) throw Failure{1, "cannot start " + c.text};
    if (pid == 0) {
      int fd;
      // The child leaves with _exit, so it does not run the parent's exit handlers or flush its
      // buffers. Status 126 stands for a redirection that failed, or for execv returning at all.
      if (!in.empty() && ((fd = open(in.c_str(), O_RDONLY)) < 0 || dup2(fd, 0) < 0)) _exit(126);
      if (!out.empty() && ((fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666)) < 0 || dup2(fd, 1) < 0))
        _exit(126);
      execv(argv[0], argv.data());
      _exit(126);
    }
    int st = 0;
    // A wait interrupted by a signal is started again.
    while (waitpid(pid, &st, 0) < 0) {
    }
    // A program ended by a signal gives 128 plus its number, as shells do: signal 9 becomes 137.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  std::vector<Command> cmds_;
  std::map<std::string, size_t> labels_;
  bool echo_ = true;
  int status_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: batchrun FILE.BAT\n");
    return 1;
  }
  // The name is tried as typed first, so ordinary host paths work; only then is it read as a DOS
  // path.
  std::string name = is_file(argv[1]) ? argv[1] : host_path(argv[1]);
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "batchrun: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string data;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  data = data.substr(0, data.find('\x1a'));  // ^Z ends a DOS text file

  std::vector<Command> cmds;
  try {
    int number = 0;
    size_t i = 0;
    // A last line without a line end still counts, and a final line end adds no empty line after
    // it.
    while (i < data.size()) {
      size_t j = data.find('\n', i);
      if (j == std::string::npos) j = data.size();
      std::string line = data.substr(i, j - i);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ++number;
      try {
        cmds.push_back(parse_line(line, number));
      } catch (const ParseError& e) {
        // Thrown again with the line's number and text, for the outer handler to print.
        throw ParseError{"line " + std::to_string(number) + ": " + e.what + ": " + line};
      }
      i = j + 1;
    }
    // The Runner is built inside the try, so a missing label is reported like any other line not
    // understood, with status 2.
    return Runner(std::move(cmds)).run();
  } catch (const ParseError& e) {
    std::fprintf(stderr, "batchrun: %s: %s\n", argv[1], e.what.c_str());
    return 2;
  }
}
