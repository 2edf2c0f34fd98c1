// BER-TLV coding for the virtual EMV cards (EMV 4.4 Book 3, Annex B): tags of one to three
// bytes held as numbers (5A, 9F02), lengths in the short form or with 81 / 82.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::emv {

using Bytes = std::vector<uint8_t>;

struct DataObject {
    uint32_t tag;
    Bytes value;
};

Bytes TagBytes(uint32_t tag);
Bytes Tlv(uint32_t tag, const Bytes& value);
// A template: the tag and the concatenated objects.
Bytes Template(uint32_t tag, const std::vector<DataObject>& objects);
void Append(Bytes* to, const Bytes& bytes);

// Reads one tag at `*at` (advancing it); false when the data end inside it.
bool ReadTag(const Bytes& data, size_t* at, uint32_t* tag);

// A data object list (tag, length pairs); false when it is broken.
struct DolEntry {
    uint32_t tag;
    size_t length;
};
bool ParseDol(const Bytes& dol, std::vector<DolEntry>* entries);
size_t DolLength(const std::vector<DolEntry>& entries);

// Reads one object at `*at` (advancing it past the object); false when the coding is broken.
bool ReadTlv(const Bytes& data, size_t* at, DataObject* object);
// The value of the first object `tag` at the top level of `data`; false when absent or when
// the coding is broken before it.
bool FindTlv(const Bytes& data, uint32_t tag, Bytes* value);

}  // namespace sim::emv
