#pragma once

// The string space, shared by strings.cc and strings_operations.cc only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/strings_internal.h"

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
  // The checks of new_temporary(length), in its order: a free slot (else
  // RunError 16), then a descriptor and the room (else 14), which growth and
  // compaction always find when the live texts leave enough of the arena.
  bool temporary_slot_free() const { return temporaries_ < kTemporarySlots; }
  bool room_for_temporary(size_t length) const {
    bool descriptor_left = !free_descriptors_.empty() || descriptors_.size() < kMaxDescriptors;
    return descriptor_left && in_use_ + length <= arena_.size();
  }

  // Inline reads for the text operations, which make several per field:
  // the same answers as bytes(), writable(), is_temporary(),
  // TextOperand::bytes() and TextOperand::release().
  std::span<const uint8_t> text_bytes(int32_t handle) const {
    const Descriptor* descriptor = live_descriptor(handle);
    if (descriptor == nullptr) return {};
    return {arena_.data() + descriptor->offset, descriptor->length};
  }
  std::span<uint8_t> writable_bytes(int32_t handle) {
    const Descriptor* descriptor = live_descriptor(handle);
    if (descriptor == nullptr) return {};
    return {arena_.data() + descriptor->offset, descriptor->length};
  }
  bool holds_temporary(int32_t handle) const {
    const Descriptor* descriptor = live_descriptor(handle);
    return descriptor != nullptr && descriptor->kind == Kind::temporary;
  }
  std::span<const uint8_t> operand_bytes(const TextOperand& operand) const {
    if (operand.text_ == nullptr) {
      return {reinterpret_cast<const uint8_t*>(operand.constant_.data()), operand.constant_.size()};
    }
    return text_bytes(operand.text_->descriptor_);
  }
  void release_operand(const TextOperand& operand) {
    if (operand.text_ == nullptr || !holds_temporary(operand.text_->descriptor_)) return;
    release(operand.text_->descriptor_);
    forget(*operand.text_);
  }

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
  // find(), inline: nullptr for a handle that names no live text.
  const Descriptor* live_descriptor(int32_t handle) const {
    if (handle < 0) return nullptr;
    auto index = static_cast<uint32_t>(handle) & 0xFFFF;
    auto generation = static_cast<uint32_t>(handle) >> 16;
    if (index >= descriptors_.size()) return nullptr;
    const Descriptor& descriptor = descriptors_[index];
    if (descriptor.kind == Kind::free || descriptor.generation != generation) return nullptr;
    return &descriptor;
  }
  int32_t handle(uint32_t index) const;
  // Moves every live text towards the start, in order; `last`, when given,
  // is put after all the others so that it ends at the top.
  void compact(Descriptor* last = nullptr);

  // The program's static arena, or for a larger capacity arena_storage_;
  // neither is zero-filled.
  std::unique_ptr<uint8_t[]> arena_storage_;
  std::span<uint8_t> arena_;
  std::vector<Descriptor> descriptors_;
  std::vector<uint32_t> free_descriptors_;
  size_t top_ = 0;     // everything from here to the end of the arena is free
  size_t in_use_ = 0;  // bytes of the live texts
  int temporaries_ = 0;
};

// The string space of the run in progress.
StringSpace& string_space();
