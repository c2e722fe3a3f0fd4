// Reading fields and writing lines through MemoryDos: the bytes, and the DOS
// calls where their number is fixed.

#include "runtime/text_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/run_error.h"
#include "runtime/strings.h"
#include "runtime/text_building.h"
#include "runtime/text_files_steps.h"
#include "tests/support/case_name.h"
#include "tests/support/faulty_dos.h"
#include "tests/support/field_reference.h"
#include "tests/support/hex.h"
#include "tests/support/layer_runs.h"
#include "tests/support/memory_dos.h"
#include "tests/support/row_printer.h"
#include "tests/support/test_module.h"

namespace {

// One field of the numeric kind, as the number reader takes it.
std::string scan_numeric_field(FileNumber number) {
  select_input_file(number);
  ScannedField field = scan_field(FieldKind::numeric);
  std::string bytes = text_of(field.bytes);
  TextOperand(field.spilled).release();
  end_statement();
  return bytes;
}

struct FieldCase {
  const char* name;
  std::string file;
  std::vector<std::string> fields;  // read in order
  Truth at_end_after;               // at_end_of_file after the last of them; a further read raises 62
};

void PrintTo(const FieldCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("file", each.file)
      .field("fields", each.fields)
      .field("at_end_after", each.at_end_after);
}

const FieldCase kFieldCases[] = {
    {"comma splits", hex("61 2C 62 0D 0A"), {"a", "b"}, kTrue},
    {"blanks around go", hex("20 20 61 62 63 20 20 0D 0A"), {"abc"}, kTrue},
    {"leading TAB goes", hex("09 61 62 63 0D 0A"), {"abc"}, kTrue},
    {"trailing TAB stays", hex("61 62 63 09 0D 0A"), {"abc\t"}, kTrue},
    {"quotes keep commas", hex("22 61 2C 62 22 0D 0A"), {"a,b"}, kTrue},
    {"empty line", hex("0D 0A"), {""}, kTrue},
    {"comma on empty line", hex("2C 0D 0A"), {"", ""}, kTrue},
    {"no line end", hex("61 62 63"), {"abc"}, kTrue},
    {"Ctrl-Z ends the file", hex("61 62 63 0D 0A 1A 78 79 7A 0D 0A"), {"abc"}, kTrue},
    {"Ctrl-Z inside a field", hex("61 62 1A 63"), {"ab"}, kTrue},
    {"Ctrl-Z first", hex("1A 61 0D 0A"), {}, kTrue},
    {"LF-only line ends join", hex("61 0A 62 0A"), {"ab"}, kTrue},
    {"lone CR ends a field", hex("61 0D 62 0D 0A"), {"a", "b"}, kTrue},
    {"empty file", "", {}, kTrue},
    {"blanks after the last line", hex("61 0D 0A 20 20"), {"a"}, kFalse},
    {"CR right after LF is dropped", hex("61 0A 0D 62 0D 0A"), {"ab"}, kTrue},
    {"CR after several LFs is dropped", hex("61 0A 0A 0D 62 0D 0A"), {"ab"}, kTrue},
    {"only one CR after LF is dropped", hex("61 0A 0D 0D 62"), {"a", "b"}, kTrue},
    {"a byte between LF and CR", hex("61 0A 00 0D 62"), {"a", "b"}, kTrue},
    {"zero bytes dropped", hex("61 00 62 0D 0A"), {"ab"}, kTrue},
    {"quoted line ends stay", hex("22 61 0D 0A 62 22 0D 0A"), {"a\r\nb"}, kTrue},
    {"quoted zero bytes dropped", hex("22 61 00 62 22"), {"ab"}, kTrue},
    {"unterminated quote", hex("22 61 62"), {"ab"}, kTrue},
    {"blanks and comma after quote", hex("22 61 22 20 20 2C 62 0D 0A"), {"a", "b"}, kTrue},
    {"byte after quote starts next", hex("22 61 22 62 0D 0A"), {"a", "b"}, kTrue},
    {"quote after blanks", hex("20 22 61 22"), {"a"}, kTrue},
    {"quotes inside a field stay", hex("61 22 62 22 0D 0A"), {"a\"b\""}, kTrue},
    {"quote after TAB: value only", hex("09 22 61 2C 62 22 0D 0A"), {"a", "b\""}, kTrue},
    {"trailing comma", hex("61 2C"), {"a"}, kTrue},
    {"CR at the end", hex("61 0D"), {"a"}, kTrue},
    {"empty line between", hex("61 0D 0A 0D 0A 62 0D 0A"), {"a", "", "b"}, kTrue},
};

class ReadTextFieldTable : public testing::TestWithParam<FieldCase> {};

TEST_P(ReadTextFieldTable, GivesTheFieldsOfTheTable) {
  const FieldCase& test = GetParam();
  MemoryDos disk;
  disk.add_file("C:\\N.TXT", test.file);
  in_run(disk, [&] {
    open_file("N.TXT", 1, kInput);
    for (const std::string& expected : test.fields) EXPECT_EQ(to_hex(read_field(1)), to_hex(expected));
    EXPECT_EQ(at_end_of_file(1), test.at_end_after);
    EXPECT_EQ(run_error_of([] { read_text_field(1); }), 62);
  });
}

INSTANTIATE_TEST_SUITE_P(Table, ReadTextFieldTable, testing::ValuesIn(kFieldCases), case_name<FieldCase>);

const FieldCase kNumericFieldCases[] = {
    {"blank ends a number", hex("31 32 20 33 34 0D 0A"), {"12", "34"}, kTrue},
    {"blanks then comma", hex("20 31 32 20 2C 20 37"), {"12", "7"}, kTrue},
    {"LFs stay in the field", hex("31 0A 32 0A"), {"1\n2\n"}, kTrue},
    {"counter line", hex("20 31 20 0D 0A"), {"1"}, kTrue},
    {"CR ends an empty field", hex("20 20 0D 0A"), {""}, kTrue},
    {"quotes are ordinary", hex("22 31 22 0D 0A"), {"\"1\""}, kTrue},
    {"blank then other byte", hex("31 20 32"), {"1", "2"}, kTrue},
    {"blank then CR LF", hex("31 20 20 0D 0A 32"), {"1", "2"}, kTrue},
};

class ScanFieldTable : public testing::TestWithParam<FieldCase> {};

TEST_P(ScanFieldTable, NumericKindEndsAtBlanks) {
  const FieldCase& test = GetParam();
  MemoryDos disk;
  disk.add_file("C:\\N.TXT", test.file);
  in_run(disk, [&] {
    open_file("N.TXT", 1, kInput);
    for (const std::string& expected : test.fields) EXPECT_EQ(to_hex(scan_numeric_field(1)), to_hex(expected));
    EXPECT_EQ(at_end_of_file(1), test.at_end_after);
    EXPECT_EQ(run_error_of([] { scan_numeric_field(1); }), 62);
  });
}

INSTANTIATE_TEST_SUITE_P(Table, ScanFieldTable, testing::ValuesIn(kNumericFieldCases), case_name<FieldCase>);

// The field buffer holds 255 bytes; longer fields go on in the string space,
// up to the 32767 bytes of a text.
TEST(ReadTextField, LongFieldsAreGathered) {
  const size_t kLengths[] = {254, 255, 256, 511, 1000, 32767};
  for (size_t length : kLengths) {
    SCOPED_TRACE(length);
    std::string field;
    for (size_t i = 0; i < length; ++i) field += static_cast<char>('A' + i % 26);
    // Trailing blanks belong to the field until its value is taken.
    std::string trailing = length + 2 <= 32767 ? "  " : "";
    MemoryDos disk;
    disk.add_file("C:\\N.TXT", "  " + field + trailing + "\r\nnext\r\n");
    in_run(disk, [&] {
      open_file("N.TXT", 1, kInput);
      EXPECT_EQ(read_field(1), field);
      EXPECT_EQ(read_field(1), "next");
      EXPECT_EQ(live_temporaries(), 0);
    });
  }
}

// A field is a temporary: an operation that takes it frees its room, and a
// variable that takes it holds only its bytes, however many fields are read.
TEST(ReadTextField, LeavesNoTextBehind) {
  for (size_t length : {size_t{10}, size_t{300}}) {
    SCOPED_TRACE(length);
    std::string field(length, 'x');
    MemoryDos disk;
    disk.add_file("C:\\N.TXT", field + "\r\n" + field + "\r\n" + field + "\r\n");
    in_run(disk, [&] {
      open_file("N.TXT", 1, kInput);
      VarString kept;
      kept = read_text_field(1);
      EXPECT_EQ(string_space_bytes_in_use(), length);
      kept = read_text_field(1);
      EXPECT_EQ(string_space_bytes_in_use(), length);
      EXPECT_EQ(text_length(read_text_field(1)), static_cast<int16_t>(length));
      EXPECT_EQ(string_space_bytes_in_use(), length);
      EXPECT_EQ(live_temporaries(), 0);
    });
  }
}

TEST(ReadTextField, LongQuotedFieldKeepsItsValue) {
  std::string field(600, 'q');
  MemoryDos disk;
  disk.add_file("C:\\N.TXT", "\"" + field + ",\"\r\n");
  in_run(disk, [&] {
    open_file("N.TXT", 1, kInput);
    EXPECT_EQ(read_field(1), field + ",");
    EXPECT_EQ(live_temporaries(), 0);
  });
}

TEST(ReadTextField, LongFieldOfTabsGivesTheEmptyText) {
  MemoryDos disk;
  disk.add_file("C:\\N.TXT", std::string(400, '\t') + "\r\n");
  in_run(disk, [&] {
    open_file("N.TXT", 1, kInput);
    EXPECT_EQ(read_field(1), "");
    EXPECT_EQ(live_temporaries(), 0);
  });
}

// Every read of one file, as the outcome of each step: the end test, then
// the field's bytes or the RunError of the read. A read that fails ends it.
std::vector<std::string> scan_outcomes(const std::string& file, FieldKind kind, int16_t record_length) {
  std::vector<std::string> outcomes;
  MemoryDos disk;
  disk.add_file("C:\\N.TXT", file);
  in_run(disk, [&] {
    open_file("N.TXT", 1, kInput, record_length);
    for (;;) {
      outcomes.push_back(at_end_of_file(1) ? "end" : "more");
      std::string bytes;
      int error = run_error_of([&] {
        select_input_file(1);
        ScannedField field = scan_field(kind);
        // A field gathered as a text takes string space: that too must agree.
        bytes = to_hex(text_of(field.bytes)) + (field.spilled.length() > 0 ? " gathered" : "");
        TextOperand(field.spilled).release();
        end_statement();
      });
      if (error != 0) {
        outcomes.push_back("RunError " + std::to_string(error));
        if (outcomes.end()[-2] == "end") break;
        // Once more, to see where the failed read left the file.
        continue;
      }
      outcomes.push_back(bytes);
    }
    EXPECT_EQ(live_temporaries(), 0);
  });
  return outcomes;
}

// Files whose fields take every path of the scan: mostly ordinary bytes, in
// stretches that sometimes outgrow the field buffer, between the bytes that
// need a decision (and a TAB, which does not); Ctrl-Z, which ends the file,
// is rare. The first few are the long cases.
std::vector<std::string> scan_test_files() {
  const std::string kSignificant = hex("0D 0A 2C 22 20 20 00 09 2C 0D 0A");
  std::mt19937 generator(512);
  auto below = [&generator](size_t bound) { return static_cast<size_t>(generator() % bound); };
  std::vector<std::string> files = {
      std::string(33000, 'x') + "\r\nnext\r\n",                           // a field too long for a text: 5
      std::string(300, 'x') + hex("0A 0D") + std::string(300, 'y'),       // an LF and its CR in a long field
      "\"" + std::string(700, 'q') + "\" ,z\r\n",                         // a long quoted field
      std::string(256, 'z') + "\r\n" + std::string(255, 'x') + ",y\r\n",  // one more than a buffer, the most
  };
  for (int i = 0; i < 400; ++i) {
    std::string file;
    size_t length = below(1400);
    while (file.size() < length) {
      if (below(3) == 0) {
        file += kSignificant[below(kSignificant.size())];
      } else if (below(200) == 0) {
        file += '\x1A';
      } else {
        size_t stretch = below(below(10) == 0 ? 400 : 30);
        file += std::string(stretch, static_cast<char>('a' + below(3)));
      }
    }
    files.push_back(file);
  }
  return files;
}

// The buffers of 512, 100 and 37 bytes put the block ends at every place in the fields.
constexpr int16_t kScanRecordLengths[] = {kDefaultRecordLength, 100, 37};

std::string kind_trace(const std::string& file, FieldKind kind, int16_t record_length) {
  return to_hex(file.substr(0, 64)) + (kind == FieldKind::text ? ", text kind" : ", numeric kind") +
         ", record length " + std::to_string(record_length);
}

// Fields are taken where they lie in the buffer, or in stretches up to the
// next byte that needs a decision, the end of the DOS block or the point
// where the field buffer fills. With a buffer of one byte the field is
// never found whole in it: every file must read the same both ways, and a
// failed read must leave the file at the same byte.
TEST(ScanField, StretchesReadAsBytesOneAtATime) {
  std::vector<std::string> files = scan_test_files();
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    int16_t record_length = kScanRecordLengths[i % std::size(kScanRecordLengths)];
    for (FieldKind kind : {FieldKind::text, FieldKind::numeric}) {
      SCOPED_TRACE(kind_trace(file, kind, record_length));
      EXPECT_EQ(scan_outcomes(file, kind, record_length), scan_outcomes(file, kind, 1));
    }
  }
}

