#pragma once

// The texts that the reports and the prompt show, written out here and not
// taken from the layer's catalogue: the one copy that every test of a report
// reads, and that the documents are checked against.

#include <map>
#include <string>

// Every RunError's number and text.
const std::map<int, std::string>& run_error_texts();

// The text of RunError n; "?" for a number that has none.
std::string run_error_text(int run_error);

// The text of a code that has no entry, the exit prompt, the start-up failure.
inline constexpr char kUnprintableErrorText[] = "Unprintable error";
inline constexpr char kExitPromptText[] = "Hit any key to return to system";
inline constexpr char kRequiresDos210Text[] = "Requires DOS 2.10 or later";
