// The command sequences that the library sends to a purse card proper and to the security
// module, played through PP_iSCTransmit against the simulated pad: selections with their
// selection data, reads, the card authentication of the recognition, the purse key set-up and
// the protected commands, for both module kinds. Each step checks what the library checks.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cards/key_routes.h"
#include "support/hex.h"
#include "support/slot_exchange.h"
#include "tornikel.h"

namespace pursetest {

using support::Bytes;
using support::Hex;
namespace keys = sim::keys;

struct Answer {
    Bytes data;
    uint16_t sw = 0;
};

inline Answer Exchange(int16_t slot, const Bytes& command) {
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = -1;
    const int16_t r =
        PP_iSCTransmit(slot, static_cast<int16_t>(command.size()), command.data(), &length, answer);
    EXPECT_EQ(r, PP_OK) << support::ToHex(command);
    if (r != PP_OK || length < 2) return {{}, 0};
    return {Bytes(answer, answer + length - 2),
            static_cast<uint16_t>(answer[length - 2] << 8 | answer[length - 1])};
}

inline Bytes Cmd(std::initializer_list<uint8_t> header, const Bytes& data = {}) {
    Bytes c(header);
    c.push_back(static_cast<uint8_t>(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

class PurseHost {
   public:
    explicit PurseHost(keys::SamKind kind) : kind_(kind) {}

    // ---- purse card commands ----------------------------------------------------------------
    // PurseCardSelect; with `data` the selection data fetched by GET RESPONSE. The status word.
    uint16_t select(uint8_t p1, uint8_t p2, uint16_t fid, Bytes* data = nullptr) {
        const Answer a =
            (p1 == 0x03 && p2 == 0x00)
                ? Exchange(0, Hex("A0A4030000"))
                : Exchange(0, Cmd({0xA0, 0xA4, p1, p2},
                                  {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)}));
        if ((a.sw >> 8) != 0x61 && (a.sw >> 8) != 0x90) return a.sw;
        if (data != nullptr) {
            const uint8_t le = static_cast<uint8_t>(a.sw);
            const Answer r = Exchange(0, {0xA0, 0xC0, 0x00, 0x00, le});
            EXPECT_EQ(r.sw, 0x9000);
            EXPECT_EQ(r.data.size(), le);
            if (r.data.size() < 2 || r.data[0] != 0x85 || r.data[1] != le - 2) {
                ADD_FAILURE() << "GET RESPONSE without 85: " << support::ToHex(r.data);
                return 0;
            }
            data->assign(r.data.begin() + 2, r.data.end());
        }
        return a.sw;
    }
    // PurseCardReadBinary in pieces of 96 bytes at most.
    Bytes readBinary(uint16_t offset, size_t count) {
        Bytes out;
        while (count > 0) {
            const uint8_t n = static_cast<uint8_t>(std::min<size_t>(count, 96));
            const Answer a = Exchange(0, {0xA0, 0xB0, static_cast<uint8_t>(offset >> 8),
                                          static_cast<uint8_t>(offset), n});
            EXPECT_EQ(a.sw, 0x9000);
            EXPECT_EQ(a.data.size(), n);
            out.insert(out.end(), a.data.begin(), a.data.end());
            offset = static_cast<uint16_t>(offset + n);
            count -= n;
        }
        return out;
    }
    Answer readRecord(uint8_t p1, uint8_t p2, uint8_t le) {
        return Exchange(0, {0xA0, 0xB2, p1, p2, le});
    }
    keys::Block challenge() {
        const Answer a = Exchange(0, Hex("A084000008"));
        EXPECT_EQ(a.sw, 0x9000);
        EXPECT_EQ(a.data.size(), 8u);
        return keys::ToBlock(a.data);
    }
    // PurseCardAuthenticate: AUTHENTICATE answered 61 0A, then GET RESPONSE with Le 0A.
    Bytes authenticate(uint8_t p2, const keys::Block& q) {
        Bytes data(q.begin(), q.end());
        data.push_back(0x00);
        data.push_back(0x00);
        const Answer a = Exchange(0, Cmd({0xA0, 0x88, 0x00, p2}, data));
        EXPECT_EQ(a.sw, 0x610A);
        const Answer r = Exchange(0, Hex("A0C000000A"));
        EXPECT_EQ(r.sw, 0x9000);
        if (r.data.size() != 10 || r.data[0] != 0x85 || r.data[1] != 0x08) return {};
        return Bytes(r.data.begin() + 2, r.data.end());
    }

    // ---- security module --------------------------------------------------------------------
    // SamStartup (on): powers the module once; the kind from the answer-bytes length.
    void startModule() {
        if (started_) return;
        ASSERT_EQ(PP_iSCPower(1, PP_POWER_ON), PP_OK);
        started_ = true;
        remembered_ = 0xFF;
        uint8_t atr[64];
        int16_t n = 0;
        ASSERT_EQ(PP_iSCGetCapabilities(1, 770, &n, atr), PP_OK);
        EXPECT_EQ(n == 15, kind_ == keys::SamKind::Interindustry);
        if (n == 15) {
            const Answer fci = Exchange(1, Hex("00A4000000"));
            EXPECT_EQ(fci.sw, 0x9000);
            // 6F .. 84 02 3F 00 A5 .. DF 50 nn id1 id2: the identification bytes.
            const Bytes& f = fci.data;
            for (size_t i = 0; i + 4 < f.size(); ++i) {
                if (f[i] == 0xDF && f[i + 1] == 0x50 && f[i + 2] >= 2) {
                    id_ = {f[i + 3], f[i + 4]};
                }
            }
        }
    }
    // SamStartup (off) and forgetting the module.
    void stopModule() {
        if (started_) {
            EXPECT_EQ(PP_iSCPower(1, PP_POWER_OFF), PP_OK);
        }
        started_ = false;
    }
    uint16_t module(const Bytes& command) { return Exchange(1, command).sw; }
    const std::array<uint8_t, 2>& identification() const { return id_; }

    // Card identification and authentication of the recognition (TKR 0 or 1), after the
    // identification file has been read. Returns the module's status word for the cryptogram.
    uint16_t authenticateCard(const Bytes& identificationFile) {
        const keys::Block d = keys::PurseIdDiversifier(identificationFile);
        const Bytes signedData(identificationFile.begin(), identificationFile.begin() + 8);
        startModule();
        if (kind_ == keys::SamKind::Interindustry) {
            const uint8_t i = id_[0];
            Bytes env = {0x84, 0x01, i, 0x94, 0x08};
            env.insert(env.end(), d.begin(), d.end());
            EXPECT_EQ(module(Cmd({0x00, 0x22, 0x41, 0xA4}, env)), 0x9000);
            const Answer q = Exchange(1, Hex("0084000008"));
            const Bytes z = authenticate(static_cast<uint8_t>(i - 0x30), keys::ToBlock(q.data));
            Bytes data = signedData;
            data.insert(data.end(), z.begin(), z.end());
            return module(Cmd({0x00, 0x82, 0x00, 0x00}, data));
        }
        EXPECT_EQ(module(Hex("01A4020001C3")), 0x9000);
        const Answer flags = Exchange(1, Hex("01A0000002"));
        EXPECT_EQ(flags.data.size(), 2u);
        const uint8_t v = flags.data.size() == 2 ? flags.data[1] : 0;
        const uint8_t k = v & 0x10 ? 2 : v & 0x08 ? 3 : v & 0x04 ? 4 : 5;
        const keys::Block q = challenge();
        const Bytes z = authenticate(k, q);
        EXPECT_EQ(module(Cmd({0x01, 0x86, 0x00, 0x00}, Bytes(d.begin(), d.end()))), 0x9000);
        EXPECT_EQ(module({0x01, 0xE8, k, 0x00, 0x00}), 0x9000);
        EXPECT_EQ(module(Cmd({0x01, 0x86, 0x00, 0x00}, Bytes(q.begin(), q.end()))), 0x9000);
        Bytes data = signedData;
        data.insert(data.end(), z.begin(), z.end());
        return module(Cmd({0x01, 0x4E, 0x00, 0x00}, data));
    }

    // PurseKeySetup (file identifier A, key file byte B, mode M, key number K or FF).
    void keySetup(uint16_t a, uint8_t b, uint8_t m, uint8_t k, const std::string& pan) {
        const bool wasStarted = started_;
        startModule();
        const std::array<uint8_t, 6> p6 = keys::PanDigits4To15(pan);
        std::optional<keys::Block> q1;
        if (kind_ == keys::SamKind::Interindustry) {
            if (k != 0xFF) {
                q1 = challenge();
                EXPECT_EQ(Exchange(0, {0xA0, 0xE6, 0x00, k, 0x00}).sw, 0x9000);
            }
            const std::optional<uint8_t> ref = keys::IsoKeyReference(b, m);
            ASSERT_TRUE(ref.has_value());
            const keys::Block q2 = challenge();
            Bytes env = {0x84, 0x01, *ref, 0x87, 0x08};
            env.insert(env.end(), q2.begin(), q2.end());
            env.push_back(0x94);
            env.push_back(q1 ? 0x10 : 0x08);
            env.push_back(static_cast<uint8_t>(a >> 8));
            env.push_back(static_cast<uint8_t>(a));
            env.insert(env.end(), p6.begin(), p6.end());
            if (q1) env.insert(env.end(), q1->begin(), q1->end());
            EXPECT_EQ(module(Cmd({0x00, 0x22, 0x41, 0xB4}, env)), 0x9000);
            return;
        }
        const uint8_t p = wasStarted ? 0x01 : 0x02;
        if (!wasStarted) remembered_ = 0xFF;
        if (remembered_ != b) {
            if (p == 0x01) {
                EXPECT_EQ(module(Hex("01A400000100")), 0x9000);
            }
            EXPECT_EQ(module({0x01, 0xA4, p, 0x00, 0x02, 0x6F, b}), 0x9000);
            EXPECT_EQ(module(Hex("01A4020001C3")), 0x9000);
            remembered_ = b;
        }
        Bytes put = {static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
        put.insert(put.end(), p6.begin(), p6.end());
        EXPECT_EQ(module(Cmd({0x01, 0x86, 0x00, 0x00}, put)), 0x9000);
        EXPECT_EQ(module({0x01, 0xE8, m, 0x00, 0x00}), 0x9000);
        if (k != 0xFF) {
            const keys::Block q = challenge();
            EXPECT_EQ(Exchange(0, {0xA0, 0xE6, 0x00, k, 0x00}).sw, 0x9000);
            EXPECT_EQ(module(Cmd({0x01, 0x86, 0x00, 0x00}, Bytes(q.begin(), q.end()))), 0x9000);
            EXPECT_EQ(module({0x01, 0xE8, m, 0x00, 0x00}), 0x9000);
        }
        const keys::Block q2 = challenge();
        EXPECT_EQ(module(Cmd({0x01, 0x86, 0x00, 0x00}, Bytes(q2.begin(), q2.end()))), 0x9000);
    }

    // A protected command (PurseCardUpdateBinary, PurseCardUpdateRecord, PurseCardCommand):
    // the module computes the MAC over the padded reconstruction; `tamper` changes a byte of
    // the command after that. The card's status word.
    uint16_t protectedCommand(std::initializer_list<uint8_t> header4, const Bytes& value,
                              const Bytes& data, bool tamper = false) {
        Bytes plain(header4);
        plain.push_back(static_cast<uint8_t>(data.size()));
        const size_t m = 5 + data.size();
        const size_t l = (m + 11 + 7) / 8 * 8;
        Bytes input = plain;
        input.insert(input.end(), value.begin(), value.end());
        input.insert(input.end(), data.begin(), data.end());
        input.resize(l - 8, 0x00);
        Bytes mac;
        if (kind_ == keys::SamKind::Interindustry) {
            const Answer a = Exchange(1, Cmd({0x00, 0x2A, 0x8E, 0x80}, input));
            EXPECT_EQ(a.sw, 0x9000);
            mac = a.data;
        } else {
            EXPECT_EQ(module(Cmd({0x01, 0x54, 0x00, 0x00}, input)), 0x9000);
            const Answer a = Exchange(1, Hex("015A000008"));
            EXPECT_EQ(a.sw, 0x9000);
            mac = a.data;
        }
        EXPECT_EQ(mac.size(), 8u);
        Bytes command(header4);
        command.push_back(static_cast<uint8_t>(l));
        command.insert(command.end(), input.begin(), input.end());
        command.insert(command.end(), mac.begin(), mac.end());
        if (tamper) command[9] ^= 0x01;
        return Exchange(0, command).sw;
    }

   private:
    keys::SamKind kind_;
    bool started_ = false;
    uint8_t remembered_ = 0xFF;
    std::array<uint8_t, 2> id_{};
};

}  // namespace pursetest
