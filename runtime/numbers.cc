// Single arithmetic and the number statements: writing, converting and reading numbers.

#include <cstdint>
#include <optional>
#include <span>

#include "runtime/dos_characters.h"
#include "runtime/numbers_cores.h"
#include "runtime/run_error.h"
#include "runtime/run_state.h"
#include "runtime/strings.h"
#include "runtime/text_building.h"
#include "runtime/text_files.h"
#include "runtime/text_files_steps.h"

namespace {

Single store_single(Binary64 value) {
  Single result;
  if (!single_of_binary64(value, result)) raise_run_error(RunError::overflow);
  return result;
}

void write_list_form(FileNumber number, const char* text, int length) {
  // 1. The file of the statement.
  select_output_file(number);
  // 2. One item and a blank; a width of 255 never breaks a line before it.
  for (int i = 0; i < length; ++i) write_byte(static_cast<uint8_t>(text[i]));
  write_byte(' ');
  // 3. The line ends, and so does the statement.
  write_byte(kCarriageReturn);
  write_byte(kLineFeed);
  end_statement();
}

// The sum, none beyond a Single: RunError 6.
std::optional<Single> add_numbers_steps(Single first, Single second) {
  Single sum;
  if (!sum_of_singles(first, second, sum)) return std::nullopt;
  return sum;
}

Single number_at_most_steps(Single value, Single limit) {
  if (compare_numbers(value, limit) == Comparison::greater) raise_run_error(RunError::overflow);
  return value;
}

// The value stored, none beyond a Single: RunError 6.
std::optional<Single> to_single_steps(Binary64 value) {
  Single result;
  if (!single_of_binary64(value, result)) return std::nullopt;
  return result;
}

void write_number_line_steps(FileNumber number, Single value) {
  // The number text (single_number_text in numbers_text.cc), in a fixed
  // buffer: writing a number takes no string space.
  char text[kNumberTextMax];
  int length = single_number_text(value, text);
  write_list_form(number, text, length);
}

void write_integer_line_steps(FileNumber number, int16_t value) {
  char text[kNumberTextMax];
  int length = integer_number_text(value, text);
  write_list_form(number, text, length);
}

VarString number_to_text_steps(Single value) {
  char text[kNumberTextMax];
  int length = single_number_text(value, text);
  return make_temporary(std::span(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(length)));
}

Binary64 text_to_number_steps(const TextOperand& text) {
  // 1. The copy with its zero byte after the text is not built: the bytes are
  // converted where they lie, and end at a zero byte or at their end as the
  // copy would. The copy would take its slot and its room before the operand
  // is released, so RunError 16 and 14 come exactly when it could not be made.
  // A text of the greatest length has no room for the zero byte.
  ReadOperand read = read_as_copied(text, 1);
  // 2. The conversion. A RunError of it leaves the operand to the abandon
  // actions, which release every temporary, as they would the copy.
  Binary64 value = convert_number_text(read.bytes);
  // 3. The operand goes.
  release_read_operand(text, read);
  return value;
}

Single read_number_steps(FileNumber number) {
  // 1. The file of the statement.
  select_input_file(number);
  // 2. Its next field, of the numeric kind.
  ScannedField field = scan_field(FieldKind::numeric);
  // 3. A field of up to 255 bytes is read where it lies; a longer one was
  // gathered as a temporary, released once read.
  Binary64 value = convert_number_text(field.bytes);
  // Emptying it releases the gathered text's bytes, and its slot while it is a temporary.
  field.spilled = VarString();
  // 4. The value stored as a Single (RunError 6 beyond it).
  Single result = store_single(value);
  // 5. The statement ends.
  end_statement();
  return result;
}

}  // namespace

// Each operation is its steps inside the outermost call, which keeps the call
// site for a failure report; the sum and the store, which fail only by their
// overflow, keep it only then.
Single add_numbers(Single first, Single second, std::source_location where) {
  return call_failing_only_by(where, RunError::overflow, add_numbers_steps, first, second);
}

Single number_at_most(Single value, Single limit, std::source_location where) {
  return outermost_call(where, number_at_most_steps, value, limit);
}

Single to_single(Binary64 value, std::source_location where) {
  return call_failing_only_by(where, RunError::overflow, to_single_steps, value);
}

void write_number_line(FileNumber number, Single value, std::source_location where) {
  outermost_call(where, write_number_line_steps, number, value);
}

void write_integer_line(FileNumber number, int16_t value, std::source_location where) {
  outermost_call(where, write_integer_line_steps, number, value);
}

VarString number_to_text(Single value, std::source_location where) {
  return outermost_call(where, number_to_text_steps, value);
}

Binary64 text_to_number(const TextOperand& text, std::source_location where) {
  return outermost_call(where, text_to_number_steps, text);
}

Single read_number(FileNumber number, std::source_location where) {
  return outermost_call(where, read_number_steps, number);
}
