// Date texts to seconds since 1 January 1970 (no time zones), date comparison with grace days,
// and the packed date and time of the purse records.
#include "util/date.h"

#include "util/convert.h"

namespace {

const uint32_t kInvalidDate = 0xFFFFFFFFu;
const uint32_t kSecondsPerDay = 86400u;
const uint32_t kFieldCap = 1000000000u;  // a long run of one letter stays out of every range

// Days of the months; February has 29 in every year divisible by 4.
const uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Last day of a month for a period end: February always ends on the 28th here.
uint32_t PeriodEndDay(uint32_t month) {
    return kMonthDays[month - 1];
}

// Fields in the order of the pattern letters "YMDhms".
enum { F_YEAR, F_MONTH, F_DAY, F_HOUR, F_MINUTE, F_SECOND, F_COUNT };
const char kFieldLetters[F_COUNT + 1] = "YMDhms";

struct DateFields {
    uint32_t value[F_COUNT];
    int digits[F_COUNT];  // letters seen per field
};

// Walks pattern and text together. Returns false when a text character is not a digit.
bool ReadFields(const char* text, const char* pattern, DateFields* f) {
    *f = DateFields{};
    for (int i = 0; pattern[i] != '\0'; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        for (int k = 0; k < F_COUNT; ++k) {
            if (pattern[i] != kFieldLetters[k]) continue;
            const uint32_t next = f->value[k] * 10u + static_cast<uint32_t>(c - '0');
            f->value[k] = next > kFieldCap ? kFieldCap : next;
            ++f->digits[k];
        }
    }
    return true;
}

// A field absent from the pattern is not checked.
bool InRange(const DateFields& f) {
    const uint32_t low[F_COUNT] = {0, 1, 1, 0, 0, 0};
    const uint32_t high[F_COUNT] = {kFieldCap, 12, 31, 23, 59, 59};
    for (int k = 0; k < F_COUNT; ++k) {
        if (f.digits[k] > 0 && (f.value[k] < low[k] || f.value[k] > high[k])) return false;
    }
    return true;
}

}  // namespace

uint32_t DateToSeconds(const char* text, const char* pattern, bool end) {
    if (text == nullptr || pattern == nullptr) return kInvalidDate;
    DateFields f;
    if (!ReadFields(text, pattern, &f) || !InRange(f)) return kInvalidDate;

    uint32_t year = f.value[F_YEAR];
    if (f.digits[F_YEAR] == 2) {
        if (year >= 50 && year <= 69) return 0;
        year += year <= 49 ? 2000 : 1900;
    } else if (f.digits[F_YEAR] != 4 || year < 1970) {
        return 0;
    }

    // A pattern without a month stands for the whole year: January, or December for its end.
    const uint32_t month = f.digits[F_MONTH] > 0 ? f.value[F_MONTH] : (end ? 12u : 1u);
    const uint32_t day = f.digits[F_DAY] > 0 ? f.value[F_DAY] : (end ? PeriodEndDay(month) : 1u);

    uint64_t days = static_cast<uint64_t>(year - 1970) * 365u + (year - 1969) / 4u;
    for (uint32_t m = 1; m < month; ++m) {
        days += kMonthDays[m - 1];
        if (m == 2 && year % 4 == 0) ++days;
    }
    days += day - 1;
    const uint64_t seconds = days * kSecondsPerDay + f.value[F_HOUR] * 3600ull +
                             f.value[F_MINUTE] * 60ull + f.value[F_SECOND];
    // Years after 2105 do not fit: they count as the latest moment.
    return seconds > kInvalidDate ? kInvalidDate : static_cast<uint32_t>(seconds);
}

bool DateIsBefore(const char* textA, const char* patternA, const char* textB, const char* patternB,
                  uint16_t graceDays) {
    const uint32_t start = DateToSeconds(textA, patternA, false);
    const uint32_t limit =
        DateToSeconds(textB, patternB, true) + static_cast<uint32_t>(graceDays) * kSecondsPerDay;
    return limit < start;
}

uint32_t PackDateTime(const char* text) {
    // Copy up to 12 characters so that a short text is never read beyond its zero byte.
    char digits[12] = {};
    for (int i = 0; text != nullptr && i < 12 && text[i] != '\0'; ++i) digits[i] = text[i];
    return (DecToNum(digits + 6, 2) << 23) + (DecToNum(digits + 4, 2) << 19) +
           (DecToNum(digits + 2, 2) << 12) + (DecToNum(digits + 8, 2) << 7) +
           DecToNum(digits + 10, 2);
}
