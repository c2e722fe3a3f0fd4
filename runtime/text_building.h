#pragma once

// What the layer's other modules build texts with: the file layer's field
// scanner and the number layer. Main bodies use the operations of strings.h.

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/strings.h"

inline constexpr int kTemporarySlots = 20;
// Room for two fields of the longest length beside the programs' other texts.
// A build whose data area is small sets less: a field of the longest length
// may then end in RunError 14.
#ifdef STRING_SPACE_CAPACITY
inline constexpr size_t kStringSpaceCapacity = STRING_SPACE_CAPACITY;
#else
inline constexpr size_t kStringSpaceCapacity = 131072;
#endif

// A temporary under construction that grows at its end, for fields gathered
// piece by piece. Holds its slot from the start.
class TextBuilder {
 public:
  // Takes a temporary slot: RunError 16. A builder that a RunError leaves
  // unfinished is released with the other temporaries by the abandon actions.
  TextBuilder();
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;
  // RunError 5 when the text would pass 32767 bytes, 14 when no room is left.
  void append(std::span<const uint8_t> bytes);
  int16_t length() const;
  VarString finish();  // the temporary, or the empty text

 private:
  int32_t descriptor_;
};

// A new temporary holding the bytes: RunError 14, 16.
VarString make_temporary(std::span<const uint8_t> bytes);
// The same for bytes that lie outside the string space, such as a file's
// buffer: the same checks in the same order, and no search for a text of
// the space that holds them.
VarString make_temporary_from_outside(std::span<const uint8_t> bytes);

// mid_part inside another operation, which keeps the call site: its steps alone.
VarString mid_part_within_call(const TextOperand& text, int16_t start, int16_t count);

// An operand that is read through a temporary copy of it and `extra` bytes
// more, up to the longest text, which is not made: RunError 16 and 14 come
// as the copy's would. It is found once; release_read_operand lets it go
// once read, when it is a temporary.
struct ReadOperand {
  std::span<const uint8_t> bytes;
  int32_t temporary = 0;  // the operand's handle when it is a temporary, else 0
};
ReadOperand read_as_copied(const TextOperand& text, size_t extra);
void release_read_operand(const TextOperand& text, const ReadOperand& read);