// The outcomes of scan_outcomes as the reference scanner, which knows only
// the field rules, gives them; it stops at a field too long for a text,
// after which the layer's place in the file is its own.
std::vector<std::string> reference_outcomes(const std::string& file, FieldKind kind) {
  std::vector<std::string> outcomes;
  ReferenceScanner reference(file);
  for (;;) {
    outcomes.push_back(reference.at_end() ? "end" : "more");
    std::optional<std::string> field = reference.scan(kind);
    if (!field) {
      outcomes.push_back("RunError 62");
      if (outcomes.end()[-2] == "end") break;
      continue;
    }
    if (field->size() > static_cast<size_t>(kMaxTextLength)) {
      outcomes.push_back("RunError 5");
      break;
    }
    outcomes.push_back(to_hex(*field) + (field->size() > kFieldBufferSize ? " gathered" : ""));
  }
  return outcomes;
}

// Every path of the scan, the fast ones in front of the rule among them,
// against the reference on the same files and buffers.
TEST(ScanField, FieldsAgreeWithTheReference) {
  std::vector<std::string> files = scan_test_files();
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    for (int16_t record_length : kScanRecordLengths) {
      for (FieldKind kind : {FieldKind::text, FieldKind::numeric}) {
        SCOPED_TRACE(kind_trace(file, kind, record_length));
        std::vector<std::string> expected = reference_outcomes(file, kind);
        std::vector<std::string> got = scan_outcomes(file, kind, record_length);
        // Past a field too long for a text the layer's outcomes are its own.
        if (expected.back() == "RunError 5") got.resize(std::min(got.size(), expected.size()));
        EXPECT_EQ(got, expected);
      }
    }
  }
}

