#pragma once

// The string space, shared by strings.cc and strings_operations.cc only.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "runtime/run_error.h"
#include "runtime/strings_internal.h"

// Copies `count` bytes between places that do not overlap. The texts of a
// field are short: up to 64 bytes go as two overlapping moves of a fixed
// size, which the compiler makes plain loads and stores, not a call.
[[gnu::always_inline]] inline void copy_text_bytes(uint8_t* to, const uint8_t* from, size_t count) {
  auto pair = [&](auto width) {
    constexpr size_t kWidth = decltype(width)::value;
    uint8_t head[kWidth];
    uint8_t tail[kWidth];
    std::memcpy(head, from, kWidth);
    std::memcpy(tail, from + count - kWidth, kWidth);
    std::memcpy(to, head, kWidth);
    std::memcpy(to + count - kWidth, tail, kWidth);
  };
  if (count > 32 && count <= 64) {
    pair(std::integral_constant<size_t, 32>());
  } else if (count >= 16 && count <= 32) {
    pair(std::integral_constant<size_t, 16>());
  } else if (count >= 8 && count < 16) {
    pair(std::integral_constant<size_t, 8>());
  } else if (count >= 4 && count < 8) {
    pair(std::integral_constant<size_t, 4>());
  } else if (count > 0 && count < 4) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  } else if (count > 64) {
    std::memcpy(to, from, count);
  }
}

// One arena holds the bytes of every live text. A VarString names a
// descriptor, never the bytes, so compaction can move them. A handle carries
// the descriptor's generation: a handle whose text was released, or which
// comes from an earlier run, names nothing and reads as the empty text.
// Everything is fixed storage, and the operations that every field makes
// (a temporary taken, read, released or made a variable's) are inline.
//
// A part of a text in the arena shares its bytes instead of copying them:
// it takes its slot and counts its length in the room like a copy, so every
// RunError comes as it would, but nothing is written. Bytes that a live
// sharer still reads are never handed out again: room freed at the top is
// reused only down to the end of the highest of them, and compaction moves
// texts that overlap as one block.
class StringSpace {
 public:
  static constexpr int32_t kNoText = VarString::kNone;
  // Live texts at once, variables and temporaries together: the programs
  // hold at most five variables and two temporaries. Running out of
  // descriptors is running out of room (RunError 14).
  static constexpr uint32_t kMaxTexts = kStringSpaceCapacity / 32;

  // An empty space of `capacity` bytes, at most kStringSpaceCapacity.
  void start(size_t capacity);
  // Every live temporary goes: the expression that held them was abandoned.
  void release_temporaries();

  // The checks of new_temporary(length), in its order: a free slot (else
  // RunError 16), then a descriptor and the room (else 14), which growth and
  // compaction always find when the live texts leave enough of the arena.
  bool temporary_slot_free() const { return temporaries_ < kTemporarySlots; }
  bool room_for_temporary(size_t length) const {
    bool descriptor_left = free_head_ != kNoFree || used_ < kMaxTexts;
    return descriptor_left && in_use_ + length <= capacity_;
  }

  // A temporary of `length` bytes whose contents the caller fills in.
  // Takes its slot (RunError 16) and its room (RunError 14) together.
  int32_t new_temporary(size_t length) {
    take_room(length);
    if (top_ + length > capacity_) compact();
    int32_t handle = take_temporary(static_cast<uint32_t>(top_), length);
    top_ += length;
    return handle;
  }
  // A temporary of `length` bytes that shares the bytes at `offset` of a
  // live text: the same checks and room as new_temporary, and no bytes moved.
  [[gnu::always_inline]] int32_t new_shared_temporary(size_t offset, size_t length) {
    take_room(length);
    int32_t handle = take_temporary(static_cast<uint32_t>(offset), length);
    descriptors_[static_cast<uint32_t>(handle) & kIndexMask].shares = true;
    ++sharers_;
    if (offset + length > shared_top_) shared_top_ = offset + length;
    return handle;
  }
  // Lengthens a text at its end, moving it to the top when it cannot grow
  // where it stands: RunError 14. The new bytes are for the caller to fill.
  // Only a text under construction grows, and no other text shares its bytes.
  void grow(int32_t handle, size_t length);
  // Releases the bytes of any live text, and its slot if it is a temporary.
  [[gnu::always_inline]] void release(int32_t handle) {
    if (Descriptor* descriptor = find(handle)) free_descriptor(*descriptor, handle);
  }
  // A temporary becomes a variable's text: its slot goes, its bytes stay.
  // The handle, or kNoText when it names no live text.
  [[gnu::always_inline]] int32_t make_variable(int32_t handle) {
    Descriptor* descriptor = find(handle);
    if (descriptor == nullptr) return kNoText;
    if (descriptor->kind == Kind::temporary) {
      descriptor->kind = Kind::variable;
      --temporaries_;
    }
    return handle;
  }

