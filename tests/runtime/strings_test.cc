/*
 * Checks the layer's text operations, their temporary slots and the string space by running small
 * bodies inside a run and comparing bytes, RunError numbers and the two usage counters. A text
 * reaches an operation as a constant, a variable or a temporary, and an operation that reads a
 * temporary releases it. That is why many bodies call text_length on a result before they look at
 * the counters, while text_of merely copies the bytes out. The errors met here are 5 for a bad
 * argument or a too long result, 14 for no room and 16 for no slot.
 */
#include "runtime/strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/frame.h"
#include "runtime/layer_hooks.h"
#include "runtime/layer_probes.h"
#include "runtime/text_building.h"
#include "tests/support/hex.h"
#include "tests/support/layer_runs.h"
#include "tests/support/memory_dos.h"
#include "tests/support/test_module.h"

namespace {

// Runs the body as the main body of a run; the run itself must end normally.
std::string text_of(const VarString& text) { return ::text_of(text.bytes()); }

// The view borrows the string's bytes. In a call such as assign_text(variable,
// view(patterned(50))) the string lives until the end of the full expression, so the bytes are
// still there while the operation reads them.
std::string_view view(const std::string& text) { return text; }

// A text made here that is not empty holds one slot and its length in room until an operation
// reads it, an assignment takes it over or a RunError releases it.
VarString temporary(std::string_view text) { return make_temporary(bytes_of(text)); }

// A text of the given length whose bytes differ from place to place.
std::string patterned(size_t length, char seed = 'a') {
  std::string text(length, '\0');
  // The bytes repeat after 23 places, from 'a' to 'w' with the default seed, so a text shifted by
  // 1 to 22 places does not compare equal. Different seeds tell texts apart that were made for
  // different owners.
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(seed + static_cast<char>(i % 23));
  return text;
}

// Each operation is checked with its operands in each of the three forms.
enum class Form { constant, variable, temporary };
const Form kForms[] = {Form::constant, Form::variable, Form::temporary};

const char* form_name(Form form) {
  return form == Form::constant ? "constant" : form == Form::variable ? "variable" : "temporary";
}

// Holds one operand in the form asked for, so that a test can run the same case over all three. It
// must outlive the TextOperand that it hands out, since the constant form is a view of its own
// string.
struct Operand {
  Operand(Form form_of, std::string_view text)
      : form(form_of), constant(text), held(form_of == Form::temporary ? temporary(text) : VarString()) {
    if (form == Form::variable) assign_text(held, text);
  }
  // A variable and a temporary are handed over the same way, as the VarString itself; the
  // operation has to tell them apart and release just the temporary.
  TextOperand operand() const {
    if (form == Form::constant) return std::string_view(constant);
    return held;
  }
  // The room that the operand still takes after the operation: a constant takes none of the string
  // space and a temporary has been released, so a variable alone counts, with 3 bytes for "abc".
  size_t room() const { return form == Form::variable ? constant.size() : 0; }