TEST(AtEndOfFile, LooksAheadWithoutTakingTheByte) {
  MemoryDos disk;
  disk.add_file("C:\\N.TXT", hex("61 0D 0A"));
  in_run(disk, [&] {
    open_file("N.TXT", 1, kInput);
    EXPECT_EQ(at_end_of_file(1), kFalse);
    EXPECT_EQ(at_end_of_file(1), kFalse);
    EXPECT_EQ(read_field(1), "a");
    EXPECT_EQ(at_end_of_file(1), kTrue);
  });
}

TEST(AtEndOfFile, ReadsOnlyWhenTheBufferIsUsedUp) {
  MemoryDos disk;
  disk.add_file("C:\\N.TXT", std::string(510, 'x') + "\r\nab\r\n");
  FaultyDos dos(disk);
  in_run(dos, [&] {
    open_file("N.TXT", 1, kInput);
    EXPECT_EQ(at_end_of_file(1), kFalse);
    EXPECT_EQ(dos.calls_named("read_handle").size(), 1u);
    EXPECT_EQ(read_field(1), std::string(510, 'x'));
    EXPECT_EQ(dos.calls_named("read_handle").size(), 1u);
    EXPECT_EQ(at_end_of_file(1), kFalse);  // the buffer is used up: the next 512 bytes come in
    EXPECT_EQ(dos.calls_named("read_handle").size(), 2u);
    EXPECT_EQ(read_field(1), "ab");
    EXPECT_EQ(dos.calls_named("read_handle").size(), 2u);
  });
}

