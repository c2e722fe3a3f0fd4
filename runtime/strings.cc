#include "runtime/strings.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "runtime/layer_hooks.h"
#include "runtime/layer_probe_entries.h"
#include "runtime/run_error.h"
#include "runtime/string_space.h"
#include "runtime/text_building.h"

namespace {

// The arena of a program's run. Static storage costs nothing at start-up:
// nothing fills it, and its pages come from the system as texts first reach
// them. The bytes of a text are always written before they are read, but
// for the slack after the capacity, which a search may load past a text.
alignas(16) uint8_t g_program_arena[kStringSpaceCapacity + StringSpace::kReadableSlack];

}  // namespace

constinit StringSpace g_string_space;

void StringSpace::start(size_t capacity) {
  arena_ = g_program_arena;
  capacity_ = std::min(capacity, kStringSpaceCapacity);
  // The descriptors stay with their generations, and the slots' moves on,
  // so no handle of an earlier run names a text of this one.
  next_slot_generation();
  free_head_ = kNoFree;
  for (uint32_t index = used_; index-- > 0;) {
    Descriptor& descriptor = descriptors_[index];
    descriptor.live_handle = kFree;
    descriptor.place = Place();
    if (is_slot(index)) {
      descriptor.other_slots = ~(uint32_t{1} << index);
    } else {
      descriptor.place.offset = free_head_;
      free_head_ = index;
    }
  }
  top_ = 0;
  busy_ = 0;
  usual_limit_ = 0;
  usual_room_ = 0;  // no byte in use
  count_variables(-static_cast<int>(held_));
  shared_top_ = 0;
}

void StringSpace::release_temporaries() {
  for (uint32_t slot = 0; slot < kTemporarySlots; ++slot) {
    if ((busy_ >> slot & 1) == 0) continue;
    Descriptor& descriptor = descriptors_[slot];
    drop_bytes(descriptor.place);
    free_slot(descriptor);
  }
  // Their VarStrings still name them.
  next_slot_generation();
}

void StringSpace::count_variables(int change) {
  held_ = static_cast<uint32_t>(static_cast<int>(held_) + change);
  size_t limit = held_ + kTemporarySlots <= kMaxTexts ? capacity_ + 1 : 0;
  usual_room_ += static_cast<ptrdiff_t>(limit) - static_cast<ptrdiff_t>(usual_limit_);
  usual_limit_ = limit;
}

int32_t StringSpace::move_into_variable_otherwise(int32_t held, int32_t incoming) {
  Descriptor* text = find(incoming);
  // What the variable holds goes first, unless it is the incoming text.
  if (held != incoming && find(held) != nullptr) free_descriptor(named(held), held);
  if (text == nullptr || !names_slot(incoming)) return text == nullptr ? kNoText : incoming;
  // A temporary's text moves into a descriptor of the variables, taken now.
  uint32_t index = take_variable_descriptor();
  Descriptor& into = descriptors_[index];
  into.place = text->place;
  count_variables(1);
  free_slot(*text);
  return make_live(into);
}

uint32_t StringSpace::take_variable_descriptor() {
  if (free_head_ == kNoFree && used_ < kDescriptors) {
    name_first(descriptors_[used_], used_);
    return used_++;
  }
  if (free_head_ == kNoFree) {
    // Every descriptor is held, and some variable holds the empty text: its
    // handle names nothing from now on.
    uint32_t index = kTemporarySlots;
    while (!descriptors_[index].live() || descriptors_[index].place.length != 0) ++index;
    retire(descriptors_[index], index);
  }
  uint32_t index = free_head_;
  free_head_ = descriptors_[index].place.offset;
  return index;
}

uint32_t StringSpace::empty_variables() const {
  uint32_t empty = 0;
  for (uint32_t index = kTemporarySlots; index < used_; ++index) {
    const Descriptor& descriptor = descriptors_[index];
    if (descriptor.live() && descriptor.place.length == 0) ++empty;
  }
  return empty;
}

