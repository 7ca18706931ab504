#include "shrink.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <vector>

namespace window_picture {

namespace {

// The weights sum to 2^14 for each output pixel: what a 16-bit multiply can take, with a
// rounding error far below one step of a byte. A pass down rounds to 2^7 of a step, one across
// to a whole step; the weights of an exact halving are exact, and so is its average.
constexpr int weightBits = 14;
constexpr int32_t weightSum = 1 << weightBits;
constexpr int downShift = 7; // what the pass down drops, to stay within a signed 16-bit value

// The source pixels an output pixel covers along an axis and their weights, in pairs (the last
// weight of an odd run is 0).
struct Taps {
    std::vector<uint32_t> first;  // the first source pixel of each output pixel
    std::vector<uint32_t> offset; // where its weights start in `weights`
    std::vector<uint32_t> count;  // how many, even
    std::vector<int16_t> weights;
};

// Source pixel j spans [j*m, (j+1)*m) and output i spans [i*n, (i+1)*n), in whole units; the
// overlaps, scaled to sum to 2^14, are rounded so that they still do (largest remainders up).
Taps makeTaps(uint32_t n, uint32_t m) {
    Taps t;
    for (uint32_t i = 0; i < m; ++i) {
        const uint64_t from = uint64_t(i) * n, to = from + n;
        const uint32_t first = uint32_t(from / m), last = uint32_t((to - 1) / m);
        std::vector<int32_t> weight;
        std::vector<std::pair<uint64_t, size_t>> remainders;
        int32_t given = 0;
        for (uint32_t j = first; j <= last; ++j) {
            const uint64_t overlap =
                std::min(to, uint64_t(j + 1) * m) - std::max(from, uint64_t(j) * m);
            const uint64_t scaled = overlap * weightSum;
            weight.push_back(int32_t(scaled / n));
            remainders.push_back({scaled % n, weight.size() - 1});
            given += weight.back();
        }
        std::sort(remainders.begin(), remainders.end(), std::greater<>());
        for (size_t k = 0; given < weightSum; ++k, ++given) {
            ++weight[remainders[k % remainders.size()].second];
        }
        t.first.push_back(first);
        t.offset.push_back(uint32_t(t.weights.size()));
        t.count.push_back(uint32_t(weight.size()));
        if (weight.size() % 2 != 0) {
            weight.push_back(0);
        }
        for (int32_t w : weight) {
            t.weights.push_back(int16_t(w));
        }
    }
    return t;
}

// Four source pixels premultiplied by the transparency: opaque, or a key's pixels transparent
// black.
inline __m128i premultiplied(__m128i pixels, const Transparency& t) {
    if (t.kind == Transparency::ownAlpha) {
        return pixels;
    }
    const __m128i opaque = _mm_or_si128(pixels, _mm_set1_epi32(int32_t(0xFF000000u)));
    if (t.kind == Transparency::none) {
        return opaque;
    }
    const int32_t key = int32_t(t.key[0] | (t.key[1] << 8) | (t.key[2] << 16));
    const __m128i isKey =
        _mm_cmpeq_epi32(_mm_and_si128(pixels, _mm_set1_epi32(0x00FFFFFF)), _mm_set1_epi32(key));
    return _mm_andnot_si128(isKey, opaque);
}

inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// One output row from the source rows it covers: the weighted sum of each channel, kept as
// signed 16-bit values of 2^7 a step.
void rowDown(const uint8_t* const* rows, const int16_t* weights, uint32_t count, uint32_t pixels,
             const Transparency& t, int16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (downShift - 1));
    uint8_t tail[2][16];
    for (uint32_t x = 0; x < pixels; x += 4) {
        const bool partial = x + 4 > pixels;
        __m128i sums[4] = {zero, zero, zero, zero};
        for (uint32_t k = 0; k < count; k += 2) {
            const bool pair = k + 1 < count; // else the run's last, alone
            __m128i a, b = zero;
            if (partial) {
                std::memset(tail, 0, sizeof tail);
                std::memcpy(tail[0], rows[k] + size_t(x) * 4, size_t(pixels - x) * 4);
                a = load(tail[0]);
                if (pair) {
                    std::memcpy(tail[1], rows[k + 1] + size_t(x) * 4, size_t(pixels - x) * 4);
                    b = load(tail[1]);
                }
            } else {
                a = load(rows[k] + size_t(x) * 4);
                b = pair ? load(rows[k + 1] + size_t(x) * 4) : zero;
            }
            a = premultiplied(a, t);
            b = pair ? premultiplied(b, t) : zero;
            const __m128i w = _mm_set1_epi32(int32_t(uint16_t(weights[k])) |
                                             (int32_t(uint16_t(weights[k + 1])) << 16));
            const __m128i aLow = _mm_unpacklo_epi8(a, zero), aHigh = _mm_unpackhi_epi8(a, zero);
            const __m128i bLow = _mm_unpacklo_epi8(b, zero), bHigh = _mm_unpackhi_epi8(b, zero);
            sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi16(aLow, bLow), w));
            sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi16(aLow, bLow), w));
            sums[2] = _mm_add_epi32(sums[2], _mm_madd_epi16(_mm_unpacklo_epi16(aHigh, bHigh), w));
            sums[3] = _mm_add_epi32(sums[3], _mm_madd_epi16(_mm_unpackhi_epi16(aHigh, bHigh), w));
        }
        for (__m128i& sum : sums) {
            sum = _mm_srai_epi32(_mm_add_epi32(sum, half), downShift);
        }
        const __m128i first = _mm_packs_epi32(sums[0], sums[1]);
        const __m128i second = _mm_packs_epi32(sums[2], sums[3]);
        if (partial) {
            int16_t values[16];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 8), second);
            std::memcpy(out + size_t(x) * 4, values, size_t(pixels - x) * 4 * sizeof(int16_t));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(x) * 4), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(x) * 4 + 8), second);
        }
    }
}

} // namespace

