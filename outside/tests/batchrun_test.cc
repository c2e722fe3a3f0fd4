// batchrun, one batch per case: files before, expected output, exit status
// and the files it must leave (or must not leave).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "outside/tests/scratch.h"

namespace {

// Runs the batchrun program on small batches and compares the results with a table of
// expectations. Each row of kCases becomes one test: a fresh Scratch gets the programs of
// kPathPrograms, the row's files and the batch as GO.BAT, then run fills out and err, which are
// checked along with the exit status and the files left behind. Two separate tests cover the
// command line itself. The shared strings must stay above kCases, which copies them while the
// globals are initialised in order.
const std::string kNone = "\x7f<absent>";  // expected: no such file

// Rows are filled by position, so a new field belongs at the end with a default. The last two
// fields have defaults and can be left off; LfLineEnds has to give an empty err_has to reach
// lf_only.
struct Case {
  const char* name;
  std::string batch;                         // '\n' line ends, sent as CR LF
  // Names are created exactly as spelled, so a row can set the case on disk against the case in
  // the batch, as A.TXT against a.txt.
  std::map<std::string, std::string> files;  // in the work folder
  // Compared byte for byte. Lines from ECHO end in CR LF, while a program's output passes
  // unchanged: FAIL gives "failing\n" and the ECHO after it "after\r\n".
  std::string out;                           // expected stdout
  int status;
  // Just the names listed are looked at; any other file the batch leaves does not fail the case.
  std::map<std::string, std::string> after;  // content, or kNone
  std::string err_has = "";                  // expected within stderr
  bool lf_only = false;                      // send the batch with LF ends
};

// Programs on PATH for the cases. "tape" is lower-case on purpose.
const std::map<std::string, std::string> kPathPrograms = {
    {"args", "#!/bin/sh\nprintf '[%s]' \"$@\"; printf '\\r\\n'\n"},
    {"tape", "#!/bin/sh\nprintf '[%s]' \"$@\"; cat\n"},
    {"fail", "#!/bin/sh\necho failing; exit 7\n"},
};

// With TAPEDIR.TXT present, the first IF falls through, TDIR13.TXT is made and the second IF jumps
// over the TDIR0.TXT copy. Without it, the first IF jumps to SPIRIT and TAPEDIR.TXT is made from
// TDIR0.TXT. Either way one COPY runs, so TDIRECT.WRK holds one report, and both ways meet at the
// TAPE line.
const std::string kCatnext2 =
    "@ECHO OFF\n"
    "IF NOT EXIST TAPEDIR.TXT GOTO SPIRIT\n"
    "COPY TAPEDIR.TXT TDIR13.TXT >TDIRECT.WRK\n"
    ":SPIRIT\n"
    "ECHO Initializing Files ...\n"
    "IF EXIST TAPEDIR.TXT GOTO ANVIL\n"
    "COPY TDIR0.TXT TAPEDIR.TXT >TDIRECT.WRK\n"
    ":ANVIL\n"
    "TAPE SEARCH /V=<ENTER.TXT >N.TXT\n";

// clang-format off
const Case kCases[] = {
    // ECHO and "@"
    {"EchoText", "@ECHO OFF\nECHO Initializing Files ...\n", {}, "Initializing Files ...\r\n", 0, {}},
    {"EchoOnShowsLinesNotAtLines", "ECHO hi\n@ECHO quiet\n", {}, "ECHO hi\r\nhi\r\nquiet\r\n", 0, {}},
    {"EchoOffAnyCase", "@echo off\nEcHo done\n", {}, "done\r\n", 0, {}},
    {"EchoOffLineItselfEchoed", "ECHO OFF\nECHO x\n", {}, "ECHO OFF\r\nx\r\n", 0, {}},
    {"BareEchoTellsState", "@ECHO OFF\nECHO\n", {}, "ECHO is off\r\n", 0, {}},
    {"EchoRedirectedNewFileUpperCase", "@ECHO OFF\nECHO one >out.txt\n", {}, "", 0,
     {{"OUT.TXT", "one \r\n"}, {"out.txt", kNone}}},
    {"LfLineEnds", "@ECHO OFF\nECHO a\nECHO b\n", {}, "a\r\nb\r\n", 0, {}, "", true},
    {"BlankLinesAndLabelsDoNothing", "@ECHO OFF\n\n:START\nECHO a\n", {}, "a\r\n", 0, {}},

    // IF [NOT] EXIST ... GOTO, file and label in any case
    {"IfExistTaken", "@ECHO OFF\nIF EXIST a.txt GOTO yes\nECHO no\n:YES\nECHO yes\n",
     {{"A.TXT", ""}}, "yes\r\n", 0, {}},
    {"IfExistNotTaken", "@ECHO OFF\nIF EXIST a.txt GOTO yes\nECHO no\n:YES\nECHO yes\n",
     {}, "no\r\nyes\r\n", 0, {}},
    {"IfNotExistTaken", "@ECHO OFF\nif not exist A.TXT goto :Skip\nECHO no\n:skip\nECHO end\n",
     {}, "end\r\n", 0, {}},
    {"IfNotExistNotTaken", "@ECHO OFF\nIF NOT EXIST A.TXT GOTO SKIP\nECHO no\n:SKIP\nECHO end\n",
     {{"a.Txt", ""}}, "no\r\nend\r\n", 0, {}},

    // COPY
    {"CopyReports", "@ECHO OFF\nCOPY TAPEDIR.TXT TDIR13.TXT\n", {{"tapedir.txt", "abc\r\n\x1a"}},
     "        1 file(s) copied\r\n", 0, {{"TDIR13.TXT", "abc\r\n\x1a"}, {"tapedir.txt", "abc\r\n\x1a"}}},
    {"CopyReportRedirected", "@ECHO OFF\nCOPY A.TXT B.TXT >TDIRECT.WRK\n", {{"A.TXT", "x"}}, "", 0,
     {{"B.TXT", "x"}, {"TDIRECT.WRK", "        1 file(s) copied\r\n"}}},
    {"CopyMissingSource", "@ECHO OFF\nCOPY TDIR0.TXT TAPEDIR.TXT\n", {},
     "File not found - TDIR0.TXT\r\n        0 file(s) copied\r\n", 0, {{"TAPEDIR.TXT", kNone}}},
    {"CopyOverwritesTargetOfOtherCase", "@ECHO OFF\nCOPY A.TXT TARGET.TXT\n",
     {{"A.TXT", "new"}, {"Target.txt", "old content"}}, "        1 file(s) copied\r\n", 0,
     {{"Target.txt", "new"}, {"TARGET.TXT", kNone}}},
    {"CopyOntoItself", "@ECHO OFF\nCOPY a.txt A.TXT\n", {{"A.TXT", "x"}},
     "File cannot be copied onto itself\r\n        0 file(s) copied\r\n", 0, {{"A.TXT", "x"}}},

    // programs and redirection
    {"ProgramOnPathAnyCase", "@ECHO OFF\nARGS SEARCH /V=\n", {}, "[SEARCH][/V=]\r\n", 0, {}},
    {"CurrentFolderBeforePath", "@ECHO OFF\nargs x\n", {{"ARGS", "#!/bin/sh\necho local\n"}},
     "local\n", 0, {}},
    {"RedirectionsWithoutBlank", "@ECHO OFF\nTAPE SEARCH /V=<ENTER.TXT >N.TXT\n",
     {{"enter.txt", "WEEKLY\r\n"}}, "", 0, {{"N.TXT", "[SEARCH][/V=]WEEKLY\r\n"}}},
    {"RedirectionsWithBlank", "@ECHO OFF\nTAPE < ENTER.TXT > n.txt\n",
     {{"ENTER.TXT", "X\r\n"}, {"N.TXT", "old"}}, "", 0, {{"N.TXT", "[]X\r\n"}, {"n.txt", kNone}}},
    {"LastProgramStatusKept", "@ECHO OFF\nFAIL\nECHO after\n", {}, "failing\nafter\r\n", 7, {}},
    {"LaterProgramClearsStatus", "@ECHO OFF\nFAIL\nARGS\n", {}, "failing\n[]\r\n", 0, {}},
    {"MissingInputStops", "@ECHO OFF\nARGS <NONE.TXT\nECHO after\n", {}, "", 1, {}, "NONE.TXT"},
    {"ProgramNotFoundStops", "@ECHO OFF\nNOSUCH\nECHO after\n", {}, "", 127, {}, "NOSUCH"},

    // the batch CATNEXT writes, both ways through it
    {"Catnext2TapedirPresent", kCatnext2,
     {{"TAPEDIR.TXT", "dir\r\n"}, {"TDIR0.TXT", "zero\r\n"}, {"ENTER.TXT", "WEEKLY\r\n"}},
     "Initializing Files ...\r\n", 0,
     {{"TDIR13.TXT", "dir\r\n"}, {"TAPEDIR.TXT", "dir\r\n"}, {"TDIRECT.WRK", "        1 file(s) copied\r\n"},
      {"N.TXT", "[SEARCH][/V=]WEEKLY\r\n"}}},
    {"Catnext2TapedirMissing", kCatnext2, {{"TDIR0.TXT", "zero\r\n"}, {"ENTER.TXT", "WEEKLY\r\n"}},
     "Initializing Files ...\r\n", 0,
     {{"TDIR13.TXT", kNone}, {"TAPEDIR.TXT", "zero\r\n"}, {"TDIRECT.WRK", "        1 file(s) copied\r\n"},
      {"N.TXT", "[SEARCH][/V=]WEEKLY\r\n"}}},

    // lines not understood: refused before anything runs
    {"UnknownCommand", "@ECHO OFF\nECHO before\nDEL X.TXT\n", {{"X.TXT", "keep"}}, "", 2,
     {{"X.TXT", "keep"}}, "line 3"},
    {"OtherIfForm", "IF ERRORLEVEL 1 GOTO X\n:X\n", {}, "", 2, {}, "line 1"},
    {"IfWithOtherCommand", "IF EXIST A.TXT COPY A.TXT B.TXT\n", {}, "", 2, {}, "line 1"},
    {"PlainGoto", "GOTO X\n:X\n", {}, "", 2, {}, "line 1"},
    {"MissingLabel", "@ECHO OFF\nECHO a\nIF EXIST A.TXT GOTO NOWHERE\n", {}, "", 2, {}, "NOWHERE"},
    {"Append", "ECHO x >>LOG.TXT\n", {}, "", 2, {{"LOG.TXT", kNone}}, "line 1"},
    {"Pipe", "ARGS | ARGS\n", {}, "", 2, {}, "line 1"},
    {"CopyWildcard", "COPY *.TXT ALL.TXT\n", {}, "", 2, {}, "line 1"},
    {"CopyOneName", "COPY A.TXT\n", {{"A.TXT", ""}}, "", 2, {}, "line 1"},
    {"RedirectionWithoutFile", "ARGS >\n", {}, "", 2, {}, "line 1"},
    {"DriveLetter", "C:\n", {}, "", 2, {}, "line 1"},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << " {batch: " << ::testing::PrintToString(c.batch) << ", files: " << ::testing::PrintToString(c.files)
      << ", out: " << ::testing::PrintToString(c.out) << ", status: " << c.status
      << ", after: " << ::testing::PrintToString(c.after) << ", err_has: " << ::testing::PrintToString(c.err_has)
      << ", lf_only: " << (c.lf_only ? "true" : "false") << "}";
}

class BatchCase : public ::testing::TestWithParam<Case> {};

// The checks are all EXPECT, so one bad run reports its status, output and files together.
TEST_P(BatchCase, Runs) {
  const Case& c = GetParam();
  Scratch s;
  // The bodies start with "#!", which makes write set the execute bit. run puts bin() ahead of the
  // inherited PATH, so these are found before host programs of the same name.
  for (const auto& [name, body] : kPathPrograms) s.write(s.bin() + "/" + name, body);
  for (const auto& [name, body] : c.files) s.write(s.work() + "/" + name, body);
  std::string batch;
  // Each '\n' becomes CR LF unless the row asks for LF: "ECHO a\n" is sent as "ECHO a\r\n". Other
  // bytes go through as they are.
  for (char ch : c.batch) batch += ch == '\n' && !c.lf_only ? std::string("\r\n") : std::string(1, ch);
  s.write(s.work() + "/GO.BAT", batch);

  // run changes to work() first, so the bare name GO.BAT and the names inside the batch are looked
  // up there. The quotes keep a program path with blanks in one piece. This call must come before
  // the checks below, since it sets s.out and s.err.
  EXPECT_EQ(s.run(std::string("'") + BATCHRUN_EXE + "' GO.BAT"), c.status) << s.err;
  EXPECT_EQ(s.out, c.out);
  // A run that succeeds must also be silent on stderr. For other statuses err_has alone decides,
  // since a refusal is expected to say something.
  if (c.status == 0) {
    EXPECT_EQ(s.err, "");
  }
  // An empty err_has is found at position 0, so rows that leave it out pass here.
  EXPECT_NE(s.err.find(c.err_has), std::string::npos) << s.err;
  for (const auto& [name, body] : c.after) {
    const std::string path = s.work() + "/" + name;
    // The name is tested exactly as spelled. EchoRedirectedNewFileUpperCase relies on that:
    // OUT.TXT must be there and out.txt must not.
    if (body == kNone) {
      EXPECT_FALSE(Scratch::exists(path)) << name;
    } else {
      // read gives an empty string for a missing file too, so absence has to be expected with
      // kNone, not with "".
      EXPECT_EQ(Scratch::read(path), body) << name;
    }
  }
}

// case_name turns the name field into the test's name, so names must be unique and made of letters
// and digits, as in Commands/BatchCase.Runs/EchoText.
INSTANTIATE_TEST_SUITE_P(Commands, BatchCase, ::testing::ValuesIn(kCases), case_name<Case>);

// Both runs share one folder, which works because run rewrites the captured output each time:
// s.err belongs to the latest call. A missing argument and a batch file that does not exist both
// give 1, and the message tells them apart.
TEST(BatchRun, WrongArgumentsGiveUsage) {
  Scratch s;
  EXPECT_EQ(s.run(std::string("'") + BATCHRUN_EXE + "'"), 1);
  EXPECT_NE(s.err.find("usage"), std::string::npos);
  EXPECT_EQ(s.run(std::string("'") + BATCHRUN_EXE + "' NONE.BAT"), 1);
  EXPECT_NE(s.err.find("NONE.BAT"), std::string::npos);
}

TEST(BatchRun, BatchFileNameAnyCase) {
  Scratch s;
  // Written with CR LF by hand, as the conversion in BatchCase is not used here.
  s.write(s.work() + "/CatNext2.Bat", "@ECHO OFF\r\nECHO found\r\n");
  EXPECT_EQ(s.run(std::string("'") + BATCHRUN_EXE + "' CATNEXT2.BAT"), 0);
  EXPECT_EQ(s.out, "found\r\n");
}

}  // namespace
