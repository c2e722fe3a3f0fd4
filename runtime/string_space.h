#pragma once

// The string space, shared by strings.cc and strings_operations.cc only.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "runtime/hot_inline.h"
#include "runtime/run_error.h"
#include "runtime/text_building.h"

// Copies `count` bytes between places that do not overlap. The texts of a
// field are short: up to 64 bytes go as two overlapping moves of a fixed
// size, which the compiler makes plain loads and stores, not a call.
LAYER_HOT_INLINE void copy_text_bytes(uint8_t* to, const uint8_t* from, size_t count) {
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
#if defined(__SSE2__)
    // Four moves of 16 in registers: two arrays of 32 would go through the stack.
    pair(std::integral_constant<size_t, 16>());
    std::memcpy(to + 16, from + 16, 16);
    std::memcpy(to + count - 32, from + count - 32, 16);
#else
    pair(std::integral_constant<size_t, 32>());
#endif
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
// a generation: a handle whose text was released, or which comes from an
// earlier run, names nothing and reads as the empty text.
// The first kTemporarySlots descriptors are the temporaries' slots, taken
// and given back through a bitmask; a variable owns a descriptor of the
// others, which each text moved into it reuses, the empty text too: an
// empty field costs it no descriptor given back and taken again. A
// variable's empty text is no live text, for the room as ever; its
// descriptor goes to another variable when no other is left, and it then
// reads as empty through a handle that names nothing. Everything is fixed
// storage, and the operations that every field makes are inline.
//
// A part of a text in the arena shares its bytes instead of copying them:
// it takes its slot and counts its length in the room like a copy, so every
// RunError comes as it would, but nothing is written. Bytes that a live
// sharer may still read are never handed out again: room freed at the top
// is reused only down to a mark at or above the end of every sharer made
// since the last compaction, and compaction moves texts that overlap as one
// block.
class StringSpace {
 public:
  static constexpr int32_t kNoText = VarString::kNone;
  // Live texts at once, variables and temporaries together: the programs
  // hold at most five variables and two temporaries. Running out of them is
  // running out of room (RunError 14).
  static constexpr uint32_t kMaxTexts = std::min<uint32_t>(kStringSpaceCapacity / 32, 4096 - kTemporarySlots);
  // The arena is readable this far past its capacity, so that a search may
  // load whole blocks that run past the end of a text.
  static constexpr size_t kReadableSlack = 32;

  // An empty space of `capacity` bytes, at most kStringSpaceCapacity.
  void start(size_t capacity);
  // Every live temporary goes: the expression that held them was abandoned.
  void release_temporaries();

  // The checks of new_temporary(length), in its order: a free slot (else
  // RunError 16), then a text more and the room (else 14), which growth and
  // compaction always find when the live texts leave enough of the arena.
  // While the variables' texts are few, one comparison says both.
  bool temporary_slot_free() const { return busy_ != kAllSlots; }
  bool room_for_temporary(size_t length) const {
    return within_usual_room(length) || (in_use() + length <= capacity_ && texts() < kMaxTexts);
  }

  // The slot (RunError 16), then a text more and the room (14), for a
  // temporary of `length` bytes.
  LAYER_HOT_INLINE void check_room(size_t length) const {
    if (!temporary_slot_free()) raise_run_error(RunError::string_formula_too_complex);
    if (!room_for_temporary(length)) raise_run_error(RunError::out_of_string_space);
  }

  // A temporary of `length` bytes whose contents the caller fills in.
  // Takes its slot (RunError 16) and its room (RunError 14) together.
  LAYER_HOT_INLINE int32_t new_temporary(size_t length) {
    take_room(length);
    if (top_ + length > capacity_) compact();
    int32_t handle = take_slot(top_, length, false);
    top_ += length;
    return handle;
  }
  // A temporary of `length` bytes that shares the bytes at `offset` of a
  // live text: the same checks and room as new_temporary, and no bytes moved.
  LAYER_HOT_INLINE int32_t new_shared_temporary(size_t offset, size_t length) {
    take_room(length);
    return take_shared_room(offset, length);
  }
  // Whether a temporary of `length` bytes passes its checks without
  // looking further: a slot is free, and the room while the texts are few.
  LAYER_HOT_INLINE bool usual_room(size_t length) const { return temporary_slot_free() && within_usual_room(length); }
  // new_shared_temporary for a part that usual_room() let through.
  LAYER_HOT_INLINE int32_t new_usual_shared_temporary(size_t offset, size_t length) {
    usual_room_ -= static_cast<ptrdiff_t>(length);
    return take_shared_room(offset, length);
  }
  // Lengthens a text at its end, moving it to the top when it cannot grow
  // where it stands: RunError 14. The new bytes are for the caller to fill.
  // Only a text under construction grows, and no other text shares its bytes.
  void grow(int32_t handle, size_t length);
  // Releases the bytes of any live text, and its slot if it is a temporary.
  LAYER_HOT_INLINE void release(int32_t handle) {
    if (Descriptor* descriptor = find(handle)) free_descriptor(*descriptor, handle);
  }
  // A variable that holds `held` is given the text of `incoming`: a
  // temporary's text moves into the variable's own descriptor (taken now
  // when it has none), whose previous text goes, and the slot is free; the
  // empty text leaves the descriptor empty; a variable's text moves over as
  // it is. The handle that the variable holds afterwards.
  LAYER_HOT_INLINE int32_t move_into_variable(int32_t held, int32_t incoming) {
    // Most often a variable that has a descriptor of its own takes a
    // temporary, or the empty text of an empty field.
    Descriptor& text = named(incoming);
    Descriptor& own = named(held);
    bool temporary_comes = names_slot(incoming) && text.live_handle == incoming;
    bool own_descriptor = names_variable(held) && own.live_handle == held;
    if (!own_descriptor) return move_into_variable_otherwise(held, incoming);
    if (!temporary_comes) {
      if (text.live_handle == incoming) return move_into_variable_otherwise(held, incoming);
      drop_bytes(own.place);
      own.place = Place();
      return held;
    }
    drop_bytes(own.place);  // its previous text, while the temporary's bytes are counted still
    own.place = text.place;
    free_slot(text);
    // Unchanged, and stored again after free_slot's store, so that the
    // compiler knows it where the variable is looked at next.
    own.live_handle = held;
    return held;
  }

  bool is_live(int32_t handle) const { return find(handle) != nullptr; }
  LAYER_HOT_INLINE bool is_temporary(int32_t handle) const { return names_slot(handle) && find(handle) != nullptr; }
  LAYER_HOT_INLINE std::span<const uint8_t> bytes(int32_t handle) const {
    const Descriptor* descriptor = find(handle);
    if (descriptor == nullptr) return {};
    return {arena_ + descriptor->place.offset, descriptor->place.length};
  }
  // Where the bytes of the temporary of `length` bytes that new_temporary
  // just made go: it ends at the top.
  LAYER_HOT_INLINE uint8_t* made_bytes(size_t length) { return arena_ + top_ - length; }

  // An operand as an operation finds it, once: its bytes, and for a text of
  // the arena its handle and whether it is a temporary. The bytes of a text
  // of the arena stay where they are until room is next taken for a copy.
  struct Operand {
    std::span<const uint8_t> bytes;
    int32_t handle = kNoText;  // kNoText: a constant, or the empty text
    // Whether the bytes lie in the arena, which is readable past their end.
    bool in_arena() const { return handle != kNoText; }
    bool temporary() const { return names_slot(handle); }
    // A variable's text: in the arena, and not to be released.
    bool of_variable() const { return names_variable(handle); }
  };
  LAYER_HOT_INLINE Operand find_operand(const TextOperand& operand) const {
    if (operand.text_ == nullptr) {
      return {{reinterpret_cast<const uint8_t*>(operand.constant_.data()), operand.constant_.size()}};
    }
    int32_t handle = operand.text_->descriptor_;
    const Descriptor* descriptor = find(handle);
    if (descriptor == nullptr) return {};
    return {{arena_ + descriptor->place.offset, descriptor->place.length}, handle};
  }
  // Releases the operand found so when it is a temporary; done once the
  // result is built. An operand given twice is released once. The operands
  // of the operations are most often variables and constants: the release
  // of a temporary stays out of their way.
  // The operand's text alone goes out of line, not the operand, which can
  // then stay out of memory.
  LAYER_HOT_INLINE void release_operand(const TextOperand& operand, const Operand& found) {
    if (found.temporary()) release_temporary_text(*operand.text_, found.handle);
  }
  [[gnu::noinline]] void release_temporary_text(const VarString& text, int32_t handle) {
    release_temporary_of(text, handle);
  }
  LAYER_HOT_INLINE void release_temporary(const TextOperand& operand, int32_t handle) {
    release_temporary_of(*operand.text_, handle);
  }
  // The same for an operand not found before.
  LAYER_HOT_INLINE std::span<const uint8_t> operand_bytes(const TextOperand& operand) const {
    return find_operand(operand).bytes;
  }
  LAYER_HOT_INLINE void release_operand(const TextOperand& operand) { release_operand(operand, find_operand(operand)); }
  // The same, inline, for an operand that is most often a temporary.
  LAYER_HOT_INLINE void release_temporary(const TextOperand& operand) {
    if (operand.text_ == nullptr) return;
    int32_t handle = operand.text_->descriptor_;
    if (names_slot(handle)) release_temporary(operand, handle);
  }
  LAYER_HOT_INLINE void release_temporary_of(const VarString& text, int32_t handle) {
    Descriptor& descriptor = named(handle);
    if (descriptor.live_handle != handle) return;
    drop_bytes(descriptor.place);
    free_slot(descriptor);
    forget(text);
  }
  // Where the bytes of a text of the arena start in it.
  size_t offset_of(std::span<const uint8_t> bytes) const { return static_cast<size_t>(bytes.data() - arena_); }

  // A new temporary holding a copy of `bytes`, which may lie in the arena
  // themselves (the text of another variable): RunError 14, 16.
  int32_t copy_into_temporary(std::span<const uint8_t> bytes);
  // The same for bytes that lie outside the arena, which taking room cannot move.
  LAYER_HOT_INLINE int32_t copy_outside_into_temporary(std::span<const uint8_t> bytes) {
    int32_t made = new_temporary(bytes.size());
    copy_text_bytes(made_bytes(bytes.size()), bytes.data(), bytes.size());
    return made;
  }
  // Appends `bytes` to the live text, as grow() does; they may lie in the arena.
  void append(int32_t handle, std::span<const uint8_t> bytes);

  size_t bytes_in_use() const { return in_use(); }
  int live_temporaries() const { return std::popcount(busy_); }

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
  // Where a text's bytes lie; moved whole when a text changes descriptors.
  struct Place {
    uint32_t offset = 0;  // of a free variable's descriptor: the next free one
    uint16_t length = 0;
    bool shares = false;  // its bytes lie inside those of a text it was cut from
    bool moved = false;   // by the compaction in progress
  };
  struct Descriptor {
    Place place;
    // The handle that names it while it is live, kFree or 0 while it is
    // free: finding a descriptor is one comparison. A handle holds the
    // index times 16, which is where the descriptor lies in the table, in
    // its low 16 bits and a generation above them. A variable's handles are
    // negative, a slot's positive, kNoText neither.
    int32_t live_handle = 0;
    union {
      // A variable's descriptor: the handle it has when it is next live,
      // one generation on from its last, so that it is one it never had in
      // this run or an earlier one; 0 until the descriptor is first taken.
      uint32_t next_handle = 0;
      // A slot's: the bits of busy_ but its own, which freeing it keeps.
      uint32_t other_slots;
    };
    bool live() const { return live_handle != kFree && live_handle != 0; }
  };
  static constexpr uint32_t kIndexShift = 4;
  static constexpr uint32_t kIndexBits = 0xFFFF & ~((uint32_t{1} << kIndexShift) - 1);
  static constexpr uint32_t kVariableBit = 0x80000000;
  static constexpr uint32_t kGenerationStep = 0x10000;
  static constexpr int32_t kFree = 1;  // the live_handle of a released descriptor
  static constexpr uint32_t kNoFree = 0xFFFFFFFF;
  static constexpr uint32_t kAllSlots = (uint32_t{1} << kTemporarySlots) - 1;
  static constexpr uint32_t kDescriptors = kTemporarySlots + kMaxTexts;
  static_assert(kTemporarySlots <= 32 && kDescriptors <= (kIndexBits >> kIndexShift) + 1);
  static_assert(sizeof(Descriptor) == uint32_t{1} << kIndexShift);

  static uint32_t index_of(int32_t handle) { return (static_cast<uint32_t>(handle) & kIndexBits) >> kIndexShift; }
  static bool is_slot(uint32_t index) { return index < kTemporarySlots; }
  // Neither holds for kNoText, which names slot 0 but no live text.
  static bool names_slot(int32_t handle) { return handle > 0; }
  static bool names_variable(int32_t handle) { return handle < 0; }
  // The descriptor whose index the handle carries, found as the place in the
  // table that the handle's low bits give, without scaling them: the bits
  // below the index are 0 in every handle.
  LAYER_HOT_INLINE const Descriptor& named(int32_t handle) const {
    const auto* table = reinterpret_cast<const uint8_t*>(descriptors_);
    return *reinterpret_cast<const Descriptor*>(table + static_cast<uint16_t>(handle));
  }
  LAYER_HOT_INLINE Descriptor& named(int32_t handle) {
    return const_cast<Descriptor&>(static_cast<const StringSpace*>(this)->named(handle));
  }
  // nullptr for a handle that names no live text. Every handle's index lies
  // in the table: a live text's, one of an earlier run's, and kNoText, which
  // names slot 0 with a generation that no live text's handle has.
  LAYER_HOT_INLINE const Descriptor* find(int32_t handle) const {
    const Descriptor& descriptor = named(handle);
    return descriptor.live_handle == handle ? &descriptor : nullptr;
  }
  LAYER_HOT_INLINE Descriptor* find(int32_t handle) {
    return const_cast<Descriptor*>(static_cast<const StringSpace*>(this)->find(handle));
  }
  // A variable's descriptor is live under a handle it never had, and its next one is ready.
  static int32_t make_live(Descriptor& descriptor) {
    uint32_t handle = descriptor.next_handle;
    descriptor.next_handle = (handle + kGenerationStep) | kVariableBit;
    descriptor.live_handle = static_cast<int32_t>(handle);
    return descriptor.live_handle;
  }
  // Its first handle, the first time the variable's descriptor at `index` is taken.
  static void name_first(Descriptor& descriptor, uint32_t index) {
    if (descriptor.next_handle == 0) descriptor.next_handle = kVariableBit | index << kIndexShift;
  }
  // A slot's handles carry the slots' generation, which moves on only when
  // slots are freed while a VarString may still name them: by
  // release_temporaries() and by start(). Every other release of a slot
  // forgets the VarString that held it, so a slot can be taken again under
  // the same handle. Never 0, so that no slot's handle is kNoText.
  void next_slot_generation() {
    slot_generation_ += kGenerationStep;
    if (slot_generation_ == kVariableBit) slot_generation_ = kGenerationStep;
  }
  // The live texts: the variables' that are not empty, and the temporaries'.
  uint32_t texts() const { return held_ - empty_variables() + static_cast<uint32_t>(std::popcount(busy_)); }
  // The variables' descriptors that hold the empty text, counted only when
  // the descriptors held are many.
  uint32_t empty_variables() const;
  // A descriptor more or fewer held by a variable. While they leave room for
  // a temporary in every slot, the temporaries need not count the texts.
  [[gnu::noinline]] void count_variables(int change);
  // The bytes of the live texts, sharers counted in full.
  size_t in_use() const { return static_cast<size_t>(static_cast<ptrdiff_t>(usual_limit_) - usual_room_); }
  LAYER_HOT_INLINE bool within_usual_room(size_t length) const { return static_cast<ptrdiff_t>(length) < usual_room_; }
  // The same, accounted for.
  LAYER_HOT_INLINE void take_room(size_t length) {
    check_room(length);
    usual_room_ -= static_cast<ptrdiff_t>(length);
  }
  LAYER_HOT_INLINE int32_t take_shared_room(size_t offset, size_t length) {
    // A part most often lies above every sharer before it.
    if (offset + length > shared_top_) [[likely]] {
      shared_top_ = offset + length;
    }
    return take_slot(offset, length, true);
  }
  // The lowest free slot, for bytes already accounted for.
  LAYER_HOT_INLINE int32_t take_slot(size_t offset, size_t length, bool shares) {
    // Some slot is free: take_room() said so.
    auto slot = static_cast<uint32_t>(__builtin_ctz(~busy_));
    busy_ |= uint32_t{1} << slot;
    uint32_t at = slot << kIndexShift;  // in the table, and in the handle
    auto& descriptor = *reinterpret_cast<Descriptor*>(reinterpret_cast<uint8_t*>(descriptors_) + at);
    descriptor.place.offset = static_cast<uint32_t>(offset);
    descriptor.place.length = static_cast<uint16_t>(length);
    descriptor.place.shares = shares;
    descriptor.live_handle = static_cast<int32_t>(slot_generation_ | at);
    return descriptor.live_handle;
  }
  // A text's bytes go from the room. Room freed at the top is reused at
  // once, but not a sharer's bytes; the rest waits for compaction. (An
  // empty text at the top leaves the top where it is.)
  LAYER_HOT_INLINE void drop_bytes(const Place& place) {
    size_t offset = place.offset;
    if (offset + place.length == top_) top_ = std::max(offset, shared_top_);
    usual_room_ += place.length;
  }
  // A descriptor is free again, and no handle of it names anything.
  LAYER_HOT_INLINE void free_slot(Descriptor& descriptor) {
    descriptor.live_handle = kFree;
    busy_ &= descriptor.other_slots;
  }
  LAYER_HOT_INLINE void retire(Descriptor& descriptor, uint32_t index) {
    if (is_slot(index)) {
      free_slot(descriptor);
      return;
    }
    descriptor.live_handle = kFree;
    count_variables(-1);
    descriptor.place.offset = free_head_;
    free_head_ = index;
  }
  LAYER_HOT_INLINE void free_descriptor(Descriptor& descriptor, int32_t handle) {
    drop_bytes(descriptor.place);
    retire(descriptor, index_of(handle));
  }
  // A free variable's descriptor, or one whose variable holds the empty
  // text: room_for_temporary() said, when the temporary that moves into it
  // was made, that the texts leave one.
  uint32_t take_variable_descriptor();
  // move_into_variable for a variable without a descriptor of its own (it
  // holds nothing, a stale handle or a temporary, which goes), and for the
  // live text of another variable's descriptor, which it takes over as it is.
  [[gnu::noinline]] int32_t move_into_variable_otherwise(int32_t held, int32_t incoming);
  // Moves every live text towards the start, in order; `last`, when given,
  // is put after all the others so that it ends at the top.
  void compact(Descriptor* last = nullptr);
  // The live text whose bytes hold `at`, or nullptr.
  const Descriptor* holder(const uint8_t* at) const;

#if defined(__x86_64__)
  // First, where every member is reached with a 32-bit displacement anyway:
  // a slot's descriptor then lies at the space's own address plus its index.
  // Last elsewhere, so that the other members stay within short ones.
  Descriptor descriptors_[kDescriptors];
#endif
  uint8_t* arena_ = nullptr;
  size_t capacity_ = 0;
  size_t top_ = 0;     // everything from here to the end of the arena is free
  uint32_t busy_ = 0;  // the slots that hold a temporary
  uint32_t held_ = 0;  // descriptors that variables hold
  // capacity_ + 1 while held_ leave a text for every slot, else 0.
  size_t usual_limit_ = 0;
  // usual_limit_ less the bytes in use: a temporary shorter than this has
  // room while the texts are few, and one comparison says so.
  ptrdiff_t usual_room_ = 0;
  // Descriptors ever taken, the slots always among them; those after are untouched.
  uint32_t used_ = kTemporarySlots;
  uint32_t free_head_ = kNoFree;
  // At or above the end of every sharer made since the last compaction.
  size_t shared_top_ = 0;
  uint32_t slot_generation_ = kGenerationStep;
#if !defined(__x86_64__)
  Descriptor descriptors_[kDescriptors];
#endif
};

// The string space of the run in progress: static storage, set up by start().
extern constinit StringSpace g_string_space;
inline StringSpace& string_space() { return g_string_space; }
