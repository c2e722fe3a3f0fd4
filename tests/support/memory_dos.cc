/*
 * Simulates DOS file, search and video calls on in-memory maps, so that a test can set up a
 * machine, run code against it and look at what changed. Paths pass through key_of, whose full
 * upper-case key indexes entries_; an open handle holds that key and a position, not the bytes, so
 * its reads and writes go to the entry as it is at that moment. Failing calls reply through fail,
 * which also keeps the code for extended_error. A search is shared state: find_first collects the
 * names, find_next walks them, and both write to the area given earlier to set_transfer_area.
 */
#include "tests/support/memory_dos.h"

#include <algorithm>
#include <cstring>

#include "runtime/dos_characters.h"

namespace {

constexpr uint16_t kFirstHandle = 5;  // 0 to 4 are the standard handles

constexpr uint8_t kReadOnlyAttribute = 0x01;
constexpr uint8_t kArchiveAttribute = 0x20;

std::string upper_case(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), [](char byte) { return dos_upper_case(byte); });
  return result;
}

// A name as the 11 bytes of a directory entry: 8 of name, 3 of extension,
// blank-padded; "*" fills the rest of its part with "?".
std::string entry_form(std::string_view name) {
  std::string form(11, ' ');
  // Without a dot this is npos, so the name part below takes the whole text and the extension
  // stays blank.
  size_t dot = name.find('.');
  auto fill = [&form](std::string_view part, size_t start, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) form[start + j] = '?';
        return;
      }
      form[start + i] = part[i];
    }
  };
  fill(name.substr(0, dot), 0, 8);
  if (dot != std::string_view::npos) fill(name.substr(dot + 1), 8, 3);
  return form;
}

// Compares position by position, and since names are blank-padded a "?" also accepts a missing
// character: "N?.TXT" finds N.TXT. "*.*" gives eleven "?" and finds every name, while "*" alone
// leaves the extension blank and finds only names without one.
bool matches(std::string_view pattern, std::string_view name) {
  std::string wanted = entry_form(pattern);
  std::string found = entry_form(name);
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != found[i]) return false;
  }
  return true;
}

// The parent of "C:\N.TXT" is "C:", which is how a root is written in keys. Both functions return
// views into the key, so the key must outlive them.
std::string_view parent_of(std::string_view key) { return key.substr(0, key.rfind('\\')); }
std::string_view last_component(std::string_view key) { return key.substr(key.rfind('\\') + 1); }

}  // namespace

MemoryDos::MemoryDos() { drives_['C'] = ""; }

std::optional<std::string> MemoryDos::key_of(std::string_view path) const {
  std::string text = upper_case(path);
  char drive = current_drive_;
  if (text.size() >= 2 && text[1] == ':') {
    drive = text[0];
    text.erase(0, 2);
  }
  auto found = drives_.find(drive);
  if (found == drives_.end()) return std::nullopt;
  std::vector<std::string> components;
  auto add = [&components](std::string_view part) {
    size_t start = 0;
    // The last component ends at part.size(), which sets start one past it and stops the loop.
    // Doubled or trailing separators give empty components, which are skipped.
    while (start <= part.size()) {
      size_t end = part.find_first_of("\\/", start);
      if (end == std::string_view::npos) end = part.size();
      std::string_view component = part.substr(start, end - start);
      if (component == "..") {
        // At the root ".." has nothing to remove and is ignored.
        if (!components.empty()) components.pop_back();
      } else if (!component.empty() && component != ".") {
        components.emplace_back(component);
      }
      start = end + 1;
    }
  };
  // A path that does not begin with a separator starts from the current directory of its own
  // drive, even when that is not the current drive.
  if (text.empty() || (text[0] != '\\' && text[0] != '/')) add(found->second);
  add(text);
  std::string key{drive, ':'};
  for (const std::string& component : components) key += "\\" + component;
  return key;
}

bool MemoryDos::directory_exists(std::string_view key) const {
  // Roots have no entry in entries_, so a two-character key such as "C:" is answered here. It
  // relies on key_of having refused unknown drives.
  if (key.size() == 2) return true;  // the root of an existing drive
  auto found = entries_.find(std::string(key));
  return found != entries_.end() && found->second.directory;
}