  Form form;
  std::string constant;
  VarString held;  // declared after constant: built from it
};

// Fills slots, with one byte of room for each. Dropping the vector does not release the texts: a
// test has to read them with an operation, raise a RunError or end the run.
std::vector<VarString> hold_temporaries(int count) {
  std::vector<VarString> held;
  for (int i = 0; i < count; ++i) held.push_back(temporary("t"));
  return held;
}

// --- The three parts -------------------------------------------------------

enum class Part { left, right, mid };

// One call of a part operation with its outcome. On an error the expected text is empty and is not
// compared.
struct PartCase {
  const char* name;
  Part part;
  std::string_view text;
  int16_t start;  // mid only
  int16_t count;
  std::string_view expected;
  int error;
};

// The start of a mid part counts from 1: from place 9 of ten bytes, a count of 4 finds just the
// two bytes "89". A start past the end gives the empty text, but a start below 1 or a negative
// count raises 5 even where the result would be empty anyway, as with count -1 and start 20.
const PartCase kPartCases[] = {
    {"left, count beyond the length", Part::left, "abc", 0, 8, "abc", 0},
    {"left, count the length", Part::left, "abc", 0, 3, "abc", 0},
    {"left, count inside", Part::left, "abc", 0, 2, "ab", 0},
    {"left, count 0", Part::left, "abc", 0, 0, "", 0},
    {"left, count -1", Part::left, "abc", 0, -1, "", 5},
    {"left, count -32768", Part::left, "abc", 0, -32768, "", 5},
    {"left of the empty text", Part::left, "", 0, 5, "", 0},
    {"right, count 0", Part::right, "a", 0, 0, "", 0},
    {"right, count beyond the length", Part::right, "a", 0, 2, "a", 0},
    {"right, count inside", Part::right, "abcdef", 0, 2, "ef", 0},
    {"right, count -1", Part::right, "abc", 0, -1, "", 5},
    {"mid, the text ends first", Part::mid, "0123456789", 9, 4, "89", 0},
    {"mid, start just past the end", Part::mid, "0123456789", 11, 4, "", 0},
    {"mid, start far past the end", Part::mid, "0123456789", 32767, 4, "", 0},
    {"mid, start at the last byte", Part::mid, "0123456789", 10, 1, "9", 0},
    {"mid, inside", Part::mid, "0123456789", 2, 3, "123", 0},
    {"mid, the whole text", Part::mid, "0123456789", 1, 32767, "0123456789", 0},
    {"mid, count 0", Part::mid, "0123456789", 3, 0, "", 0},
    {"mid, start 0", Part::mid, "0123456789", 0, 4, "", 5},
    {"mid, start -32768", Part::mid, "0123456789", -32768, 4, "", 5},
    {"mid, count -1 with a good start", Part::mid, "0123456789", 5, -1, "", 5},
    {"mid, count -1 with start 0", Part::mid, "0123456789", 0, -1, "", 5},
    {"mid, count -1 with start past the end", Part::mid, "0123456789", 20, -1, "", 5},
    {"mid of the empty text", Part::mid, "", 1, 1, "", 0},
    {"mid of the empty text, start 0", Part::mid, "", 0, 1, "", 5},
};

VarString apply(const PartCase& c, TextOperand text) {
  switch (c.part) {
    case Part::left: return left_part(text, c.count);
    case Part::right: return right_part(text, c.count);
    case Part::mid: return mid_part(text, c.start, c.count);
  }
  // Not reached for the three parts above; it gives the function a result on the path after the
  // switch.
  return VarString();
}

// The counters are read twice: inside the step, while the result is live, and after it, when just
// a variable operand may remain. This shows both that the operand went during the operation and
// that the result goes when it is read.
TEST(TextParts, GiveTheirBytesAndLeaveNothingBehind) {
  in_run([] {
    for (const PartCase& c : kPartCases) {
      for (Form form : kForms) {
        SCOPED_TRACE(std::string(c.name) + ", operand a " + form_name(form));
        Operand text(form, c.text);
        std::string got;
        bool result_is_temporary = false;
        // -1 and 0 stand until the step gets past the operation; on a RunError they stay as they
        // are, which is why they are compared in the cases without an error alone.
        int temporaries_with_result = -1;
        size_t room_with_result = 0;
        int error = run_error_of([&] {
          VarString result = apply(c, text.operand());
          // The bytes are copied out here because text_length below releases the result.
          got = text_of(result);
          result_is_temporary = result.is_temporary();
          temporaries_with_result = live_temporaries();
          room_with_result = string_space_bytes_in_use();
          // Reading the result releases it. Without this call its slot and room would still be
          // counted in the checks after the step.
          text_length(result);
        });
        EXPECT_EQ(error, c.error);
        if (c.error == 0) {
          EXPECT_EQ(got, c.expected);
          // An empty result is the permanent empty text; the operand is gone.
          EXPECT_EQ(result_is_temporary, !c.expected.empty());
          EXPECT_EQ(temporaries_with_result, c.expected.empty() ? 0 : 1);
          // A variable "abc" cut to "ab" takes 3 + 2 = 5 bytes here, though a part shares its
          // operand's bytes: a part is counted at its full length.
          EXPECT_EQ(room_with_result, text.room() + c.expected.size());
        }
        // These checks hold for the error cases too: a temporary operand is gone after a RunError,
        // and a variable still has its text.
        if (form == Form::temporary) {
          EXPECT_EQ(text.held.length(), 0);
        } else if (form == Form::variable) {
          EXPECT_EQ(text_of(text.held), c.text);
        }
        EXPECT_EQ(live_temporaries(), 0);
        EXPECT_EQ(string_space_bytes_in_use(), text.room());
        // Assigning the empty text gives up the variable's room; the end of the Operand's lifetime
        // would not, and the next case would start with bytes in use.
        text.held = VarString();
        EXPECT_EQ(string_space_bytes_in_use(), 0u);
      }
    }
  });
}

// --- The operations that only read their operands ---------------------------

enum class Reader { length, find, same };

// One call of a reading operation. The operation takes its operands from text and other, and the
// length cases leave other empty.
struct ReadCase {
  const char* name;
  Reader reader;
  std::string_view text;
  std::string_view other;  // the pattern of find, the second text of same
  int expected;
};

// find answers the place counted from 1, or 0 for not found: "aab" in "aaab" is at 2, after a
// first try that fails on its third byte. An empty pattern is found at 1 in "abc" but gives 0 in
// the empty text. same answers -1 for equal texts and 0 otherwise, comparing lengths as well as
// bytes.
const ReadCase kReadCases[] = {
    {"length of the empty text", Reader::length, "", "", 0},
    {"length of bytes with a zero", Reader::length, std::string_view("a\0b", 3), "", 3},
    {"find at the start", Reader::find, "Chain 7", "Chain", 1},
    {"find after four bytes", Reader::find, "abcdChain", "Chain", 5},
    {"find is case sensitive", Reader::find, "abcdchain", "Chain", 0},
    {"find an empty pattern", Reader::find, "abc", "", 1},
    {"find in the empty text", Reader::find, "", "abc", 0},
    {"find an empty pattern in the empty text", Reader::find, "", "", 0},
    {"find a pattern longer than the text", Reader::find, "abc", "abcd", 0},
    {"find the pattern as the whole text", Reader::find, "abc", "abc", 1},
    {"find at the last byte", Reader::find, "abc", "c", 3},
    {"find after a false start", Reader::find, "aaab", "aab", 2},
    {"find a high byte", Reader::find, "a\xE9z", "\xE9", 2},
    {"same texts", Reader::same, "Volume #", "Volume #", -1},
    {"same with a digit more", Reader::same, "Volume #", "Volume #1", 0},
    {"same with a lower-case first letter", Reader::same, "Volume #", "volume #", 0},
    {"same with the shorter second", Reader::same, "Volume #1", "Volume #", 0},
    {"same of two empty texts", Reader::same, "", "", -1},
    {"same of empty and not", Reader::same, "", "a", 0},
    {"same with a high byte", Reader::same, "a\x80", "a\x80", -1},
};

int apply(const ReadCase& c, TextOperand text, TextOperand other) {
  switch (c.reader) {
    // Length has a single operand, so the other one is read here for its release; a temporary
    // would otherwise stay live and upset the counters.
    case Reader::length: text_length(other); return text_length(text);
    case Reader::find: return find_text(text, other);
    case Reader::same: return same_text(text, other);
  }
  // A value that no case expects, so a reader without a branch above would fail its check.
  return -100;
}

// Each case runs with all nine pairs of forms, since the operation must release none, one or both
// of its operands. The answer has to be the same whichever form the bytes came in.
TEST(ReadingOperations, AnswerAndReleaseTheirTemporaryOperands) {
  in_run([] {
    for (const ReadCase& c : kReadCases) {
      for (Form text_form : kForms) {
        for (Form other_form : kForms) {
          SCOPED_TRACE(std::string(c.name) + ", a " + form_name(text_form) + " and a " + form_name(other_form));
          Operand text(text_form, c.text);
          Operand other(other_form, c.other);
          // The answer is a number, so nothing of the call may remain: afterwards the counters
          // show the variable operands alone.
          EXPECT_EQ(apply(c, text.operand(), other.operand()), c.expected);
          EXPECT_EQ(live_temporaries(), 0);
          EXPECT_EQ(string_space_bytes_in_use(), text.room() + other.room());
          if (text_form == Form::temporary) {
            EXPECT_EQ(text.held.length(), 0);
          } else if (text_form == Form::variable) {
            EXPECT_EQ(text_of(text.held), c.text);
          }
          text.held = VarString();
          other.held = VarString();
        }
      }
    }
  });
}

// find_text against a plain search, with the pattern at every place of
// texts of every length up to past four blocks of sixteen, behind decoys
// that share its first and last bytes, and nowhere at all. The text is a
// constant, and a variable in the string space whose room was last held by
// a longer text with the pattern just past the variable's end: bytes that a
// search of the space may read but must not find.
TEST(ReadingOperations, FindAgreesWithAPlainSearchEverywhere) {
  const struct {
    std::string pattern;
    std::string decoy;  // the pattern's first and last bytes around others
  } cases[] = {{"Chain", "Cxxxn"},
               {"ab", "aa"},
               {"a#b", "a b"},
               {"Volume #", "V      #"},
               {"0123456789abcdef", "0--------------f"},
               {"0123456789abcdefg", "0---------------g"}};
  in_run([&] {
    for (const auto& c : cases) {
      for (size_t length = c.pattern.size(); length <= 72; ++length) {
        // The last round puts the place one beyond where the pattern fits, and the text then goes
        // without it: for "Chain" in five bytes, place 0 holds the pattern and place 1 leaves it
        // out.
        for (size_t place = 0; place + c.pattern.size() <= length + 1; ++place) {
          std::string text(length, '.');
          // The decoys stand one byte apart from the start of the text, at 0, 6, 12 and so on for
          // "Cxxxn", and only where a whole one fits. The pattern is laid over them afterwards, so
          // it may cut into a decoy on either side.
          for (size_t at = 0; at + c.decoy.size() <= length; at += c.decoy.size() + 1) {
            text.replace(at, c.decoy.size(), c.decoy);
          }
          if (place + c.pattern.size() <= length) text.replace(place, c.pattern.size(), c.pattern);
          // The expected answer comes from the finished text and not from the place, so it stays
          // right whatever the decoys and the pattern form together. A find at index 4 becomes 5.
          size_t found = text.find(c.pattern);
          int expected = found == std::string::npos ? 0 : static_cast<int>(found) + 1;
          ASSERT_EQ(find_text(text, c.pattern), expected) << "\"" << text << "\", \"" << c.pattern << "\"";
          // A new, empty space in each round lets the two texts below take the same room.
          start_string_space();
          VarString variable;
          // The pattern without its first byte follows the text's end directly, so a match that
          // starts on the last byte would be completed by bytes outside. With "ab" missing from
          // "aa", the space holds "aabab": a search that ran over the end would answer 2, where 0
          // is right.
          assign_text(variable, text + c.pattern.substr(1) + c.pattern);
          // The long text has to go before the short one is made, or the short one would be laid
          // elsewhere and followed by other bytes.
          variable = VarString();
          assign_text(variable, text);
          ASSERT_EQ(find_text(variable, c.pattern), expected) << "in the space: \"" << text << "\"";
        }
      }
    }
    // A text that ends where the space ends.
    start_string_space();
    VarString filler;
    VarString last;
    // The filler and the 40 bytes of the last text use up the capacity exactly. The "C" is then
    // the last byte of the space, and a match of "Chain" from there would need four bytes beyond
    // it. The pattern ".C" still has to be found, at places 39 and 40.
    assign_text(filler, std::string(kStringSpaceCapacity - 40, '.'));
    assign_text(last, std::string(39, '.') + "C");
    EXPECT_EQ(find_text(last, "Chain"), 0);
    EXPECT_EQ(find_text(last, ".C"), 39);
  });
}

// Both operands name the same temporary, so it may go once, and not before both have been read.
// Counters back at zero show that its slot and its bytes were given up.
TEST(ReadingOperations, ReleaseAnOperandGivenTwiceOnce) {
  in_run([] {
    VarString both = temporary("Chain");
    VarString kept = temporary("kept");
    EXPECT_EQ(find_text(both, both), 1);
    EXPECT_EQ(same_text(kept, kept), kTrue);
    EXPECT_EQ(live_temporaries(), 0);
    EXPECT_EQ(string_space_bytes_in_use(), 0u);
  });
}

// --- join_text ------------------------------------------------------------

struct JoinCase {
  const char* name;
  std::string first;
  std::string second;
  int error;
};

// The limit is 32767 bytes: 32000 + 767 reaches it and passes, 32766 + 2 goes one over and raises
// 5.
TEST(JoinText, JoinsUpToTheLongestTextAndNoFurther) {
  const std::vector<JoinCase> cases = {
      {"two texts", "Vol", "ume", 0},
      {"empty first", "", "x", 0},
      {"empty second", "x", "", 0},
      {"both empty", "", "", 0},
      {"the longest text", patterned(32000), patterned(767, 'A'), 0},
      {"the longest text and nothing", patterned(32767), "", 0},
      {"one byte too long", patterned(32766), "ab", 5},
      {"two texts of 20000 bytes", patterned(20000), patterned(20000, 'A'), 5},
  };
  in_run([&] {
    for (const JoinCase& c : cases) {
      for (Form first_form : kForms) {
        for (Form second_form : kForms) {
          SCOPED_TRACE(std::string(c.name) + ", a " + form_name(first_form) + " and a " + form_name(second_form));
          Operand first(first_form, c.first);
          Operand second(second_form, c.second);
          std::string got;
          int temporaries_with_result = -1;
          int error = run_error_of([&] {
            VarString joined = join_text(first.operand(), second.operand());
            got = text_of(joined);
            temporaries_with_result = live_temporaries();
            // Releases the joined text, which would otherwise be counted below.
            text_length(joined);
          });
          EXPECT_EQ(error, c.error);
          if (c.error == 0) {
            // A plain truth check keeps texts of up to 32767 bytes out of the failure message.
            EXPECT_TRUE(got == c.first + c.second);
            EXPECT_EQ(temporaries_with_result, got.empty() ? 0 : 1);
          }
          EXPECT_EQ(live_temporaries(), 0);
          // The same sum holds after error 5: the variables keep their texts and temporary
          // operands are gone.
          EXPECT_EQ(string_space_bytes_in_use(), first.room() + second.room());
          first.held = VarString();
          second.held = VarString();
        }
      }
    }
  });
}

// The 40000 bytes would neither fit in the space of 100 nor make a legal text. The length is
// judged first, so the error is 5 and not 14; the operands are constants and take no room
// themselves.
TEST(JoinText, RefusesATooLongResultBeforeLookingForRoom) {
  in_run([] {
    start_string_space(100);
    std::string half = patterned(20000);
    EXPECT_EQ(run_error_of([&] { join_text(view(half), view(half)); }), 5);
  });
}

// --- Assignment -------------------------------------------------------------

TEST(Assignment, MovesATemporaryWithoutCopying) {
  in_run([] {
    // A copy of 120 bytes would not fit beside the temporary.
    start_string_space(200);
    VarString variable;
    VarString text = temporary(patterned(120));
    // The temporaries now fill all twenty slots and 139 of the 200 bytes. A copy would lack a slot
    // as well as room, so the assignment can succeed only by taking the text over.
    std::vector<VarString> others = hold_temporaries(19);
    assign_text(variable, text);
    EXPECT_EQ(text_of(variable), patterned(120));
    EXPECT_FALSE(variable.is_temporary());
    // The giver is left without a text, so reading it later cannot release what the variable now
    // owns.
    EXPECT_EQ(text.length(), 0);
    EXPECT_EQ(live_temporaries(), 19);
    EXPECT_EQ(string_space_bytes_in_use(), 120u + 19u);
    // Reads the 19 others to release them, so that the counts below concern the two variables
    // alone.
    for (VarString& other : others) text_length(other);

    VarString moved;
    // The assignment operator takes a temporary over just as assign_text does: the slot is free
    // again and the 60 bytes stay, 180 with the first text.
    moved = temporary(patterned(60, 'A'));
    EXPECT_EQ(text_of(moved), patterned(60, 'A'));
    EXPECT_FALSE(moved.is_temporary());
    EXPECT_EQ(live_temporaries(), 0);
    EXPECT_EQ(string_space_bytes_in_use(), 180u);
  });
}

TEST(Assignment, CopiesVariablesAndConstants) {
  in_run([] {
    VarString first;
    VarString second;
    assign_text(first, "Volume #");
    assign_text(second, first);
    EXPECT_EQ(text_of(second), "Volume #");
    EXPECT_EQ(string_space_bytes_in_use(), 16u);
    assign_text(first, "TDIR");  // the copy is a text of its own
    EXPECT_EQ(text_of(first), "TDIR");
    EXPECT_EQ(text_of(second), "Volume #");
    // The text is source and target at once. Its bytes have to be copied, or kept, before the
    // previous text is let go.
    assign_text(second, second);
    EXPECT_EQ(text_of(second), "Volume #");
    EXPECT_EQ(live_temporaries(), 0);
    // "TDIR" takes 4 bytes and "Volume #" 8; the old text of first and the copies made on the way
    // are gone.
    EXPECT_EQ(string_space_bytes_in_use(), 12u);
  });
}

TEST(Assignment, ReleasesThePreviousTextOnlyOnceTheNewOneIsMade) {
  in_run([] {
    start_string_space(100);
    VarString variable;
    VarString other;
    // 50 and 40 bytes leave 10 of the 100 free. That is too little for another copy of 40, but
    // just enough for the part of 10 made further down.
    assign_text(variable, view(patterned(50)));
    assign_text(other, view(patterned(40, 'A')));
    // The copy needs its 40 bytes while the previous 50 are still held.
    EXPECT_EQ(run_error_of([&] { assign_text(variable, other); }), 14);
    // The failed copy must leave the target as it was, which it could not if the previous text had
    // been released first.
    EXPECT_EQ(text_of(variable), patterned(50));
    // A temporary needs no copy: the previous text goes, the new one comes.
    variable = left_part(other, 10);
    EXPECT_EQ(text_of(variable), patterned(10, 'A'));
    // The part made 100 bytes in use for a moment; then the previous 50 went, and 10 + 40 remain.
    EXPECT_EQ(string_space_bytes_in_use(), 50u);
    assign_text(variable, other);
    // The copy of 40 now fits beside the 50 in use. After it the part of 10 is released, which
    // leaves two texts of 40.
    EXPECT_EQ(string_space_bytes_in_use(), 80u);
  });
}

TEST(Assignment, OfTheEmptyTextNeedsNeitherSlotNorRoom) {
  in_run([] {
    // 23 bytes are the 3 of "abc" and one for each of the twenty temporaries.
    start_string_space(23);
    VarString variable;
    assign_text(variable, "abc");
    std::vector<VarString> held = hold_temporaries(20);  // every slot and all the room
    assign_text(variable, "");
    EXPECT_EQ(variable.length(), 0);
    // The 3 bytes of "abc" are given back, though no slot was free to build a new text in.
    EXPECT_EQ(string_space_bytes_in_use(), 20u);
    // The empty part is the permanent empty text, so it can be made and assigned with all slots
    // taken, and the temporaries are untouched.
    assign_text(variable, left_part("abc", 0));
    EXPECT_EQ(live_temporaries(), 20);
  });
}

// A text moved into a VarString, in every form the two can have: the
// receiver ends with the text as a variable's, the giver with nothing, and
// only the text the receiver had before goes.
TEST(Assignment, MovesEveryFormOfTextIntoEveryFormOfVariable) {
  enum class Holds { nothing, variable, temporary };
  const Holds kHolds[] = {Holds::nothing, Holds::variable, Holds::temporary};
  const char* kNames[] = {"nothing", "a variable's text", "a temporary"};
  // Brings a VarString into the wanted state. For nothing it does no work, since a new VarString
  // already reads as the empty text.
  auto hold = [](Holds holds, VarString& text, std::string_view bytes) {
    if (holds == Holds::variable) assign_text(text, bytes);
    if (holds == Holds::temporary) text = VarString(temporary(bytes));
  };
  in_run([&] {
    for (Holds receiver : kHolds) {
      for (Holds giver : kHolds) {
        SCOPED_TRACE(std::string(kNames[static_cast<int>(receiver)]) + " takes " + kNames[static_cast<int>(giver)]);
        VarString kept;
        assign_text(kept, "kept");
        VarString into;
        VarString from;
        hold(receiver, into, "old");
        hold(giver, from, "new text");
        // With "old" in the receiver and "new text" in the giver, 4 + 3 + 8 bytes are in use
        // before this line and 4 + 8 after it: the text changes hands without a copy, and just the
        // receiver's old one goes.
        into = std::move(from);
        std::string expected = giver == Holds::nothing ? "" : "new text";
        EXPECT_EQ(text_of(into), expected);
        EXPECT_EQ(from.length(), 0);
        EXPECT_FALSE(into.is_temporary());
        EXPECT_EQ(live_temporaries(), 0);
        EXPECT_EQ(string_space_bytes_in_use(), 4 + expected.size());
        into = VarString();
        EXPECT_EQ(text_of(kept), "kept");
        EXPECT_EQ(string_space_bytes_in_use(), 4u);
        kept = VarString();  // texts outlive their VarStrings: each case leaves none behind
      }
    }
  });
}

// --- Temporary slots --------------------------------------------------------

struct Producer {
  // Names a way to make a new text, for the failure messages.
  const char* name;
  std::function<void()> make;  // makes one new temporary and keeps it
};

// Each producer runs twice: with 19 slots taken it gets the last one, with 20 taken it raises 16.
// The variable and the vector live outside the steps so that the lambdas can leave their texts
// there.
TEST(TemporarySlots, TheTwentyFirstRaises16) {
  VarString variable;
  std::vector<VarString> made;
  // All operands are constants, so the new text is the one thing that needs a slot. The copy made
  // by an assignment is on the list because it needs a free slot on its way into the variable.
  const Producer producers[] = {
      {"make_temporary", [&] { made.push_back(temporary("x")); }},
      {"left_part", [&] { made.push_back(left_part("abc", 2)); }},
      {"right_part", [&] { made.push_back(right_part("abc", 2)); }},
      {"mid_part", [&] { made.push_back(mid_part("abc", 2, 1)); }},
      {"join_text", [&] { made.push_back(join_text("a", "b")); }},
      {"the copy of an assignment", [&] { assign_text(variable, "abc"); }},
      {"a TextBuilder",
       [&] {
         TextBuilder builder;
         builder.append(bytes_of("x"));
         made.push_back(builder.finish());
       }},
  };
  in_run([&] {
    for (const Producer& producer : producers) {
      SCOPED_TRACE(producer.name);
      std::vector<VarString> held = hold_temporaries(19);
      EXPECT_EQ(run_error_of(producer.make), 0);
      // The texts are read before the vector is cleared, because clearing it drops the VarStrings
      // but not their slots.
      for (VarString& text : made) text_length(text);
      made.clear();
      for (VarString& text : held) text_length(text);
      variable = VarString();

      // The first batch was released above, so these twenty take all the slots again.
      held = hold_temporaries(20);
      EXPECT_EQ(run_error_of(producer.make), 16);
      EXPECT_EQ(live_temporaries(), 0);  // the abandoned expression let go of them all
      EXPECT_EQ(string_space_bytes_in_use(), 0u);
    }
  });
}

// The operands are themselves temporaries, so an operation that released them first would find a
// slot. Error 16 shows that the result's slot is asked for while they still hold theirs.
TEST(TemporarySlots, AnOperationTakesItsSlotBeforeReleasingItsOperand) {
  in_run([] {
    std::vector<VarString> held = hold_temporaries(20);
    EXPECT_EQ(run_error_of([&] { left_part(held[0], 1); }), 16);
    // The RunError before released all temporaries, so the slots have to be filled again for the
    // second check.
    held = hold_temporaries(20);
    EXPECT_EQ(run_error_of([&] { join_text(held[0], held[1]); }), 16);
  });
}

// With no slot and no byte free, anything that tried to make a text would raise 16 or 14. Each way
// to an empty result has to answer with the permanent empty text instead.
TEST(TemporarySlots, AnEmptyResultNeverFails) {
  in_run([] {
    start_string_space(20);
    std::vector<VarString> held = hold_temporaries(20);  // every slot and all the room
    EXPECT_EQ(left_part("abc", 0).length(), 0);
    EXPECT_EQ(right_part("abc", 0).length(), 0);
    // Start 4 is just past the end of the three bytes, which is allowed and gives nothing.
    EXPECT_EQ(mid_part("abc", 4, 1).length(), 0);
    EXPECT_EQ(join_text("", "").length(), 0);
    EXPECT_EQ(make_temporary({}).length(), 0);
    EXPECT_EQ(live_temporaries(), 20);
    EXPECT_EQ(string_space_bytes_in_use(), 20u);
  });
}

// --- Room -----------------------------------------------------------------

TEST(StringSpaceRoom, Raises14OnlyBeyondTheCapacity) {
  // The capacity itself is usable: 100 bytes fit into 100, and 101 raise 14.
  const struct {
    size_t length;
    int error;
  } cases[] = {{100, 0}, {101, 14}, {5000, 14}};
  in_run([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.length);
      start_string_space(100);
      std::string text = patterned(c.length);
      EXPECT_EQ(run_error_of([&] { text_length(make_temporary(bytes_of(text))); }), c.error);
      EXPECT_EQ(live_temporaries(), 0);
      EXPECT_EQ(string_space_bytes_in_use(), 0u);
    }
  });
}

