/*
 * Splits a whole file's text into input fields, one at a time, as a model to compare other code
 * against. Each scan returns the stored bytes of one field and moves position_ on, so its result
 * depends on the scans before it; text_field_value then turns a stored text field into its value.
 */
#include "tests/support/field_reference.h"

namespace {

constexpr char kCtrlZ = 0x1A;

}  // namespace

ReferenceScanner::ReferenceScanner(std::string_view file) : bytes_(file.substr(0, file.find(kCtrlZ))) {}

std::optional<std::string> ReferenceScanner::scan(FieldKind kind) {
  const bool numeric = kind == FieldKind::numeric;
  while (position_ < bytes_.size() && bytes_[position_] == ' ') ++position_;
  if (at_end()) return std::nullopt;

  std::string field;
  if (!numeric && bytes_[position_] == '"') {
    // Quoted: the opening quote is kept, the closing one is not; zero bytes go.
    field += '"';
    size_t close = bytes_.find('"', position_ + 1);
    // With no closing quote the field runs to the end of the file, commas and line ends included.
    size_t stop = close == std::string::npos ? bytes_.size() : close;
    for (size_t i = position_ + 1; i < stop; ++i) {
      if (bytes_[i] != 0) field += bytes_[i];
    }
    position_ = close == std::string::npos ? stop : stop + 1;
    after_field();
    return field;
  }
  while (!at_end()) {
    char byte = bytes_[position_++];
    switch (byte) {
      case '\r': after_carriage_return(); return field;
      case '\n':
        // A run of LFs, then one CR right after them, belong to the field.
        if (numeric) field += '\n';
        while (!at_end() && bytes_[position_] == '\n') {
          if (numeric) field += '\n';
          ++position_;
        }
        if (!at_end() && bytes_[position_] == '\r') ++position_;
        break;
      case '\0': break;
      case ',': return field;
      case ' ':
        // A blank ends a number, and after_field takes a comma behind it too: "1 ,2" gives "1",
        // then "2". In text the blank is kept.
        if (numeric) {
          after_field();
          return field;
        }
        field += byte;
        break;
      default: field += byte;
    }
  }
  return field;
}

// Takes at most one separator, so in "1 ,,2" the second comma yields an empty field.
void ReferenceScanner::after_field() {
  while (!at_end() && bytes_[position_] == ' ') ++position_;
  if (at_end()) return;
  if (bytes_[position_] == ',') {
    ++position_;
  } else if (bytes_[position_] == '\r') {
    ++position_;
    after_carriage_return();
  }
}

void ReferenceScanner::after_carriage_return() {
  if (!at_end() && bytes_[position_] == '\n') ++position_;
}

std::string text_field_value(std::string_view field) {
  size_t start = field.find_first_not_of(std::string_view(" \t\n", 3));
  if (start == std::string_view::npos) return "";
  if (field[start] == '"') {
    std::string_view quoted = field.substr(start + 1);
    return std::string(quoted.substr(0, quoted.find('"')));
  }
  // The byte at start is not a blank, so end is always found: "\ta b " has start 1 and end 3 and
  // gives "a b".
  size_t end = field.find_last_not_of(' ');
  return std::string(field.substr(start, end + 1 - start));
}