// One read per 512 bytes, and one that finds the end.
TEST(ReadTextField, OneDosReadPer512Bytes) {
  const size_t kSizes[] = {0, 1, 511, 512, 513, 1536, 2000};
  for (size_t size : kSizes) {
    SCOPED_TRACE(size);
    std::string file;
    while (file.size() < size) file += file.size() % 8 == 7 ? ',' : 'x';
    MemoryDos disk;
    disk.add_file("C:\\N.TXT", file);
    FaultyDos dos(disk);
    in_run(dos, [&] {
      open_file("N.TXT", 1, kInput);
      while (!at_end_of_file(1)) read_field(1);
      std::vector<std::string> reads = dos.calls_named("read_handle");
      ASSERT_EQ(reads.size(), (size + 511) / 512 + 1);
      for (const std::string& read : reads) EXPECT_TRUE(read.starts_with("read_handle 5 512 ")) << read;
      EXPECT_EQ(reads.back(), "read_handle 5 512 -> 0");
    });
  }
}

TEST(OpenFile, PositiveRecordLengthSizesTheBuffer) {
  MemoryDos disk;
  disk.add_file("C:\\N.TXT", std::string(40, 'x') + "\r\n");
  FaultyDos dos(disk);
  in_run(dos, [&] {
    open_file("N.TXT", 1, kInput, 16);
    EXPECT_EQ(read_field(1), std::string(40, 'x'));
    std::vector<std::string> reads = dos.calls_named("read_handle");
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0], "read_handle 5 16 -> 16");
    EXPECT_EQ(reads[2], "read_handle 5 16 -> 10");
  });
}