void StringSpace::grow(int32_t handle, size_t length) {
  Descriptor* descriptor = find(handle);
  if (descriptor == nullptr || length <= descriptor->place.length) return;
  size_t added = length - descriptor->place.length;
  if (in_use() + added > capacity_) raise_run_error(RunError::out_of_string_space);
  // An empty text has no place of its own: it may start at the top.
  if (descriptor->place.length == 0) descriptor->place.offset = static_cast<uint32_t>(top_);
  bool ends_at_top = descriptor->place.offset + descriptor->place.length == top_;
  if (!ends_at_top || top_ + added > capacity_) compact(descriptor);
  descriptor->place.length = static_cast<uint16_t>(length);
  top_ += added;
  usual_room_ -= static_cast<ptrdiff_t>(added);
}

const StringSpace::Descriptor* StringSpace::holder(const uint8_t* at) const {
  std::less<const uint8_t*> before;
  if (before(at, arena_) || !before(at, arena_ + capacity_)) return nullptr;
  auto offset = static_cast<size_t>(at - arena_);
  for (uint32_t index = 0; index < used_; ++index) {
    const Descriptor& descriptor = descriptors_[index];
    if (descriptor.live() && offset >= descriptor.place.offset &&
        offset < size_t{descriptor.place.offset} + descriptor.place.length) {
      return &descriptor;
    }
  }
  return nullptr;
}

void StringSpace::compact(Descriptor* last) {
  // In offset order every text moves towards the start, never over one not
  // yet moved. Texts that overlap, a part and the text it shares, form one
  // block, which moves whole so that they go on sharing; a block is no
  // longer than the texts in it, so compaction leaves no more than the room
  // in use. The live texts are few: each round takes the lowest of those not
  // yet moved. Empty texts have no place of their own.
  for (uint32_t index = 0; index < used_; ++index) descriptors_[index].place.moved = false;
  size_t at = 0;          // where the block being gathered goes
  size_t block_from = 0;  // its place now
  size_t block_end = 0;
  auto move_block = [&] {
    std::memmove(arena_ + at, arena_ + block_from, block_end - block_from);
    at += block_end - block_from;
  };
  for (;;) {
    Descriptor* lowest = nullptr;
    for (uint32_t index = 0; index < used_; ++index) {
      Descriptor& descriptor = descriptors_[index];
      if (!descriptor.live() || descriptor.place.length == 0 || descriptor.place.moved) continue;
      if (lowest == nullptr || descriptor.place.offset < lowest->place.offset) lowest = &descriptor;
    }
    if (lowest == nullptr) break;
    size_t from = lowest->place.offset;
    size_t end = from + lowest->place.length;
    if (from >= block_end) {
      move_block();
      block_from = from;
      block_end = end;
    } else if (end > block_end) {
      block_end = end;
    }
    lowest->place.moved = true;
    lowest->place.offset = static_cast<uint32_t>(at + (from - block_from));  // once its block has moved
  }
  move_block();
  top_ = at;
  if (last != nullptr && last->place.length != 0) {
    // `last` goes to the top: the texts after it move down over its bytes.
    // It is a block of its own: no other text shares its bytes.
    size_t from = last->place.offset;
    size_t length = last->place.length;
    std::rotate(arena_ + from, arena_ + from + length, arena_ + top_);
    for (uint32_t index = 0; index < used_; ++index) {
      Descriptor& descriptor = descriptors_[index];
      if (descriptor.live() && descriptor.place.length != 0 && descriptor.place.offset > from) {
        descriptor.place.offset = static_cast<uint32_t>(descriptor.place.offset - length);
      }
    }
    last->place.offset = static_cast<uint32_t>(top_ - length);
  } else if (last != nullptr) {
    last->place.offset = static_cast<uint32_t>(top_);
  }
  shared_top_ = 0;
  for (uint32_t index = 0; index < used_; ++index) {
    const Descriptor& descriptor = descriptors_[index];
    if (descriptor.live() && descriptor.place.shares) {
      shared_top_ = std::max<size_t>(shared_top_, size_t{descriptor.place.offset} + descriptor.place.length);
    }
  }
}

int32_t StringSpace::copy_into_temporary(std::span<const uint8_t> bytes) {
  // Taking room may move bytes that lie in the arena: they are found again
  // through the text that holds them.
  const Descriptor* source = holder(bytes.data());
  size_t skip = source == nullptr ? 0 : static_cast<size_t>(bytes.data() - (arena_ + source->place.offset));
  int32_t made = new_temporary(bytes.size());
  const uint8_t* from = source == nullptr ? bytes.data() : arena_ + source->place.offset + skip;
  copy_text_bytes(made_bytes(bytes.size()), from, bytes.size());
  return made;
}

