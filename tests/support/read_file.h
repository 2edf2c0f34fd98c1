// The whole content of a file (a trace, a screen log, a written INI), for comparing in tests.
#pragma once

#include <string>

namespace support {

// The bytes of the file, "" when it does not exist or cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace support
