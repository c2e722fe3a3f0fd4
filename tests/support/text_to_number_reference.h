#pragma once

// A reference for text_to_number, written apart from the layer's: it cleans
// the text by the reading rules and hands a plain decimal to strtod.

#include <string_view>

struct TextToNumberExpected {
  int error = 0;
  double value = 0;
  bool exact = true;  // false: the value of a radix number too wide for 32 bits is open
};

// The outcome for the bytes of a text; a zero byte ends it.
TextToNumberExpected text_to_number_reference(std::string_view text);
