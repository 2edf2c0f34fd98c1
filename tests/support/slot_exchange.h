// Card and security module commands sent through PP_iSCTransmit, answers as hexadecimal text.
#pragma once

#include <cstdint>
#include <string>

#include "support/hex.h"

namespace support {

// The answer (data, then SW1 SW2) as upper-case hexadecimal without spaces ("6F0A...9000"), or
// "error N" with the export's result when it fails.
std::string SlotTransmit(int16_t slot, const Bytes& command);
std::string SlotTransmit(int16_t slot, const std::string& commandHex);

}  // namespace support