// The fourth text needs 40 bytes in one piece, while the free room lies in pieces of 30 and 10. It
// fits once the third text has been moved down, and the checks after it show that the bytes moved
// along with their texts.
TEST(StringSpaceRoom, FreeRoomBetweenTextsIsFoundByCompaction) {
  in_run([] {
    start_string_space(100);
    VarString first, second, third;
    assign_text(first, view(patterned(30, 'a')));
    assign_text(second, view(patterned(30, 'A')));
    assign_text(third, view(patterned(30, '0')));
    second = VarString();  // 30 free between the texts, 10 at the end
    VarString fourth;
    assign_text(fourth, view(patterned(40, '!')));
    EXPECT_EQ(text_of(first), patterned(30, 'a'));
    EXPECT_EQ(text_of(third), patterned(30, '0'));
    EXPECT_EQ(text_of(fourth), patterned(40, '!'));
    EXPECT_EQ(string_space_bytes_in_use(), 100u);
    // 30 + 30 + 40 bytes fill the space, so not even one byte more is found.
    EXPECT_EQ(run_error_of([] { temporary("x"); }), 14);
  });
}

TEST(StringSpaceRoom, AnOperationTakesItsRoomBeforeReleasingItsOperand) {
  // Made outside the failing step: a RunError leaves it without destructors.
  const std::string sixty = patterned(60);
  in_run([&] {
    start_string_space(100);
    // The part is as long as its operand, but it is counted before the temporary goes: 60 + 60 is
    // over 100.
    EXPECT_EQ(run_error_of([&] { left_part(temporary(sixty), 60); }), 14);
    // 60 + 40 reaches the capacity exactly and passes; the right part starts at index 20.
    EXPECT_EQ(text_of(right_part(temporary(patterned(60)), 40)), patterned(60).substr(20));
  });
}

