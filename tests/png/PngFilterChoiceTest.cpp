// The writer's filter choice against a plain model of the rule: for every
// colour type and depth, plain and Adam7, every set of filters and widths
// around the vector widths, the written rows are the image's pixels with the
// model's filter and bytes.
#include "tests/png/PngSampleImage.h"

using namespace pngtest;

namespace {
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PngEnvironment);

// Rows of several kinds, so that each filter wins somewhere and ties happen:
// noise, noise over three values, a ramp, the row above, the row above with a
// little noise, a slope in both directions, and one value.
SampleImage makeMixedRows(std::uint32_t w, std::uint32_t h, const Combo& combo,
                          std::uint32_t seed) {
    SampleImage img{w, h, combo.depth, combo.colorType, {}};
    const unsigned channels = img.channels();
    const std::uint32_t max = combo.depth == 16 ? 0xFFFF : (1u << combo.depth) - 1;
    const std::size_t rowSamples = std::size_t(w) * channels;
    std::uint32_t s = seed;
    auto next = [&] { return (s = s * 1103515245u + 12345u) >> 8; };
    for (std::uint32_t y = 0; y < h; ++y) {
        const unsigned kind = (y * 5 + seed) % 7;
        for (std::size_t i = 0; i < rowSamples; ++i) {
            std::uint32_t v = 0;
            switch (kind) {
            case 0:
                v = next();
                break;
            case 1:
                v = 100 + next() % 3;
                break;
            case 2:
                v = std::uint32_t(i * 37 + y);
                break;
            case 3:
            case 4:
                v = y ? img.samples[img.samples.size() - rowSamples] : next();
                if (kind == 4 && next() % 5 == 0)
                    v += 1;
                break;
            case 5:
                v = std::uint32_t((i / channels) * 3 + y * 5) / 4 + next() % 2 +
                    40 * (i % channels);
                break;
            default:
                v = 77;
            }
            // 16-bit samples are written with their low byte cleared.
            img.samples.push_back(
                std::uint16_t(combo.depth == 16 ? (v << 8) & 0xFF00 : v % (max + 1)));
        }
    }
    return img;
}

int repeatScore(const std::uint8_t* d, std::size_t n) {
    int score = 0;
    for (std::size_t k = 2; k < n; ++k)
        if (d[k] == d[k - 1] || d[k] == d[k - 2])
            ++score;
    return score;
}

// The rule as stated: one filter alone is taken as it is; otherwise the
// allowed filters in ascending order, a strictly higher repeat score wins,
// starting from None with a score of 0.
Bytes modelFilteredRow(const Bytes& x, const Bytes& prev, std::uint8_t filterBits, unsigned bpp) {
    if (filterBits == 0 || filterBits == 1)
        return filterRow(x, prev, 0, bpp);
    for (unsigned f = 1; f <= 4; ++f)
        if (filterBits == (1u << f))
            return filterRow(x, prev, f, bpp);
    unsigned best = 0;
    int bestScore = 0;
    for (unsigned f = 0; f <= 4; ++f) {
        if (!((filterBits >> f) & 1))
            continue;
        Bytes out = filterRow(x, prev, f, bpp);
        int score = repeatScore(out.data() + 1, x.size());
        if (score > bestScore) {
            bestScore = score;
            best = f;
        }
    }
    return filterRow(x, prev, best, bpp);
}

