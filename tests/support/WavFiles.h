/*
 * Converts between samples in memory and WAV files with a fixed 44-byte header. The writer fills
 * the header field by field and appends the samples; the reader takes the same offsets back.
 * Samples are copied as they lie in memory, which matches the format on little-endian machines.
 */
#pragma once
// Plain 16-bit PCM WAV files for the sound tests: fixtures written sample by sample, and
// recordings read back.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace TestSupport {

struct Wav {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
    // Zero channels, as in a failed read, gives 0 instead of dividing by zero.
    size_t Frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
    // No bounds check. In stereo, frame 3 of channel 1 is samples[3 * 2 + 1], the eighth.
    int16_t At(size_t frame, int channel = 0) const {
        return samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
    }
};

inline bool WriteWav(const std::filesystem::path& file, const Wav& wav) {
    std::string bytes(44, '\0');
    auto put32 = [&bytes](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    auto put16 = [&bytes](size_t at, uint16_t v) {
        bytes[at] = static_cast<char>(v);
        bytes[at + 1] = static_cast<char>(v >> 8);
    };
    const auto dataBytes = static_cast<uint32_t>(wav.samples.size() * 2);
    std::memcpy(bytes.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data. For 100
    // stereo frames the data is 400 bytes and this field 436.
    put32(4, 36 + dataBytes);
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, static_cast<uint16_t>(wav.channels));
    put32(24, static_cast<uint32_t>(wav.rate));
    // Bytes per second: 44100 Hz in stereo gives 44100 * 2 * 2 = 176400.
    put32(28, static_cast<uint32_t>(wav.rate * wav.channels * 2));
    put16(32, static_cast<uint16_t>(wav.channels * 2));
    put16(34, 16);
    std::memcpy(bytes.data() + 36, "data", 4);
    put32(40, dataBytes);
    bytes.append(reinterpret_cast<const char*>(wav.samples.data()), dataBytes);
    return WriteFileBytes(file, bytes);
}

/// The recording as written by the game (a 44-byte header, then the data); empty on failure.
inline Wav ReadWav(const std::filesystem::path& file) {
    const std::string bytes = ReadFileBytes(file);
    Wav wav;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0)
        return wav;
    auto get32 = [&bytes](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
        return v;
    };
    // The channel count has 16 bits; the mask drops the low half of the rate that follows it.
    wav.channels = static_cast<int>(get32(22) & 0xFFFF);
    wav.rate = static_cast<int>(get32(24));
    // Trusts the header only as far as the file reaches. If it claims 400 bytes and 301 are there,
    // 150 samples are read and the odd byte is dropped.
    const size_t dataBytes = std::min<size_t>(get32(40), bytes.size() - 44);
    wav.samples.resize(dataBytes / 2);
    std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 2);
    return wav;
}

}  // namespace TestSupport