// Live texts are many but not without end: past them every new text is
// RunError 14, a temporary or a copy alike, and all the texts stay intact.
TEST(StringSpaceRoom, RunningOutOfTextsIsRunningOutOfRoom) {
  in_run([] {
    // The vector has to be longer than the number of texts the space allows. If it were used up
    // first, the error would still be 0 and the check after the loop would fail; the indexes up to
    // made + 3 used below must lie inside it too.
    std::vector<VarString> texts(10000);
    size_t made = 0;
    int error = 0;
    while (made < texts.size() && (error = run_error_of([&] { assign_text(texts[made], "x"); })) == 0) ++made;
    EXPECT_EQ(error, 14);
    EXPECT_EQ(string_space_bytes_in_use(), made);
    EXPECT_EQ(run_error_of([] { temporary("y"); }), 14);
    // A part counts as a text of its own even though it shares its operand's bytes, so it fails
    // like any other.
    EXPECT_EQ(run_error_of([&] { texts[made] = left_part(texts[0], 1); }), 14);
    // One text fewer makes room for one more, a temporary moved into a variable.
    texts[0] = VarString();
    // The temporary takes the one place that came free and keeps it when it moves into the
    // variable. The move needs no second place, or it would fail here.
    texts[made] = temporary("z");
    EXPECT_EQ(run_error_of([] { temporary("y"); }), 14);
    // Replacing a text needs a place for the new one while the old one still stands, so this fails
    // although the count would be the same afterwards.
    EXPECT_EQ(run_error_of([&] { assign_text(texts[1], "w"); }), 14);
    EXPECT_EQ(text_of(texts[made]), "z");
    for (size_t i = 1; i < made; ++i) ASSERT_EQ(text_of(texts[i]), "x") << i;
    EXPECT_EQ(live_temporaries(), 0);
    // Emptied variables hold no text: as many texts fit again, in them or
    // in others, and no more.
    for (size_t i = 1; i <= 4; ++i) texts[i] = left_part(texts[i], 0);
    // Before the loop above, texts 1 to made were in use with one byte each, which is made bytes;
    // four of them are now empty.
    EXPECT_EQ(string_space_bytes_in_use(), made - 4);
    // Four texts fill the four places that came free, two in emptied variables and two in
    // variables that had none before.
    texts[1] = temporary("a");
    assign_text(texts[2], "b");
    texts[made + 1] = temporary("c");
    assign_text(texts[made + 2], "d");
    // The variable is empty, but the temporary itself finds no place.
    EXPECT_EQ(run_error_of([&] { texts[3] = temporary("y"); }), 14);
    EXPECT_EQ(run_error_of([&] { assign_text(texts[made + 3], "y"); }), 14);
    // Text 0 was emptied early on, 1 and 2 were filled again, and 3 and 4 were left empty by the
    // failed attempt and by not being used.
    const char* expected[] = {"", "a", "b", "", ""};
    for (size_t i = 0; i <= 4; ++i) EXPECT_EQ(text_of(texts[i]), expected[i]) << i;
    EXPECT_EQ(text_of(texts[made + 1]), "c");
    EXPECT_EQ(text_of(texts[made + 2]), "d");
    for (size_t i = 5; i < made; ++i) ASSERT_EQ(text_of(texts[i]), "x") << i;
    EXPECT_EQ(string_space_bytes_in_use(), made);
  });
}

