// Times one 1024-bit modular exponentiation against GMP's mpz_powm and
// SHA-256 over 1 MiB against OpenSSL, in the same process, and prints the
// ratios (ours / reference; below 1 means faster than the reference).
#include "CryptoCoreContainer.h"
#include "base/NDRM_BN.h"
#include "base/NDRM_Hash.h"

#include <gmp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Best of several rounds of the given iteration count, in microseconds per call.
double timeIt(int rounds, int iterations, const std::function<void()>& fn)
{
    // Starts above any real time, so the first round always replaces it. Keeping the smallest
    // round average drops rounds slowed by other work on the machine.
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < iterations; ++i)
            fn();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / iterations;
        best = std::min(best, us);
    }
    return best;
}

NDRM_BN* randomBits(std::mt19937_64& rng, uint32_t bits, bool odd)
{
    // Room for 80 words, of which 1024 bits use 32. The bit count must be a nonzero multiple of
    // 32, since the top word is set through words - 1.
    NDRM_BN* a = NDRM_BN_Init(80);
    const uint32_t words = bits / 32;
    for (uint32_t i = 0; i < words; ++i)
        a->digits[i] = uint32_t(rng());
    // With the top bit set the number has exactly the requested length, so each run times
    // full-size operands.
    a->digits[words - 1] |= 0x80000000u;
    if (odd)
        a->digits[0] |= 1;
    a->length = words;
    return a;
}

// The import flags say least significant word first, four bytes per word, native byte order and no
// unused bits, matching how randomBits fills digits.
void toMpz(mpz_t out, const NDRM_BN* a) { mpz_import(out, a->length, -1, 4, 0, 0, a->digits); }

} // namespace

int main()
{
    // A fixed seed gives the same operands and hash input on every run.
    std::mt19937_64 rng(2024);

    // ---- 1024-bit modular exponentiation ----
    NDRM_BN* m = randomBits(rng, 1024, true);
    NDRM_BN* g = randomBits(rng, 1024, false);
    NDRM_BN* e = randomBits(rng, 1024, false);
    // Both numbers have their top bit set, so the base can exceed the modulus. A top word one
    // below the modulus's makes it smaller whatever the lower words hold; since that word is at
    // least 0x80000000, the subtraction cannot wrap.
    if (NDRM_BN_Cmp(g, m) >= 0)
        g->digits[31] = m->digits[31] - 1;
    NDRM_BN* r = NDRM_BN_Init(80);
    mpz_t mg, me, mm, mr;
    mpz_inits(mg, me, mm, mr, nullptr);
    toMpz(mg, g);
    toMpz(me, e);
    toMpz(mm, m);

    // Both results are compared before any timing, so a wrong answer ends the run instead of
    // yielding a ratio.
    NDRM_BN_ModExp2(r, g, e, m);
    mpz_powm(mr, mg, me, mm);
    mpz_t check;
    mpz_init(check);
    toMpz(check, r);
    if (mpz_cmp(check, mr) != 0) {
        std::fprintf(stderr, "ModExp results differ\n");
        return 1;
    }
    const double oursExp = timeIt(5, 200, [&] { NDRM_BN_ModExp2(r, g, e, m); });
    const double gmpExp = timeIt(5, 200, [&] { mpz_powm(mr, mg, me, mm); });

    // ---- SHA-256 over 1 MiB ----
    std::vector<uint8_t> data(1 << 20);
    for (auto& b : data)
        b = uint8_t(rng());
    CryptoCoreContainer* sha = create_CryptoCoreContainer(ID_SHA256);
    uint8_t ours[32], theirs[32];
    unsigned int n = 0;
    sha->hash_digest(sha, data.data(), uint32_t(data.size()), ours);
    EVP_Digest(data.data(), data.size(), theirs, &n, EVP_sha256(), nullptr);
    if (std::equal(ours, ours + 32, theirs) == false) {
        std::fprintf(stderr, "SHA-256 digests differ\n");
        return 1;
    }
    const double oursSha = timeIt(5, 20, [&] { sha->hash_digest(sha, data.data(), uint32_t(data.size()), ours); });
    const double sslSha = timeIt(5, 20, [&] { EVP_Digest(data.data(), data.size(), theirs, &n, EVP_sha256(), nullptr); });

    const char* cap = std::getenv("OPENSSL_ia32cap");
    std::printf("reference versions: GMP %s, %s\n", gmp_version, OpenSSL_version(OPENSSL_VERSION));
    std::printf("OPENSSL_ia32cap: %s\n", cap != nullptr ? cap : "(unset: OpenSSL picks its fastest code)");
    std::printf("%-34s %12s %12s %8s\n", "operation", "ours (us)", "ref (us)", "ratio");
    std::printf("%-34s %12.1f %12.1f %8.2f\n", "ModExp 1024-bit vs mpz_powm", oursExp, gmpExp, oursExp / gmpExp);
    std::printf("%-34s %12.1f %12.1f %8.2f\n", "SHA-256 1 MiB vs OpenSSL", oursSha, sslSha, oursSha / sslSha);
    // Bytes per microsecond equal MB per second: 1048576 bytes in 1000 us print as 1049 MB/s.
    std::printf("SHA-256 throughput: ours %.0f MB/s, OpenSSL %.0f MB/s\n", 1.048576e6 / oursSha, 1.048576e6 / sslSha);

    destroy_CryptoCoreContainer(sha);
    mpz_clears(mg, me, mm, mr, check, nullptr);
    std::free(m);
    std::free(g);
    std::free(e);
    std::free(r);
    return 0;
}
