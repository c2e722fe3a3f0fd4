// Fields: scan_field takes one field of the current file, read_text_field
// turns one into a text.

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/run_state.h"
#include "runtime/strings.h"
#include "runtime/strings_internal.h"
#include "runtime/text_files.h"
#include "runtime/text_files_internal.h"
#include "runtime/text_files_steps.h"

namespace {

constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kTab = 0x09;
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
  void store_stretch(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    std::memcpy(buffer_ + count_, bytes.data(), bytes.size());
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

// The first byte from `from` on that is one of the stops, or `end`. Where
// the processor has SSE2, sixteen bytes are tested at a time, first for any
// byte at or below the low lane or equal to the highest stop, and only where
// there is one on each stop; elsewhere, and for stretches of fewer than
// sixteen bytes, one at a time.
const uint8_t* find_stop(const uint8_t* from, const uint8_t* end, const StretchStops& stops) {
#if defined(__SSE2__)
  if (end - from >= 16) {
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(stops.low_lane()));
    const __m128i highest = _mm_load_si128(reinterpret_cast<const __m128i*>(stops.highest_lane()));
    auto maybe_stops_in = [&](const uint8_t* at) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i at_or_below = _mm_cmpeq_epi8(_mm_min_epu8(chunk, low), chunk);
      return _mm_movemask_epi8(_mm_or_si128(at_or_below, _mm_cmpeq_epi8(chunk, highest))) != 0;
    };
    auto stops_in = [&stops](const uint8_t* at) {
      auto lane = [&stops](size_t place) { return _mm_load_si128(reinterpret_cast<const __m128i*>(stops.lanes(place))); };
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, lane(0)), _mm_cmpeq_epi8(chunk, lane(1))),
                                  _mm_or_si128(_mm_cmpeq_epi8(chunk, lane(2)), _mm_cmpeq_epi8(chunk, lane(3))));
      hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(chunk, lane(4)), _mm_cmpeq_epi8(chunk, lane(5))));
      return static_cast<unsigned>(_mm_movemask_epi8(hits));
    };
    for (; end - from >= 16; from += 16) {
      if (!maybe_stops_in(from)) continue;
      if (unsigned mask = stops_in(from); mask != 0) return from + std::countr_zero(mask);
    }
    if (from == end) return end;
    // The last few bytes, as the end of the sixteen that end at `end`.
    unsigned mask = stops_in(end - 16) >> (16 - (end - from));
    return mask != 0 ? from + std::countr_zero(mask) : end;
  }
#endif
  while (from != end && !stops.contains(*from)) ++from;
  return from;
}

}  // namespace

std::span<const uint8_t> take_stretch(OpenFile& file, const StretchStops& stops, size_t limit) {
  if (file.end_seen) return {};
  const uint8_t* start = file.buffer + file.position;
  const uint8_t* end = start + std::min<size_t>(limit, file.held - file.position);
  const uint8_t* stop = find_stop(start, end, stops);
  file.position = static_cast<uint16_t>(file.position + (stop - start));
  return {start, stop};
}

namespace {

// The bytes that need a decision inside a field; every other byte is stored
// as it is, so the bytes between them are taken as stretches. A stretch stops
// where the field buffer is full, so that gathering happens at the same byte
// as it would one byte at a time.
constexpr StretchStops kQuotedStops = {kQuote, 0};
constexpr StretchStops kTextStops = {kCarriageReturn, kLineFeed, 0, kComma};
constexpr StretchStops kNumericStops = {kCarriageReturn, kLineFeed, 0, kComma, kBlank};

void store_stretch(OpenFile& file, FieldCollector& field, const StretchStops& stops) {
  field.store_stretch(take_stretch(file, stops, field.room()));
}

// A field whose first byte was just read, when it lies whole in the buffer
// and ends at a comma, or at a CR whose next byte is there too, with no byte
// before that needs a decision and at most 255 bytes: taken where it lies,
// with the same bytes used up as one at a time. Otherwise nothing is used up
// and the field goes byte by byte.
std::optional<std::span<const uint8_t>> take_plain_field(OpenFile& file, uint8_t first, FieldKind kind) {
  const StretchStops& stops = kind == FieldKind::numeric ? kNumericStops : kTextStops;
  if (stops.contains(first) || (kind == FieldKind::text && first == kQuote)) return std::nullopt;
  const uint8_t* buffer = file.buffer;
  const uint8_t* start = buffer + file.position - 1;  // the first byte
  const uint8_t* held = buffer + file.held;
  const uint8_t* end = start + std::min<ptrdiff_t>(kFieldBufferSize + 1, held - start);
  const uint8_t* stop = find_stop(buffer + file.position, end, stops);
  if (stop == end) return std::nullopt;
  if (*stop == kComma) {
    file.position = static_cast<uint16_t>(stop + 1 - buffer);
    return std::span(start, stop);
  }
  if (*stop != kCarriageReturn || stop + 1 == held) return std::nullopt;
  // 5. The LF after the CR is used up; any other byte stays for the next read.
  file.position = static_cast<uint16_t>(stop + (stop[1] == kLineFeed ? 2 : 1) - buffer);
  return std::span(start, stop);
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

  // 1. Blanks before the field go; only the end of the file is left: RunError 62.
  std::optional<uint8_t> byte = read_byte(file);
  while (byte == kBlank) byte = read_byte(file);
  if (!byte) raise_run_error(RunError::input_past_end_of_file);
  if (std::optional<std::span<const uint8_t>> plain = take_plain_field(file, *byte, kind)) {
    return {*plain, VarString()};
  }

  // 2. A quoted field keeps its opening quote, and everything up to the closing one.
  if (kind == FieldKind::text && *byte == kQuote) {
    field.store(kQuote);
    for (;;) {
      store_stretch(file, field, kQuotedStops);
      byte = read_byte(file);
      if (!byte || *byte == kQuote) break;
      if (*byte != 0) field.store(*byte);
    }
    finish_after_field(file);
    return field.finish();
  }

  // 3. An unquoted field. After an LF, further LFs and one CR that follows
  // directly belong to the field: a lone LF does not end a line.
  const StretchStops& stops = kind == FieldKind::numeric ? kNumericStops : kTextStops;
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
    store_stretch(file, field, stops);
  }
  return field.finish();
}

static VarString read_text_field_steps(FileNumber number) {
  // 1., 2. The file of the statement, and its next field of the text kind.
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
