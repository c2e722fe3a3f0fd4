/*
 * Forwards DOS service calls to the wrapped services, logs them, and makes chosen ones fail in
 * planned ways. Calls that answer with a DosReply go through failable, which numbers them and
 * applies the armed faults before or instead of forwarding; the others go through note and leave
 * the count alone. Both add one entry to log_ and one to calls_, so an index names the same call
 * in each. Arming adds to the current count, so a fault must be armed before the call it is meant
 * for.
 */
#include "tests/support/faulty_dos.h"

#include <algorithm>

namespace {

std::string outcome(const DosReply& reply) {
  return reply.failed() ? " -> error " + std::to_string(reply.error) : " -> " + std::to_string(reply.value);
}

}  // namespace

// With 3 failable calls made, nth 2 stores 5, the second call from here. failure_ holds one plan,
// so this, fail_from_nth_call and sharing_violation_on_nth_call replace one another.
void FaultyDos::fail_nth_call(int nth, uint16_t dos_error) {
  failure_ = Failure{failable_calls_ + nth, false, dos_error, dos_error};
}

void FaultyDos::fail_from_nth_call(int nth, uint16_t dos_error) {
  failure_ = Failure{failable_calls_ + nth, true, dos_error, dos_error};
}

void FaultyDos::sharing_violation_on_nth_call(int nth, uint16_t extended_error) {
  // The reply carries 5 while extended_error_ gets the other code, so a caller must ask
  // extended_error to tell this from a plain error 5.
  failure_ = Failure{failable_calls_ + nth, false, 5, extended_error};
}

void FaultyDos::device_error_on_nth_call(int nth, const DeviceError& error) {
  device_error_.emplace(failable_calls_ + nth, error);
}

// The limit counts down in write_handle; calling this again sets a new remainder, and 0 lets no
// byte through.
void FaultyDos::disk_full_after_bytes(size_t bytes) { bytes_left_ = bytes; }

void FaultyDos::processor_fault_on_nth_call(int nth, const ProcessorFault& fault) {
  processor_fault_.emplace(failable_calls_ + nth, fault);
}

void FaultyDos::processor_fault_now(const ProcessorFault& fault) {
  note("processor_fault_now");
  if (processor_fault_handler_ != nullptr) {
    fault_was_hit_ = true;
    processor_fault_handler_(fault);
  }
}

std::vector<std::string> FaultyDos::calls_named(std::string_view name) const {
  std::vector<std::string> entries;
  for (const std::string& entry : log_) {
    // The name must be the whole first word: "find" does not match "find_first C:\X". The size
    // test comes first, so the index stays inside the entry.
    if (entry.starts_with(name) && (entry.size() == name.size() || entry[name.size()] == ' ')) {
      entries.push_back(entry);
    }
  }
  return entries;
}

void FaultyDos::note(std::string entry) {
  // The name is copied out before the entry is moved away; an entry with no space is all name.
  calls_.push_back(LoggedCall{.name = entry.substr(0, entry.find(' '))});
  log_.push_back(std::move(entry));
}

// Runs one call that can fail: log it, device error, processor fault, then either the injected
// failure or the forward. One call can meet all three faults if the handlers return.
template <typename Forward>
DosReply FaultyDos::failable(LoggedCall call, std::string entry, Forward&& forward) {
  const int number = ++failable_calls_;
  // An index, not a reference: a handler may make further calls on this object, which append
  // entries and can reallocate both vectors.
  const size_t index = log_.size();
  log_.push_back(std::move(entry));
  calls_.push_back(std::move(call));
  extended_error_.reset();  // 59h tells of the latest call only

  DosReply reply;
  if (device_error_ && device_error_->first == number && critical_error_handler_ != nullptr) {
    // Set before the handler runs, as the handler may not return; then the entry ends in the
    // device error and the record keeps no reply.
    fault_was_hit_ = true;
    log_[index] += " -> device error " + std::to_string(device_error_->second.error_code);
    critical_error_handler_(device_error_->second);
    // A handler that returns lets the call go on, as an ignored error would.
  }
  if (processor_fault_ && processor_fault_->first == number && processor_fault_handler_ != nullptr) {
    fault_was_hit_ = true;
    log_[index] += " -> processor fault";
    processor_fault_handler_(processor_fault_->second);
  }
  // Numbers only rise, so a plan without onwards matches one call, while one armed for call 5 with
  // onwards fails 5, 6, 7 and so on.
  if (failure_ && (number == failure_->call || (failure_->onwards && number > failure_->call))) {
    fault_was_hit_ = true;
    extended_error_ = failure_->extended_error;
    reply = DosReply{failure_->error, 0};
  } else {
    // Runs only when no failure is injected, so a call failed above reaches neither the wrapped
    // service nor the write limit.
    reply = forward();
  }
  log_[index] += outcome(reply);
  calls_[index].reply = reply;
  return reply;
}