TEST(OpenFile, CharacterDeviceTakesOneByteAtATime) {
  MemoryDos disk;
  disk.add_file("C:\\TTY", "ab\r\n");
  disk.set_character_device("C:\\TTY");
  FaultyDos dos(disk);
  in_run(dos, [&] {
    open_file("TTY", 1, kInput);
    EXPECT_EQ(read_field(1), "ab");
    EXPECT_EQ(dos.calls_named("read_handle").front(), "read_handle 5 1 -> 1");
    EXPECT_EQ(dos.calls_named("read_handle").size(), 4u);
  });
}

struct LineCase {
  const char* name;
  std::string text;
  std::string file;
};

void PrintTo(const LineCase& each, std::ostream* out) {
  RowPrinter(out, each.name).field("text", each.text).field("file", each.file);
}

const LineCase kLineCases[] = {
    {"one blank", hex("20"), hex("20 0D 0A")},
    {"empty text", "", hex("0D 0A")},
    {"300 bytes, never broken", std::string(300, 'y'), std::string(300, 'y') + "\r\n"},
    {"bytes as they are", hex("00 1A 0D 22 2C"), hex("00 1A 0D 22 2C 0D 0A")},
};

class WriteLineTable : public testing::TestWithParam<LineCase> {};

TEST_P(WriteLineTable, WritesTheTextAndCrLf) {
  const LineCase& test = GetParam();
  MemoryDos disk;
  in_run(disk, [&] {
    open_file("OUT.TXT", 1, kOutput);
    write_line(1, std::string_view(test.text));
    close_file({1});
  });
  EXPECT_EQ(to_hex(disk.file_bytes("C:\\OUT.TXT")), to_hex(test.file));
}

