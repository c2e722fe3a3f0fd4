// The number text of arbitrary bit patterns: 2 to 13 bytes in the fixed or
// the exponent form, at most 7 significant digits, fixed notation exactly
// when it fits, and a value that text_to_number reads back within half a
// unit of the seventh significant digit of the Single (so within one unit).
// write_number_line writes the same text as its list form.
//
// Input: four bytes, the bits of a Single (non-finite patterns are skipped).

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/frame.h"
#include "runtime/layer_probes.h"
#include "runtime/numbers.h"
#include "runtime/strings.h"
#include "runtime/text_files.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/memory_dos.h"
#include "tests/support/number_values.h"

namespace {

constexpr ProgramModule kNumberModule{"NUMBERS ", 0x0F30, [] {}};

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// The digits d1..dn and the p of 0.d1...dn times 10^p that a text names.
struct Digits {
  std::string digits;  // no leading or trailing zeros
  int p = 0;
};

// Checks the form of the text after the sign position and gives its digits.
Digits checked_form(std::string_view rest) {
  require(!rest.empty(), "digits follow the sign position");
  require(
      std::all_of(rest.begin(), rest.end(),
                  [](char byte) { return is_digit(byte) || byte == '.' || byte == 'E' || byte == '+' || byte == '-'; }),
      "only digits, '.', 'E', '+' and '-' after the sign position");
  Digits result;
  size_t letter = rest.find('E');
  if (letter != std::string_view::npos) {
    std::string_view mantissa = rest.substr(0, letter);
    std::string_view exponent = rest.substr(letter + 1);
    require(exponent.size() == 3 && (exponent[0] == '+' || exponent[0] == '-') && is_digit(exponent[1]) &&
                is_digit(exponent[2]),
            "the exponent is a sign and two digits");
    require(!mantissa.empty() && mantissa[0] >= '1' && mantissa[0] <= '9', "the exponent form starts with a digit 1-9");
    result.digits = mantissa.substr(0, 1);
    if (mantissa.size() > 1) {
      require(mantissa[1] == '.' && mantissa.size() > 2, "a point and more digits, or the first digit alone");
      result.digits += mantissa.substr(2);
    }
    require(std::all_of(result.digits.begin(), result.digits.end(), is_digit), "the mantissa is digits");
    int e = (exponent[1] - '0') * 10 + (exponent[2] - '0');
    result.p = (exponent[0] == '-' ? -e : e) + 1;
  } else {
    size_t point = rest.find('.');
    std::string_view whole = rest.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
    require(
        std::all_of(whole.begin(), whole.end(), is_digit) && std::all_of(fraction.begin(), fraction.end(), is_digit),
        "the fixed form is digits with at most one point");
    require(point == std::string_view::npos || (!fraction.empty() && fraction.back() != '0'),
            "no point without digits after it, and no trailing zero after it");
    require(rest == "0" || !whole.starts_with('0'), "no zero before the point or in front of the digits");
    std::string all = std::string(whole) + std::string(fraction);
    size_t first = all.find_first_not_of('0');
    require(first != std::string::npos, "a nonzero value has a nonzero digit");
    result.p = static_cast<int>(whole.size()) - static_cast<int>(first);
    result.digits = all.substr(first);
    result.digits.erase(result.digits.find_last_not_of('0') + 1);
    int n = static_cast<int>(result.digits.size());
    require(result.p <= 7 && n - result.p <= 7, "the fixed form has at most 7 digits before and after the point");
  }
  require(result.digits.size() <= 7 && result.digits.back() != '0',
          "1 to 7 significant digits, trailing zeros dropped");
  return result;
}

void check(float value, std::string& number_text) {
  // end_program leaves by a jump that runs no destructor: what needs one
  // is gone before it.
  {
    VarString text;
    text = number_to_text(single_of(value));
    std::string bytes(text.bytes().begin(), text.bytes().end());
    require(bytes.size() >= 2 && bytes.size() <= 13, "the number text has 2 to 13 bytes");
    require(bytes[0] == (value < 0 ? '-' : ' '), "the sign position: a minus below zero, a blank otherwise");

    double read_back = double_of(text_to_number(text));
    if (value == 0) {
      require(bytes == " 0", "zero of either sign is a blank and 0");
      require(read_back == 0, "zero reads back as 0");
    } else {
      Digits digits = checked_form(std::string_view(bytes).substr(1));
      bool exponent_form = bytes.find('E') != std::string::npos;
      int n = static_cast<int>(digits.digits.size());
      require(exponent_form == (digits.p > 7 || n - digits.p > 7), "the exponent form exactly when fixed does not fit");
      // One unit of the seventh significant digit, in the decade of the Single.
      double magnitude = std::fabs(static_cast<double>(value));
      int decade = static_cast<int>(std::floor(std::log10(magnitude)));
      if (std::pow(10.0, decade) > magnitude) --decade;
      if (std::pow(10.0, decade + 1) <= magnitude) ++decade;
      double unit = std::pow(10.0, decade - 6);
      double error = std::fabs(read_back - static_cast<double>(value));
      require(error <= unit, "read back within one unit of the seventh significant digit");
      require(error <= unit * (0.5 + 1e-6), "rounded to the nearest seven digits");
    }

    open_file("N.TXT", 1, kOutput);
    write_number_line(1, single_of(value));
    close_file({1});
    number_text = bytes;
  }
  end_program();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t bits[4] = {};
  std::memcpy(bits, data, std::min<size_t>(size, 4));
  float value = std::bit_cast<float>(bits);
  if (!std::isfinite(value)) return 0;
  MemoryDos disk;
  disk.set_standard_handles(0, 0);
  std::string number_text;
  RunResult run = run_program(
      disk, [&] { check(value, number_text); }, kNumberModule);
  require(run.error_code == 0, "a finite Single always has a number text");
  require(disk.file_bytes("N.TXT") == number_text + " \r\n", "the list form is the number text, a blank, CR LF");
  return 0;
}