Bytes unfilteredRow(const std::uint8_t* f, std::size_t n, const Bytes& prev, unsigned bpp) {
    Bytes x(f + 1, f + 1 + n);
    for (std::size_t i = 0; i < n; ++i) {
        int a = i >= bpp ? x[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        int pred = f[0] == 1   ? a
                   : f[0] == 2 ? b
                   : f[0] == 3 ? (a + b) / 2
                   : f[0] == 4 ? paethPredict(a, b, c)
                               : 0;
        x[i] = std::uint8_t(x[i] + pred);
    }
    return x;
}

// The written image data rebuilt by the model from its own rows: equal to
// `data` exactly when every row has the model's filter and bytes. Counts in
// `wrongRows` the rows whose bytes are not the image's.
Bytes modelImageData(const Bytes& data, const SampleImage& img, bool adam7, std::uint8_t filterBits,
                     unsigned& wrongRows) {
    struct Pass {
        std::uint32_t r0, c0, rs, cs;
    };
    const Pass passes[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                            {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
    const Pass plain{0, 0, 1, 1};
    const unsigned bitsPerPixel = img.depth * img.channels();
    const unsigned bpp = std::max(1u, bitsPerPixel / 8);
    Bytes model;
    std::size_t at = 0;
    for (int p = 0; p < (adam7 ? 7 : 1); ++p) {
        const Pass& pass = adam7 ? passes[p] : plain;
        if (pass.c0 >= img.width)
            continue;
        const std::uint32_t passWidth = (img.width - pass.c0 + pass.cs - 1) / pass.cs;
        const std::size_t n = (std::size_t(passWidth) * bitsPerPixel + 7) / 8;
        Bytes prev(n, 0);
        for (std::uint32_t y = pass.r0; y < img.height; y += pass.rs) {
            if (at + 1 + n > data.size())
                return model;
            Bytes x = unfilteredRow(data.data() + at, n, prev, bpp);
            wrongRows += x != packRow(img, y, pass.c0, pass.cs);
            Bytes f = modelFilteredRow(x, prev, filterBits, bpp);
            model.insert(model.end(), f.begin(), f.end());
            prev = x;
            at += 1 + n;
        }
    }
    return model;
}

} // namespace

TEST(PngFilterChoice, EveryRowHasTheFilterAndBytesOfTheRule) {
    unsigned wins[5] = {}; // rows written with each filter when all five are allowed
    for (const Combo& combo : kAllCombos) {
        if (combo.depth == 2)
            continue; // written at 4 bits, covered by the encoding tests
        for (std::uint32_t width : {1u, 2u, 5u, 16u, 23u, 70u}) {
            SampleImage img = makeMixedRows(width, 19, combo, width + combo.colorType);
            TPngImage png;
            loadBytes(png, fileOf(img, false, 0));
            for (bool adam7 : {false, true}) {
                png.SetInterlaceMethod(adam7 ? imAdam7 : imNone);
                for (std::uint8_t bits = 0; bits < 32; ++bits) {
                    png.SetFilters(TFilters::FromBits(bits));
                    Bytes data = inflatedImageData(saveBytes(png));
                    unsigned wrongRows = 0;
                    ASSERT_EQ(data, modelImageData(data, img, adam7, bits, wrongRows))
                        << "colour type " << combo.colorType << " depth " << combo.depth
                        << " width " << width << (adam7 ? " Adam7" : "") << " filters "
                        << int(bits);
                    ASSERT_EQ(wrongRows, 0u)
                        << "colour type " << combo.colorType << " depth " << combo.depth
                        << " width " << width << (adam7 ? " Adam7" : "");
                    if (bits == 0x1F && !adam7)
                        for (std::size_t at = 0; at < data.size(); at += data.size() / img.height)
                            ++wins[data[at] % 5];
                }
            }
        }
    }
    for (unsigned f = 0; f < 5; ++f)
        EXPECT_GT(wins[f], 0u) << "no row chose filter " << f;
}

TEST(PngFilterChoice, RowsAsWideAsAPhotoKeepTheirRecordedBytes) {
    // The one-thread stream is fixed: the CRC-32 of the inflated image data of
    // these pictures with all five filters, and with Sub and Paeth.
    struct Case {
        Combo combo;
        std::uint32_t width, height;
        std::uint8_t filterBits;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {{2, 8}, 1021, 40, 0x1F, 0xF3FFCC6Bu}, {{6, 8}, 1000, 40, 0x1F, 0x90B0F937u},
        {{0, 8}, 997, 40, 0x1F, 0x97280D49u},  {{6, 16}, 333, 40, 0x1F, 0x69AB32FFu},
        {{2, 8}, 1021, 40, 0x12, 0x9FEA6D8Fu}, {{3, 4}, 999, 40, 0x1F, 0xF6448A0Du},
    };
    for (const Case& c : cases) {
        SampleImage img = makeMixedRows(c.width, c.height, c.combo, 3);
        TPngImage png;
        loadBytes(png, fileOf(img, false, 0));
        png.SetFilters(TFilters::FromBits(c.filterBits));
        Bytes data = inflatedImageData(saveBytes(png));
        std::uint32_t crc = std::uint32_t(crc32(0, data.data(), uInt(data.size())));
        EXPECT_EQ(crc, c.crc) << std::hex << crc << std::dec << " colour type " << c.combo.colorType
                              << " depth " << c.combo.depth;
    }
}
