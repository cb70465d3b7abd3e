#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

// Single-precision natural and decimal logarithms, correctly rounded: for every positive
// float each returns the float nearest to the exact value. The C libraries the plug-in
// ships with round log10f and logf differently on some arguments (glibc's log10f misses
// the nearest float on about one argument in sixteen), and the compressor takes the
// logarithm of its envelope on every sample; these give the same bits everywhere.
//
// How, in double precision: x = 2^k z with z in [0.699, 1.398) (so that no cancellation
// between k ln2 and ln z can occur near x = 1), then z is split by its leading bits into one
// of 128 intervals, each with a divisor c (at most 20 significant bits, so z c is exact, and
// z c - 1 too) and ln c, log10 c from a table:
//   ln x    = k ln2      - ln c    + ln(1 + r),     r = z c - 1, |r| <= 2^-7
//   log10 x = k log10(2) - log10 c + ln(1 + r) / ln10
// The two intervals next to z = 1 use c = 1, so near x = 1 the result is ln(1 + r) alone
// and keeps its relative accuracy. ln(1 + r) is its series to r^8 (the next term is below
// 2^-59 relative). k ln2 and k log10(2) use a high part of 29 bits, so that k times it is
// exact. The relative error of the double result is below 2^-50; rounding it to float gives
// the correctly rounded value unless the exact one lies within 2^-50 of a float midpoint,
// and tests/dsp/RoundedMathProofs.cpp rules that out for every float argument the
// processing can give, against an independent reference. Plain double arithmetic only: no
// long double, no contraction (the build sets -ffp-contract=off).
namespace skarnel::dsp::roundedmath
{
namespace logdetail
{
struct Interval
{
    double divisor, minusLn, minusLog10; // c, -ln c, -log10 c (each the nearest double)
};

// z's float bits minus this give the interval in bits 16..22 and k in bits 23 and up.
inline constexpr std::uint32_t intervalOrigin = 0x3f330000u; // 0.69921875

// clang-format off
    inline constexpr std::array<Interval, 128> intervals { {
        { 0x1.6d1a6p+0, -0x1.6b85ae0ffa3a2p-2, -0x1.3bc0591fcf1cep-3 },
        { 0x1.6b148p+0, -0x1.65d529d4ccec9p-2, -0x1.36cf3be4ca777p-3 },
        { 0x1.69146p+0, -0x1.602cd0ef079a4p-2, -0x1.31e5372c27505p-3 },
        { 0x1.6719ep+0, -0x1.5a8c767bec7c8p-2, -0x1.2d0223f92a7ecp-3 },
        { 0x1.6524ep+0, -0x1.54f3ebf7bbba6p-2, -0x1.2825d9e4e3717p-3 },
        { 0x1.63356p+0, -0x1.4f635d7ba8f6dp-2, -0x1.23507f3cff377p-3 },
        { 0x1.614b2p+0, -0x1.49da3dfbca2dcp-2, -0x1.1e81997e8e45ep-3 },
        { 0x1.5f664p+0, -0x1.4459148539e94p-2, -0x1.19b99df761953p-3 },
        { 0x1.5d866p+0, -0x1.3edef37c132bfp-2, -0x1.14f7be45090eap-3 },
        { 0x1.5babcp+0, -0x1.396cbed9bb4ebp-2, -0x1.103cc06b952d7p-3 },
        { 0x1.59d6p+0, -0x1.3401852ae8981p-2, -0x1.0b87d2b26baeap-3 },
        { 0x1.58056p+0, -0x1.2e9e2b8e12286p-2, -0x1.06d9bc1c2b9dep-3 },
        { 0x1.56396p+0, -0x1.29415cf1835fdp-2, -0x1.023154691c64fp-3 },
        { 0x1.54724p+0, -0x1.23ebfe11e78e1p-2, -0x1.fb1ec48dd6744p-4 },
        { 0x1.52afep+0, -0x1.1e9dd5b887933p-2, -0x1.f1e768073ce1ap-4 },
        { 0x1.50f22p+0, -0x1.1956a8f9bb4b3p-2, -0x1.e8bc2ce36d2e4p-4 },
        { 0x1.4f38ep+0, -0x1.14163b33653a7p-2, -0x1.df9ca9cdba55p-4 },
        { 0x1.4d842p+0, -0x1.0edcb04b7470fp-2, -0x1.d6891d22b1312p-4 },
        { 0x1.4bd3ep+0, -0x1.09aa2c6e6b88dp-2, -0x1.cd81c5b97925dp-4 },
        { 0x1.4a27ep+0, -0x1.047e0d8de4d93p-2, -0x1.c4858a0cd1572p-4 },
        { 0x1.48804p+0, -0x1.feb1b23e9d5ecp-3, -0x1.bb9551f428767p-4 },
        { 0x1.46dcep+0, -0x1.f4749cb4df085p-3, -0x1.b2b0ace5bebcap-4 },
        { 0x1.453d8p+0, -0x1.ea438bf041df1p-3, -0x1.a9d6784a25d2ep-4 },
        { 0x1.43a26p+0, -0x1.e02053e2321fdp-3, -0x1.a1084a949c707p-4 },
        { 0x1.420b4p+0, -0x1.d609a2f8fff9cp-3, -0x1.9844fe8fafa29p-4 },
        { 0x1.40782p+0, -0x1.cbffb91db2116p-3, -0x1.8f8ccbbe61184p-4 },
        { 0x1.3ee8ep+0, -0x1.c20209317b832p-3, -0x1.86df378d59c2p-4 },
        { 0x1.3d5d8p+0, -0x1.b810d10b7bd4ep-3, -0x1.7e3c77b356c47p-4 },
        { 0x1.3bd6p+0, -0x1.ae2c4ef670d94p-3, -0x1.75a4c24b82061p-4 },
        { 0x1.3a524p+0, -0x1.a453f12e6a8f4p-3, -0x1.6d1798b9a561fp-4 },
        { 0x1.38d22p+0, -0x1.9a87225eb8cfep-3, -0x1.64947948bc998p-4 },
        { 0x1.3755ap+0, -0x1.90c61c1fc2d99p-3, -0x1.5c1b95ff9b203p-4 },
        { 0x1.35dcep+0, -0x1.8711ebf50e37cp-3, -0x1.53add8f7009e9p-4 },
        { 0x1.34678p+0, -0x1.7d6851caedf0cp-3, -0x1.4b494dcf2e884p-4 },
        { 0x1.32f5cp+0, -0x1.73cb2d74fab04p-3, -0x1.42ef954dc9911p-4 },
        { 0x1.31876p+0, -0x1.6a390d2bb81f3p-3, -0x1.3a9f6e4329079p-4 },
        { 0x1.301c8p+0, -0x1.60b2fe0b09332p-3, -0x1.3259c26e0867dp-4 },
        { 0x1.2eb4ep+0, -0x1.5737881017a89p-3, -0x1.2a1d4b350aa62p-4 },
        { 0x1.2d50ap+0, -0x1.4dc7b817bc1c7p-3, -0x1.21eaf22029a7cp-4 },
        { 0x1.2bef8p+0, -0x1.44620fdc942f8p-3, -0x1.19c16b2613eccp-4 },
        { 0x1.2a91cp+0, -0x1.3b0877757e328p-3, -0x1.11a25e39bb764p-4 },
        { 0x1.29372p+0, -0x1.31b96d53a496dp-3, -0x1.098c7c76eefd2p-4 },
        { 0x1.27dfap+0, -0x1.287523411a94cp-3, -0x1.017ff11cc824bp-4 },
        { 0x1.268b2p+0, -0x1.1f3aecdf1f243p-3, -0x1.f2f84ce687ee4p-5 },
        { 0x1.2539cp+0, -0x1.160bd924abacp-3, -0x1.e3040fab8bb3ep-5 },
        { 0x1.23eb6p+0, -0x1.0ce73a5cc4616p-3, -0x1.d321fcc612347p-5 },
        { 0x1.22ap+0, -0x1.03cd40a51ac0dp-3, -0x1.c35267cc21d1bp-5 },
        { 0x1.21578p+0, -0x1.f57a73d8f2413p-4, -0x1.b3941b681bd4bp-5 },
        { 0x1.2012p+0, -0x1.e3706ee3047fbp-4, -0x1.a3e8f246b38bap-5 },
        { 0x1.1ecf4p+0, -0x1.d179428218db2p-4, -0x1.944e27b973422p-5 },
        { 0x1.1d8f4p+0, -0x1.bf954569eff8fp-4, -0x1.84c4070f574e2p-5 },
        { 0x1.1c522p+0, -0x1.adc69be5a85e8p-4, -0x1.754c6c863ae51p-5 },
        { 0x1.1b17cp+0, -0x1.9c0bd4d4d1406p-4, -0x1.65e6177f8d46fp-5 },
        { 0x1.19ep+0, -0x1.8a6377a915c29p-4, -0x1.568fc0e8c793cp-5 },
        { 0x1.18abp+0, -0x1.78cfaa63d66b3p-4, -0x1.474b467c6f7a1p-5 },
        { 0x1.1778ap+0, -0x1.674ef19365971p-4, -0x1.38175ea5cddabp-5 },
        { 0x1.1648cp+0, -0x1.55dfca50d47d2p-4, -0x1.28f2b955d019ep-5 },
        { 0x1.151b8p+0, -0x1.44845c3dab9a5p-4, -0x1.19df35b073dc7p-5 },
        { 0x1.13f0ep+0, -0x1.333cfc8181dc7p-4, -0x1.0add1dac9b28fp-5 },
        { 0x1.12c8ap+0, -0x1.220646c774d8dp-4, -0x1.f7d2fe2241298p-6 },
        { 0x1.11a3p+0, -0x1.10e4433cae711p-4, -0x1.da0fb4cf001f9p-6 },
        { 0x1.107fap+0, -0x1.ffa34b1a8e537p-5, -0x1.bc672b30b244ep-6 },
        { 0x1.0f5ecp+0, -0x1.dda4f1c6471cap-5, -0x1.9ee0678ac7f2fp-6 },
        { 0x1.0e406p+0, -0x1.bbce1dc68da7fp-5, -0x1.817bf7b2083c9p-6 },
        { 0x1.0d244p+0, -0x1.9a17d7573c438p-5, -0x1.6433ce4a620fap-6 },
        { 0x1.0c0a6p+0, -0x1.7882aba335841p-5, -0x1.470865f1aba12p-6 },
        { 0x1.0af2ep+0, -0x1.5712fec01e2a6p-5, -0x1.29fd8f05f4dbp-6 },
        { 0x1.09ddap+0, -0x1.35c591a9ea95ap-5, -0x1.0d1077b795e71p-6 },
        { 0x1.08caap+0, -0x1.149af43fda634p-5, -0x1.e08339fb8c1d9p-7 },
        { 0x1.07b9ep+0, -0x1.e7276e81141cfp-6, -0x1.a722f9237e8e9p-7 },
        { 0x1.06ab4p+0, -0x1.a5590c8c0d5b7p-6, -0x1.6dfa64228e863p-7 },
        { 0x1.059eep+0, -0x1.63d3a38684b44p-6, -0x1.3511312f8d40ap-7 },
        { 0x1.04948p+0, -0x1.2288a1fe3f207p-6, -0x1.f8b571dec732ap-8 },
        { 0x1.038c6p+0, -0x1.c311904c55f22p-7, -0x1.87cb102177334p-8 },
        { 0x1.02864p+0, -0x1.418acf964625fp-7, -0x1.1749bc7dc4515p-8 },
        { 0x1.01824p+0, -0x1.811dc14581034p-8, -0x1.4e81f91da4472p-9 },
        { 0x1p+0, -0x0p+0, -0x0p+0 },
        { 0x1p+0, -0x0p+0, -0x0p+0 },
        { 0x1.fa11cp-1, 0x1.7dc725f817e07p-7, 0x1.4b9babd406a8ap-8 },
        { 0x1.f631p-1, 0x1.3ceba4346e1f5p-6, 0x1.13460c612486ap-7 },
        { 0x1.f25f6p-1, 0x1.b9fc8e7af9b2ap-6, 0x1.7fe79666896c9p-7 },
        { 0x1.ee9c6p-1, 0x1.1b0fa2924e399p-5, 0x1.ebba3a33eaa52p-7 },
        { 0x1.eae8p-1, 0x1.58a63afc8f4d5p-5, 0x1.2b5bcdee0dd03p-6 },
        { 0x1.e741ap-1, 0x1.95c8deec9017cp-5, 0x1.6075c726182cep-6 },
        { 0x1.e3a9p-1, 0x1.d27848adba792p-5, 0x1.952baa9250b27p-6 },
        { 0x1.e01ep-1, 0x1.075993598e4f1p-4, 0x1.c97c530162e3bp-6 },
        { 0x1.dcap-1, 0x1.254062f0a9417p-4, 0x1.fd6e17c010fcep-6 },
        { 0x1.d92f2p-1, 0x1.42eddeea647a5p-4, 0x1.187e232ba925dp-5 },
        { 0x1.d5cacp-1, 0x1.6065d09375a56p-4, 0x1.3216b94fdb90ep-5 },
        { 0x1.d272cp-1, 0x1.7da7c0d7b229fp-4, 0x1.4b8066de69dc5p-5 },
        { 0x1.cf26ep-1, 0x1.9ab45762038c1p-4, 0x1.64bbbd79b230cp-5 },
        { 0x1.cbe6cp-1, 0x1.b78d64bb15163p-4, 0x1.7dca509ee2d3fp-5 },
        { 0x1.c8b26p-1, 0x1.d4317066cb872p-4, 0x1.96aad94b49641p-5 },
        { 0x1.c5894p-1, 0x1.f0a3820117dd8p-4, 0x1.af5ff92e65b8fp-5 },
        { 0x1.c26b4p-1, 0x1.0671aa2ca785fp-3, 0x1.c7e9742f30a13p-5 },
        { 0x1.bf582p-1, 0x1.1478e5c6790e3p-3, 0x1.e048107117904p-5 },
        { 0x1.bc4fcp-1, 0x1.22675890a843cp-3, 0x1.f87b9ea229b86p-5 },
        { 0x1.b951ep-1, 0x1.303d7e0e4806fp-3, 0x1.08427aa92e0b3p-4 },
        { 0x1.b65e2p-1, 0x1.3dfc6d8ecd77p-3, 0x1.1432fcdbf4888p-4 },
        { 0x1.b3748p-1, 0x1.4ba38539a57c9p-3, 0x1.200ec95587dp-4 },
        { 0x1.b094ap-1, 0x1.5933e81984084p-3, 0x1.2bd6dce19b0b8p-4 },
        { 0x1.adbe8p-1, 0x1.66acfa272b2f5p-3, 0x1.378aaff9ebe96p-4 },
        { 0x1.aaf1cp-1, 0x1.740fea54057fep-3, 0x1.432b49c08505ap-4 },
        { 0x1.a82e6p-1, 0x1.815c229435a43p-3, 0x1.4eb827e1473bp-4 },
        { 0x1.a574p-1, 0x1.8e92dde888641p-3, 0x1.5a325bf7e8007p-4 },
        { 0x1.a2c2ap-1, 0x1.9bb38c67e023ep-3, 0x1.659969049dffbp-4 },
        { 0x1.a01ap-1, 0x1.a8bed7c882f59p-3, 0x1.70ede2705d694p-4 },
        { 0x1.9d79ep-1, 0x1.b5b57068fd2dfp-3, 0x1.7c30616c6acecp-4 },
        { 0x1.9ae24p-1, 0x1.c296ce58c2d92p-3, 0x1.87606fe567444p-4 },
        { 0x1.9852ep-1, 0x1.cf63a9609e1c1p-3, 0x1.927ead7d62008p-4 },
        { 0x1.95cbap-1, 0x1.dc1c1e8ac0862p-3, 0x1.9d8b336d9d314p-4 },
        { 0x1.934c6p-1, 0x1.e8c04daaa60c8p-3, 0x1.a8861d5ae971bp-4 },
        { 0x1.90d4ep-1, 0x1.f550fce4b991fp-3, 0x1.b370175ff2161p-4 },
        { 0x1.8e652p-1, 0x1.00e6d81ad5329p-2, 0x1.be48b5c559024p-4 },
        { 0x1.8bfcep-1, 0x1.071b9abcd5c6ap-2, 0x1.c910ab59edf67p-4 },
        { 0x1.899cp-1, 0x1.0d46dd79ac3cbp-2, 0x1.d3c8204c0c91p-4 },
        { 0x1.87426p-1, 0x1.1368b8e93d20ap-2, 0x1.de6f3f54cad1cp-4 },
        { 0x1.84fp-1, 0x1.1980f2dd42b6fp-2, 0x1.e905a36228672p-4 },
        { 0x1.82a4ap-1, 0x1.1f8ffa248a2f3p-2, 0x1.f38c0cf253c4bp-4 },
        { 0x1.806p-1, 0x1.2596410df963ap-2, 0x1.fe0342982924ep-4 },
        { 0x1.7e224p-1, 0x1.2b933c2b8b615p-2, 0x1.0435290e65dc6p-3 },
        { 0x1.7beb2p-1, 0x1.3187605546561p-2, 0x1.0961033d5ec99p-3 },
        { 0x1.79baap-1, 0x1.3772786bfdaf5p-2, 0x1.0e8501b4e7a8ap-3 },
        { 0x1.77908p-1, 0x1.3d54fd5c1f722p-2, 0x1.13a18d7d6a448p-3 },
        { 0x1.756cap-1, 0x1.432f13e04f0b7p-2, 0x1.18b6c67dedc39p-3 },
        { 0x1.734fp-1, 0x1.49008a04012d9p-2, 0x1.1dc4815275238p-3 },
        { 0x1.71378p-1, 0x1.4ec986260053cp-2, 0x1.22cadf4ef8269p-3 },
        { 0x1.6f26p-1, 0x1.548a303add283p-2, 0x1.27ca0327e2007p-3 }
    } };
// clang-format on

inline constexpr double ln2High = 0x1.62e42fep-1, ln2Low = 0x1.f473de6af278fp-30;
inline constexpr double log10Of2High = 0x1.344135p-2, log10Of2Low = 0x1.3ef3fde623e25p-31;
inline constexpr double inverseLn10 = 0x1.bcb7b1526e50ep-2;

// ln(1 + r) - r for |r| <= 2^-7, from the series to r^8.
inline double log1pTail (double r) noexcept
{
    const auto q = -1.0 / 2 + r * (1.0 / 3 + r * (-1.0 / 4 + r * (1.0 / 5 + r * (-1.0 / 6 + r * (1.0 / 7 + r * (-1.0 / 8))))));
    return r * r * q;
}

// Splits a positive normal float into k, the table interval and r.
struct Reduced
{
    double k, r;
    const Interval* interval;
};

inline Reduced reduce (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    const auto offset = bits - intervalOrigin;
    const auto k = (std::int32_t) (offset & 0xff800000u) / (1 << 23);
    const auto zBits = bits - (offset & 0xff800000u);
    float z;
    std::memcpy (&z, &zBits, sizeof z);
    const auto& interval = intervals[(offset >> 16) & 127u];
    return { (double) k, (double) z * interval.divisor - 1.0, &interval };
}

// Zero, denormals, negatives, infinities and NaN, which the processing never passes: the
// C library's special values; a denormal is scaled into the normal range first (one more
// rounding, so outside what the proofs cover).
inline bool isOrdinary (float x) noexcept
{
    return x >= std::numeric_limits<float>::min() && x <= std::numeric_limits<float>::max();
}
} // namespace logdetail

// ln x in double precision (relative error below 2^-50) for a positive normal float x.
inline double logWide (float x) noexcept
{
    using namespace logdetail;
    const auto [k, r, interval] = reduce (x);
    return (k * ln2High + interval->minusLn) + (k * ln2Low + (r + log1pTail (r)));
}

// log10 x in double precision (relative error below 2^-50) for a positive normal float x.
inline double log10Wide (float x) noexcept
{
    using namespace logdetail;
    const auto [k, r, interval] = reduce (x);
    return (k * log10Of2High + interval->minusLog10) + (k * log10Of2Low + (r + log1pTail (r)) * inverseLn10);
}

namespace logdetail
{
template <typename Wide>
inline float unusual (float x, Wide wide, double lnOf2ToThe24) noexcept
{
    if (x > 0.0f && x < std::numeric_limits<float>::min()) // denormal: scale up by 2^24
        return (float) (wide (x * 0x1p24f) - lnOf2ToThe24);
    if (x == 0.0f)
        return -std::numeric_limits<float>::infinity();
    if (x > 0.0f) // +infinity
        return x;
    return std::numeric_limits<float>::quiet_NaN();
}
} // namespace logdetail

// ln x rounded to the nearest float.
inline float log (float x) noexcept
{
    if (! logdetail::isOrdinary (x))
        return logdetail::unusual (x, logWide, 24 * 0x1.62e42fefa39efp-1);
    return (float) logWide (x);
}

// log10 x rounded to the nearest float.
inline float log10 (float x) noexcept
{
    if (! logdetail::isOrdinary (x))
        return logdetail::unusual (x, log10Wide, 24 * 0x1.34413509f79ffp-2);
    return (float) log10Wide (x);
}
} // namespace skarnel::dsp::roundedmath
