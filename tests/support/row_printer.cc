/*
 * Turns test inputs into short readable text for failure messages. A RowPrinter writes the name
 * when constructed, each field overload formats its value and hands it to put, and the destructor
 * closes the brace. Output goes straight to the stream, which must outlive the printer.
 */
#include "tests/support/row_printer.h"

#include <cstdio>

namespace {

constexpr size_t kLongestRunWrittenOut = 16;

void append_escaped(std::string& text, char byte) {
  switch (byte) {
    case '\r': text += "\\r"; return;
    case '\n': text += "\\n"; return;
    case '\t': text += "\\t"; return;
    case '"': text += "\\\""; return;
    case '\\': text += "\\\\"; return;
    default: break;
  }
  // Through unsigned char, a byte such as 0xE1 prints as \xE1 even where char is signed, instead
  // of as a negative number widened to eight digits.
  auto code = static_cast<unsigned char>(byte);
  if (code >= 0x20 && code < 0x7F) {
    text += byte;
    return;
  }
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02X", code);
  text += escape;
}

}  // namespace

// Joins quoted pieces and counted runs with " + ", in_quotes telling whether a quote is still
// open. Twenty A's and a b give 20 * "A" + "b".
std::string quoted_bytes(std::string_view bytes) {
  std::string text;
  bool in_quotes = false;
  for (size_t at = 0; at < bytes.size();) {
    size_t run = 1;
    while (at + run < bytes.size() && bytes[at + run] == bytes[at]) ++run;
    // A run of 16 is still written out; 17 is the first to be counted.
    if (run > kLongestRunWrittenOut) {
      if (in_quotes) text += "\" + ";
      if (!text.empty() && !in_quotes) text += " + ";
      text += std::to_string(run) + " * \"";
      append_escaped(text, bytes[at]);
      text += '"';
      in_quotes = false;
      at += run;
      continue;
    }
    if (!in_quotes) text += text.empty() ? "\"" : " + \"";
    in_quotes = true;
    append_escaped(text, bytes[at]);
    // Steps one byte, so the rest of a short run is counted again, but it is shorter still and
    // stays written out.
    ++at;
  }
  if (in_quotes) text += '"';
  return text.empty() ? "\"\"" : text;
}

RowPrinter::RowPrinter(std::ostream* out, std::string_view name) : out_(out) { *out_ << name; }

RowPrinter::~RowPrinter() {
  // A row without fields never opened a brace, so it prints as its bare name.
  if (has_fields_) *out_ << '}';
}

// The first call opens the brace and later ones add a comma. The printed text goes out as it is,
// so callers do their own quoting.
RowPrinter& RowPrinter::put(std::string_view label, std::string_view printed) {
  *out_ << (has_fields_ ? ", " : " {") << label << ": " << printed;
  has_fields_ = true;
  return *this;
}

RowPrinter& RowPrinter::field(std::string_view label, std::string_view bytes) {
  return put(label, quoted_bytes(bytes));
}

RowPrinter& RowPrinter::field(std::string_view label, const char* text) {
  // A string_view must not be built from a null pointer, so that case goes first. Its none has no
  // quotes, unlike the text "none".
  return text == nullptr ? put(label, "none") : field(label, std::string_view(text));
}

RowPrinter& RowPrinter::field(std::string_view label, bool value) { return put(label, value ? "true" : "false"); }

RowPrinter& RowPrinter::field(std::string_view label, const std::vector<std::string>& list) {
  std::string printed = "[";
  // A length above 1 means that something follows the opening bracket, so a separator is due.
  for (const std::string& each : list) printed += (printed.size() > 1 ? ", " : "") + quoted_bytes(each);
  return put(label, printed + "]");
}

RowPrinter& RowPrinter::field(std::string_view label, const std::map<std::string, std::string>& files) {
  std::string printed = "{";
  for (const auto& [name, bytes] : files)
    printed += (printed.size() > 1 ? ", " : "") + name + ": " + quoted_bytes(bytes);
  return put(label, printed + "}");
}

RowPrinter& RowPrinter::field(std::string_view label, const DosVersion& version) {
  return put(label, std::to_string(version.major) + "." + std::to_string(version.minor));
}

RowPrinter& RowPrinter::field(std::string_view label, const DeviceError& error) {
  return put(label, "code " + std::to_string(error.error_code) + (error.disk ? ", disk" : ", not disk") +
                        (error.block_device ? ", block device" : ", character device"));
}
