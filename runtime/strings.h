#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <span>
#include <string_view>

// Truth values handed to a program: -1 true, 0 false.
using Truth = int16_t;
inline constexpr Truth kTrue = -1;
inline constexpr Truth kFalse = 0;

inline constexpr int16_t kMaxTextLength = 32767;

// A text: a program variable, a temporary that an operation returned, or the
// permanent empty text. Its bytes live in the run's string space. A temporary
// is released by the operation that receives it as an operand.
class VarString {
 public:
  VarString() = default;  // the empty text
  VarString(VarString&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = kNone; }
  // Moves a temporary into this variable; the variable's previous text goes first.
  VarString& operator=(VarString&& temporary) noexcept;
  VarString(const VarString&) = delete;  // copying takes room: use assign_text
  VarString& operator=(const VarString&) = delete;
  ~VarString() = default;  // texts die with the run, or are released by the operations

  std::span<const uint8_t> bytes() const;
  int16_t length() const;
  bool is_temporary() const;
  // Start-up step 9: forget the text without touching the string space.
  void clear() { descriptor_ = kNone; }

 private:
  friend class StringSpace;
  static constexpr int32_t kNone = 0;  // no live text ever has this handle
  // Mutable: an operation that consumes a temporary operand, which it sees
  // as const, forgets it here so that it reads as empty afterwards.
  mutable int32_t descriptor_ = kNone;
};

// An operand of a text operation: a VarString (released afterwards when it is a
// temporary) or a string constant of the program, which lives outside the space.
// Operations take it by reference: by value it would go through memory on every call.
class TextOperand {
 public:
  TextOperand(const VarString& text) : text_(&text) {}             // NOLINT: operands convert implicitly
  TextOperand(const char* constant) : constant_(constant) {}       // NOLINT
  TextOperand(std::string_view constant) : constant_(constant) {}  // NOLINT
  // Any other text of the caller's that reads as a string view (a test's std::string).
  // The formatter of the tree lays a requires clause out badly.
  // clang-format off
  template <typename Text>
    requires std::convertible_to<const Text&, std::string_view>
  TextOperand(const Text& constant) : constant_(constant) {}  // NOLINT
  // clang-format on
  std::span<const uint8_t> bytes() const;
  // Releases the operand if it is a temporary; done once the result is built.
  void release() const;

 private:
  friend class StringSpace;
  const VarString* text_ = nullptr;
  // Only for a constant, so that an operand that is a VarString is one store.
  union {
    std::string_view constant_;
  };
};

VarString left_part(const TextOperand& text, int16_t count,
                    std::source_location where = std::source_location::current());
VarString right_part(const TextOperand& text, int16_t count,
                     std::source_location where = std::source_location::current());
VarString mid_part(const TextOperand& text, int16_t start, int16_t count,
                   std::source_location where = std::source_location::current());
VarString join_text(const TextOperand& first, const TextOperand& second,
                    std::source_location where = std::source_location::current());
// The length, the first place of the pattern (1 on; 0 when none), whether
// the two agree byte for byte. They raise no RunError and call no service:
// no report can show their call, so they keep no call site.
int16_t text_length(const TextOperand& text);
int16_t find_text(const TextOperand& text, const TextOperand& pattern);
Truth same_text(const TextOperand& first, const TextOperand& second);
// Assignment of any text; a temporary can also be moved in with operator=.
void assign_text(VarString& variable, const TextOperand& text,
                 std::source_location where = std::source_location::current());
