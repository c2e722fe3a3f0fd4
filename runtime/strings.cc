#include "runtime/strings.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "runtime/layer_hooks.h"
#include "runtime/layer_probe_entries.h"
#include "runtime/run_error.h"
#include "runtime/string_space.h"
#include "runtime/strings_internal.h"

namespace {

// The arena of a program's run. Static storage costs nothing at start-up:
// nothing fills it, and its pages come from the system as texts first reach
// them. The bytes of a text are always written before they are read.
alignas(16) uint8_t g_program_arena[kStringSpaceCapacity];

}  // namespace

StringSpace& string_space() {
  static StringSpace space;
  return space;
}

void StringSpace::start(size_t capacity) {
  if (capacity <= sizeof g_program_arena) {
    arena_storage_.reset();
    arena_ = std::span<uint8_t>(g_program_arena, capacity);
  } else if (arena_.size() != capacity) {
    arena_storage_ = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    arena_ = std::span<uint8_t>(arena_storage_.get(), capacity);
  }
  // The descriptors stay, one generation on, so no handle of an earlier run
  // names a text of this one.
  free_descriptors_.clear();
  for (size_t index = descriptors_.size(); index-- > 0;) {
    Descriptor& descriptor = descriptors_[index];
    descriptor.generation = static_cast<uint16_t>((descriptor.generation + 1) & 0x7FFF);
    descriptor.kind = Kind::free;
    free_descriptors_.push_back(static_cast<uint32_t>(index));
  }
  top_ = 0;
  in_use_ = 0;
  temporaries_ = 0;
}

void StringSpace::release_temporaries() {
  for (uint32_t index = 0; index < descriptors_.size(); ++index) {
    if (descriptors_[index].kind == Kind::temporary) release(handle(index));
  }
}

int32_t StringSpace::handle(uint32_t index) const {
  return static_cast<int32_t>((uint32_t{descriptors_[index].generation} << 16) | index);
}

const StringSpace::Descriptor* StringSpace::find(int32_t handle) const { return live_descriptor(handle); }

StringSpace::Descriptor* StringSpace::find(int32_t handle) {
  return const_cast<Descriptor*>(std::as_const(*this).find(handle));
}

int32_t StringSpace::new_temporary(size_t length) {
  if (!temporary_slot_free()) raise_run_error(RunError::string_formula_too_complex);
  if (!room_for_temporary(length)) raise_run_error(RunError::out_of_string_space);
  if (top_ + length > arena_.size()) compact();

  uint32_t index;
  if (free_descriptors_.empty()) {
    index = static_cast<uint32_t>(descriptors_.size());
    descriptors_.emplace_back();
  } else {
    index = free_descriptors_.back();
    free_descriptors_.pop_back();
  }
  Descriptor& descriptor = descriptors_[index];
  descriptor.offset = static_cast<uint32_t>(top_);
  descriptor.length = static_cast<uint16_t>(length);
  descriptor.kind = Kind::temporary;
  top_ += length;
  in_use_ += length;
  ++temporaries_;
  return handle(index);
}

void StringSpace::grow(int32_t handle, size_t length) {
  Descriptor* descriptor = find(handle);
  if (descriptor == nullptr || length <= descriptor->length) return;
  size_t added = length - descriptor->length;
  if (in_use_ + added > arena_.size()) raise_run_error(RunError::out_of_string_space);
  // An empty text has no place of its own: it may start at the top.
  if (descriptor->length == 0) descriptor->offset = static_cast<uint32_t>(top_);
  bool ends_at_top = descriptor->offset + descriptor->length == top_;
  if (!ends_at_top || top_ + added > arena_.size()) compact(descriptor);
  descriptor->length = static_cast<uint16_t>(length);
  top_ += added;
  in_use_ += added;
}

void StringSpace::release(int32_t handle) {
  Descriptor* descriptor = find(handle);
  if (descriptor == nullptr) return;
  // Room freed at the top is reused at once; the rest waits for compaction.
  if (descriptor->length != 0 && descriptor->offset + descriptor->length == top_) top_ = descriptor->offset;
  in_use_ -= descriptor->length;
  if (descriptor->kind == Kind::temporary) --temporaries_;
  descriptor->kind = Kind::free;
  descriptor->length = 0;
  descriptor->generation = static_cast<uint16_t>((descriptor->generation + 1) & 0x7FFF);
  free_descriptors_.push_back(static_cast<uint32_t>(handle) & 0xFFFF);
}

void StringSpace::make_variable(int32_t handle) {
  Descriptor* descriptor = find(handle);
  if (descriptor == nullptr || descriptor->kind != Kind::temporary) return;
  descriptor->kind = Kind::variable;
  --temporaries_;
}

bool StringSpace::is_temporary(int32_t handle) const {
  const Descriptor* descriptor = find(handle);
  return descriptor != nullptr && descriptor->kind == Kind::temporary;
}