TEST(StringSpaceRoom, TheDefaultSpaceHoldsTheLongestFieldsBesideOtherTexts) {
  in_run([] {
    VarString line, field;
    assign_text(line, view(patterned(32767)));
    // 20000 + 12767 bytes make a second text of the greatest length, taken over by the variable.
    assign_text(field, join_text(view(patterned(20000)), view(patterned(12767))));
    TextBuilder builder;
    // 129 pieces of 254 bytes make 32766, and the single byte after the loop brings the field to
    // 32767.
    for (int i = 0; i < 129; ++i) builder.append(bytes_of(patterned(254)));
    builder.append(bytes_of(patterned(1)));
    // Joining with nothing still makes a new text. While the built one stands beside it, four
    // texts of 32767 bytes, 131068 in all, need room.
    EXPECT_EQ(text_length(join_text(builder.finish(), "")), 32767);
  });
}

// Assignments of random texts and parts into a few variables, checked
// against plain strings: the bytes survive every compaction and every
// release of the text a part was cut from, and 14 comes only when the live
// texts and the request together pass the capacity.
TEST(StringSpaceRoom, KeepsEveryTextThroughManyAssignments) {
  in_run([] {
    constexpr size_t kCapacity = 600;
    start_string_space(kCapacity);
    // The model holds what each variable should contain and is changed only after a step that
    // succeeded.
    VarString variables[6];
    std::string model[6];
    // The fixed seed makes the steps the same in each run, so a failing step number can be found
    // again.
    uint32_t seed = 12345;
    auto next = [&](uint32_t below) {
      seed = seed * 1103515245u + 12345u;
      // The upper bits are used because the low bits of such a generator repeat after short
      // periods; the unsigned product may wrap.
      return (seed >> 16) % below;
    };
    for (int step = 0; step < 3000; ++step) {
      SCOPED_TRACE(step);
      // Counted before the step, with the target's old text included, because the new text is made
      // while the old one is still held.
      size_t in_use = 0;
      for (const std::string& text : model) in_use += text.size();
      size_t target = next(6);
      size_t source = next(6);
      std::string wanted;
      size_t needed = 0;
      int error;
      switch (next(3)) {
        case 0: {
          wanted = patterned(next(200), static_cast<char>('a' + step % 7));
          needed = wanted.size();
          error = run_error_of([&] { assign_text(variables[target], view(wanted)); });
          break;
        }
        case 1: {
          // Parts share their operand's bytes, which must outlive the operand.
          auto count = static_cast<int16_t>(next(120));
          // The source may be the target as well. The wanted text is cut from the model before the
          // model changes, so it is built from the old bytes.
          const std::string& whole = model[source];
          // The count may exceed the length; a part then ends with its text, as the parts of plain
          // strings below do.
          size_t kept = std::min(static_cast<size_t>(count), whole.size());
          switch (next(3)) {
            case 0:
              wanted = whole.substr(0, kept);
              error = run_error_of([&] { variables[target] = left_part(variables[source], count); });
              break;
            case 1:
              wanted = whole.substr(whole.size() - kept);
              error = run_error_of([&] { variables[target] = right_part(variables[source], count); });
              break;
            default: {
              auto start = static_cast<int16_t>(1 + next(60));
              // A start past the end gives the empty text, and the test avoids substr there
              // because it throws for a position beyond the size.
              wanted =
                  static_cast<size_t>(start) <= whole.size() ? whole.substr(static_cast<size_t>(start) - 1, kept) : "";
              error = run_error_of([&] { variables[target] = mid_part(variables[source], start, count); });
              break;
            }
          }
          needed = wanted.size();
          break;
        }
        default: {
          size_t other = next(6);
          wanted = model[source] + model[other];
          needed = wanted.size();
          error = run_error_of([&] { variables[target] = join_text(variables[source], variables[other]); });
          break;
        }
      }
      // With 500 bytes in use, a new text of 100 passes and one of 101 raises 14, even if the
      // target's old text would have made way for it. Free room scattered between the texts must
      // not cause an error.
      EXPECT_EQ(error, in_use + needed > kCapacity ? 14 : 0);
      // After an error the model stays as it was, so the comparison below also checks that the
      // target kept its previous text.
      if (error == 0) model[target] = wanted;
      for (int i = 0; i < 6; ++i) ASSERT_TRUE(text_of(variables[i]) == model[i]) << "variable " << i;
      ASSERT_EQ(live_temporaries(), 0);
    }
  });
}

