// The text operations that the programs apply to their texts.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/hot_inline.h"
#include "runtime/run_error.h"
#include "runtime/run_state.h"
#include "runtime/string_space.h"
#include "runtime/strings.h"

namespace {

std::string_view view_of(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A constant lies outside the arena: its part is a copy.
[[gnu::noinline]] int32_t copy_of_constant(StringSpace& space, const uint8_t* from, size_t count) {
  return space.copy_outside_into_temporary({from, count});
}

// A part of no bytes is the empty text, which takes neither slot nor room.
LAYER_HOT_INLINE VarString empty_part(StringSpace& space, const TextOperand& text, const StringSpace::Operand& found) {
  space.release_operand(text, found);
  return VarString();
}

// `count` bytes of an operand found before, from `from` on, as a new
// temporary. The slot and the room come first; the operand's bytes are read
// only afterwards, since taking room may have moved them, and the operand
// goes last. A part of a text of the arena shares its bytes, which then move
// with it. The operand comes as its VarString (nullptr for a constant) and
// handle, so that the caller's TextOperand stays out of memory; the handle
// goes back, not a VarString, which a call returns through memory.
[[gnu::noinline]] int32_t part_in_full(const VarString* text, int32_t handle, const uint8_t* from, size_t count) {
  StringSpace& space = string_space();
  StringSpace::Operand part{{from, count}, handle};
  int32_t made = part.in_arena() ? space.new_shared_temporary(space.offset_of(part.bytes), count)
                                 : copy_of_constant(space, from, count);
  if (part.temporary()) space.release_temporary_text(*text, handle);
  return made;
}

// Most parts are of a variable and pass their checks at once: nothing is
// released and nothing can fail, so they need no call; nor does the part of
// an empty field. The others go the whole way.
LAYER_HOT_INLINE VarString part_of(StringSpace& space, const TextOperand& text, const StringSpace::Operand& found,
                                   size_t from, size_t count) {
  if (count == 0) return empty_part(space, text, found);
  if (!found.of_variable() || !space.usual_room(count)) {
    return StringSpace::text_of(
        part_in_full(StringSpace::operand_text(text), found.handle, found.bytes.data() + from, count));
  }
  return StringSpace::text_of(space.new_usual_shared_temporary(space.offset_of(found.bytes) + from, count));
}

// Whether 4 to 16 bytes agree, as two overlapping words of 8 or 4: the way
// most fields' heads compare, without a call.
LAYER_HOT_INLINE bool same_short_bytes(const uint8_t* one, const uint8_t* other, size_t count) {
  auto words_agree = [&](auto width) {
    using Word = typename decltype(width)::type;
    Word a_head, a_tail, b_head, b_tail;
    std::memcpy(&a_head, one, sizeof(Word));
    std::memcpy(&b_head, other, sizeof(Word));
    std::memcpy(&a_tail, one + count - sizeof(Word), sizeof(Word));
    std::memcpy(&b_tail, other + count - sizeof(Word), sizeof(Word));
    return ((a_head ^ b_head) | (a_tail ^ b_tail)) == 0;
  };
  if (count >= 8) return words_agree(std::type_identity<uint64_t>());
  return words_agree(std::type_identity<uint32_t>());
}

// Whether `count` bytes agree.
bool same_bytes(const uint8_t* one, const uint8_t* other, size_t count) {
  if (count >= 4 && count <= 16) return same_short_bytes(one, other, count);
  if (count == 0) return true;
  return std::memcmp(one, other, count) == 0;
}

#if defined(__SSE2__)
// Of the sixteen places from `at` on, those where a pattern whose first and
// last bytes lie `last` apart may start: a bit for each.
LAYER_HOT_INLINE unsigned places_to_compare(const uint8_t* at, size_t last, __m128i first_byte, __m128i last_byte) {
  __m128i firsts = _mm_cmpeq_epi8(first_byte, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  __m128i lasts = _mm_cmpeq_epi8(last_byte, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + last)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(firsts, lasts)));
}

// Whether the pattern (two bytes or more) starts at `at`, whose first and
// last bytes are known to agree with it; a short one without a call, so that
// the search around it keeps its registers.
LAYER_HOT_INLINE bool pattern_at(const uint8_t* at, std::string_view pattern) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(pattern.data());
  if (pattern.size() < 4) return at[1] == bytes[1];
  if (pattern.size() <= 16) return same_short_bytes(at, bytes, pattern.size());
  return std::memcmp(at, bytes, pattern.size()) == 0;
}

// Fast path of the search (the rule is std::string_view::find, below in
// position_of) for a text of the arena and a pattern of two bytes or more:
// sixteen places are tested at a time on the pattern's first and last bytes,
// and only those compared in full. The arena is readable past every text, so
// the blocks run over its end, and a place past the last one ends the search.
// Must give find's place; FindAgreesWithAPlainSearchEverywhere holds it to that.
LAYER_HOT_INLINE size_t find_in_arena(std::string_view text, std::string_view pattern) {
  size_t last = pattern.size() - 1;
  if (text.size() <= last) return std::string_view::npos;
  size_t places = text.size() - last;
  const __m128i first_byte = _mm_set1_epi8(pattern.front());
  const __m128i last_byte = _mm_set1_epi8(pattern.back());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t at = 0; at < places; at += 16) {
    unsigned candidates = places_to_compare(bytes + at, last, first_byte, last_byte);
    if (candidates == 0) [[likely]] {
      continue;  // as most blocks hold no place to compare
    }
    for (; candidates != 0; candidates &= candidates - 1) {
      size_t place = at + static_cast<size_t>(std::countr_zero(candidates));
      if (place >= places) return std::string_view::npos;
      if (pattern_at(bytes + place, pattern)) return place;
    }
  }
  return std::string_view::npos;
}
#endif

