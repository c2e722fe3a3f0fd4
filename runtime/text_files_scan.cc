// Fields: scan_field takes one field of the current file, read_text_field
// turns one into a text.

#include <algorithm>
#include <utility>

#include "runtime/run_state.h"
#include "runtime/strings.h"
#include "runtime/strings_internal.h"
#include "runtime/text_files.h"
#include "runtime/text_files_internal.h"
#include "runtime/text_files_steps.h"

namespace {

constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kQuote = 0x22;
constexpr uint8_t kComma = 0x2C;

// The field buffer; a field that outgrows it continues as a text gathered
// piece by piece, 255 bytes at a time.
class FieldCollector {
 public:
  explicit FieldCollector(uint8_t (&buffer)[kFieldBufferSize]) : buffer_(buffer) {}

  // A full buffer is gathered only when a byte arrives that no longer fits.
  void store(uint8_t byte) {
    if (count_ == kFieldBufferSize) {
      if (!gathered_) gathered_.emplace();
      gathered_->append(buffer_);
      count_ = 0;
    }
    buffer_[count_++] = byte;
  }
  // Bytes that fit in the buffer as it is: at most room().
  void store_run(std::span<const uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), buffer_ + count_);
    count_ += bytes.size();
  }
  size_t room() const { return kFieldBufferSize - count_; }

  ScannedField finish() {
    if (!gathered_) return {std::span<const uint8_t>(buffer_, count_), VarString()};
    gathered_->append(std::span<const uint8_t>(buffer_, count_));
    return gathered_field(gathered_->finish());
  }

 private:
  // Moved in, not assigned: an assignment would make the gathered text a
  // variable's, which releasing the operand then leaves in the string space.
  static ScannedField gathered_field(VarString text) {
    std::span<const uint8_t> bytes = text.bytes();
    return {bytes, std::move(text)};
  }

  uint8_t (&buffer_)[kFieldBufferSize];
  size_t count_ = 0;
  std::optional<TextBuilder> gathered_;
};

// The bytes that need a decision inside a field; every other byte is stored
// as it is, so the bytes between them are taken as runs. A run stops where the
// field buffer is full, so that gathering happens at the same byte as it would
// one byte at a time.
constexpr RunStops kQuotedStops = {kQuote, 0};
constexpr RunStops kTextStops = {kCarriageReturn, kLineFeed, 0, kComma};
constexpr RunStops kNumericStops = {kCarriageReturn, kLineFeed, 0, kComma, kBlank};

void store_run(OpenFile& file, FieldCollector& field, const RunStops& stops) {
  field.store_run(take_run(file, stops, field.room()));
}

// 4. After a quoted field or a field ended by a blank.
void finish_after_field(OpenFile& file);
// 5. After a CR: its LF is used up.
void finish_after_carriage_return(OpenFile& file) {
  std::optional<uint8_t> byte = read_byte(file);
  if (byte && *byte != kLineFeed) unread_byte(file);
}

void finish_after_field(OpenFile& file) {
  std::optional<uint8_t> byte = read_byte(file);
  while (byte == kBlank) byte = read_byte(file);
  if (!byte || *byte == kComma) return;
  if (*byte == kCarriageReturn) {
    finish_after_carriage_return(file);
  } else {
    unread_byte(file);
  }
}

}  // namespace

ScannedField scan_field(FieldKind kind) {
  OpenFile* current = file_layer().current;
  if (current == nullptr) raise_run_error(RunError::bad_file_name_or_number);
  OpenFile& file = *current;
  FieldCollector field(file_layer().field_buffer);

  // 1.
  std::optional<uint8_t> byte = read_byte(file);
  while (byte == kBlank) byte = read_byte(file);
  if (!byte) raise_run_error(RunError::input_past_end_of_file);

  // 2. A quoted field keeps its opening quote, and everything up to the closing one.
  if (kind == FieldKind::text && *byte == kQuote) {
    field.store(kQuote);
    for (;;) {
      store_run(file, field, kQuotedStops);
      byte = read_byte(file);
      if (!byte || *byte == kQuote) break;
      if (*byte != 0) field.store(*byte);
    }
    finish_after_field(file);
    return field.finish();
  }

  // 3. An unquoted field. After an LF, further LFs and one CR that follows
  // directly belong to the field: a lone LF does not end a line.
  const RunStops& stops = kind == FieldKind::numeric ? kNumericStops : kTextStops;
  bool after_line_feed = false;
  for (;; byte = read_byte(file)) {
    if (!byte) break;
    if (*byte == kCarriageReturn && after_line_feed) {
      after_line_feed = false;
      continue;
    }
    after_line_feed = false;
    if (*byte == kCarriageReturn) {
      finish_after_carriage_return(file);
      break;
    }
    if (*byte == kLineFeed) {
      if (kind == FieldKind::numeric) field.store(kLineFeed);
      after_line_feed = true;
      continue;
    }
    if (*byte == 0) continue;
    if (*byte == kComma) break;
    if (*byte == kBlank && kind == FieldKind::numeric) {
      finish_after_field(file);
      break;
    }
    field.store(*byte);
    // The ordinary bytes after it, up to the next byte that needs a decision.
    store_run(file, field, stops);
  }
  return field.finish();
}

static VarString read_text_field_steps(FileNumber number) {
  // 1., 2.
  select_input_file(number);
  ScannedField field = scan_field(FieldKind::text);

  // 3. Leading blanks, TABs and LFs go; a quote runs to the next quote;
  // otherwise trailing blanks go, TABs stay.
  std::span<const uint8_t> bytes = field.bytes;
  size_t start = 0;
  while (start < bytes.size() && (bytes[start] == kBlank || bytes[start] == kTab || bytes[start] == kLineFeed)) {
    ++start;
  }
  size_t end = bytes.size();
  if (start < end && bytes[start] == kQuote) {
    ++start;
    for (size_t i = start; i < bytes.size(); ++i) {
      if (bytes[i] == kQuote) {
        end = i;
        break;
      }
    }
  } else {
    while (end > start && bytes[end - 1] == kBlank) --end;
  }

  // 4. A gathered field lives in the string space, which may move while the
  // value is built: the value is cut out of it by the string layer.
  // The value is built in place, never assigned, so that it stays a temporary.
  VarString value = [&] {
    if (field.spilled.length() > 0) {
      if (end > start) {
        return mid_part(field.spilled, static_cast<int16_t>(start + 1), static_cast<int16_t>(end - start));
      }
      TextOperand(field.spilled).release();
      return VarString();
    }
    return end > start ? make_temporary(bytes.subspan(start, end - start)) : VarString();
  }();
  end_statement();
  return value;
}

VarString read_text_field(FileNumber number, std::source_location where) {
  return outermost_call(where, read_text_field_steps, number);
}
