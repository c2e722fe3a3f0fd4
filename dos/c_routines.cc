// The C routines that compiled code may call on its own (the compiler emits
// memcpy, memmove and memset for copies and clears, and the 64-bit shifts
// when it optimises hardest for size) and that the layer uses. DS = ES, so the string instructions move within the data
// segment; the 32-bit registers as operands make the count ECX and the pointers ESI and EDI, as the compiled code keeps
// them.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
  void* result = to;
  asm volatile("rep movsb (%%esi), %%es:(%%edi)" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
  return result;
}

void* memmove(void* to, const void* from, size_t count) {
  auto* target = static_cast<unsigned char*>(to);
  const auto* source = static_cast<const unsigned char*>(from);
  if (target <= source || target >= source + count) return memcpy(to, from, count);
  // Overlapping with the target above: copy from the last byte down.
  target += count - 1;
  source += count - 1;
  asm volatile("std\n\trep movsb (%%esi), %%es:(%%edi)\n\tcld" : "+D"(target), "+S"(source), "+c"(count) : : "memory");
  return to;
}

void* memset(void* to, int byte, size_t count) {
  void* result = to;
  asm volatile("rep stosb %%al, %%es:(%%edi)" : "+D"(to), "+c"(count) : "a"(byte) : "memory");
  return result;
}

int memcmp(const void* left, const void* right, size_t count) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* in, int byte, size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(in);
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == static_cast<unsigned char>(byte)) return const_cast<unsigned char*>(bytes + i);
  }
  return nullptr;
}

size_t strlen(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

size_t strnlen(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

// The 64-bit shifts by a count below 64, on 32-bit halves: a shift of the
// whole would be compiled into a call of these very routines.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the compiler calls
long long __ashldi3(long long value, int count) {
  auto bits = static_cast<uint64_t>(value);
  auto low = static_cast<uint32_t>(bits);
  auto high = static_cast<uint32_t>(bits >> 32);
  if (count >= 32) {
    high = low << (count - 32);
    low = 0;
  } else if (count > 0) {
    high = (high << count) | (low >> (32 - count));
    low <<= count;
  }
  return static_cast<long long>((uint64_t{high} << 32) | low);
}

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the compiler calls
long long __lshrdi3(long long value, int count) {
  auto bits = static_cast<uint64_t>(value);
  auto low = static_cast<uint32_t>(bits);
  auto high = static_cast<uint32_t>(bits >> 32);
  if (count >= 32) {
    low = high >> (count - 32);
    high = 0;
  } else if (count > 0) {
    low = (low >> count) | (high << (32 - count));
    high >>= count;
  }
  return static_cast<long long>((uint64_t{high} << 32) | low);
}

}  // extern "C"