// --- Parts of texts in the string space ---------------------------------------

// A part of a text in the string space shares that text's bytes. Whatever
// becomes of the text afterwards, the part keeps its own: through the reuse
// of room freed at the top and through compaction.
TEST(PartsOfTexts, KeepTheirBytesWhateverBecomesOfTheirText) {
  const std::string text = patterned(40);
  const struct {
    const char* name;
    // What is done to the text once the parts have been cut from it.
    std::function<void(VarString&)> after;
    std::string whole;  // the text afterwards
  } cases[] = {
      {"the text stays", [](VarString&) {}, text},
      {"the text is emptied", [](VarString& whole) { whole = VarString(); }, ""},
      {"the text is assigned anew", [](VarString& whole) { assign_text(whole, view(patterned(40, 'Z'))); },
       patterned(40, 'Z')},
      {"the text becomes a part of itself", [](VarString& whole) { whole = mid_part(whole, 3, 30); },
       text.substr(2, 30)},
      {"the text is copied into itself", [](VarString& whole) { assign_text(whole, whole); }, text},
  };
  in_run([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // 200 bytes hold the text, its parts and two fillers at once, but not all the fillers made
      // below, so room has to be used again.
      start_string_space(200);
      VarString whole, head, middle, tail, inner;
      assign_text(whole, view(text));
      head = left_part(whole, 8);
      middle = mid_part(whole, 9, 4);
      tail = right_part(whole, 10);  // ends where the text ends, at the top
      inner = mid_part(head, 5, 6);  // a part of a part, overlapping middle
      c.after(whole);
      // Each new text takes the room freed at the top, and compaction's once the end is reached.
      VarString filler;
      // Twelve texts of 30 bytes come to 360, more than the whole space. If the room under a part
      // were taken for free, a filler would overwrite its bytes; each filler starts with a
      // different byte, which makes that visible.
      for (char seed = '0'; seed < '0' + 12; ++seed) assign_text(filler, view(patterned(30, seed)));
      EXPECT_EQ(text_of(head), text.substr(0, 8));
      EXPECT_EQ(text_of(middle), text.substr(8, 4));
      EXPECT_EQ(text_of(tail), text.substr(30));
      // Six bytes were asked for from place 5 of head, but head has eight, so four are left.
      EXPECT_EQ(text_of(inner), text.substr(4, 4));
      EXPECT_EQ(text_of(whole), c.whole);
      // Each part is counted at its own length beside the text, whether they share bytes or not;
      // the 30 is the last filler.
      EXPECT_EQ(string_space_bytes_in_use(), c.whole.size() + 8 + 4 + 10 + 4 + 30);
    }
  });
}