// A successful call does not clear last_error_, so extended_error still gives the last failure
// afterwards.
DosReply MemoryDos::fail(uint16_t error) {
  last_error_ = error;
  return {error, 0};
}

// The drive must exist already, or value() throws.
void MemoryDos::add_file(std::string_view path, std::string_view bytes, bool read_only) {
  std::string key = key_of(path).value();
  // Its directories come with it.
  for (std::string_view parent = parent_of(key); parent.size() > 2; parent = parent_of(parent)) {
    entries_[std::string(parent)].directory = true;
  }
  Entry& entry = entries_[key];
  // Adding over an existing name starts afresh: its old bytes and its read-only and device marks
  // are gone.
  entry = Entry{};
  entry.bytes = bytes;
  entry.read_only = read_only;
}

void MemoryDos::add_directory(std::string_view path) {
  std::string key = key_of(path).value();
  for (std::string_view part = key; part.size() > 2; part = parent_of(part)) {
    entries_[std::string(part)].directory = true;
  }
}

void MemoryDos::add_drive(char letter) { drives_.try_emplace(dos_upper_case(letter), ""); }

void MemoryDos::set_read_only(std::string_view path, bool read_only) {
  // at() throws when the entry was never added, so a mistyped path stops the test instead of
  // passing unnoticed.
  entries_.at(key_of(path).value()).read_only = read_only;
}

void MemoryDos::set_character_device(std::string_view path) {
  entries_.at(key_of(path).value()).character_device = true;
}

bool MemoryDos::has_file(std::string_view path) const {
  std::optional<std::string> key = key_of(path);
  if (!key) return false;
  auto found = entries_.find(*key);
  return found != entries_.end() && !found->second.directory;
}

std::string MemoryDos::file_bytes(std::string_view path) const {
  if (!has_file(path)) return "";
  return entries_.at(*key_of(path)).bytes;
}

std::vector<std::string> MemoryDos::file_names() const {
  std::vector<std::string> names;
  for (const auto& [key, entry] : entries_) {
    if (!entry.directory) names.push_back(key);
  }
  return names;
}

void MemoryDos::set_current_drive(char letter) {
  add_drive(letter);
  current_drive_ = dos_upper_case(letter);
}

void MemoryDos::set_current_directory(char drive_letter, std::string_view directory) {
  char drive = dos_upper_case(drive_letter);
  add_drive(drive);
  drives_[drive] = upper_case(directory);
  // The directory is created too, so that relative paths find an existing parent. The root needs
  // no entry.
  if (!directory.empty()) add_directory(std::string{drive, ':', '\\'} + std::string(directory));
}

void MemoryDos::set_standard_handles(uint16_t input_word, uint16_t output_word) {
  input_word_ = input_word;
  output_word_ = output_word;
}

// Drive 0 means the current one, 1 is A: and 3 is C:. The text has no drive, leading backslash or
// terminator; its length is the reply's second value. A buffer too short for it fails like an
// unknown drive.
DosReply MemoryDos::current_directory(uint8_t drive, std::span<char> directory) {
  char letter = drive == 0 ? current_drive_ : static_cast<char>('A' + drive - 1);
  auto found = drives_.find(letter);
  if (found == drives_.end() || found->second.size() > directory.size()) return fail(kInvalidDrive);
  std::copy(found->second.begin(), found->second.end(), directory.begin());
  return {0, static_cast<uint16_t>(found->second.size())};
}

// Gives the lowest free number: with 5 and 7 open, the next handle is 6. Callers check the limit
// first.
DosReply MemoryDos::new_handle(const std::string& key, uint8_t access) {
  uint16_t number = kFirstHandle;
  while (handles_.contains(number)) ++number;
  handles_[number] = Handle{key, access, 0};
  return {0, number};
}

