// The text operations that the programs apply to their texts.

#include <algorithm>
#include <cstddef>
#include <utility>

#include "runtime/frame.h"
#include "runtime/run_error.h"
#include "runtime/string_space.h"
#include "runtime/strings.h"

namespace {

// `count` bytes of the operand from index `from` as a new temporary. The slot
// and the room come first; the operand's bytes are read only afterwards,
// since taking room may have moved them, and the operand goes last.
VarString part_of(const TextOperand& text, size_t from, size_t count) {
  if (count == 0) {
    text.release();
    return VarString();
  }
  StringSpace& space = string_space();
  int32_t handle = space.new_temporary(count);
  std::span<const uint8_t> source = text.bytes().subspan(from, count);
  std::copy(source.begin(), source.end(), space.writable(handle).begin());
  text.release();
  return StringSpace::text_of(handle);
}

size_t length_of(const TextOperand& text) { return text.bytes().size(); }

void check_count(int16_t count) {
  if (count < 0) raise_run_error(RunError::illegal_function_call);
}

}  // namespace

VarString left_part(TextOperand text, int16_t count, std::source_location where) {
  OutermostCall call(where);
  check_count(count);
  return part_of(text, 0, std::min(static_cast<size_t>(count), length_of(text)));
}

VarString right_part(TextOperand text, int16_t count, std::source_location where) {
  OutermostCall call(where);
  check_count(count);
  size_t length = length_of(text);
  size_t kept = std::min(static_cast<size_t>(count), length);
  return part_of(text, length - kept, kept);
}

VarString mid_part(TextOperand text, int16_t start, int16_t count, std::source_location where) {
  OutermostCall call(where);
  check_count(count);
  if (start < 1) raise_run_error(RunError::illegal_function_call);
  size_t from = static_cast<size_t>(start) - 1;
  size_t length = length_of(text);
  if (from >= length) return part_of(text, 0, 0);
  return part_of(text, from, std::min(static_cast<size_t>(count), length - from));
}

int16_t text_length(TextOperand text, std::source_location where) {
  OutermostCall call(where);
  auto length = static_cast<int16_t>(length_of(text));
  text.release();
  return length;
}

int16_t find_text(TextOperand text, TextOperand pattern, std::source_location where) {
  OutermostCall call(where);
  std::span<const uint8_t> haystack = text.bytes();
  std::span<const uint8_t> needle = pattern.bytes();
  int16_t position = 0;
  if (haystack.empty()) {
    position = 0;
  } else if (needle.empty()) {
    position = 1;
  } else {
    auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    if (found != haystack.end()) position = static_cast<int16_t>(found - haystack.begin() + 1);
  }
  text.release();
  pattern.release();
  return position;
}

VarString join_text(TextOperand first, TextOperand second, std::source_location where) {
  OutermostCall call(where);
  size_t first_length = length_of(first);
  size_t length = first_length + length_of(second);
  if (length > static_cast<size_t>(kMaxTextLength)) raise_run_error(RunError::illegal_function_call);
  if (length == 0) {
    first.release();
    second.release();
    return VarString();
  }
  StringSpace& space = string_space();
  int32_t handle = space.new_temporary(length);
  std::span<uint8_t> into = space.writable(handle);
  std::span<const uint8_t> head = first.bytes();
  std::span<const uint8_t> tail = second.bytes();
  std::copy(head.begin(), head.end(), into.begin());
  std::copy(tail.begin(), tail.end(), into.begin() + static_cast<ptrdiff_t>(first_length));
  first.release();
  second.release();
  return StringSpace::text_of(handle);
}

Truth same_text(TextOperand first, TextOperand second, std::source_location where) {
  OutermostCall call(where);
  std::span<const uint8_t> a = first.bytes();
  std::span<const uint8_t> b = second.bytes();
  bool same = std::equal(a.begin(), a.end(), b.begin(), b.end());
  first.release();
  second.release();
  return same ? kTrue : kFalse;
}

void assign_text(VarString& variable, TextOperand text, std::source_location where) {
  OutermostCall call(where);
  const VarString* source = StringSpace::operand_text(text);
  if (source != nullptr && source->is_temporary()) {
    // Moved without copying; the variable's previous text goes first.
    int32_t handle = StringSpace::handle_of(*source);
    StringSpace::forget(*source);
    variable = StringSpace::text_of(handle);
    return;
  }
  VarString copy = part_of(text, 0, length_of(text));
  variable = std::move(copy);
}
