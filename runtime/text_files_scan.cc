// Fields: scan_field takes one field of the current file, read_text_field
// turns one into a text. The steps that begin and end a file statement
// (numbered_open_file, input_file_in_table, select_input_file,
// select_output_file, end_statement) are here too, together.
//
// The scan's paths. scan_field_in_steps states the rule, byte by byte
// through read_byte. The two in front of it take the common fields faster,
// and must use up the same bytes and store the same field as the rule
// (ScanField.StretchesReadAsBytesOneAtATime and FieldsAgreeWithTheReference
// in tests/runtime/text_files_test.cc, and the field_scanner fuzzer):
//
//   scan_field_of, first field_where_it_lies: blanks skipped and the stops
//   |  searched in the buffer (find_stop_or_past)
//   +- the field ends at a comma, or at a CR whose next byte is held, within
//   |  255 bytes: taken where it lies, nothing copied (most fields)
//   |  then scan_field_left:
//   +- it runs to the end of the buffer, or to a CR that is the last byte held:
//   |  scan_field_past_refill stores it, refills, and takes the rest as one
//   |  piece when that ends so too; else scan_unquoted_field (the rule) goes
//   |  on from the byte after the refill
//   +- anything else (a quote, a buffer used up before the field, an LF, a
//      zero byte, a Ctrl-Z, a numeric field's blank, a longer field):
//      scan_field_in_steps from the field's first byte
//
// Within the rule, the bytes between two that need a decision are stored as
// a stretch (take_stretch): the same bytes, used up as read_byte would.
// Ctrl-Z is a stop of every search here, so every path hands it to read_byte,
// where the file ends at it (read_byte_in_steps in text_files_io.cc: the
// more-data flag cleared, the Ctrl-Z left unread).

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/hot_inline.h"
#include "runtime/run_state.h"
#include "runtime/strings.h"
#include "runtime/text_building.h"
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
    return {bytes, std::move(text), true};
  }

  uint8_t (&buffer_)[kFieldBufferSize];
  size_t count_ = 0;
  std::optional<TextBuilder> gathered_;
};

// The first byte from `from` on that is one of the stops, when one lies
// before `end`, which lies in a file's buffer; else a byte at or past `end`.
// Where the processor has SSE2, sixteen bytes are tested at a time for any
// byte at or below the low lane or equal to the highest stop, which finds
// every stop and a few other bytes, and each byte found is looked up. The
// test goes on past `end` up to the first stop: the zero bytes of the
// buffer's padding end it there at the latest. Elsewhere one byte at a time,
// up to `end`.
const uint8_t* find_stop_or_past(const uint8_t* from, [[maybe_unused]] const uint8_t* end, const StretchStops& stops) {
#if defined(__SSE2__)
  const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(stops.low_lane()));
  const __m128i highest = _mm_load_si128(reinterpret_cast<const __m128i*>(stops.highest_lane()));
  auto candidates = [low, highest](const uint8_t* chunk_start) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk_start));
    __m128i at_or_below = _mm_cmpeq_epi8(_mm_min_epu8(chunk, low), chunk);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(at_or_below, _mm_cmpeq_epi8(chunk, highest))));
  };
  unsigned found = candidates(from);
  for (;; found &= found - 1) {
    while (found == 0) {
      from += 16;
      found = candidates(from);
    }
    const uint8_t* at = from + static_cast<unsigned>(std::countr_zero(found));
    if (stops.contains_low(*at)) return at;
  }
#else
  while (from != end && !stops.contains(*from)) ++from;
  return from;
#endif
}

