// Checks what the start-up code and the executable layout promise the
// compiled code, from inside a DOS run: DS = ES = SS, zeroed data cleared,
// constructors run, read-only data and jump tables reachable, calls through
// function pointers, and the C routines. Prints "start-up checks passed"
// or the name of each failed check; the exit status counts the failures.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos/dos_registers.h"

// What the compiler calls for a 64-bit shift when it optimises hardest for
// size; called here directly, as no build of the probe would.
extern "C" long long __ashldi3(long long value, int count);
extern "C" long long __lshrdi3(long long value, int count);

// Visible outside, so the compiler cannot take it for a constant: it must
// land in the zeroed data, beyond the file's bytes.
uint8_t g_zeroed[3000];

namespace {

volatile int g_seed = 7;
volatile uint64_t g_wide = 0x0123456789ABCDEF;

bool shifts_left(int count, uint64_t expected) {
  return static_cast<uint64_t>(__ashldi3(static_cast<long long>(g_wide), count)) == expected;
}
bool shifts_right(int count, uint64_t expected) {
  return static_cast<uint64_t>(__lshrdi3(static_cast<long long>(g_wide), count)) == expected;
}

struct Constructed {
  int value;
  Constructed() : value(g_seed * 6) {}  // not foldable: the start-up must run it
};
Constructed g_constructed;

void write_text(const char* text) {
  uint16_t ax;
  asm volatile("int $0x21" : "=a"(ax) : "a"(0x4000), "b"(1), "c"(strlen(text)), "d"(text) : "memory", "cc");
}

uint16_t segment_register(int which) {
  uint16_t value = 0;
  switch (which) {
    case 0: asm volatile("movw %%ds, %0" : "=r"(value)); break;
    case 1: asm volatile("movw %%es, %0" : "=r"(value)); break;
    case 2: asm volatile("movw %%ss, %0" : "=r"(value)); break;
  }
  return value;
}

// Enough cases for a jump table in the read-only data.
int table_lookup(int key) {
  switch (key) {
    case 0: return 11;
    case 1: return 23;
    case 2: return 35;
    case 3: return 47;
    case 4: return 59;
    case 5: return 61;
    case 6: return 73;
    case 7: return 85;
    default: return -1;
  }
}

int twice(int x) { return 2 * x; }
int thrice(int x) { return 3 * x; }
int (*volatile g_operations[])(int) = {twice, thrice};

// A local's address used through DS: wrong unless DS = SS.
void fill_through_pointer(char* target, size_t count) { memset(target, 'x', count); }

int g_failures = 0;
void check(bool passed, const char* name) {
  if (passed) return;
  ++g_failures;
  write_text(name);
  write_text(" failed\r\n");
}

}  // namespace

int main() {
  check(segment_register(0) == segment_register(2) && segment_register(1) == segment_register(2), "DS = ES = SS");
  check(g_constructed.value == 42, "constructor");
  bool all_zero = true;
  for (uint8_t byte : g_zeroed) all_zero = all_zero && byte == 0;
  check(all_zero, "zeroed data");
  check(table_lookup(g_seed - 2) == 61 && table_lookup(g_seed + 5) == -1, "jump table");
  check(g_operations[0](g_seed) == 14 && g_operations[1](g_seed) == 21, "function pointers");

  char local[16] = {};
  fill_through_pointer(local, sizeof local - 1);
  check(strlen(local) == 15 && local[14] == 'x', "local through DS");
  char overlap[] = "abcdefgh";
  memmove(overlap + 2, overlap, 5);
  check(memcmp(overlap, "ababcdeh", 9) == 0, "memmove upwards");
  memmove(overlap, overlap + 3, 4);
  check(memcmp(overlap, "bcdecdeh", 9) == 0, "memmove downwards");
  check(memchr(overlap, 'e', 8) == overlap + 3 && memchr(overlap, 'z', 8) == nullptr, "memchr");
  check(memcmp("ab", "ac", 2) < 0 && memcmp("b", "a", 1) > 0, "memcmp");
  memcpy(local, "copied", 7);
  check(strlen(local) == 6, "memcpy");
  check(strnlen(local, 4) == 4 && strnlen(local, 16) == 6, "strnlen");
  check(shifts_left(0, 0x0123456789ABCDEF) && shifts_left(4, 0x123456789ABCDEF0) &&
            shifts_left(32, 0x89ABCDEF00000000) && shifts_left(36, 0x9ABCDEF000000000) &&
            shifts_left(63, 0x8000000000000000),
        "64-bit shift left");
  check(shifts_right(0, 0x0123456789ABCDEF) && shifts_right(4, 0x00123456789ABCDE) &&
            shifts_right(32, 0x0000000001234567) && shifts_right(40, 0x0000000000012345) &&
            shifts_right(56, 0x0000000000000001),
        "64-bit shift right");

  // The program segment prefix begins with INT 20h.
  check(far_word(dos_psp_segment, 0) == 0x20CD, "program segment prefix");

  if (g_failures == 0) write_text("start-up checks passed\r\n");
  return g_failures;
}
