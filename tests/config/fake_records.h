// A purse record source for tests: records by type and number, a mode, and a log of what the
// library was asked for. Put in place for the lifetime of a FakeRecords object.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/purse_params.h"

namespace tk_test {

class FakeRecords {
   public:
    struct Request {
        char type;
        int16_t number;
        int16_t maxLength;
    };

    FakeRecords() {
        s_current = this;
        PurseSetRecords(&kSource);
    }
    ~FakeRecords() {
        PurseSetRecords(nullptr);
        s_current = nullptr;
    }
    FakeRecords(const FakeRecords&) = delete;
    FakeRecords& operator=(const FakeRecords&) = delete;

    // A record served as these bytes (copied up to the maximum length; a terminating zero is
    // added only when it is shorter).
    void Set(char type, int16_t number, const std::string& bytes) {
        records_[{type, number}] = bytes;
    }
    // The library answers this code (not 0) for the record.
    void Fail(char type, int16_t number, int16_t code) { failures_[{type, number}] = code; }
    void SetMode(int16_t mode) { mode_ = mode; }
    const std::vector<Request>& Requests() const { return requests_; }

   private:
    static int16_t Read(char type, int16_t number, int16_t maxLength, char* buffer) {
        FakeRecords* self = s_current;
        self->requests_.push_back({type, number, maxLength});
        auto failure = self->failures_.find({type, number});
        if (failure != self->failures_.end()) return failure->second;
        auto found = self->records_.find({type, number});
        if (found == self->records_.end()) return -220;
        const std::string& r = found->second;
        const size_t max = static_cast<size_t>(maxLength);
        std::memcpy(buffer, r.data(), r.size() < max ? r.size() : max);
        if (r.size() < max) buffer[r.size()] = '\0';
        return 0;
    }
    static int16_t Mode() { return s_current->mode_; }

    static inline FakeRecords* s_current = nullptr;
    static inline const PurseRecordSource kSource = {Read, Mode};

    std::map<std::pair<char, int16_t>, std::string> records_;
    std::map<std::pair<char, int16_t>, int16_t> failures_;
    std::vector<Request> requests_;
    int16_t mode_ = 1;
};

}  // namespace tk_test
