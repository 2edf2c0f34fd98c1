// The key scheme that the simulated cards and security modules share: double-length DES keys
// (3DES EDE, two 8-byte halves), key diversification and a CBC MAC. A card computes its
// cryptograms with a key diversified from a master key; the module that holds the master key
// repeats the diversification from the data the terminal gives it, so a cryptogram computed by
// a card verifies in the module and a tampered one is refused.
//
// Nothing of this reaches the library: it only relays the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::keys {

using Key = std::array<uint8_t, 16>;
using Block = std::array<uint8_t, 8>;

// 3DES EDE encipherment of one block under a double-length key.
Block Encipher(const Key& key, const Block& data);
Block Decipher(const Key& key, const Block& data);

// Key diversification (as in EMV 4.4 Book 2, A1.4.1, option A): the left half is the data
// enciphered under the parent key, the right half the inverted data enciphered under it.
Key Diversify(const Key& parent, const Block& data);

// CBC MAC over data under a double-length key: starting value iv, data zero-padded to a
// multiple of 8 (nothing added when it already is; an empty input gives one zero block), every
// block enciphered with 3DES (ISO/IEC 9797-1 MAC algorithm 1 with padding method 1).
Block Mac(const Key& key, const uint8_t* data, size_t length, const Block& iv);
Block Mac(const Key& key, const std::vector<uint8_t>& data, const Block& iv);
// True when the 8 bytes at `mac` are the Mac of the data.
bool MacMatches(const Key& key, const uint8_t* data, size_t length, const Block& iv,
                const uint8_t* mac);

// Eight bytes from a vector (zero-padded or cut).
Block ToBlock(const std::vector<uint8_t>& bytes, size_t offset = 0);
// A key from 32 hexadecimal digits; false when the text is not that.
bool KeyFromHex(const std::string& hex, Key* key);

}  // namespace sim::keys