void check_count(int16_t count) {
  if (count < 0) raise_run_error(RunError::illegal_function_call);
}

VarString left_part_steps(const TextOperand& text, int16_t count) {
  check_count(count);
  StringSpace& space = string_space();
  StringSpace::Operand found = space.find_operand(text);
  return part_of(space, text, found, 0, std::min(static_cast<size_t>(count), found.bytes.size()));
}

VarString right_part_steps(const TextOperand& text, int16_t count) {
  check_count(count);
  StringSpace& space = string_space();
  StringSpace::Operand found = space.find_operand(text);
  size_t length = found.bytes.size();
  size_t kept = std::min(static_cast<size_t>(count), length);
  return part_of(space, text, found, length - kept, kept);
}

VarString mid_part_steps(const TextOperand& text, int16_t start, int16_t count) {
  check_count(count);
  if (start < 1) raise_run_error(RunError::illegal_function_call);
  StringSpace& space = string_space();
  size_t from = static_cast<size_t>(start) - 1;
  StringSpace::Operand found = space.find_operand(text);
  size_t length = found.bytes.size();
  if (from >= length) return part_of(space, text, found, 0, 0);
  return part_of(space, text, found, from, std::min(static_cast<size_t>(count), length - from));
}

int16_t text_length_steps(const TextOperand& text) {
  StringSpace& space = string_space();
  StringSpace::Operand found = space.find_operand(text);
  space.release_operand(text, found);
  return static_cast<int16_t>(found.bytes.size());
}

// The position that find_text gives, for the operands found.
int16_t position_of(const StringSpace::Operand& text, const StringSpace::Operand& pattern) {
  std::string_view haystack = view_of(text.bytes);
  std::string_view needle = view_of(pattern.bytes);
  if (haystack.empty()) return 0;
  if (needle.empty()) return 1;
#if defined(__SSE2__)
  if (text.in_arena() && needle.size() >= 2) {
    size_t found = find_in_arena(haystack, needle);
    return found == std::string_view::npos ? 0 : static_cast<int16_t>(found + 1);
  }
#endif
  // The rule: the first place where the pattern starts.
  size_t found = haystack.find(needle);
  return found == std::string_view::npos ? 0 : static_cast<int16_t>(found + 1);
}

int16_t find_text_steps(const TextOperand& text, const TextOperand& pattern) {
  StringSpace& space = string_space();
  StringSpace::Operand found_text = space.find_operand(text);
  StringSpace::Operand found_pattern = space.find_operand(pattern);
  int16_t position = position_of(found_text, found_pattern);
  space.release_operand(text, found_text);
  space.release_operand(pattern, found_pattern);
  return position;
}

VarString join_text_steps(const TextOperand& first, const TextOperand& second) {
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
  uint8_t* into = space.made_bytes(length);
  std::span<const uint8_t> head = space.operand_bytes(first);
  std::span<const uint8_t> tail = space.operand_bytes(second);
  copy_text_bytes(into, head.data(), head.size());
  copy_text_bytes(into + first_length, tail.data(), tail.size());
  space.release_operand(first);
  space.release_operand(second);
  return StringSpace::text_of(handle);
}

Truth same_text_steps(const TextOperand& first, const TextOperand& second) {
  StringSpace& space = string_space();
  StringSpace::Operand one = space.find_operand(first);
  StringSpace::Operand other = space.find_operand(second);
  bool same =
      one.bytes.size() == other.bytes.size() && same_bytes(one.bytes.data(), other.bytes.data(), one.bytes.size());
  space.release_operand(first, one);
  space.release_operand(second, other);
  return same ? kTrue : kFalse;
}

void assign_text_steps(VarString& variable, const TextOperand& text) {
  StringSpace& space = string_space();
  const VarString* source = StringSpace::operand_text(text);
  if (source != nullptr && space.is_temporary(StringSpace::handle_of(*source))) {
    // Moved without copying; the variable's previous text goes first.
    int32_t handle = StringSpace::handle_of(*source);
    StringSpace::forget(*source);
    variable = StringSpace::text_of(handle);
    return;
  }
  StringSpace::Operand found = space.find_operand(text);
  VarString copy = part_of(space, text, found, 0, found.bytes.size());
  variable = std::move(copy);
}

}  // namespace

// Each operation that can fail is its steps inside the outermost call, which
// keeps the call site for a failure report.
VarString left_part(const TextOperand& text, int16_t count, std::source_location where) {
  return outermost_call(where, left_part_steps, text, count);
}

VarString right_part(const TextOperand& text, int16_t count, std::source_location where) {
  return outermost_call(where, right_part_steps, text, count);
}

VarString mid_part(const TextOperand& text, int16_t start, int16_t count, std::source_location where) {
  return outermost_call(where, mid_part_steps, text, start, count);
}

VarString mid_part_within_call(const TextOperand& text, int16_t start, int16_t count) {
  return mid_part_steps(text, start, count);
}

int16_t text_length(const TextOperand& text) { return text_length_steps(text); }

int16_t find_text(const TextOperand& text, const TextOperand& pattern) { return find_text_steps(text, pattern); }

VarString join_text(const TextOperand& first, const TextOperand& second, std::source_location where) {
  return outermost_call(where, join_text_steps, first, second);
}

Truth same_text(const TextOperand& first, const TextOperand& second) { return same_text_steps(first, second); }

void assign_text(VarString& variable, const TextOperand& text, std::source_location where) {
  outermost_call(where, assign_text_steps, variable, text);
}
