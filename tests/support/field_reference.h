#pragma once

// A reference for the field scanner, written apart from the layer's.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/text_files_steps.h"

// The field rules restated on a whole file, to compare the layer against.
class ReferenceScanner {
 public:
  explicit ReferenceScanner(std::string_view file);  // the file ends at its first Ctrl-Z
  bool at_end() const { return position_ == bytes_.size(); }
  // The bytes that one scan of the field stores; nullopt when nothing but
  // blanks is left before the end (RunError 62).
  std::optional<std::string> scan(FieldKind kind);

 private:
  void after_field();
  void after_carriage_return();
  std::string bytes_;
  size_t position_ = 0;
};

// read_text_field's value of a text field.
std::string text_field_value(std::string_view field);