  bool is_live(int32_t handle) const { return find(handle) != nullptr; }
  [[gnu::always_inline]] bool is_temporary(int32_t handle) const {
    const Descriptor* descriptor = find(handle);
    return descriptor != nullptr && descriptor->kind == Kind::temporary;
  }
  [[gnu::always_inline]] std::span<const uint8_t> bytes(int32_t handle) const {
    const Descriptor* descriptor = find(handle);
    if (descriptor == nullptr) return {};
    return {arena_ + descriptor->offset, descriptor->length};
  }
  [[gnu::always_inline]] std::span<uint8_t> writable(int32_t handle) {
    const Descriptor* descriptor = find(handle);
    if (descriptor == nullptr) return {};
    return {arena_ + descriptor->offset, descriptor->length};
  }

  // An operand as an operation finds it, once: its bytes, and for a text of
  // the arena its handle and whether it is a temporary. The bytes of a text
  // of the arena stay where they are until room is next taken for a copy.
  struct Operand {
    std::span<const uint8_t> bytes;
    int32_t handle = kNoText;  // kNoText: a constant, or the empty text
    bool temporary = false;
  };
  [[gnu::always_inline]] Operand find_operand(const TextOperand& operand) const {
    if (operand.text_ == nullptr) {
      return {{reinterpret_cast<const uint8_t*>(operand.constant_.data()), operand.constant_.size()}};
    }
    int32_t handle = operand.text_->descriptor_;
    const Descriptor* descriptor = find(handle);
    if (descriptor == nullptr) return {};
    return {{arena_ + descriptor->offset, descriptor->length}, handle, descriptor->kind == Kind::temporary};
  }
  // Releases the operand found so when it is a temporary; done once the
  // result is built. An operand given twice is released once.
  [[gnu::always_inline]] void release_operand(const TextOperand& operand, const Operand& found) {
    if (!found.temporary) return;
    Descriptor& descriptor = descriptors_[static_cast<uint32_t>(found.handle) & kIndexMask];
    if (descriptor.live_handle != found.handle) return;
    free_descriptor(descriptor, found.handle);
    forget(*operand.text_);
  }
  // The same for an operand not found before.
  [[gnu::always_inline]] std::span<const uint8_t> operand_bytes(const TextOperand& operand) const {
    return find_operand(operand).bytes;
  }
  [[gnu::always_inline]] void release_operand(const TextOperand& operand) {
    release_operand(operand, find_operand(operand));
  }
  // Where the bytes of a text of the arena start in it.
  size_t offset_of(std::span<const uint8_t> bytes) const { return static_cast<size_t>(bytes.data() - arena_); }

  // A new temporary holding a copy of `bytes`, which may lie in the arena
  // themselves (the text of another variable): RunError 14, 16.
  int32_t copy_into_temporary(std::span<const uint8_t> bytes);
  // Appends `bytes` to the live text, as grow() does; they may lie in the arena.
  void append(int32_t handle, std::span<const uint8_t> bytes);

  size_t bytes_in_use() const { return in_use_; }
  int live_temporaries() const { return temporaries_; }

  // The layer's ways into VarString and TextOperand.
  static VarString text_of(int32_t handle) {
    VarString text;
    text.descriptor_ = handle;
    return text;
  }
  static int32_t handle_of(const VarString& text) { return text.descriptor_; }
  static void forget(const VarString& text) { text.descriptor_ = kNoText; }
  static const VarString* operand_text(const TextOperand& operand) { return operand.text_; }

