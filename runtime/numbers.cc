// Single arithmetic and the number statements: writing, converting and reading numbers.

#include <cmath>
#include <cstdint>
#include <span>

#include "runtime/numbers.h"
#include "runtime/run_error.h"
#include "runtime/run_state.h"
#include "runtime/string_space.h"
#include "runtime/strings.h"
#include "runtime/strings_internal.h"
#include "runtime/text_files.h"
#include "runtime/text_files_steps.h"

namespace {

// The largest Single plus half a unit in its last place: from here on a
// value rounds to infinity.
constexpr double kSingleLimit = 0x1.ffffffp127;

Single store_single(double value) {
  // Also false for an invalid operation's NaN.
  if (!(std::fabs(value) < kSingleLimit)) raise_run_error(RunError::overflow);
  return static_cast<Single>(value);
}

void write_list_form(FileNumber number, const char* text, int length) {
  // 1.
  select_output_file(number);
  // 3. One item; a width of 255 never breaks a line before it.
  for (int i = 0; i < length; ++i) write_byte(static_cast<uint8_t>(text[i]));
  write_byte(' ');
  // 4.
  write_byte(0x0D);
  write_byte(0x0A);
  end_statement();
}

}  // namespace

Comparison compare_numbers(double first, double second) {
  if (first < second) return Comparison::less;
  if (first > second) return Comparison::greater;
  return Comparison::equal;
}

static Single add_numbers_steps(Single first, Single second) {
  // The double sum has more than twice a Single's bits, so its rounding to a
  // Single is the binary32 sum.
  return store_single(static_cast<double>(first) + static_cast<double>(second));
}

Single add_numbers(Single first, Single second, std::source_location where) {
  return outermost_call(where, add_numbers_steps, first, second);
}

static Single to_single_steps(double value) {
  return store_single(value);
}

Single to_single(double value, std::source_location where) {
  return outermost_call(where, to_single_steps, value);
}

static void write_number_line_steps(FileNumber number, Single value) {
  // 2. A fixed buffer: writing a number takes no string space.
  char text[kNumberTextMax];
  int length = single_number_text(value, text);
  write_list_form(number, text, length);
}

void write_number_line(FileNumber number, Single value, std::source_location where) {
  outermost_call(where, write_number_line_steps, number, value);
}

static void write_integer_line_steps(FileNumber number, int16_t value) {
  char text[kNumberTextMax];
  int length = integer_number_text(value, text);
  write_list_form(number, text, length);
}

void write_integer_line(FileNumber number, int16_t value, std::source_location where) {
  outermost_call(where, write_integer_line_steps, number, value);
}

static VarString number_to_text_steps(Single value) {
  char text[kNumberTextMax];
  int length = single_number_text(value, text);
  return make_temporary(std::span(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(length)));
}

VarString number_to_text(Single value, std::source_location where) {
  return outermost_call(where, number_to_text_steps, value);
}

static double text_to_number_steps(const TextOperand& text) {
  // 1. The copy with its zero byte after the text is not built: the bytes are
  // converted where they lie, and end at a zero byte or at their end as the
  // copy would. The copy would take its slot and its room before the operand
  // is released, so RunError 16 and 14 come exactly when it could not be made.
  // A text of the greatest length has no room for the zero byte.
  StringSpace& space = string_space();
  std::span<const uint8_t> bytes = space.operand_bytes(text);
  size_t copy_length = bytes.size() < static_cast<size_t>(kMaxTextLength) ? bytes.size() + 1 : bytes.size();
  if (!space.temporary_slot_free()) raise_run_error(RunError::string_formula_too_complex);
  if (!space.room_for_temporary(copy_length)) raise_run_error(RunError::out_of_string_space);
  // A RunError of the conversion leaves the operand to the abandon actions,
  // which release every temporary, as they would the copy.
  double value = convert_number_text(bytes);
  space.release_operand(text);
  return value;
}

double text_to_number(const TextOperand& text, std::source_location where) {
  return outermost_call(where, text_to_number_steps, text);
}

static Single read_number_steps(FileNumber number) {
  // 1., 2.
  select_input_file(number);
  ScannedField field = scan_field(FieldKind::numeric);
  // 3. A field of up to 255 bytes is read where it lies; a longer one was
  // gathered as a temporary, released once read.
  double value = convert_number_text(field.bytes);
  // Emptying it releases the gathered text's bytes, and its slot while it is a temporary.
  field.spilled = VarString();
  // 4., 5.
  Single result = store_single(value);
  end_statement();
  return result;
}

Single read_number(FileNumber number, std::source_location where) {
  return outermost_call(where, read_number_steps, number);
}
