#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/dos_services.h"

// Bytes as a reader takes them in: quoted with C escapes, and a run of more
// than 16 of one byte written as its count: "1." + 40000 * "0" + "\r\n".
std::string quoted_bytes(std::string_view bytes);

// What a table row prints when one of its tests fails, in place of a dump of
// its bytes: its name, then each input by its label.
//   RowPrinter(out, each.name).field("listing", each.listing).field("run_error", each.run_error);
// prints  no_volume {listing: "Volume #  1\r\n", run_error: 0}
class RowPrinter {
 public:
  RowPrinter(std::ostream* out, std::string_view name);
  ~RowPrinter();
  RowPrinter(const RowPrinter&) = delete;
  RowPrinter& operator=(const RowPrinter&) = delete;

  RowPrinter& field(std::string_view label, std::string_view bytes);
  RowPrinter& field(std::string_view label, const char* text);  // nullptr prints as none
  RowPrinter& field(std::string_view label, bool value);
  RowPrinter& field(std::string_view label, const std::vector<std::string>& list);
  RowPrinter& field(std::string_view label, const std::map<std::string, std::string>& files);
  RowPrinter& field(std::string_view label, const DosVersion& version);
  RowPrinter& field(std::string_view label, const DeviceError& error);
  template <typename Number>
  requires std::is_arithmetic_v<Number> || std::is_enum_v<Number> RowPrinter& field(std::string_view label,
                                                                                    Number value) {
    return put(label, std::to_string(static_cast<long long>(value)));
  }
  // A value the row writes out itself.
  RowPrinter& put(std::string_view label, std::string_view printed);

 private:
  std::ostream* out_;
  bool has_fields_ = false;
};
