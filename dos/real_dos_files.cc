// The file layer's DOS calls. Paths arrive as counted text and go to DOS
// zero-terminated; the layer never hands over more than 129 bytes.
#include <cstring>

#include "dos/dos_registers.h"
#include "dos/real_dos.h"

namespace {

// A path as DOS takes it: zero-terminated, in the data segment.
class DosPath {
 public:
  // Copies at most 131 bytes, which leaves room for the zero; a longer path is cut there. The
  // object must live until the DOS call returns, because DOS reads the text through its offset.
  explicit DosPath(std::string_view path) {
    size_t length = path.size() < sizeof text_ - 1 ? path.size() : sizeof text_ - 1;
    memcpy(text_, path.data(), length);
    text_[length] = '\0';
  }
  uint32_t offset() const { return data_offset(text_); }

 private:
  char text_[132];
};

// A failure must not read as success: a carry with AX = 0 counts as an invalid function.
DosReply reply_of(const DosRegisters& registers) {
  if (registers.carry()) return {registers.ax() == 0 ? kInvalidFunction : registers.ax(), 0};
  return {0, registers.ax()};
}

}  // namespace

uint8_t RealDos::current_drive() { return call(0x1900).al(); }

DosReply RealDos::current_directory(uint8_t drive, std::span<char> directory) {
  char buffer[64] = {};
  DosRegisters registers;
  registers.eax = 0x4700;
  // Function 47h counts 0 as the current drive and 1 as A, while 19h above reports A as 0.
  registers.edx = drive;
  registers.esi = data_offset(buffer);
  // The buffer's address goes in SI, which call() does not set, hence the register block filled by
  // hand.
  dos_call(&registers);
  DosReply reply = reply_of(registers);
  if (reply.failed()) return reply;
  uint16_t length = 0;
  while (length < sizeof buffer && buffer[length] != '\0') ++length;
  // The result is counted, without a zero, so a directory that fills the span exactly still fits.
  if (length > directory.size()) return {15, 0};  // no room: as for an invalid drive
  for (uint16_t i = 0; i < length; ++i) directory[i] = buffer[i];
  return {0, length};
}

DosReply RealDos::open_handle(std::string_view path, uint8_t access) {
  DosPath name(path);
  return reply_of(call(0x3D00u | access, 0, 0, name.offset()));
}

// Function 3Ch empties a file that already exists; CX = 0 asks for no special attributes.
DosReply RealDos::create_file(std::string_view path) {
  DosPath name(path);
  return reply_of(call(0x3C00, 0, 0, name.offset()));
}

DosReply RealDos::close_handle(uint16_t handle) { return reply_of(call(0x3E00, handle)); }

DosReply RealDos::device_information(uint16_t handle) {
  DosRegisters registers = call(0x4400, handle);
  DosReply reply = reply_of(registers);
  // The device word comes back in DX, so it replaces the AX value that reply_of took.
  if (!reply.failed()) reply.value = registers.dx();
  return reply;
}

DosReply RealDos::read_handle(uint16_t handle, std::span<uint8_t> into) {
  return reply_of(call(0x3F00, handle, static_cast<uint32_t>(into.size()), data_offset(into.data())));
}

// For DOS a count of zero is not a plain no-op: it sets the file's end at the current position.
DosReply RealDos::write_handle(uint16_t handle, std::span<const uint8_t> bytes) {
  return reply_of(call(0x4000, handle, static_cast<uint32_t>(bytes.size()), data_offset(bytes.data())));
}

DosReply RealDos::seek_to_end(uint16_t handle) {
  DosReply reply = reply_of(call(0x4202, handle, 0, 0));
  reply.value = 0;  // the new position (DX:AX) is of no use to the layer
  return reply;
}

// DOS keeps this address: find_first fills the record and find_next goes on from it, so it must
// stay alive and unchanged between the two.
void RealDos::set_transfer_area(SearchRecord* record) { call(0x1A00, 0, 0, data_offset(record->bytes)); }

DosReply RealDos::find_first(std::string_view pattern) {
  DosPath name(pattern);
  return reply_of(call(0x4E00, 0, 0, name.offset()));
}

DosReply RealDos::find_next() { return reply_of(call(0x4F00)); }

DosReply RealDos::delete_file(std::string_view path) {
  DosPath name(path);
  return reply_of(call(0x4100, 0, 0, name.offset()));
}
