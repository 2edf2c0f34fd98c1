// Test fixture for the EMV card steps: the data store as the transaction flow prepares it (the
// terminal objects), BER-TLV building for card answers, and a trace file read back.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/trace.h"
#include "emv/store.h"
#include "support/hex.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace emv_test {

using support::Bytes;
using support::Hex;

// One object, tag (one or two bytes), length (81 before a length above 127) and value.
inline Bytes Tlv(uint16_t tag, const Bytes& value) {
    Bytes out;
    if (tag > 0xFF) out.push_back(static_cast<uint8_t>(tag >> 8));
    out.push_back(static_cast<uint8_t>(tag));
    if (value.size() > 127) out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An answer of the card: data and status word.
inline Bytes Ok(const Bytes& data) {
    return Cat({data, Hex("90 00")});
}

// The terminal objects in the order the flow adds them (no transaction date).
inline Bytes TerminalObjects(const Bytes& aip = Hex("00 00")) {
    return Cat({Tlv(0x95, Hex("00 00 00 00 00")), Tlv(0x9B, Hex("00 00")), Tlv(0x82, aip),
                Tlv(0x9F1A, Hex("00 76")), Tlv(0x5F2A, Hex("09 86")), Tlv(0x5F36, Hex("02")),
                Tlv(0x9F09, Hex("00 84")), Tlv(0x9F33, Hex("E0 E0 80")),
                Tlv(0x9F40, Hex("60 00 B0 F0 00")), Tlv(0x9F35, Hex("21"))});
}

inline Bytes StoreBytes() {
    return Bytes(StoreBuffer(), StoreBuffer() + StoreLength());
}

inline void PrepareStore(const Bytes& objects) {
    StoreClear();
    std::copy(objects.begin(), objects.end(), StoreBuffer());
    ASSERT_EQ(StoreSetLength(static_cast<int16_t>(objects.size())), 0);
}

inline std::optional<Bytes> StoreValue(uint16_t tag) {
    int16_t length = 0;
    uint8_t* value = nullptr;
    if (!StoreFind(tag, &length, &value)) return std::nullopt;
    return Bytes(value, value + length);
}

inline uint8_t TvrByte1() {
    return StoreValue(0x95).value_or(Bytes{0xEE}).at(0);
}

inline uint8_t TsiByte1() {
    return StoreValue(0x9B).value_or(Bytes{0xEE}).at(0);
}

// Tracing into a file of a temporary directory for the life of the object.
class TraceFile {
   public:
    TraceFile() : path_(dir_.Path("trace.log")) { TraceSetFileName(path_.c_str()); }
    ~TraceFile() { TraceSetFileName(""); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    std::string Text() const { return support::ReadFile(path_); }

   private:
    tk_test::TempDir dir_{"tk-trace"};
    std::string path_;
};

}  // namespace emv_test