void StringSpace::append(int32_t handle, std::span<const uint8_t> bytes) {
  Descriptor* descriptor = find(handle);
  if (descriptor == nullptr || bytes.empty()) return;
  const Descriptor* source = holder(bytes.data());
  size_t skip = source == nullptr ? 0 : static_cast<size_t>(bytes.data() - (arena_ + source->place.offset));
  size_t old_length = descriptor->place.length;
  grow(handle, old_length + bytes.size());
  const uint8_t* from = source == nullptr ? bytes.data() : arena_ + source->place.offset + skip;
  std::memmove(arena_ + descriptor->place.offset + old_length, from, bytes.size());
}

// VarString

VarString& VarString::operator=(VarString&& temporary) noexcept {
  if (this == &temporary) return *this;
  int32_t incoming = temporary.descriptor_;
  temporary.descriptor_ = kNone;
  descriptor_ = string_space().move_into_variable(descriptor_, incoming);
  return *this;
}

std::span<const uint8_t> VarString::bytes() const { return string_space().bytes(descriptor_); }

int16_t VarString::length() const { return static_cast<int16_t>(bytes().size()); }

bool VarString::is_temporary() const { return string_space().is_temporary(descriptor_); }

// TextOperand

std::span<const uint8_t> TextOperand::bytes() const { return string_space().operand_bytes(*this); }

void TextOperand::release() const { string_space().release_temporary(*this); }

// TextBuilder

TextBuilder::TextBuilder() : descriptor_(string_space().new_temporary(0)) {}

void TextBuilder::append(std::span<const uint8_t> bytes) {
  StringSpace& space = string_space();
  // A builder that was finished, or abandoned by a RunError, takes nothing more.
  if (bytes.empty() || !space.is_live(descriptor_)) return;
  if (space.bytes(descriptor_).size() + bytes.size() > static_cast<size_t>(kMaxTextLength)) {
    raise_run_error(RunError::illegal_function_call);
  }
  space.append(descriptor_, bytes);
}

int16_t TextBuilder::length() const { return static_cast<int16_t>(string_space().bytes(descriptor_).size()); }

VarString TextBuilder::finish() {
  int32_t handle = descriptor_;
  descriptor_ = StringSpace::kNoText;
  if (string_space().bytes(handle).empty()) {
    string_space().release(handle);
    return VarString();
  }
  return StringSpace::text_of(handle);
}

// Frame hooks and the layer's own constructor of temporaries.

void start_string_space(size_t capacity) { string_space().start(capacity); }

void release_abandoned_texts() { string_space().release_temporaries(); }

size_t string_space_bytes_in_use() { return string_space().bytes_in_use(); }

int live_temporaries() { return string_space().live_temporaries(); }

ReadOperand read_as_copied(const TextOperand& text, size_t extra) {
  const StringSpace& space = string_space();
  StringSpace::Operand found = space.find_operand(text);
  // What making the copy would raise, without making it. Only a text of the
  // longest length is cut to it, so most pass the test of the room unclipped.
  size_t copy_length = found.bytes.size() + extra;
  if (!space.usual_room(copy_length)) space.check_room(std::min(copy_length, static_cast<size_t>(kMaxTextLength)));
  return {found.bytes, found.temporary() ? found.handle : 0};
}

void release_read_operand(const TextOperand& text, const ReadOperand& read) {
  if (read.temporary != 0) string_space().release_temporary(text, read.temporary);
}

VarString make_temporary(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return VarString();
  if (bytes.size() > static_cast<size_t>(kMaxTextLength)) raise_run_error(RunError::illegal_function_call);
  return StringSpace::text_of(string_space().copy_into_temporary(bytes));
}

VarString make_temporary_from_outside(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return VarString();
  if (bytes.size() > static_cast<size_t>(kMaxTextLength)) raise_run_error(RunError::illegal_function_call);
  return StringSpace::text_of(string_space().copy_outside_into_temporary(bytes));
}