DosVersion FaultyDos::get_version() {
  note("get_version");
  return inner_.get_version();
}

void FaultyDos::resize_memory_block(uint32_t bytes) {
  note("resize_memory_block " + std::to_string(bytes));
  inner_.resize_memory_block(bytes);
}

void FaultyDos::visit_environment(EnvironmentVisitor visit, void* context) {
  // The entry says "environment", so calls_named needs that word and not the method's name.
  note("environment");
  inner_.visit_environment(visit, context);
}

// The handler is kept, to be called from inside an injected device error,
// and passed on, for the device errors of the wrapped services.
void FaultyDos::set_critical_error_handler(CriticalErrorHandler handler) {
  note(handler == nullptr ? "set_critical_error_handler none" : "set_critical_error_handler");
  critical_error_handler_ = handler;
  inner_.set_critical_error_handler(handler);
}

// Kept, to be called at an injected fault, and passed on, for the wrapped
// services' own faults.
void FaultyDos::set_processor_fault_handler(ProcessorFaultHandler handler) {
  note(handler == nullptr ? "set_processor_fault_handler none" : "set_processor_fault_handler");
  processor_fault_handler_ = handler;
  inner_.set_processor_fault_handler(handler);
}

bool FaultyDos::get_break_checking() {
  note("get_break_checking");
  return inner_.get_break_checking();
}

void FaultyDos::set_break_checking(bool on) {
  note(on ? "set_break_checking on" : "set_break_checking off");
  inner_.set_break_checking(on);
}

void FaultyDos::console_output(uint8_t byte) {
  note("console_output " + std::to_string(byte));
  inner_.console_output(byte);
}

void FaultyDos::flush_and_wait_key() {
  note("flush_and_wait_key");
  inner_.flush_and_wait_key();
}

void FaultyDos::end_process(uint8_t status) {
  // Logged first, so the entry is there even if the wrapped call does not return.
  note("end_process " + std::to_string(status));
  inner_.end_process(status);
}

void FaultyDos::end_dos1_program() {
  note("end_dos1_program");
  inner_.end_dos1_program();
}

uint8_t FaultyDos::current_drive() {
  note("current_drive");
  return inner_.current_drive();
}

DosReply FaultyDos::current_directory(uint8_t drive, std::span<char> directory) {
  // The drive appears only in the log text, as LoggedCall has no field for it.
  return failable({.name = "current_directory"}, "current_directory " + std::to_string(drive),
                  [&] { return inner_.current_directory(drive, directory); });
}

DosReply FaultyDos::open_handle(std::string_view path, uint8_t access) {
  return failable({.name = "open_handle", .path = std::string(path), .access = access},
                  "open_handle " + std::string(path) + " " + std::to_string(access),
                  [&] { return inner_.open_handle(path, access); });
}

DosReply FaultyDos::create_file(std::string_view path) {
  return failable({.name = "create_file", .path = std::string(path)}, "create_file " + std::string(path),
                  [&] { return inner_.create_file(path); });
}