INSTANTIATE_TEST_SUITE_P(Table, WriteLineTable, testing::ValuesIn(kLineCases), case_name<LineCase>);

TEST(WriteLine, TakesTemporariesAndReleasesThem) {
  MemoryDos disk;
  in_run(disk, [&] {
    open_file("OUT.TXT", 1, kOutput);
    write_line(1, make_temporary(bytes_of("made")));
    EXPECT_EQ(live_temporaries(), 0);
    open_file(make_temporary(bytes_of("OTHER.TXT")), 2, kOutput);
    EXPECT_EQ(live_temporaries(), 0);
  });
  EXPECT_EQ(disk.file_bytes("C:\\OUT.TXT"), "made\r\n");
  EXPECT_TRUE(disk.has_file("C:\\OTHER.TXT"));
}

// Output opened on an existing file keeps the old bytes until the first write-out.
TEST(OpenFile, OutputCutsTheFileAtItsFirstWriteOut) {
  MemoryDos disk;
  disk.add_file("C:\\N.TXT", std::string(2000, 'o'));
  in_run(disk, [&] {
    open_file("N.TXT", 1, kOutput);
    write_line(1, "x");
    EXPECT_EQ(disk.file_bytes("C:\\N.TXT").size(), 2000u);
    close_file({1});
  });
  EXPECT_EQ(to_hex(disk.file_bytes("C:\\N.TXT")), "78 0D 0A");
}

TEST(CloseFile, OutputWithNothingWrittenLeavesAnEmptyFile) {
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed);
    MemoryDos disk;
    if (existed) disk.add_file("C:\\N.TXT", "old contents\r\n");
    in_run(disk, [&] {
      open_file("N.TXT", 1, kOutput);
      close_file({1});
    });
    EXPECT_TRUE(disk.has_file("C:\\N.TXT"));
    EXPECT_EQ(disk.file_bytes("C:\\N.TXT"), "");
  }
}

// 512 bytes: one write, at close. 513: 512 when the 513th arrives, 1 at close.
// The empty write before the first one cuts the file.
struct WriteCase {
  const char* name;
  size_t bytes;
  std::vector<std::string> writes_before_close;
  std::vector<std::string> writes;
};

void PrintTo(const WriteCase& each, std::ostream* out) {
  RowPrinter(out, each.name)
      .field("bytes", each.bytes)
      .field("writes_before_close", each.writes_before_close)
      .field("writes", each.writes);
}
// clang-format off
const WriteCase kWriteCases[] = {
    {"nothing", 0, {}, {"write_handle 5 0 -> 0"}},
    {"one byte short of a buffer", 511, {}, {"write_handle 5 0 -> 0", "write_handle 5 511 -> 511"}},
    {"one buffer", 512, {}, {"write_handle 5 0 -> 0", "write_handle 5 512 -> 512"}},
    {"one byte past a buffer", 513,
     {"write_handle 5 0 -> 0", "write_handle 5 512 -> 512"},
     {"write_handle 5 0 -> 0", "write_handle 5 512 -> 512", "write_handle 5 1 -> 1"}},
    {"two buffers", 1024,
     {"write_handle 5 0 -> 0", "write_handle 5 512 -> 512"},
     {"write_handle 5 0 -> 0", "write_handle 5 512 -> 512", "write_handle 5 512 -> 512"}},
};
// clang-format on

