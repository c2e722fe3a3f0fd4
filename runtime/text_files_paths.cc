// normalize_path: the full path that DOS is given, that the OpenFile keeps and
// that the checks for a file already open compare byte for byte.

#include <algorithm>
#include <string_view>

#include "runtime/run_state.h"
#include "runtime/text_files_internal.h"

namespace {

constexpr std::string_view kForbiddenBytes = "\"+,:;<=>[]|";
constexpr size_t kRootLength = 3;  // "C:\"
constexpr size_t kBaseLength = 8;
constexpr size_t kExtensionLength = 3;

bool is_separator(uint8_t byte) { return byte == '\\' || byte == '/'; }

class PathBuilder {
 public:
  NormalizedPath built;  // its wildcard flag is the component in progress's, so in the end the last one's

  void append(char byte) {
    if (built.length >= kMaxPathLength) raise_run_error(RunError::bad_file_name);
    built.bytes[built.length++] = byte;
  }

  void start_component() {
    component_start_ = built.length;
    dots_ = 0;
    dot_component_ = false;
    has_dot_ = false;
    base_length_ = 0;
    extension_length_ = 0;
    built.wildcard = false;
  }

  void add_byte(char byte) {
    if (static_cast<uint8_t>(byte) < 0x20 || kForbiddenBytes.find(byte) != std::string_view::npos) {
      raise_run_error(RunError::bad_file_name);
    }
    if (byte == '.' && built.length == component_start_) dot_component_ = true;
    if (dot_component_) {
      // "." or "..", nothing else.
      if (byte != '.' || dots_ == 2) raise_run_error(RunError::bad_file_name);
      ++dots_;
      append(byte);
      return;
    }
    if (byte == '.') {
      if (has_dot_) raise_run_error(RunError::bad_file_name);
      has_dot_ = true;
      append(byte);
      return;
    }
    if (has_dot_ && extension_length_ == kExtensionLength) return;  // dropped without an error
    if (!has_dot_ && base_length_ == kBaseLength) {
      // A 9th byte opens the extension.
      append('.');
      has_dot_ = true;
    }
    append(byte);
    if (has_dot_) {
      ++extension_length_;
    } else {
      ++base_length_;
    }
    if (byte == '*' || byte == '?') built.wildcard = true;
  }

  // Both separators are kept as "\": the path is compared byte for byte.
  void end_component() {
    if (dot_component_) {
      built.length = component_start_;  // "." or ".." with its separator
      if (dots_ == 2) {
        if (built.length <= kRootLength) raise_run_error(RunError::bad_file_name);  // above the root
        built.length = built.path().rfind('\\', built.length - 2) + 1;
      }
    } else {
      append('\\');
    }
    start_component();
  }

  // A name that ends in "." or ".." is resolved as if a separator followed.
  void finish() {
    if (dot_component_) end_component();
  }

 private:
  size_t component_start_ = 0;
  int dots_ = 0;
  bool dot_component_ = false;
  bool has_dot_ = false;
  size_t base_length_ = 0;
  size_t extension_length_ = 0;
};

}  // namespace

NormalizedPath normalize_path(std::span<const uint8_t> name) {
  // 1. A zero byte ends the path.
  name = name.first(static_cast<size_t>(std::ranges::find(name, uint8_t{0}) - name.begin()));
  PathBuilder builder;

  // 2. The drive: the one named before a colon, or the current one.
  size_t next = 0;
  char drive;
  if (name.size() >= 2 && name[1] == ':') {
    drive = dos_upper_case(name[0]);
    next = 2;
  } else {
    drive = static_cast<char>('A' + dos().current_drive());
  }
  builder.append(drive);
  builder.append(':');

  // 3. A relative name starts in the drive's current directory.
  if (next == name.size() || !is_separator(name[next])) {
    char directory[kMaxPathLength];
    DosReply reply = dos().current_directory(static_cast<uint8_t>(drive - 'A' + 1), directory);
    if (reply.failed()) raise_run_error(run_error_for(FileCall::current_directory, reply.error));
    builder.append('\\');
    for (char byte : std::string_view(directory, reply.value)) builder.append(byte);
    if (builder.built.path().back() != '\\') builder.append('\\');
  }

  // 4. The components, upper-cased and checked byte by byte; "." and
  // ".." are resolved; a 9th byte of a name opens its extension, and a 4th
  // byte of an extension is dropped.
  builder.start_component();
  for (; next < name.size(); ++next) {
    if (is_separator(name[next])) {
      builder.end_component();
    } else {
      builder.add_byte(dos_upper_case(name[next]));
    }
  }
  builder.finish();
  return builder.built;
}
