// The README, the pages and the DOS package's README.TXT quote the texts of
// the reports; each quote must be the text that the tests' table holds, so
// that a text changed in the catalogue and the table fails here until the
// documents follow.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_error_texts.h"

namespace {

std::string source_file(const std::string& name) {
  std::ifstream file(std::string(SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Line ends and runs of blanks as one blank, so that a quote broken over
// lines reads as one.
std::string flowed(const std::string& text) {
  return std::regex_replace(std::regex_replace(text, std::regex("\r"), ""), std::regex("\\s+"), " ");
}

std::vector<std::smatch> matches(const std::string& text, const std::string& pattern) {
  std::vector<std::smatch> found;
  std::regex form(pattern);
  for (auto each = std::sregex_iterator(text.begin(), text.end(), form); each != std::sregex_iterator(); ++each)
    found.push_back(*each);
  return found;
}

const char* const kDocuments[] = {"README.md",     "CONTRIBUTING.md", "ARCHITECTURE.md",   "doc/VOLSCAN.1",
                                  "doc/VOLSTEP.1", "doc/CATNEXT.1",   "doc/dos/README.TXT"};

bool is_run_error_text(const std::string& text) {
  for (const auto& [number, known] : run_error_texts()) {
    if (known == text) return true;
  }
  return false;
}

// The lines of an indented block (an example's output), apart from the prose
// around them, whose quotes are read across line ends.
struct BlocksAndProse {
  std::vector<std::string> block_lines;
  std::string prose;
};

BlocksAndProse split_blocks(const std::string& text) {
  BlocksAndProse parts;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("    ")) {
      parts.block_lines.push_back(line);
    } else {
      parts.prose += line + "\n";
    }
  }
  parts.prose = flowed(parts.prose);
  return parts;
}

// The report examples, the prompt and the start-up failure, wherever quoted.
TEST(DocumentedTexts, ReportsPromptAndStartUpFailureAreTheTablesTexts) {
  for (const char* name : kDocuments) {
    const BlocksAndProse parts = split_blocks(source_file(name));
    const std::string& text = parts.prose;
    ASSERT_FALSE(text.empty()) << name;
    for (const std::smatch& report : matches(text, "[`\"]([^`\"]+) in module [A-Z]+ +at address")) {
      EXPECT_TRUE(is_run_error_text(report[1].str())) << name << ": a report of \"" << report[1] << "\"";
    }
    const std::regex block_report("^ +([^ ].*?) in module [A-Z]+ +at address.*");
    for (const std::string& line : parts.block_lines) {
      std::smatch report;
      if (!std::regex_match(line, report, block_report)) continue;
      EXPECT_TRUE(is_run_error_text(report[1].str())) << name << ": a report of \"" << report[1] << "\"";
    }
    for (const std::smatch& prompt : matches(text, "[`\"](Hit any key[^`\"]*)[`\"]"))
      EXPECT_EQ(prompt[1].str(), kExitPromptText) << name;
    for (const std::smatch& too_old : matches(text, "[`\"](Requires DOS[^`\"]*)[`\"]"))
      EXPECT_EQ(too_old[1].str(), kRequiresDos210Text) << name;
  }
}

// README and ARCHITECTURE name a RunError by its number and its text in
// quotes: N "text", RunError N "text", N for "text".
TEST(DocumentedTexts, NumberedTextsOfTheMarkdownAreTheTablesTexts) {
  int quoted = 0;
  for (const char* name : {"README.md", "ARCHITECTURE.md"}) {
    const std::string text = flowed(source_file(name));  // the matches point into it
    for (const std::smatch& each : matches(text, "\\b([0-9]+) (?:for )?\"([^\"]+)\"")) {
      EXPECT_EQ(each[2].str(), run_error_text(std::stoi(each[1].str()))) << name << ": RunError " << each[1];
      ++quoted;
    }
  }
  EXPECT_GE(quoted, 5) << "the quotes of README's exit status were not found";
}

// A page's EXIT STATUS: after .TP the statuses (".B N", ".BR N \", \" M"), then
// one line of text for each (".BR \"two words\" :", ".BR word ,").
TEST(DocumentedTexts, EachPagesExitStatusTextIsTheTablesText) {
  for (const char* program : {"VOLSCAN", "VOLSTEP", "CATNEXT"}) {
    std::istringstream page(source_file(std::string("doc/") + program + ".1"));
    std::vector<std::string> lines;
    bool in_table = false;
    for (std::string line; std::getline(page, line);) {
      if (line.starts_with(".SH")) in_table = line == ".SH \"EXIT STATUS\"";
      if (in_table) lines.push_back(line);
    }
    int checked = 0;
    for (size_t tag = 0; tag + 1 < lines.size(); ++tag) {
      if (lines[tag] != ".TP") continue;
      std::vector<int> statuses;
      for (const std::smatch& number : matches(lines[tag + 1], "\\b[0-9]+\\b"))
        statuses.push_back(std::stoi(number[0]));
      for (size_t i = 0; i < statuses.size() && statuses[i] >= 2; ++i) {
        ASSERT_LT(tag + 2 + i, lines.size()) << program << ".1: status " << statuses[i] << " has no text";
        std::smatch first;
        const std::string& line = lines[tag + 2 + i];
        ASSERT_TRUE(std::regex_match(line, first, std::regex("\\.BR? (?:\"([^\"]+)\"|([^ \"]+)) [:,]")))
            << program << ".1: status " << statuses[i] << ": " << line;
        const std::string text = first[1].matched ? first[1].str() : first[2].str();
        EXPECT_EQ(text, run_error_text(statuses[i])) << program << ".1: status " << statuses[i];
        ++checked;
      }
    }
    EXPECT_GE(checked, 10) << program << ".1: the texts of EXIT STATUS were not found";
  }
}

// README.TXT's EXIT STATUS: "  N   Text: why ..." or "  N   Text."
TEST(DocumentedTexts, EachReadmeTxtExitStatusTextIsTheTablesText) {
  const std::string readme = std::regex_replace(source_file("doc/dos/README.TXT"), std::regex("\r"), "");
  const size_t table = readme.find("\nEXIT STATUS");
  ASSERT_NE(table, std::string::npos);
  const std::string section = readme.substr(table, readme.find("\n\n\n", table) - table);
  int checked = 0;
  for (const std::smatch& each : matches(section, "\n  ([0-9]+) +([^:.\n]+)[:.]")) {
    const int status = std::stoi(each[1].str());
    if (status < 2) continue;
    EXPECT_EQ(each[2].str(), run_error_text(status)) << "README.TXT: status " << status;
    ++checked;
  }
  EXPECT_GE(checked, 10) << "README.TXT: the texts of EXIT STATUS were not found";
}

}  // namespace
