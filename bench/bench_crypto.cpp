// The RSA public-key operation and SHA-1 beside libcrypto on the same inputs in the same run.
// After the run the ratios (ours / libcrypto, time per operation) are printed. On processors
// with the SHA extensions both our SHA-1 and libcrypto's use them; Sha1OursPortable is our
// compression without them, and OPENSSL_ia32cap=":~0x20000000" in the environment turns them
// off in libcrypto, to compare with its SIMD code instead.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "crypto/rsa.h"
#include "crypto/sha1.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct RsaInputs {
    Bytes modulus;
    Bytes input;
};

// A fixed 248-byte odd modulus with its top bit set, and an input below it.
const RsaInputs& Inputs() {
    static const RsaInputs inputs = [] {
        std::mt19937 rng(1984);
        RsaInputs r;
        r.modulus.resize(RSA_MAX_BYTES);
        r.input.resize(RSA_MAX_BYTES);
        for (uint8_t& b : r.modulus) b = static_cast<uint8_t>(rng());
        for (uint8_t& b : r.input) b = static_cast<uint8_t>(rng());
        r.modulus[0] |= 0x80;
        r.modulus[RSA_MAX_BYTES - 1] |= 1;
        r.input[0] &= 0x7F;
        return r;
    }();
    return inputs;
}

Bytes Exponent(int64_t e) {
    return e == 3 ? Bytes{0x03} : Bytes{0x01, 0x00, 0x01};
}

void RsaOurs(benchmark::State& state) {
    const RsaInputs& in = Inputs();
    const Bytes e = Exponent(state.range(0));
    uint8_t out[RSA_MAX_BYTES];
    for (auto _ : state) {
        const int16_t rc = iRsaPublic(in.input.data(), in.modulus.data(), RSA_MAX_BYTES, e.data(),
                                      static_cast<uint16_t>(e.size()), out);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out);
    }
}

void RsaLibcrypto(benchmark::State& state) {
    const RsaInputs& in = Inputs();
    const Bytes e = Exponent(state.range(0));
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* x = BN_bin2bn(in.input.data(), RSA_MAX_BYTES, nullptr);
    BIGNUM* m = BN_bin2bn(in.modulus.data(), RSA_MAX_BYTES, nullptr);
    BIGNUM* be = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
    BIGNUM* r = BN_new();
    uint8_t out[RSA_MAX_BYTES];
    for (auto _ : state) {
        BN_mod_exp(r, x, be, m, ctx);
        BN_bn2binpad(r, out, RSA_MAX_BYTES);
        benchmark::DoNotOptimize(out);
    }
    BN_free(r);
    BN_free(be);
    BN_free(m);
    BN_free(x);
    BN_CTX_free(ctx);
}

const Bytes& Message() {
    static const Bytes message = [] {
        std::mt19937 rng(180);
        Bytes m(64 * 1024);
        for (uint8_t& b : m) b = static_cast<uint8_t>(rng());
        return m;
    }();
    return message;
}

void Sha1Digests(benchmark::State& state) {
    const size_t len = static_cast<size_t>(state.range(0));
    const Bytes& m = Message();
    uint8_t digest[SHA1_DIGEST_BYTES];
    for (auto _ : state) {
        Sha1Context ctx;
        Sha1Init(&ctx);
        Sha1Update(&ctx, m.data(), len);
        Sha1Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Our SHA-1 as the library runs it: with the SHA extensions where the processor has them.
void Sha1Ours(benchmark::State& state) {
    if (!Sha1UsesShaExtensions()) state.SetLabel("portable: no SHA extensions");
    Sha1Digests(state);
}

// Our portable compression, the one used on processors without the SHA extensions.
void Sha1OursPortable(benchmark::State& state) {
    Sha1ForcePortableForTests(true);
    Sha1Digests(state);
    Sha1ForcePortableForTests(false);
}

void Sha1Libcrypto(benchmark::State& state) {
    const size_t len = static_cast<size_t>(state.range(0));
    const Bytes& m = Message();
    uint8_t digest[SHA_DIGEST_LENGTH];
    for (auto _ : state) {
        SHA1(m.data(), len, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Five repetitions each; the ratios use the medians, which a busy machine disturbs least.
BENCHMARK(RsaOurs)->Arg(3)->Arg(65537)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(RsaLibcrypto)->Arg(3)->Arg(65537)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(Sha1Ours)->Arg(4096)->Arg(65536)->Repetitions(5);
BENCHMARK(Sha1OursPortable)->Arg(4096)->Arg(65536)->Repetitions(5);
BENCHMARK(Sha1Libcrypto)->Arg(4096)->Arg(65536)->Repetitions(5);

// Keeps each benchmark's median time per iteration (or its single run's time when it ran once),
// to print the ratios once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration) {
                single_[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::printf("\nRatio ours / libcrypto (time per operation; 1.0 = as fast):\n");
        for (const char* arg : {"3", "65537"}) Print("RsaOurs/", "RsaLibcrypto/", arg);
        for (const char* arg : {"4096", "65536"}) Print("Sha1Ours/", "Sha1Libcrypto/", arg);
        for (const char* arg : {"4096", "65536"}) {
            Print("Sha1OursPortable/", "Sha1Libcrypto/", arg);
        }
    }

   private:
    double Time(const std::string& name) const {
        const auto m = medians_.find(name);
        if (m != medians_.end()) return m->second;
        const auto s = single_.find(name);
        return s != single_.end() ? s->second : 0;
    }

    void Print(const std::string& ours, const std::string& theirs, const std::string& arg) const {
        const double a = Time(ours + arg);
        const double b = Time(theirs + arg);
        if (a <= 0 || b <= 0) return;
        std::printf("  %-24s %6.2f\n", (ours + arg).c_str(), a / b);
    }

    std::map<std::string, double> medians_;
    std::map<std::string, double> single_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