// The first stop before `end`, or `end`.
const uint8_t* find_stop(const uint8_t* from, const uint8_t* end, const StretchStops& stops) {
  const uint8_t* at = find_stop_or_past(from, end, stops);
#if defined(__SSE2__)
  return at < end ? at : end;
#else
  return at;
#endif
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
constexpr StretchStops kQuotedStops = {kQuote};
constexpr StretchStops kTextStops = {kCarriageReturn, kLineFeed, kComma};
constexpr StretchStops kNumericStops = {kCarriageReturn, kLineFeed, kComma, kBlank};

// The stops of an unquoted field of the kind.
const StretchStops& unquoted_stops(FieldKind kind) { return kind == FieldKind::numeric ? kNumericStops : kTextStops; }

void store_stretch(OpenFile& file, FieldCollector& field, const StretchStops& stops) {
  field.store_stretch(take_stretch(file, stops, field.room()));
}

// After a CR: its LF is used up, any other byte stays for the next read.
void finish_after_carriage_return(OpenFile& file) {
  std::optional<uint8_t> byte = read_byte(file);
  if (byte && *byte != kLineFeed) unread_byte(file);
}

// After a quoted field or a field ended by a blank: blanks go, then a comma,
// or a CR with its LF, is used up; any other byte stays for the next read.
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

// An unquoted field from its byte `byte` on, the bytes before it stored.
// After an LF, further LFs and one CR that follows directly belong to the
// field: a lone LF does not end a line.
ScannedField scan_unquoted_field(OpenFile& file, FieldCollector& field, std::optional<uint8_t> byte, FieldKind kind) {
  const StretchStops& stops = unquoted_stops(kind);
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

// The rule of scan_field, every step, from the file's next byte.
[[gnu::noinline]] ScannedField scan_field_in_steps(OpenFile& file, FieldKind kind) {
  FieldCollector field(file_layer().field_buffer);

  // 1. Blanks before the field go; only the end of the file is left: RunError 62.
  std::optional<uint8_t> byte = read_byte(file);
  while (byte == kBlank) byte = read_byte(file);
  if (!byte) raise_run_error(RunError::input_past_end_of_file);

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
  // 3. Any other field runs to a comma or a CR (for the numeric kind, a blank too).
  return scan_unquoted_field(file, field, byte, kind);
}

// Where the next read begins after a field whose bytes up to `stop` need no
// decision, when it ends there within the buffer: after a comma, or after a
// CR whose next byte is there too (its LF is used up, any other byte stays
// for the next read, as finish_after_carriage_return does). nullptr otherwise.
const uint8_t* after_plain_field(const uint8_t* stop, const uint8_t* held) {
  if (stop == held) return nullptr;
  if (*stop == kComma) return stop + 1;
  if (*stop != kCarriageReturn || stop + 1 == held) return nullptr;
  return stop + (stop[1] == kLineFeed ? 2 : 1);
}

// Fast path for a field that the refill of the buffer splits: its bytes from
// `start` up to `stop`, the end of the buffer or a CR at its end, were found
// to need no decision. They are stored, and after the refill the rest, mostly
// plain too, is taken as one piece when it ends at a comma or a CR there;
// else scan_unquoted_field goes on from the byte after the refill. Must agree
// with scan_field_in_steps: the stored bytes, the bytes used up, the reads.
[[gnu::noinline]] ScannedField scan_field_past_refill(OpenFile& file, const uint8_t* start, const uint8_t* stop,
                                                      FieldKind kind) {
  const StretchStops& stops = unquoted_stops(kind);
  FieldCollector field(file_layer().field_buffer);
  field.store_stretch({start, stop});
  file.position = static_cast<uint16_t>(stop - file.buffer);
  std::optional<uint8_t> byte = read_byte(file);
  if (byte && !stops.contains(*byte)) {
    const uint8_t* rest = file.buffer + file.position - 1;
    const uint8_t* held = file.buffer + file.held;
    const uint8_t* end = find_stop(rest, held, stops);
    const uint8_t* next = end - rest <= static_cast<ptrdiff_t>(field.room()) ? after_plain_field(end, held) : nullptr;
    if (next != nullptr) {
      field.store_stretch({rest, end});
      file.position = static_cast<uint16_t>(next - file.buffer);
      return field.finish();
    }
  }
  return scan_unquoted_field(file, field, byte, kind);
}

// Where the fast path left a field that it does not take where it lies: the
// field's first byte and its first byte that needs a decision, when the
// search for that was made and found the field short enough.
struct FieldLeft {
  const uint8_t* start;
  const uint8_t* stop;  // nullptr: the rule from the field's first byte
};

// Fast path of scan_field for a field that lies whole in the buffer and ends
// at a comma, or at a CR whose next byte is there too, with no byte before
// that needs a decision and at most 255 bytes: its bytes, taken where they
// lie, with the same bytes used up as by scan_field_in_steps. Any other
// field is nullopt, nothing used up, and goes to scan_field_left (see the
// picture at the top). Once the end was seen nothing is taken where it lies:
// the end was met at a Ctrl-Z, which stops the search, or with the buffer
// used up.
LAYER_HOT_INLINE std::optional<std::span<const uint8_t>> field_where_it_lies(OpenFile& file, FieldKind kind,
                                                                             FieldLeft& left) {
  const uint8_t* buffer = file.buffer;
  const uint8_t* held = buffer + file.held;
  // 1. Blanks before the field go. 2. A quoted field, or none in the
  // buffer: the rule.
  left = {};
  const uint8_t* start = buffer + file.position;
  for (;; ++start) {
    if (start == held) return std::nullopt;
    if (*start != kBlank) break;
  }
  if (kind == FieldKind::text && *start == kQuote) return std::nullopt;
  // 3. An unquoted field, up to its first byte that needs a decision, which
  // may lie past the buffer's end when none is held.
  const uint8_t* stop = find_stop_or_past(start, held, unquoted_stops(kind));
  if (stop - start > kFieldBufferSize) return std::nullopt;
  // 4. Where it lies, when it ends there.
  if (stop < held) {
    if (const uint8_t* next = after_plain_field(stop, held)) {
      file.position = static_cast<uint16_t>(next - buffer);
      return std::span(start, stop);
    }
    left = {start, stop};
  } else {
    left = {start, held};
  }
  return std::nullopt;
}

// The fields that field_where_it_lies leaves, from the file's next byte.
LAYER_HOT_INLINE ScannedField scan_field_left(OpenFile& file, FieldLeft left, FieldKind kind) {
  // 5. Past the refill, when the buffer ends first.
  const uint8_t* held = file.buffer + file.held;
  const uint8_t* stop = left.stop;
  if (stop != nullptr && (stop == held || (*stop == kCarriageReturn && stop + 1 == held))) {
    return scan_field_past_refill(file, left.start, stop, kind);
  }
  // 6. Any other: the rule.
  return scan_field_in_steps(file, kind);
}

LAYER_HOT_INLINE ScannedField scan_field_of(OpenFile& file, FieldKind kind) {
  FieldLeft left;  // set unless the field is taken where it lies
  if (std::optional<std::span<const uint8_t>> bytes = field_where_it_lies(file, kind, left)) {
    return {*bytes, VarString()};
  }
  return scan_field_left(file, left, kind);
}

}  // namespace

ScannedField scan_field(FieldKind kind) {
  OpenFile* current = file_layer().current;
  if (current == nullptr) raise_run_error(RunError::bad_file_name_or_number);
  return scan_field_of(*current, kind);
}

// The steps that begin and end a file statement.

OpenFile& numbered_open_file(FileNumber number) {
  OpenFile* file = names_a_file(number) ? find_open_file(number) : nullptr;
  if (file == nullptr) raise_run_error(RunError::bad_file_name_or_number);
  return *file;
}

OpenFile& input_file_in_table(FileNumber number, RunError output_error) {
  OpenFile& file = numbered_open_file(number);
  if (file.mode == kOutput) raise_run_error(output_error);
  FileLayer& layer = file_layer();
  layer.input_found = &file;
  layer.input_found_number = number;
  return file;
}

// An Output file cannot be read (62).
void select_input_file(FileNumber number) {
  file_layer().current = &input_file_in_table(number, RunError::input_past_end_of_file);
}

void select_output_file(FileNumber number) {
  OpenFile& file = numbered_open_file(number);
  if (file.mode == kInput) raise_run_error(RunError::bad_file_mode);
  file_layer().current = &file;
}

// Checks nothing and writes nothing: a disk file's buffer stays as it is.
void end_statement() { file_layer().current = nullptr; }

namespace {

// The value of a text field: leading blanks, TABs and LFs go; a quote runs
// to the next quote; otherwise trailing blanks go, TABs stay. Most fields begin with a byte
// above all four.
std::span<const uint8_t> text_value(std::span<const uint8_t> field) {
  const uint8_t* start = field.data();
  const uint8_t* end = start + field.size();
  if (start != end && *start <= kQuote) {
    while (start != end && (*start == kBlank || *start == kTab || *start == kLineFeed)) ++start;
    if (start != end && *start == kQuote) {
      ++start;
      return {start, std::find(start, end, kQuote)};
    }
  }
  while (end != start && end[-1] == kBlank) --end;
  return {start, end};
}

// The value of a gathered field. It lives in the string space, which may
// move while the value is built: the value is cut out of it by the string
// layer. The value is built in place, never assigned, so that it stays a
// temporary.
VarString gathered_value(const ScannedField& field, std::span<const uint8_t> value) {
  if (value.empty()) {
    TextOperand(field.spilled).release();
    return VarString();
  }
  return mid_part_within_call(field.spilled, static_cast<int16_t>(value.data() - field.bytes.data() + 1),
                              static_cast<int16_t>(value.size()));
}

VarString read_text_field_steps(FileNumber number) {
  // 1. The file of the statement. The statement only reads it, so it is
  // handed to the scan and never made the current file: there is nothing
  // for end_statement to end.
  OpenFile& file = input_file(number, RunError::input_past_end_of_file);
  // 2. Its next field, of the text kind, and 3. the value, cut out of it.
  std::span<const uint8_t> value;
#if defined(__SSE2__)
  // A field taken where it lies goes to the string space from there, with
  // no ScannedField, which the compiler keeps in memory once the paths meet.
  // Elsewhere the one path is the smaller code.
  FieldLeft left;
  if (std::optional<std::span<const uint8_t>> bytes = field_where_it_lies(file, FieldKind::text, left)) {
    value = text_value(*bytes);
  } else
#endif
  {
#if defined(__SSE2__)
    ScannedField field = scan_field_left(file, left, FieldKind::text);
#else
    ScannedField field = scan_field_of(file, FieldKind::text);
#endif
    value = text_value(field.bytes);
    if (field.gathered) return gathered_value(field, value);
  }
  // 4. The value becomes a new text. It lay in the field buffer, so it is
  // far below the longest text, which the compiler may then not test again.
  if (value.size() > kFieldBufferSize) __builtin_unreachable();
  return make_temporary_from_outside(value);
}

}  // namespace

VarString read_text_field(FileNumber number, std::source_location where) {
  return outermost_call(where, read_text_field_steps, number);
}