class WriteByteTable : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteByteTable, OneDosWritePer512Bytes) {
  const WriteCase& test = GetParam();
  MemoryDos disk;
  disk.add_file("C:\\N.TXT", "old");
  FaultyDos dos(disk);
  in_run(dos, [&] {
    open_file("N.TXT", 1, kOutput);
    for (size_t i = 0; i < test.bytes; ++i) {
      select_output_file(1);
      write_byte(static_cast<uint8_t>('0' + i % 10));
      end_statement();  // writes nothing
    }
    EXPECT_EQ(dos.calls_named("write_handle"), test.writes_before_close);
    close_file({1});
    EXPECT_EQ(dos.calls_named("write_handle"), test.writes);
  });
  EXPECT_EQ(disk.file_bytes("C:\\N.TXT").size(), test.bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteByteTable, testing::ValuesIn(kWriteCases), case_name<WriteCase>);

TEST(CloseFile, ClosesEachNumberAndSkipsTheOthers) {
  MemoryDos disk;
  disk.add_file("C:\\IN.TXT", "a\r\n");
  in_run(disk, [&] {
    open_file("IN.TXT", 1, kInput);
    open_file("OUT.TXT", 2, kOutput);
    open_file("IN.TXT", 3, kInput);
    write_line(2, "b");
    close_file({7, 2, 200, 2});
    EXPECT_EQ(open_file_count(), 2);
    EXPECT_EQ(disk.file_bytes("C:\\OUT.TXT"), "b\r\n");
    close_file();  // every file
    EXPECT_EQ(open_file_count(), 0);
    EXPECT_EQ(disk.open_handles(), 0);
    open_file("IN.TXT", 2, kInput);  // the numbers are free again
    EXPECT_EQ(read_field(2), "a");
  });
}

// The end of the program flushes and closes whatever is left.
TEST(CloseAllFiles, RunsAtTheEndOfTheProgram) {
  MemoryDos disk;
  in_run(disk, [&] {
    open_file("A.TXT", 1, kOutput);
    open_file("B.TXT", 2, kOutput);
    write_line(1, "one");
    write_line(2, "two");
    end_program();
  });
  EXPECT_EQ(disk.file_bytes("C:\\A.TXT"), "one\r\n");
  EXPECT_EQ(disk.file_bytes("C:\\B.TXT"), "two\r\n");
  EXPECT_EQ(disk.open_handles(), 0);
}

TEST(OpenFile, InputSharesAFileOutputDoesNot) {
  MemoryDos disk;
  disk.add_file("C:\\WORK\\N.TXT", "a,b\r\n");
  disk.set_current_directory('C', "WORK");
  in_run(disk, [&] {
    open_file("N.TXT", 1, kInput);
    open_file("C:\\WORK\\N.TXT", 2, kInput);
    EXPECT_EQ(read_field(1), "a");
    EXPECT_EQ(read_field(2), "a");  // each number has its own position
    EXPECT_EQ(run_error_of([] { open_file("n.txt", 3, kOutput); }), 55);
    EXPECT_EQ(run_error_of([] { open_file(".\\N.TXT", 3, kOutput); }), 55);
    EXPECT_EQ(run_error_of([] { open_file("..\\WORK\\N.TXT", 3, kOutput); }), 55);
    EXPECT_EQ(open_file_count(), 2);
    close_file({1, 2});
    open_file("N.TXT", 3, kOutput);
    open_file("N.TXT", 1, kInput);  // Input while it is open for Output
  });
}

// A: to E: files around C:\WORK; DIR.TXT is a directory, which never matches.
MemoryDos files_to_delete() {
  MemoryDos disk;
  disk.set_current_directory('C', "WORK");
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.DAT", "NOEXT", "SUB\\E.TXT"}) {
    disk.add_file(std::string("C:\\WORK\\") + name, name);
  }
  disk.add_file("C:\\OTHER.TXT", "other");
  disk.add_directory("C:\\WORK\\DIR.TXT");
  return disk;
}

struct DeleteCase {
  const char* name;
  std::vector<std::string> left;
};

