// The number statements on files and texts: write_number_line,
// write_integer_line, number_to_text, text_to_number's copy, read_number.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/frame.h"
#include "runtime/layer_hooks.h"
#include "runtime/layer_probes.h"
#include "runtime/numbers.h"
#include "runtime/run_error.h"
#include "runtime/strings.h"
#include "runtime/text_building.h"
#include "runtime/text_files.h"
#include "tests/support/hex.h"
#include "tests/support/memory_dos.h"
#include "tests/support/number_values.h"
#include "tests/support/test_module.h"

namespace {

// The bytes that the body writes to OUT.TXT, opened as file 1.
std::string written_by(const std::function<void()>& body) {
  MemoryDos disk;
  RunResult run = run_program(
      disk,
      [&] {
        open_file("OUT.TXT", 1, kOutput);
        body();
        close_file({1});
      },
      kTestModule);
  EXPECT_EQ(run.error_code, 0) << run.output;
  return disk.file_bytes("OUT.TXT");
}

// Runs the body with IN.TXT holding the bytes, opened as file 1.
int error_reading(const std::string& bytes, const std::function<void()>& body) {
  MemoryDos disk;
  disk.add_file("IN.TXT", bytes);
  int error = -1;
  run_program(
      disk,
      [&] {
        open_file("IN.TXT", 1, kInput);
        error = run_error_of(body);
      },
      kTestModule);
  return error;
}

std::vector<VarString> hold_temporaries(int count) {
  std::vector<VarString> held;
  for (int i = 0; i < count; ++i) held.push_back(make_temporary(bytes_of("t")));
  return held;
}

TEST(WriteNumberLine, ListFormThenCrLf) {
  struct LineCase {
    float value;
    std::string bytes;
  };
  const LineCase kCases[] = {
      {0.0f, hex("20 30 20 0D 0A")},
      {-0.0f, hex("20 30 20 0D 0A")},
      {1.0f, hex("20 31 20 0D 0A")},
      {5.0f, hex("20 35 20 0D 0A")},
      {12.0f, hex("20 31 32 20 0D 0A")},
      {-3.0f, hex("2D 33 20 0D 0A")},
      {2.5f, hex("20 32 2E 35 20 0D 0A")},
      {0.5f, hex("20 2E 35 20 0D 0A")},
      {1e4f, hex("20 31 30 30 30 30 20 0D 0A")},
      {9999999.0f, hex("20 39 39 39 39 39 39 39 20 0D 0A")},
      {1e7f, hex("20 31 45 2B 30 37 20 0D 0A")},
      {12345678.0f, " 1.234568E+07 \r\n"},
      {1e11f, " 1E+11 \r\n"},
      {-FLT_MAX, "-3.402823E+38 \r\n"},
  };
  for (const LineCase& test : kCases) {
    EXPECT_EQ(to_hex(written_by([&] { write_number_line(1, single_of(test.value)); })), to_hex(test.bytes))
        << test.value;
  }
}

TEST(WriteIntegerLine, ListFormThenCrLf) {
  EXPECT_EQ(to_hex(written_by([] { write_integer_line(1, -32768); })), "2D 33 32 37 36 38 20 0D 0A");
  EXPECT_EQ(to_hex(written_by([] { write_integer_line(1, 0); })), "20 30 20 0D 0A");
  EXPECT_EQ(to_hex(written_by([] { write_integer_line(1, 32767); })), "20 33 32 37 36 37 20 0D 0A");
  // The integer 1 and the Single 1 give the same five bytes.
  EXPECT_EQ(written_by([] { write_integer_line(1, 1); }), written_by([] { write_number_line(1, 1); }));
}

TEST(WriteNumberLine, EachNumberOnALineOfItsOwn) {
  std::string bytes = written_by([] {
    write_number_line(1, 1);
    write_integer_line(1, -3);
    write_number_line(1, single_of(0.5f));
  });
  EXPECT_EQ(to_hex(bytes), "20 31 20 0D 0A 2D 33 20 0D 0A 20 2E 35 20 0D 0A");
}

// The text is built in a fixed buffer: with every temporary slot taken and
// no room at all, a number is still written.
TEST(WriteNumberLine, TakesNoStringSpace) {
  std::string bytes = written_by([] {
    start_string_space(20);
    std::vector<VarString> held = hold_temporaries(kTemporarySlots);
    size_t in_use = string_space_bytes_in_use();
    write_number_line(1, single_of(123.456f));
    write_integer_line(1, 7);
    EXPECT_EQ(live_temporaries(), kTemporarySlots);
    EXPECT_EQ(string_space_bytes_in_use(), in_use);
  });
  EXPECT_EQ(bytes, " 123.456 \r\n 7 \r\n");
}

TEST(WriteNumberLine, RunErrorsOfTheFileLayer) {
  struct ErrorCase {
    const char* name;
    std::function<void()> statement;
    int error;
  };
  const ErrorCase kCases[] = {
      {"no file under the number", [] { write_number_line(2, 1.0f); }, 52},
      {"number 0", [] { write_integer_line(0, 1); }, 52},
      {"an Input file", [] { write_number_line(3, 1.0f); }, 54},
  };
  for (const ErrorCase& test : kCases) {
    MemoryDos disk;
    disk.add_file("IN.TXT", "1\r\n");
    int error = 0;
    run_program(
        disk,
        [&] {
          open_file("IN.TXT", 3, kInput);
          error = run_error_of(test.statement);
        },
        kTestModule);
    EXPECT_EQ(error, test.error) << test.name;
  }
}

TEST(NumberToText, ATemporaryWithoutTheListBlank) {
  MemoryDos disk;
  run_program(
      disk,
      [] {
        const std::pair<float, const char*> kCases[] = {
            {13.0f, "20 31 33"}, {5.0f, "20 35"}, {-3.0f, "2D 33"}, {1e7f, "20 31 45 2B 30 37"}};
        for (const auto& [value, bytes] : kCases) {
          VarString text = number_to_text(single_of(value));
          EXPECT_TRUE(text.is_temporary());
          EXPECT_EQ(to_hex(text.bytes()), bytes);
          TextOperand(text).release();
        }
        EXPECT_EQ(live_temporaries(), 0);
        EXPECT_EQ(string_space_bytes_in_use(), 0u);
      },
      kTestModule);
}

TEST(NumberToText, RunErrorsOfTheStringSpace) {
  MemoryDos disk;
  run_program(
      disk,
      [] {
        std::vector<VarString> held = hold_temporaries(kTemporarySlots);
        EXPECT_EQ(run_error_of([] { number_to_text(1); }), 16);
        start_string_space(10);                                       // room for one text of 6 bytes, not for two
        [[maybe_unused]] VarString first = number_to_text(10000000);  // takes the room
        EXPECT_EQ(run_error_of([] { number_to_text(10000000); }), 14);
      },
      kTestModule);
}

// The operand goes once copied, and the copy once read: nothing is left.
TEST(TextToNumber, ReleasesTheOperandAndItsCopy) {
  MemoryDos disk;
  run_program(
      disk,
      [] {
        EXPECT_EQ(double_of(text_to_number(make_temporary(bytes_of(" 42 ")))), 42);
        EXPECT_EQ(live_temporaries(), 0);
        EXPECT_EQ(string_space_bytes_in_use(), 0u);

        VarString variable;
        assign_text(variable, "-7.5");
        EXPECT_EQ(double_of(text_to_number(variable)), -7.5);
        EXPECT_EQ(double_of(text_to_number(variable)), -7.5);  // a variable keeps its text
        EXPECT_EQ(string_space_bytes_in_use(), 4u);

        // Also when the conversion fails, no temporary is left behind.
        EXPECT_EQ(run_error_of([] { text_to_number(make_temporary(bytes_of("1.5%"))); }), 13);
        EXPECT_EQ(live_temporaries(), 0);
      },
      kTestModule);
}

TEST(TextToNumber, TheCopyNeedsASlotAndRoom) {
  MemoryDos disk;
  run_program(
      disk,
      [] {
        // 20 live temporaries: the copy of any text, the empty one too, finds no
        // slot. (The RunError releases them all.)
        for (std::string_view text : {"1", ""}) {
          std::vector<VarString> held = hold_temporaries(kTemporarySlots);
          EXPECT_EQ(run_error_of([&] { text_to_number(text); }), 16) << '"' << text << '"';
        }
        // 19: the copy takes the last slot.
        {
          std::vector<VarString> held = hold_temporaries(kTemporarySlots - 1);
          EXPECT_EQ(double_of(text_to_number("8")), 8);
        }
        // The copy has one zero byte after the text.
        start_string_space(8);
        EXPECT_EQ(double_of(text_to_number("1234567")), 1234567);
        EXPECT_EQ(run_error_of([] { text_to_number("12345678"); }), 14);

        // A text of the greatest length is copied and read.
        start_string_space();
        std::string longest = "9" + std::string(kMaxTextLength - 1, ' ');
        EXPECT_EQ(double_of(text_to_number(std::string_view(longest))), 9);
        EXPECT_EQ(string_space_bytes_in_use(), 0u);
      },
      kTestModule);
}

// The copy is made while a temporary operand still holds its slot and its
// bytes; the zero byte needs room even after the empty text, and the longest
// text needs none for it.
TEST(TextToNumber, TheCopyComesBeforeTheOperandGoes) {
  struct RoomCase {
    const char* name;
    size_t capacity;
    std::string text;
    bool temporary;  // given as a temporary, else as a constant
    double value;
    int error;
  };
  constexpr auto kLongest = static_cast<size_t>(kMaxTextLength);
  const std::string longest = "7" + std::string(kLongest - 1, ' ');
  const std::string one_short = "6" + std::string(kLongest - 2, ' ');
  const RoomCase kCases[] = {
      {"a temporary and its copy on the line", 8, "123", true, 123, 0},
      {"a temporary and its copy one over", 8, "1234", true, 0, 14},
      {"the empty text's zero byte", 1, "", false, 0, 0},
      {"no room for the empty text's zero byte", 0, "", false, 0, 14},
      {"the longest text needs no zero byte", kLongest, longest, false, 7, 0},
      {"the longest text one over", kLongest - 1, longest, false, 0, 14},
      {"one byte shorter, with its zero byte", kLongest, one_short, false, 6, 0},
      {"one byte shorter, one over", kLongest - 1, one_short, false, 0, 14},
  };
  MemoryDos disk;
  run_program(
      disk,
      [&] {
        for (const RoomCase& test : kCases) {
          start_string_space(test.capacity);
          double value = -1;
          int error = run_error_of([&] {
            value = double_of(test.temporary ? text_to_number(make_temporary(bytes_of(test.text)))
                                             : text_to_number(std::string_view(test.text)));
          });
          EXPECT_EQ(error, test.error) << test.name;
          if (test.error == 0) {
            EXPECT_EQ(value, test.value) << test.name;
          }
          EXPECT_EQ(live_temporaries(), 0) << test.name;
          EXPECT_EQ(string_space_bytes_in_use(), 0u) << test.name;
        }
        // A temporary operand and 19 others: the copy would be the 21st.
        start_string_space();
        std::vector<VarString> held = hold_temporaries(kTemporarySlots - 1);
        EXPECT_EQ(run_error_of([] { text_to_number(make_temporary(bytes_of("5"))); }), 16);
      },
      kTestModule);
}

TEST(TextToNumber, StoredIntoASingle) {
  MemoryDos disk;
  run_program(
      disk,
      [] {
        EXPECT_EQ(run_error_of([] { to_single(text_to_number("9E99")); }), 6);
        VarString text = number_to_text(to_single(text_to_number("3.4E38")));
        EXPECT_EQ(to_hex(text.bytes()), to_hex(std::string_view(" 3.4E+38")));
      },
      kTestModule);
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<float> values;  // read in turn
  int error;                  // raised by the read after them, 0 if none is tried
};

TEST(ReadNumber, FieldsOfAFile) {
  const ReadCase kCases[] = {
      {"the counter form, line used up", hex("20 31 20 0D 0A"), {1.0f}, 62},
      {"comma and line end", hex("31 32 2C 33 0D 0A"), {12.0f, 3.0f}, 62},
      {"blank, comma, blank", hex("20 31 32 20 2C 20 37"), {12.0f, 7.0f}, 62},
      {"two numbers on a line", hex("31 32 20 33 34 0D 0A"), {12.0f, 34.0f}, 62},
      {"LF-only line ends join", hex("31 0A 32 0A"), {12.0f}, 62},
      {"no number", hex("61 62 63 0D 0A"), {0.0f}, 62},
      {"empty file", "", {}, 62},
      {"the CR ends an empty field", hex("20 20 0D 0A"), {0.0f}, 62},
      {"rounded to a Single", "3.4E38\r\n", {3.4e38f}, 0},
      {"tiny becomes zero", "1E-50\r\n", {0.0f}, 0},
      {"beyond a Single", "9E99\r\n", {}, 6},
      {"beyond binary64", "1E400\r\n", {}, 6},
      {"a suffix", "12%,40000&\r\n", {12.0f, 40000.0f}, 0},
      {"a bad suffix", "1.5%\r\n", {}, 13},
      {"a radix number", "&HFFFF,&H1F\r\n", {-1.0f, 31.0f}, 0},
  };
  for (const ReadCase& test : kCases) {
    std::vector<float> values;
    int error = error_reading(test.bytes, [&] {
      for (size_t i = 0; i < test.values.size(); ++i) values.push_back(float_of(read_number(1)));
      if (test.error != 0) read_number(1);
      EXPECT_EQ(live_temporaries(), 0);
    });
    EXPECT_EQ(error, test.error) << test.name;
    EXPECT_EQ(values, test.values) << test.name;
  }
}

// A field of up to 255 bytes is read in place; a longer one is gathered as a
// temporary, which the read releases.
TEST(ReadNumber, LongFields) {
  Single value = 0;
  std::string in_place = "5" + std::string(254, 'x');
  EXPECT_EQ(error_reading(in_place + "\r\n",
                          [&] {
                            start_string_space(8);  // no room for any copy of the field
                            value = read_number(1);
                            EXPECT_EQ(string_space_bytes_in_use(), 0u);
                          }),
            0);
  EXPECT_EQ(value, single_of(5.0f));
  for (size_t length : {256u, 32767u}) {
    std::string field = "5" + std::string(length - 1, 'x');
    value = 0;
    EXPECT_EQ(error_reading(field,
                            [&] {
                              value = read_number(1);
                              EXPECT_EQ(live_temporaries(), 0);
                              EXPECT_EQ(string_space_bytes_in_use(), 0u);
                            }),
              0)
        << length;
    EXPECT_EQ(value, single_of(5.0f)) << length;
  }
}

TEST(ReadNumber, RunErrorsOfTheFileLayer) {
  EXPECT_EQ(error_reading("1\r\n", [] { read_number(2); }), 52);
  MemoryDos disk;
  int error = 0;
  run_program(
      disk,
      [&] {
        open_file("OUT.TXT", 1, kOutput);
        error = run_error_of([] { read_number(1); });
      },
      kTestModule);
  EXPECT_EQ(error, 62);  // an Output file
}

}  // namespace
