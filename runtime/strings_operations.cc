// The text operations that the programs apply to their texts.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runtime/run_error.h"
#include "runtime/run_state.h"
#include "runtime/string_space.h"
#include "runtime/strings.h"

namespace {

std::string_view view_of(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// `count` bytes of the operand from index `from` as a new temporary. The slot
// and the room come first; the operand's bytes are read only afterwards,
// since taking room may have moved them, and the operand goes last.
VarString part_of(StringSpace& space, const TextOperand& text, size_t from, size_t count) {
  if (count == 0) {
    space.release_operand(text);
    return VarString();
  }
  int32_t handle = space.new_temporary(count);
  copy_text_bytes(space.writable(handle).data(), space.operand_bytes(text).data() + from, count);
  space.release_operand(text);
  return StringSpace::text_of(handle);
}

// Whether `count` bytes agree: up to 16 as two overlapping words of 8 or 4,
// the way most fields' heads compare, without a call.
bool same_bytes(const uint8_t* one, const uint8_t* other, size_t count) {
  auto words_agree = [&](auto width) {
    using Word = typename decltype(width)::type;
    Word a_head, a_tail, b_head, b_tail;
    std::memcpy(&a_head, one, sizeof(Word));
    std::memcpy(&b_head, other, sizeof(Word));
    std::memcpy(&a_tail, one + count - sizeof(Word), sizeof(Word));
    std::memcpy(&b_tail, other + count - sizeof(Word), sizeof(Word));
    return ((a_head ^ b_head) | (a_tail ^ b_tail)) == 0;
  };
  if (count >= 8 && count <= 16) return words_agree(std::type_identity<uint64_t>());
  if (count >= 4 && count < 8) return words_agree(std::type_identity<uint32_t>());
  if (count == 0) return true;
  return std::memcmp(one, other, count) == 0;
}

void check_count(int16_t count) {
  if (count < 0) raise_run_error(RunError::illegal_function_call);
}

}  // namespace

static VarString left_part_steps(const TextOperand& text, int16_t count) {
  check_count(count);
  StringSpace& space = string_space();
  return part_of(space, text, 0, std::min(static_cast<size_t>(count), space.operand_bytes(text).size()));
}

VarString left_part(const TextOperand& text, int16_t count, std::source_location where) {
  return outermost_call(where, left_part_steps, text, count);
}

static VarString right_part_steps(const TextOperand& text, int16_t count) {
  check_count(count);
  StringSpace& space = string_space();
  size_t length = space.operand_bytes(text).size();
  size_t kept = std::min(static_cast<size_t>(count), length);
  return part_of(space, text, length - kept, kept);
}

VarString right_part(const TextOperand& text, int16_t count, std::source_location where) {
  return outermost_call(where, right_part_steps, text, count);
}

static VarString mid_part_steps(const TextOperand& text, int16_t start, int16_t count) {
  check_count(count);
  if (start < 1) raise_run_error(RunError::illegal_function_call);
  StringSpace& space = string_space();
  size_t from = static_cast<size_t>(start) - 1;
  size_t length = space.operand_bytes(text).size();
  if (from >= length) return part_of(space, text, 0, 0);
  return part_of(space, text, from, std::min(static_cast<size_t>(count), length - from));
}

VarString mid_part(const TextOperand& text, int16_t start, int16_t count, std::source_location where) {
  return outermost_call(where, mid_part_steps, text, start, count);
}

static int16_t text_length_steps(const TextOperand& text) {
  StringSpace& space = string_space();
  auto length = static_cast<int16_t>(space.operand_bytes(text).size());
  space.release_operand(text);
  return length;
}

int16_t text_length(const TextOperand& text, std::source_location where) {
  return outermost_call(where, text_length_steps, text);
}

static int16_t find_text_steps(const TextOperand& text, const TextOperand& pattern) {
  StringSpace& space = string_space();
  std::string_view haystack = view_of(space.operand_bytes(text));
  std::string_view needle = view_of(space.operand_bytes(pattern));
  int16_t position = 0;
  if (haystack.empty()) {
    position = 0;
  } else if (needle.empty()) {
    position = 1;
  } else if (size_t found = haystack.find(needle); found != std::string_view::npos) {
    position = static_cast<int16_t>(found + 1);
  }
  space.release_operand(text);
  space.release_operand(pattern);
  return position;
}

int16_t find_text(const TextOperand& text, const TextOperand& pattern, std::source_location where) {
  return outermost_call(where, find_text_steps, text, pattern);
}

static VarString join_text_steps(const TextOperand& first, const TextOperand& second) {
  StringSpace& space = string_space();
  size_t first_length = space.operand_bytes(first).size();
  size_t length = first_length + space.operand_bytes(second).size();
  if (length > static_cast<size_t>(kMaxTextLength)) raise_run_error(RunError::illegal_function_call);
  if (length == 0) {
    space.release_operand(first);
    space.release_operand(second);
    return VarString();
  }
  int32_t handle = space.new_temporary(length);
  uint8_t* into = space.writable(handle).data();
  std::span<const uint8_t> head = space.operand_bytes(first);
  std::span<const uint8_t> tail = space.operand_bytes(second);
  copy_text_bytes(into, head.data(), head.size());
  copy_text_bytes(into + first_length, tail.data(), tail.size());
  space.release_operand(first);
  space.release_operand(second);
  return StringSpace::text_of(handle);
}

VarString join_text(const TextOperand& first, const TextOperand& second, std::source_location where) {
  return outermost_call(where, join_text_steps, first, second);
}

static Truth same_text_steps(const TextOperand& first, const TextOperand& second) {
  StringSpace& space = string_space();
  std::span<const uint8_t> one = space.operand_bytes(first);
  std::span<const uint8_t> other = space.operand_bytes(second);
  bool same = one.size() == other.size() && same_bytes(one.data(), other.data(), one.size());
  space.release_operand(first);
  space.release_operand(second);
  return same ? kTrue : kFalse;
}

Truth same_text(const TextOperand& first, const TextOperand& second, std::source_location where) {
  return outermost_call(where, same_text_steps, first, second);
}

static void assign_text_steps(VarString& variable, const TextOperand& text) {
  StringSpace& space = string_space();
  const VarString* source = StringSpace::operand_text(text);
  if (source != nullptr && space.is_temporary(StringSpace::handle_of(*source))) {
    // Moved without copying; the variable's previous text goes first.
    int32_t handle = StringSpace::handle_of(*source);
    StringSpace::forget(*source);
    variable = StringSpace::text_of(handle);
    return;
  }
  VarString copy = part_of(space, text, 0, space.operand_bytes(text).size());
  variable = std::move(copy);
}

void assign_text(VarString& variable, const TextOperand& text, std::source_location where) {
  outermost_call(where, assign_text_steps, variable, text);
}
