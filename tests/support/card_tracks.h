// Track data of the magnetic test cards: expiry 2512 and the name HOLDER/CARD.
#pragma once

#include <string>

namespace support {

// Track 2: the PAN, expiry 2512, the service code and "0000".
inline std::string CardTrack2(const std::string& pan, const std::string& service) {
    return pan + "=2512" + service + "0000";
}

// Track 1: format code B, the PAN, HOLDER/CARD, expiry 2512, the service code and `tail`.
inline std::string CardTrack1(const std::string& pan, const std::string& service,
                              const std::string& tail) {
    return "B" + pan + "^HOLDER/CARD^2512" + service + tail;
}

}  // namespace support