MemoryDos::Handle* MemoryDos::find_handle(uint16_t handle) {
  auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

// The order of the checks decides which error is reported when several apply: access mode, handle
// limit, directory, file, then permission.
DosReply MemoryDos::open_handle(std::string_view path, uint8_t access) {
  // Only the low four bits are the access mode; higher bits are dropped, so 0x42 opens for reading
  // and writing.
  if ((access & 0x0F) > 2) return fail(kInvalidAccess);
  if (open_handles() >= handle_limit_) return fail(kNoHandleLeft);
  std::optional<std::string> key = key_of(path);
  if (!key || !directory_exists(parent_of(*key))) return fail(kPathNotFound);
  auto found = entries_.find(*key);
  if (found == entries_.end()) return fail(kFileNotFound);
  // A directory cannot be opened, a read-only file not for writing.
  if (found->second.directory || (found->second.read_only && (access & 0x0F) != 0)) return fail(kAccessDenied);
  return new_handle(*key, access & 0x0F);
}

DosReply MemoryDos::create_file(std::string_view path) {
  if (open_handles() >= handle_limit_) return fail(kNoHandleLeft);
  std::optional<std::string> key = key_of(path);
  if (!key || !directory_exists(parent_of(*key))) return fail(kPathNotFound);
  auto found = entries_.find(*key);
  if (found != entries_.end() && (found->second.directory || found->second.read_only)) return fail(kAccessDenied);
  // An existing file is emptied here, and handles already open on it see the empty contents, since
  // they look it up by key.
  entries_[*key] = Entry{};
  return new_handle(*key, 2);
}

DosReply MemoryDos::close_handle(uint16_t handle) {
  // The standard handles 0 to 4 are not kept in handles_, so closing one is an invalid handle.
  if (handles_.erase(handle) == 0) return fail(kInvalidHandle);
  return {};
}

DosReply MemoryDos::device_information(uint16_t handle) {
  if (handle == 0) return {0, input_word_};
  if (handle == 1 || handle == 2) return {0, output_word_};
  Handle* open = find_handle(handle);
  if (open == nullptr) return fail(kInvalidHandle);
  auto found = entries_.find(open->key);
  if (found != entries_.end() && found->second.character_device) return {0, kDeviceIsCharacter};
  // The key begins with the drive letter, so a file on C: answers 2.
  return {0, static_cast<uint16_t>(open->key[0] - 'A')};  // a disk file: its drive
}

DosReply MemoryDos::read_handle(uint16_t handle, std::span<uint8_t> into) {
  Handle* open = find_handle(handle);
  if (open == nullptr) return fail(kInvalidHandle);
  if (open->access == 1) return fail(kAccessDenied);
  auto found = entries_.find(open->key);
  // A file deleted while open leaves its handle in place, but reads and writes through it are then
  // refused.
  if (found == entries_.end()) return fail(kAccessDenied);
  const std::string& bytes = found->second.bytes;
  // With 10 bytes, position 8 and room for 5, the count is 2; the next read gives 0, which is
  // success at the end of the file.
  size_t count = open->position >= bytes.size() ? 0 : std::min(into.size(), bytes.size() - open->position);
  std::memcpy(into.data(), bytes.data() + open->position, count);
  open->position += count;
  return {0, static_cast<uint16_t>(count)};
}

DosReply MemoryDos::write_handle(uint16_t handle, std::span<const uint8_t> bytes) {
  Handle* open = find_handle(handle);
  if (open == nullptr) return fail(kInvalidHandle);
  if (open->access == 0) return fail(kAccessDenied);
  auto found = entries_.find(open->key);
  if (found == entries_.end()) return fail(kAccessDenied);
  std::string& contents = found->second.bytes;
  if (bytes.empty()) {
    // At position 3 of a 10-byte file this keeps the first 3 bytes. A position beyond the end
    // lengthens the file with zero bytes.
    contents.resize(open->position);  // an empty write sets the length
    return {};
  }
  if (contents.size() < open->position + bytes.size()) contents.resize(open->position + bytes.size());
  std::memcpy(contents.data() + open->position, bytes.data(), bytes.size());
  open->position += bytes.size();
  return {0, static_cast<uint16_t>(bytes.size())};
}

DosReply MemoryDos::seek_to_end(uint16_t handle) {
  Handle* open = find_handle(handle);
  if (open == nullptr) return fail(kInvalidHandle);
  auto found = entries_.find(open->key);
  open->position = found == entries_.end() ? 0 : found->second.bytes.size();
  return {0, static_cast<uint16_t>(open->position)};
}

// Needs a transfer area already set and next_match_ on a name that still has an entry. It moves
// next_match_ on, so the following find_next starts at the next name.
void MemoryDos::fill_transfer_area() {
  SearchRecord& record = *transfer_area_;
  // Clearing the record first leaves a zero byte after the name, which is copied without one and
  // cut to 12 characters.
  record = SearchRecord{};
  const std::string& name = matches_[next_match_++];
  const Entry& entry = entries_.at(search_directory_ + "\\" + name);
  record.bytes[0x15] = static_cast<uint8_t>(kArchiveAttribute | (entry.read_only ? kReadOnlyAttribute : 0));
  uint32_t size = static_cast<uint32_t>(entry.bytes.size());
  std::memcpy(record.bytes + 0x1A, &size, sizeof size);
  std::memcpy(record.bytes + 0x1E, name.data(), std::min<size_t>(name.size(), 12));
}

// Only normal files match: directories never do.
DosReply MemoryDos::find_first(std::string_view pattern) {
  std::optional<std::string> key = key_of(pattern);
  if (!key || !directory_exists(parent_of(*key))) return fail(kPathNotFound);
  search_directory_ = parent_of(*key);
  std::string wanted(last_component(*key));
  matches_.clear();
  next_match_ = 0;
  for (const auto& [entry_key, entry] : entries_) {
    if (entry.directory || parent_of(entry_key) != search_directory_) continue;
    if (matches(wanted, last_component(entry_key))) matches_.emplace_back(last_component(entry_key));
  }
  if (matches_.empty()) return fail(kFileNotFound);
  fill_transfer_area();
  return {};
}

DosReply MemoryDos::find_next() {
  // A match deleted since find_first is passed over, as DOS would.
  while (next_match_ < matches_.size() && !entries_.contains(search_directory_ + "\\" + matches_[next_match_])) {
    ++next_match_;
  }
  if (next_match_ >= matches_.size()) return fail(kNoMoreFiles);
  fill_transfer_area();
  return {};
}

DosReply MemoryDos::delete_file(std::string_view path) {
  std::optional<std::string> key = key_of(path);
  if (!key || !directory_exists(parent_of(*key))) return fail(kPathNotFound);
  auto found = entries_.find(*key);
  if (found == entries_.end()) return fail(kFileNotFound);
  if (found->second.directory || found->second.read_only) return fail(kAccessDenied);
  entries_.erase(found);
  return {};
}

void MemoryDos::set_video(const VideoState& state) {
  video_ = state;
  // Setting the video state blanks the screen, so rows are to be filled through screen_row after
  // this call.
  screen_.assign(state.rows, std::string(state.columns, ' '));
  cursor_visible_ = true;
}

VideoState MemoryDos::read_video_state() {
  video_calls_.push_back("read_video_state");
  return video_;
}

// The call is logged even when it then does nothing, as with no display or rows out of range.
void MemoryDos::scroll_up(uint8_t top_row, uint8_t bottom_row, uint8_t lines) {
  video_calls_.push_back("scroll_up " + std::to_string(top_row) + " " + std::to_string(bottom_row) + " " +
                         std::to_string(lines));
  if (!video_.present || top_row < 1 || bottom_row > screen_.size() || top_row > bottom_row) return;
  size_t height = bottom_row - top_row + 1u;
  // Zero lines blanks the whole window, as does any count above its height.
  size_t shift = lines == 0 ? height : std::min<size_t>(lines, height);
  // Rows 2 to 5 scrolled by 1 are indexes 1 to 4: 1 to 3 take the row below and 4 becomes blank.
  // Going downwards matters, because each source row must be read before it is overwritten.
  for (size_t row = top_row - 1u; row < bottom_row; ++row) {
    size_t source = row + shift;
    screen_[row] = source < bottom_row ? screen_[source] : std::string(video_.columns, ' ');
  }
}

void MemoryDos::set_cursor(uint8_t row, uint8_t column, bool visible) {
  video_calls_.push_back("set_cursor " + std::to_string(row) + " " + std::to_string(column) +
                         (visible ? " visible" : " hidden"));
  // Kept in video_, so that read_video_state reports the new position.
  video_.cursor_row = row;
  video_.cursor_column = column;
  cursor_visible_ = visible;
}
