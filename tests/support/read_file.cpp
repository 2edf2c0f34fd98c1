// Reading a whole file in tests.
#include "support/read_file.h"

#include <fstream>
#include <sstream>

namespace support {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace support
