#pragma once

// The string space, shared by strings.cc and strings_operations.cc only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/strings.h"

// One arena holds the bytes of every live text. A VarString names a
// descriptor, never the bytes, so compaction can move them. A handle carries
// the descriptor's generation: a handle whose text was released, or which
// comes from an earlier run, names nothing and reads as the empty text.
class StringSpace {
 public:
  static constexpr int32_t kNoText = VarString::kNone;

  void start(size_t capacity);
  // Every live temporary goes: the expression that held them was abandoned.
  void release_temporaries();

  // A temporary of `length` bytes whose contents the caller fills in.
  // Takes its slot (RunError 16) and its room (RunError 14) together.
  int32_t new_temporary(size_t length);
  // Lengthens a text at its end, moving it to the top when it cannot grow
  // where it stands: RunError 14. The new bytes are for the caller to fill.
  void grow(int32_t handle, size_t length);
  // Releases the bytes of any live text, and its slot if it is a temporary.
  void release(int32_t handle);
  // A temporary becomes a variable's text: its slot goes, its bytes stay.
  void make_variable(int32_t handle);

  bool is_live(int32_t handle) const { return find(handle) != nullptr; }
  bool is_temporary(int32_t handle) const;
  std::span<const uint8_t> bytes(int32_t handle) const;
  std::span<uint8_t> writable(int32_t handle);
  // Whether the bytes lie in the arena, where the next request may move them.
  bool holds(std::span<const uint8_t> bytes) const;

  size_t bytes_in_use() const { return in_use_; }
  int live_temporaries() const { return temporaries_; }

  // The layer's ways into VarString and TextOperand.
  static VarString text_of(int32_t handle);
  static int32_t handle_of(const VarString& text) { return text.descriptor_; }
  static void forget(const VarString& text) { text.descriptor_ = kNoText; }
  static const VarString* operand_text(const TextOperand& operand) { return operand.text_; }

 private:
  enum class Kind : uint8_t { free, variable, temporary };
  struct Descriptor {
    uint32_t offset = 0;
    uint16_t length = 0;
    uint16_t generation = 0;  // 15 bits, part of every handle
    Kind kind = Kind::free;
  };
  static constexpr size_t kMaxDescriptors = 0x10000;

  const Descriptor* find(int32_t handle) const;
  Descriptor* find(int32_t handle);
  int32_t handle(uint32_t index) const;
  // Moves every live text towards the start, in order; `last`, when given,
  // is put after all the others so that it ends at the top.
  void compact(Descriptor* last = nullptr);

  std::vector<uint8_t> arena_;
  std::vector<Descriptor> descriptors_;
  std::vector<uint32_t> free_descriptors_;
  size_t top_ = 0;     // everything from here to the end of the arena is free
  size_t in_use_ = 0;  // bytes of the live texts
  int temporaries_ = 0;
};

// The string space of the run in progress.
StringSpace& string_space();