const uint8_t* straightTable() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(256 * 256, 0);
        for (uint32_t a = 1; a < 256; ++a) {
            for (uint32_t c = 0; c < 256; ++c) {
                t[a * 256 + c] = uint8_t(std::min(255u, (c * 255 + a / 2) / a));
            }
        }
        return t;
    }();
    return table.data();
}

void averageDown(const uint8_t* source, size_t stride, Rect rect, Size fit, const Transparency& t,
                 uint8_t* out, size_t outStride) {
    // A window keeps its size from one picture to the next: its taps are made once.
    struct Kept {
        uint32_t n = 0, m = 0;
        Taps taps;
        const Taps& of(uint32_t sourceSide, uint32_t fitSide) {
            if (n != sourceSide || m != fitSide) {
                n = sourceSide;
                m = fitSide;
                taps = makeTaps(n, m);
            }
            return taps;
        }
    };
    static thread_local Kept keptAcross, keptDown;
    const Taps& across = keptAcross.of(rect.width, fit.width);
    const Taps& down = keptDown.of(rect.height, fit.height);
    // One pixel past the row's last, of nothing, for the 0 weight of an odd run across.
    std::vector<int16_t> row(size_t(rect.width + 1) * 4, 0);
    std::vector<const uint8_t*> rows;
    const __m128i round = _mm_set1_epi32(1 << (weightBits + downShift - 1));
    for (uint32_t y = 0; y < fit.height; ++y) {
        rows.clear();
        for (uint32_t k = 0; k < down.count[y]; ++k) {
            rows.push_back(source + (rect.y + down.first[y] + k) * stride + size_t(rect.x) * 4);
        }
        rowDown(rows.data(), down.weights.data() + down.offset[y], down.count[y], rect.width, t,
                row.data());
        uint8_t* to = out + y * outStride;
        for (uint32_t x = 0; x < fit.width; ++x) {
            const int16_t* w = across.weights.data() + across.offset[x];
            const int16_t* from = row.data() + size_t(across.first[x]) * 4;
            __m128i sum = _mm_setzero_si128();
            for (uint32_t k = 0; k < across.count[x]; k += 2, from += 8) {
                const __m128i pair =
                    _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + 4)));
                const __m128i weights =
                    _mm_set1_epi32(int32_t(uint16_t(w[k])) | (int32_t(uint16_t(w[k + 1])) << 16));
                sum = _mm_add_epi32(sum, _mm_madd_epi16(pair, weights));
            }
            const __m128i rounded =
                _mm_srai_epi32(_mm_add_epi32(sum, round), weightBits + downShift);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(rounded, rounded), rounded);
            uint8_t pixel[4];
            const int32_t packed = _mm_cvtsi128_si32(bytes);
            std::memcpy(pixel, &packed, 4);
            uint8_t* o = to + size_t(x) * 4;
            if (t.kind == Transparency::none || pixel[3] == 255) {
                o[0] = pixel[0], o[1] = pixel[1], o[2] = pixel[2];
            } else if (pixel[3] == 0) {
                o[0] = o[1] = o[2] = 0;
            } else {
                // Partly transparent: made straight from the sums before they were rounded, as
                // a small alpha would magnify a rounded colour's error.
                float sums[4];
                _mm_storeu_ps(sums, _mm_cvtepi32_ps(sum));
                const float toStraight = 255.0f / sums[3];
                for (int c = 0; c < 3; ++c) {
                    o[c] = uint8_t(std::min(255.0f, sums[c] * toStraight + 0.5f));
                }
            }
            o[3] = t.kind == Transparency::none ? t.constantAlpha
                                                : uint8_t((pixel[3] * t.constantAlpha + 127) / 255);
        }
    }
}

} // namespace window_picture
