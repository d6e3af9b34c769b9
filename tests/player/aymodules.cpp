/*
 * Builds the byte images of the PT3 and FXM test modules described by Pt3Fixture and FxmFixture,
 * and writes 16-bit PCM WAV files. All 16-bit values are written little-endian. The PT3 builder
 * stores offsets from the start of the file. The FXM builder stores addresses counted from the
 * fixture's load address and fills in label operands in a second pass, once every part's address
 * is known.
 */
#include "tests/player/aymodules.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace telmira::player::test {

namespace {

void putWord(std::vector<std::uint8_t>& v, std::size_t at, unsigned w) {
    v[at] = std::uint8_t(w & 0xFF);
    v[at + 1] = std::uint8_t(w >> 8);
}

// Writes exactly width bytes: longer text is cut and shorter text is padded with spaces.
void putText(std::vector<std::uint8_t>& v, std::size_t at, const std::string& text,
             std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        v[at + i] = i < text.size() ? std::uint8_t(text[i]) : ' ';
}

} // namespace

std::vector<std::uint8_t> Pt3Fixture::bytes() const {
    // The 201-byte header holds text up to byte 98, then tone table, delay, position count and
    // loop at 99 to 102. The pattern-table offset is at 103, 32 sample pointers start at 105 and
    // 16 ornament pointers at 169.
    std::vector<std::uint8_t> v(201, 0);
    // With a one-character version this prefix is exactly 30 characters, filling its field.
    putText(v, 0, std::string("ProTracker 3.") + version + " compilation of ", 30);
    putText(v, 30, title, 32);
    putText(v, 62, " by ", 4);
    putText(v, 66, author, 32);
    v[98] = ' ';
    v[99] = toneTable;
    v[100] = delay;
    v[101] = std::uint8_t(positions.size());
    v[102] = loop;
    for (auto p : positions)
        v.push_back(std::uint8_t(p * 3));
    v.push_back(0xFF);
    // With positions {0, 0}, the list takes bytes 201 to 203 and the table starts at 204. Each
    // pattern gets six bytes there: one data offset each for channels A, B and C.
    const std::size_t table = v.size();
    putWord(v, 103, unsigned(table));
    v.resize(table + patterns.size() * 6);
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        for (std::size_t ch = 0; ch < 3; ++ch) {
            // Each offset is the file size just before that channel's bytes are appended, so in
            // that example channel A starts at 210.
            putWord(v, table + p * 6 + ch * 2, unsigned(v.size()));
            v.insert(v.end(), patterns[p][ch].begin(), patterns[p][ch].end());
        }
    }
    const std::size_t sampleAt = v.size();
    v.push_back(sampleLoop);
    v.push_back(std::uint8_t(sample.size()));
    for (const auto& line : sample)
        v.insert(v.end(), line.begin(), line.end());
    const std::size_t ornamentAt = v.size();
    v.push_back(0);
    v.push_back(std::uint8_t(ornament.size()));
    for (auto o : ornament)
        v.push_back(std::uint8_t(o));
    // Every sample and ornament number points at the single sample and ornament written above.
    for (int i = 0; i < 32; ++i)
        putWord(v, 105 + 2 * std::size_t(i), unsigned(sampleAt));
    for (int i = 0; i < 16; ++i)
        putWord(v, 169 + 2 * std::size_t(i), unsigned(ornamentAt));
    return v;
}

std::vector<std::uint8_t> FxmFixture::bytes() const {
    // Lay out: three pointer words, the programs, the blocks; then resolve the labels.
    std::vector<const std::vector<int>*> parts;
    for (const auto& p : programs)
        parts.push_back(&p);
    for (const auto& b : blocks)
        parts.push_back(&b);
    std::vector<unsigned> at;
    // The load address belongs to the first pointer word, which follows the 6-byte signature and
    // address. The three pointer words therefore fill address to address + 5. A label takes two
    // bytes and any other value one.
    unsigned next = address + 6u;
    for (const auto* part : parts) {
        at.push_back(next);
        for (int x : *part)
            next += x <= kLabel + 0 && x > kLabel - 100 ? 2u : 1u;
    }
    std::vector<std::uint8_t> v{
        'F', 'X', 'S', 'M', std::uint8_t(address & 0xFF), std::uint8_t(address >> 8)};
    for (int ch = 0; ch < 3; ++ch) {
        v.push_back(std::uint8_t(at[ch] & 0xFF));
        v.push_back(std::uint8_t(at[ch] >> 8));
    }
    for (const auto* part : parts) {
        for (int x : *part) {
            // Values from kLabel down to kLabel - 99 are labels for part n; an n past the last
            // part throws std::out_of_range. Other values keep only their low byte.
            if (x <= kLabel && x > kLabel - 100) {
                const std::size_t n = std::size_t(kLabel - x);
                if (n >= at.size())
                    throw std::out_of_range("label");
                v.push_back(std::uint8_t(at[n] & 0xFF));
                v.push_back(std::uint8_t(at[n] >> 8));
            } else {
                v.push_back(std::uint8_t(x));
            }
        }
    }
    return v;
}

void writeWav(const std::filesystem::path& file, const std::vector<std::int16_t>& samples, int rate,
              int channels) {
    const auto dataBytes = std::uint32_t(samples.size() * 2);
    // For 12 seconds of stereo at 44100 Hz, dataBytes is 2116800, the byte rate 176400 and the
    // block align 4.
    std::vector<std::uint8_t> h(44, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t x) {
        for (int i = 0; i < 4; ++i)
            h[at + std::size_t(i)] = std::uint8_t(x >> (8 * i));
    };
    const auto put16 = [&](std::size_t at, unsigned x) {
        h[at] = std::uint8_t(x);
        h[at + 1] = std::uint8_t(x >> 8);
    };
    std::copy_n("RIFF", 4, h.begin());
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    put32(4, 36 + dataBytes);
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, unsigned(channels));
    put32(24, std::uint32_t(rate));
    put32(28, std::uint32_t(rate * channels * 2));
    put16(32, unsigned(channels * 2));
    put16(34, 16);
    std::copy_n("data", 4, h.begin() + 36);
    put32(40, dataBytes);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    for (auto s : samples) {
        const auto u = std::uint16_t(s);
        const char b[2] = {char(u & 0xFF), char(u >> 8)};
        out.write(b, 2);
    }
}

} // namespace telmira::player::test