TEST(PartsOfTexts, OfATemporaryOutliveIt) {
  in_run([] {
    start_string_space(100);
    const std::string text = patterned(50);
    VarString head = left_part(temporary(text), 8);
    VarString tail;
    assign_text(tail, right_part(temporary(text), 8));
    // Two parts of 8 remain of the two texts of 50: the bytes outside the parts were given back
    // when the operands were released.
    EXPECT_EQ(string_space_bytes_in_use(), 16u);
    VarString filler;
    // The next filler is made before the last one goes, so 16 + 40 + 40 = 96 of the 100 bytes are
    // needed. That works only if the rest of the long texts can really be used again.
    for (char seed = 'A'; seed < 'A' + 8; ++seed) assign_text(filler, view(patterned(40, seed)));
    EXPECT_EQ(text_of(head), text.substr(0, 8));
    EXPECT_EQ(text_of(tail), text.substr(42));
  });
}

// A part takes its room as a copy would: 14 exactly where a copy's would come.
TEST(PartsOfTexts, TakeTheRoomOfACopy) {
  in_run([] {
    start_string_space(100);
    VarString whole;
    assign_text(whole, view(patterned(60)));
    VarString part = left_part(whole, 40);  // the whole capacity
    EXPECT_EQ(string_space_bytes_in_use(), 100u);
    EXPECT_EQ(run_error_of([&] { text_length(mid_part(whole, 60, 1)); }), 14);
    part = VarString();
    // 60 + 41 is one byte over the capacity, and the 40 on the next line reach it exactly,
    // although the bytes are already in the space as part of the text.
    EXPECT_EQ(run_error_of([&] { text_length(right_part(whole, 41)); }), 14);
    EXPECT_EQ(run_error_of([&] { text_length(right_part(whole, 40)); }), 0);
    // What the parts held is free again: two copies of 20 fit.
    VarString first = mid_part(whole, 1, 20);
    VarString second;
    assign_text(second, view(patterned(20, 'A')));
    // 60 + 20 + 20: the part and the copy are counted alike.
    EXPECT_EQ(string_space_bytes_in_use(), 100u);
    EXPECT_EQ(text_of(first), patterned(60).substr(0, 20));
  });
}

// --- TextBuilder ------------------------------------------------------------

TEST(TextBuilder, GrowsToTheLongestTextAndNoFurther) {
  const struct {
    size_t length;
    int error;
  } cases[] = {{32767, 0}, {32768, 5}, {40000, 5}};
  in_run([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.length);
      std::string field = patterned(c.length);
      std::string got;
      int error = run_error_of([&] {
        TextBuilder builder;
        // At 255 bytes a piece, 32767 bytes take 128 full pieces and one of 127. With 32768 the
        // last piece has 128 bytes and raises 5, and with 40000 the 129th piece does, so the
        // length check after the loop is reached by the longest field alone.
        for (size_t at = 0; at < field.size(); at += 255) {
          builder.append(bytes_of(std::string_view(field).substr(at, 255)));
        }
        EXPECT_EQ(builder.length(), 32767);
        VarString text = builder.finish();
        got = text_of(text);
        text_length(text);
      });
      EXPECT_EQ(error, c.error);
      if (c.error == 0) {
        EXPECT_TRUE(got == field);
      }
      // The same limit has to hold when the whole field comes in a single append.
      EXPECT_EQ(run_error_of([&] {
                  TextBuilder builder;
                  builder.append(bytes_of(field));
                  text_length(builder.finish());
                }),
                c.error);
      EXPECT_EQ(live_temporaries(), 0);
      EXPECT_EQ(string_space_bytes_in_use(), 0u);
    }
  });
}

