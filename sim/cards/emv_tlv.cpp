/*
 * Builds and takes apart tag-length-value byte strings. A template is encoded from the inside out:
 * its objects are joined first and then wrapped as one more value, so no length has to be counted
 * in advance. The readers work on a copy of the caller's offset and store it back only on success,
 * so objects can be walked one after another and a failed read leaves the position unchanged.
 */
#include "cards/emv_tlv.h"

namespace sim::emv {

Bytes TagBytes(uint32_t tag) {
    Bytes out;
    if (tag > 0xFFFF) out.push_back(static_cast<uint8_t>(tag >> 16));
    if (tag > 0xFF) out.push_back(static_cast<uint8_t>(tag >> 8));
    out.push_back(static_cast<uint8_t>(tag));
    return out;
}

Bytes Tlv(uint32_t tag, const Bytes& value) {
    Bytes out = TagBytes(tag);
    const size_t n = value.size();
    // 127 bytes give the length 7F, 200 give 81 C8 and 300 give 82 01 2C; a value must stay within
    // 65535 bytes.
    if (n > 0xFF) {
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    } else if (n > 0x7F) {
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        out.push_back(static_cast<uint8_t>(n));
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes Template(uint32_t tag, const std::vector<DataObject>& objects) {
    Bytes inner;
    for (const DataObject& o : objects) Append(&inner, Tlv(o.tag, o.value));
    return Tlv(tag, inner);
}

void Append(Bytes* to, const Bytes& bytes) {
    to->insert(to->end(), bytes.begin(), bytes.end());
}

bool ReadTag(const Bytes& data, size_t* at, uint32_t* tag) {
    size_t i = *at;
    if (i >= data.size()) return false;
    uint32_t t = data[i++];
    // Five low bits set announce further tag bytes, taken while their top bit is set, up to three
    // bytes in all: 9F 02 reads as 9F02, while 5A is complete at once.
    if ((t & 0x1F) == 0x1F) {
        do {
            if (i >= data.size()) return false;
            t = t << 8 | data[i];
        } while ((data[i++] & 0x80) != 0 && t <= 0xFFFF);
    }
    *tag = t;
    *at = i;
    return true;
}

// 9F 02 06 5F 2A 02 gives 9F02 with 6 and 5F2A with 2, for which DolLength returns 8. An empty
// list is valid.
bool ParseDol(const Bytes& dol, std::vector<DolEntry>* entries) {
    entries->clear();
    size_t i = 0;
    while (i < dol.size()) {
        uint32_t tag;
        if (!ReadTag(dol, &i, &tag) || i >= dol.size()) return false;
        size_t length = dol[i++];
        if (length == 0x81) {
            if (i >= dol.size()) return false;
            length = dol[i++];
        } else if (length > 0x80) {
            return false;
        }
        entries->push_back({tag, length});
    }
    return true;
}

size_t DolLength(const std::vector<DolEntry>& entries) {
    size_t n = 0;
    for (const DolEntry& e : entries) n += e.length;
    return n;
}

bool ReadTlv(const Bytes& data, size_t* at, DataObject* object) {
    size_t i = *at;
    uint32_t tag;
    if (!ReadTag(data, &i, &tag) || i >= data.size()) return false;
    size_t length = data[i++];
    if (length > 0x80) {
        const size_t count = length & 0x7F;
        if (count > 2 || i + count > data.size()) return false;
        length = 0;
        for (size_t k = 0; k < count; ++k) length = length << 8 | data[i++];
    } else if (length == 0x80) {
        return false;
    }
    // Compared with the bytes left, so that the end of the value is never computed past the data.
    if (length > data.size() - i) return false;
    object->tag = tag;
    object->value.assign(data.begin() + static_cast<long>(i),
                         data.begin() + static_cast<long>(i + length));
    *at = i + length;
    return true;
}

bool FindTlv(const Bytes& data, uint32_t tag, Bytes* value) {
    size_t i = 0;
    DataObject o;
    // A zero byte in the place of a tag ends the search, so zero padding after the objects counts
    // as absent.
    while (i < data.size() && data[i] != 0x00 && ReadTlv(data, &i, &o)) {
        if (o.tag == tag) {
            *value = o.value;
            return true;
        }
    }
    return false;
}

}  // namespace sim::emv
