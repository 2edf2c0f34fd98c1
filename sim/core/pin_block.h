// How the simulated PIN pad forms PIN blocks (ISO 9564-1) and enciphers them.
//
// Online PIN: the working key arrives enciphered under the selected master key (triple DES,
// 16-byte key, ECB); the pad deciphers it and enciphers the format 0 PIN block with it
// (single DES, ECB).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// ISO 9564-1 format 0: 0, PIN length, PIN digits, F padding, XOR 0000 and the 12 rightmost
// account digits without the check digit.
std::vector<uint8_t> PinBlockFormat0(const std::string& pin, const std::string& account);

// The plaintext PIN block of an offline VERIFY for a block format byte: formats 14 and 15
// (low four bits) pack the digits with F padding over all 8 bytes; any other format gives a
// control byte (format in the high nibble, PIN length in the low nibble), then the digits
// with F padding (format 2 of ISO 9564-1 for format 2).
std::vector<uint8_t> PinBlockOffline(const std::string& pin, int format);

// DES-ECB of one 8-byte block with an 8-byte key, and triple DES-ECB (decipher) with a
// 16-byte key. Empty when the sizes are wrong.
std::vector<uint8_t> DesEncrypt(const std::vector<uint8_t>& key, const std::vector<uint8_t>& block);
std::vector<uint8_t> DesDecrypt(const std::vector<uint8_t>& key, const std::vector<uint8_t>& block);
std::vector<uint8_t> TripleDesDecrypt(const std::vector<uint8_t>& key16,
                                      const std::vector<uint8_t>& block);

// The PIN block the pad sends for an online PIN entry.
std::vector<uint8_t> OnlinePinBlock(const std::string& pin, const std::string& account,
                                    const std::vector<uint8_t>& encipheredWorkingKey,
                                    const std::vector<uint8_t>& masterKey);

// The PIN inside an online PIN block, for hosts that hold the keys (demos, tests): the block
// deciphered under the working key and freed of the account digits. Empty when the block is
// not a format 0 block of 4 to 12 digits for this account.
std::string OnlinePinFromBlock(const std::vector<uint8_t>& block, const std::string& account,
                               const std::vector<uint8_t>& encipheredWorkingKey,
                               const std::vector<uint8_t>& masterKey);

}  // namespace sim