std::span<const uint8_t> StringSpace::bytes(int32_t handle) const {
  const Descriptor* descriptor = find(handle);
  if (descriptor == nullptr) return {};
  return std::span<const uint8_t>(arena_).subspan(descriptor->offset, descriptor->length);
}

std::span<uint8_t> StringSpace::writable(int32_t handle) {
  Descriptor* descriptor = find(handle);
  if (descriptor == nullptr) return {};
  return std::span<uint8_t>(arena_).subspan(descriptor->offset, descriptor->length);
}

bool StringSpace::holds(std::span<const uint8_t> bytes) const {
  std::less<const uint8_t*> before;
  const uint8_t* start = arena_.data();
  return !bytes.empty() && !before(bytes.data(), start) && before(bytes.data(), start + arena_.size());
}

void StringSpace::compact(Descriptor* last) {
  std::vector<Descriptor*> live;
  for (Descriptor& descriptor : descriptors_) {
    if (descriptor.kind != Kind::free && &descriptor != last) live.push_back(&descriptor);
  }
  std::sort(live.begin(), live.end(), [](const Descriptor* a, const Descriptor* b) { return a->offset < b->offset; });
  std::vector<uint8_t> saved;
  if (last != nullptr) saved.assign(arena_.begin() + last->offset, arena_.begin() + last->offset + last->length);

  // In offset order every text moves towards the start, never over one not yet moved.
  size_t at = 0;
  for (Descriptor* descriptor : live) {
    std::memmove(arena_.data() + at, arena_.data() + descriptor->offset, descriptor->length);
    descriptor->offset = static_cast<uint32_t>(at);
    at += descriptor->length;
  }
  if (last != nullptr) {
    std::copy(saved.begin(), saved.end(), arena_.begin() + static_cast<ptrdiff_t>(at));
    last->offset = static_cast<uint32_t>(at);
    at += saved.size();
  }
  top_ = at;
}

VarString StringSpace::text_of(int32_t handle) {
  VarString text;
  text.descriptor_ = handle;
  return text;
}

// VarString

VarString::VarString(VarString&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = kNone; }

VarString& VarString::operator=(VarString&& temporary) noexcept {
  if (this == &temporary) return *this;
  int32_t incoming = temporary.descriptor_;
  temporary.descriptor_ = kNone;
  if (incoming != descriptor_) string_space().release(descriptor_);
  descriptor_ = string_space().is_live(incoming) ? incoming : kNone;
  string_space().make_variable(descriptor_);
  return *this;
}

std::span<const uint8_t> VarString::bytes() const { return string_space().bytes(descriptor_); }

int16_t VarString::length() const { return static_cast<int16_t>(bytes().size()); }

bool VarString::is_temporary() const { return string_space().is_temporary(descriptor_); }

// TextOperand

std::span<const uint8_t> TextOperand::bytes() const {
  if (text_ != nullptr) return text_->bytes();
  return {reinterpret_cast<const uint8_t*>(constant_.data()), constant_.size()};
}

void TextOperand::release() const {
  if (text_ == nullptr || !text_->is_temporary()) return;
  string_space().release(StringSpace::handle_of(*text_));
  StringSpace::forget(*text_);
}

// TextBuilder

TextBuilder::TextBuilder() : descriptor_(string_space().new_temporary(0)) {}

void TextBuilder::append(std::span<const uint8_t> bytes) {
  StringSpace& space = string_space();
  // A builder that was finished, or abandoned by a RunError, takes nothing more.
  if (bytes.empty() || !space.is_live(descriptor_)) return;
  size_t old_length = space.bytes(descriptor_).size();
  if (old_length + bytes.size() > static_cast<size_t>(kMaxTextLength)) {
    raise_run_error(RunError::illegal_function_call);
  }
  // Bytes of another text would move if the growth compacts the space.
  std::vector<uint8_t> kept;
  if (space.holds(bytes)) {
    kept.assign(bytes.begin(), bytes.end());
    bytes = kept;
  }
  space.grow(descriptor_, old_length + bytes.size());
  std::copy(bytes.begin(), bytes.end(), space.writable(descriptor_).begin() + static_cast<ptrdiff_t>(old_length));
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

VarString make_temporary(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return VarString();
  if (bytes.size() > static_cast<size_t>(kMaxTextLength)) raise_run_error(RunError::illegal_function_call);
  StringSpace& space = string_space();
  std::vector<uint8_t> kept;
  if (space.holds(bytes)) {
    kept.assign(bytes.begin(), bytes.end());
    bytes = kept;
  }
  int32_t handle = space.new_temporary(bytes.size());
  std::copy(bytes.begin(), bytes.end(), space.writable(handle).begin());
  return StringSpace::text_of(handle);
}