 private:
  enum class Kind : uint8_t { free, variable, temporary };
  struct Descriptor {
    uint32_t offset = 0;  // of a free descriptor: the next free one
    uint16_t length = 0;
    uint16_t generation = 0;  // 1 to 7FFFh, the upper half of its handles
    // The handle that names it while it is live, kNoText or 0 while it is
    // free: finding a descriptor is one comparison.
    int32_t live_handle = 0;
    Kind kind = Kind::free;
    bool shares = false;  // its bytes lie inside those of a text it was cut from
    bool moved = false;   // by the compaction in progress
  };
  static constexpr uint32_t kIndexMask = 0xFFFF;
  static constexpr uint32_t kNoFree = 0xFFFFFFFF;
  static_assert(kMaxTexts <= kIndexMask + 1);

  // nullptr for a handle that names no live text. Handles never have a
  // generation of 0, so a descriptor never taken names none; kNoText has an
  // index beyond the table.
  [[gnu::always_inline]] const Descriptor* find(int32_t handle) const {
    auto index = static_cast<uint32_t>(handle) & kIndexMask;
    if (index >= kMaxTexts || descriptors_[index].live_handle != handle) return nullptr;
    return &descriptors_[index];
  }
  [[gnu::always_inline]] Descriptor* find(int32_t handle) {
    return const_cast<Descriptor*>(static_cast<const StringSpace*>(this)->find(handle));
  }
  static uint16_t next_generation(uint16_t generation) {
    return static_cast<uint16_t>(generation >= 0x7FFF ? 1 : generation + 1);
  }
  // The slot (RunError 16), then a descriptor and the room (14), taken.
  [[gnu::always_inline]] void take_room(size_t length) {
    if (!temporary_slot_free()) raise_run_error(RunError::string_formula_too_complex);
    if (!room_for_temporary(length)) raise_run_error(RunError::out_of_string_space);
    in_use_ += length;
    ++temporaries_;
  }
  [[gnu::always_inline]] int32_t take_temporary(uint32_t offset, size_t length) {
    uint32_t index = take_descriptor();
    Descriptor& descriptor = descriptors_[index];
    descriptor.offset = offset;
    descriptor.length = static_cast<uint16_t>(length);
    descriptor.kind = Kind::temporary;
    descriptor.live_handle = static_cast<int32_t>((uint32_t{descriptor.generation} << 16) | index);
    return descriptor.live_handle;
  }
  [[gnu::always_inline]] void free_descriptor(Descriptor& descriptor, int32_t handle) {
    // Room freed at the top is reused at once, but not the bytes of a sharer;
    // the rest waits for compaction.
    if (descriptor.length != 0 && descriptor.offset + descriptor.length == top_) {
      top_ = descriptor.offset > shared_top_ ? descriptor.offset : shared_top_;
    }
    if (descriptor.shares && --sharers_ == 0) shared_top_ = 0;
    in_use_ -= descriptor.length;
    if (descriptor.kind == Kind::temporary) --temporaries_;
    descriptor.kind = Kind::free;
    descriptor.shares = false;
    descriptor.length = 0;
    descriptor.generation = next_generation(descriptor.generation);
    descriptor.live_handle = kNoText;
    descriptor.offset = free_head_;
    free_head_ = static_cast<uint32_t>(handle) & kIndexMask;
  }
  // A free descriptor; room_for_temporary() said that there is one.
  [[gnu::always_inline]] uint32_t take_descriptor() {
    if (free_head_ == kNoFree) {
      descriptors_[used_].generation = 1;
      return used_++;
    }
    uint32_t index = free_head_;
    free_head_ = descriptors_[index].offset;
    return index;
  }
  // Moves every live text towards the start, in order; `last`, when given,
  // is put after all the others so that it ends at the top.
  void compact(Descriptor* last = nullptr);
  // The live text whose bytes hold `at`, or nullptr.
  const Descriptor* holder(const uint8_t* at) const;

  uint8_t* arena_ = nullptr;
  size_t capacity_ = 0;
  size_t top_ = 0;     // everything from here to the end of the arena is free
  size_t in_use_ = 0;  // bytes of the live texts, sharers counted in full
  int temporaries_ = 0;
  uint32_t used_ = 0;  // descriptors ever taken; those after are untouched
  uint32_t free_head_ = kNoFree;
  // The live sharers, and an end at or above the end of each one's bytes.
  uint32_t sharers_ = 0;
  size_t shared_top_ = 0;
  Descriptor descriptors_[kMaxTexts];
};

// The string space of the run in progress: static storage, set up by start().
extern constinit StringSpace g_string_space;
inline StringSpace& string_space() { return g_string_space; }