TEST(TextBuilder, TakesItsSlotFirstAndRoomAsItGrows) {
  in_run([] {
    start_string_space(1000);
    std::vector<VarString> held = hold_temporaries(19);
    TextBuilder builder;
    // The builder has no bytes yet but already holds the twentieth slot, so a field cannot fail
    // for want of a slot halfway through.
    EXPECT_EQ(live_temporaries(), 20);
    EXPECT_EQ(run_error_of([] { TextBuilder another; }), 16);

    // The RunError released the temporaries; this drops the VarStrings that still name them.
    held = hold_temporaries(0);
    TextBuilder field;
    field.append(bytes_of(patterned(600)));
    [[maybe_unused]] VarString other = temporary(patterned(300, 'A'));  // in the way of the field's growth
    const std::string too_many = patterned(101);
    // 600 + 300 + 101 is one byte over the 1000. The error also lets go of the builder's own slot,
    // as the next line shows.
    EXPECT_EQ(run_error_of([&] { field.append(bytes_of(too_many)); }), 14);
    EXPECT_EQ(live_temporaries(), 0);
  });
  in_run([] {
    start_string_space(1000);
    TextBuilder field;
    field.append(bytes_of(patterned(600)));
    VarString other = temporary(patterned(300, 'A'));
    // 600 + 300 + 100 fills the space exactly, so the field must grow without a second copy of its
    // 600 bytes.
    field.append(bytes_of(patterned(100, '0')));  // on the line
    EXPECT_TRUE(text_of(field.finish()) == patterned(600) + patterned(100, '0'));
    EXPECT_TRUE(text_of(other) == patterned(300, 'A'));
  });
}

TEST(TextBuilder, GrowsAtItsEndWhenOtherTextsFollowIt) {
  in_run([] {
    start_string_space(10);
    VarString before, after;
    assign_text(before, "aaaa");
    TextBuilder field;
    field.append(bytes_of("bb"));
    assign_text(after, "cc");
    before = VarString();
    // "aaaa" left 4 bytes free at the front, and 2 are free behind "cc". The field has to end up
    // with its 6 bytes in one piece, with "cc" intact beside it.
    field.append(bytes_of("BBBB"));  // fits only once the space is compacted
    EXPECT_EQ(field.length(), 6);
    EXPECT_EQ(text_of(after), "cc");
    EXPECT_EQ(text_of(field.finish()), "bbBBBB");
    // text_of does not release the finished text, so its 6 bytes count together with the 2 of
    // "cc".
    EXPECT_EQ(string_space_bytes_in_use(), 8u);
  });
}

TEST(TextBuilder, AnEmptyFieldIsTheEmptyText) {
  in_run([] {
    TextBuilder field;
    // The slot that the builder took at the start is given back, because an empty field ends as
    // the permanent empty text.
    VarString text = field.finish();
    EXPECT_FALSE(text.is_temporary());
    EXPECT_EQ(live_temporaries(), 0);
  });
}

// --- Runs -----------------------------------------------------------------

TEST(StringSpaceRuns, EachRunStartsEmptyAndOldTextsReadEmpty) {
  VarString kept_from_first_run;
  VarString variable_from_first_run;
  // An optional lets the temporary be built in place during the first run. Assigning it to a
  // VarString declared out here would turn it into a variable's text, and the case of a stale
  // temporary would be lost.
  std::optional<VarString> temporary_from_first_run;
  in_run([&] {
    temporary_from_first_run.emplace(temporary("left over"));
    kept_from_first_run = temporary("first run");
    kept_from_first_run = VarString();
    VarString made = temporary("temporary of the first run");
    assign_text(variable_from_first_run, "variable of the first run");
    kept_from_first_run = std::move(made);
    // Both texts named through kept_from_first_run were taken over as a variable's, so the one in
    // the optional is the one temporary left.
    EXPECT_EQ(live_temporaries(), 1);
  });
  in_run([&] {
    EXPECT_EQ(live_temporaries(), 0);
    EXPECT_EQ(string_space_bytes_in_use(), 0u);
    // New texts are made before the old VarStrings are read, so a stale one that still reached
    // into the space could show bytes of this run.
    VarString fresh = temporary("second run");
    VarString also_fresh;
    assign_text(also_fresh, "another text");
    EXPECT_EQ(kept_from_first_run.length(), 0);
    EXPECT_EQ(variable_from_first_run.length(), 0);
    EXPECT_EQ(temporary_from_first_run->length(), 0);
    // Assigning over a stale text releases nothing of this run.
    kept_from_first_run = VarString();
    assign_text(variable_from_first_run, "x");
    EXPECT_EQ(text_of(fresh), "second run");
    EXPECT_EQ(text_of(also_fresh), "another text");
    // 10 + 12 + 1 bytes: the two new texts and the "x".
    EXPECT_EQ(string_space_bytes_in_use(), 23u);
  });
}

TEST(StringSpaceRuns, ARunErrorReleasesTheTemporariesButNotTheVariables) {
  in_run([] {
    VarString variable;
    assign_text(variable, "kept");
    VarString first = temporary("one");
    VarString second = temporary("two");
    // Start 0 raises 5 with first as the operand; second takes no part in the call and is released
    // all the same.
    EXPECT_EQ(run_error_of([&] { mid_part(first, 0, 1); }), 5);
    EXPECT_EQ(live_temporaries(), 0);
    EXPECT_EQ(second.length(), 0);
    EXPECT_EQ(text_of(variable), "kept");
    EXPECT_EQ(string_space_bytes_in_use(), 4u);
    // New temporaries take the slots again: the released ones still read empty.
    VarString third = temporary("three");
    VarString fourth = temporary("four");
    // The old VarStrings must not read "three" or "four", even though the new texts may sit in the
    // slots that they once named.
    EXPECT_EQ(first.length(), 0);
    EXPECT_EQ(second.length(), 0);
    EXPECT_EQ(text_of(third), "three");
    EXPECT_EQ(text_of(fourth), "four");
  });
}

}  // namespace