void PrintTo(const DeleteCase& each, std::ostream* out) { RowPrinter(out, each.name).field("left", each.left); }
const DeleteCase kDeleteCases[] = {
    {"*.txt", {"C:\\OTHER.TXT", "C:\\WORK\\D.DAT", "C:\\WORK\\NOEXT", "C:\\WORK\\SUB\\E.TXT"}},
    {"?.TXT", {"C:\\OTHER.TXT", "C:\\WORK\\D.DAT", "C:\\WORK\\NOEXT", "C:\\WORK\\SUB\\E.TXT"}},
    {"*.*", {"C:\\OTHER.TXT", "C:\\WORK\\SUB\\E.TXT"}},
    // As DOS has it, "*" is "*." and matches names without an extension only.
    {"*",
     {"C:\\OTHER.TXT", "C:\\WORK\\A.TXT", "C:\\WORK\\B.TXT", "C:\\WORK\\C.TXT", "C:\\WORK\\D.DAT",
      "C:\\WORK\\SUB\\E.TXT"}},
    {"sub\\*.*",
     {"C:\\OTHER.TXT", "C:\\WORK\\A.TXT", "C:\\WORK\\B.TXT", "C:\\WORK\\C.TXT", "C:\\WORK\\D.DAT", "C:\\WORK\\NOEXT"}},
    {"..\\OTHER.TXT",
     {"C:\\WORK\\A.TXT", "C:\\WORK\\B.TXT", "C:\\WORK\\C.TXT", "C:\\WORK\\D.DAT", "C:\\WORK\\NOEXT",
      "C:\\WORK\\SUB\\E.TXT"}},
    {"b.txt",
     {"C:\\OTHER.TXT", "C:\\WORK\\A.TXT", "C:\\WORK\\C.TXT", "C:\\WORK\\D.DAT", "C:\\WORK\\NOEXT",
      "C:\\WORK\\SUB\\E.TXT"}},
};

class DeleteFilesTable : public testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteFilesTable, DeletesEveryMatchOfTheName) {
  const DeleteCase& test = GetParam();
  MemoryDos disk = files_to_delete();
  in_run(disk, [&] { delete_files(test.name); });
  EXPECT_EQ(disk.file_names(), test.left);
}

INSTANTIATE_TEST_SUITE_P(Table, DeleteFilesTable, testing::ValuesIn(kDeleteCases), case_name<DeleteCase>);

TEST(DeleteFiles, GivesDosTheFullPathOfEachMatch) {
  MemoryDos disk = files_to_delete();
  FaultyDos dos(disk);
  in_run(dos, [&] { delete_files("?.TXT"); });
  EXPECT_EQ(dos.calls_named("find_first"), std::vector<std::string>{"find_first C:\\WORK\\?.TXT -> 0"});
  EXPECT_EQ(dos.calls_named("delete_file"),
            (std::vector<std::string>{"delete_file C:\\WORK\\A.TXT -> 0", "delete_file C:\\WORK\\B.TXT -> 0",
                                      "delete_file C:\\WORK\\C.TXT -> 0"}));
}

// Matches go in the order DOS gives them; those deleted before a failure stay deleted.
struct StopCase {
  const char* name;
  std::function<void(MemoryDos&, FaultyDos&)> prepare;
  int run_error;
};

void PrintTo(const StopCase& each, std::ostream* out) { RowPrinter(out, each.name).field("run_error", each.run_error); }
const StopCase kStopCases[] = {
    {"read-only", [](MemoryDos& disk, FaultyDos&) { disk.set_read_only("C:\\WORK\\B.TXT", true); }, 75},
    {"open for Input", [](MemoryDos&, FaultyDos&) { open_file("b.txt", 1, kInput); }, 55},
    {"open for Output", [](MemoryDos&, FaultyDos&) { open_file("B.TXT", 1, kOutput); }, 55},
    // find_first, delete A, find_next, delete B
    {"other DOS error", [](MemoryDos&, FaultyDos& dos) { dos.fail_nth_call(4, 3); }, 53},
};

class DeleteFilesStopTable : public testing::TestWithParam<StopCase> {};

TEST_P(DeleteFilesStopTable, StopsAtTheFirstMatchThatCannotGo) {
  const StopCase& test = GetParam();
  MemoryDos disk = files_to_delete();
  FaultyDos dos(disk);
  in_run(dos, [&] {
    test.prepare(disk, dos);
    EXPECT_EQ(run_error_of([] { delete_files("C:\\WORK\\*.TXT"); }), test.run_error);
  });
  EXPECT_FALSE(disk.has_file("C:\\WORK\\A.TXT"));
  EXPECT_TRUE(disk.has_file("C:\\WORK\\B.TXT"));
  EXPECT_TRUE(disk.has_file("C:\\WORK\\C.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Table, DeleteFilesStopTable, testing::ValuesIn(kStopCases), case_name<StopCase>);

}  // namespace
