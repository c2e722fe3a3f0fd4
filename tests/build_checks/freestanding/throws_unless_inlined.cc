// A fixture the freestanding check must refuse at the levels that keep the
// range check's throw (not inlined away): string_view::starts_with.
#include <string_view>

bool names_the_coprocessor(std::string_view variable) { return variable.starts_with("NO87="); }
