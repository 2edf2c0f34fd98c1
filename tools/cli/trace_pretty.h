// tornikel-cli trace: the trace log made readable. Calls become headings, each card exchange
// one line out and one line back with the command's name and the status word's meaning; the
// bytes stay as the log holds them, so what the library masked stays masked.
#pragma once

#include <iosfwd>

namespace tk_cli {

// Reads a trace log and writes its readable form. Returns the number of card exchanges.
int TracePretty(std::istream& in, std::ostream& out);

}  // namespace tk_cli