DosReply FaultyDos::close_handle(uint16_t handle) {
  return failable({.name = "close_handle", .handle = handle}, "close_handle " + std::to_string(handle),
                  [&] { return inner_.close_handle(handle); });
}

DosReply FaultyDos::device_information(uint16_t handle) {
  return failable({.name = "device_information", .handle = handle}, "device_information " + std::to_string(handle),
                  [&] { return inner_.device_information(handle); });
}

DosReply FaultyDos::read_handle(uint16_t handle, std::span<uint8_t> into) {
  return failable({.name = "read_handle", .handle = handle, .bytes = into.size()},
                  "read_handle " + std::to_string(handle) + " " + std::to_string(into.size()),
                  [&] { return inner_.read_handle(handle, into); });
}

DosReply FaultyDos::write_handle(uint16_t handle, std::span<const uint8_t> bytes) {
  return failable({.name = "write_handle", .handle = handle, .bytes = bytes.size()},
                  "write_handle " + std::to_string(handle) + " " + std::to_string(bytes.size()), [&] {
                    // An empty write skips the limit, even a used-up one, and goes through
                    // unchanged.
                    if (!bytes_left_ || bytes.empty()) return inner_.write_handle(handle, bytes);
                    // With 3 bytes left, a write of 5 passes on its first 3 and leaves 0; a
                    // following write of 2 then has nothing that fits. The bytes are taken off
                    // before the wrapped write, whatever it answers.
                    size_t fitting = std::min(bytes.size(), *bytes_left_);
                    *bytes_left_ -= fitting;
                    if (fitting < bytes.size()) fault_was_hit_ = true;
                    // Nothing fits: no call, which with no bytes would cut the file.
                    if (fitting == 0) return DosReply{};
                    return inner_.write_handle(handle, bytes.first(fitting));
                  });
}

DosReply FaultyDos::seek_to_end(uint16_t handle) {
  return failable({.name = "seek_to_end", .handle = handle}, "seek_to_end " + std::to_string(handle),
                  [&] { return inner_.seek_to_end(handle); });
}

void FaultyDos::set_transfer_area(SearchRecord* record) {
  note("set_transfer_area");
  inner_.set_transfer_area(record);
}

DosReply FaultyDos::find_first(std::string_view pattern) {
  return failable({.name = "find_first", .path = std::string(pattern)}, "find_first " + std::string(pattern),
                  [&] { return inner_.find_first(pattern); });
}

DosReply FaultyDos::find_next() {
  return failable({.name = "find_next"}, "find_next", [&] { return inner_.find_next(); });
}

DosReply FaultyDos::delete_file(std::string_view path) {
  return failable({.name = "delete_file", .path = std::string(path)}, "delete_file " + std::string(path),
                  [&] { return inner_.delete_file(path); });
}

uint16_t FaultyDos::extended_error() {
  // An injected code answers until the next failable call, which clears it; calls that only note
  // leave it alone. Otherwise the wrapped services are asked.
  uint16_t code = extended_error_ ? *extended_error_ : inner_.extended_error();
  note("extended_error -> " + std::to_string(code));
  return code;
}

void FaultyDos::disk_reset() {
  note("disk_reset");
  inner_.disk_reset();
}

VideoState FaultyDos::read_video_state() {
  note("read_video_state");
  return inner_.read_video_state();
}

void FaultyDos::scroll_up(uint8_t top_row, uint8_t bottom_row, uint8_t lines) {
  // LoggedCall has no fields for rows and lines, so they can be checked only through the text, as
  // in "scroll_up 0 24 1".
  note("scroll_up " + std::to_string(top_row) + " " + std::to_string(bottom_row) + " " + std::to_string(lines));
  inner_.scroll_up(top_row, bottom_row, lines);
}

void FaultyDos::set_cursor(uint8_t row, uint8_t column, bool visible) {
  note("set_cursor " + std::to_string(row) + " " + std::to_string(column) + (visible ? " visible" : " hidden"));
  inner_.set_cursor(row, column, visible);
}
