#pragma once
// One recording block framed as the writer frames it: its kind, raw size, stored size and the
// CRC of its raw bytes, then the deflated bytes. For tests and fuzz targets that build files
// by hand, to reach the checks behind the block's own.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace TestSupport {

inline std::string RecordingBlock(char kind, std::string_view raw) {
    uLongf stored = compressBound(static_cast<uLong>(raw.size()));
    std::string deflated(stored, '\0');
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &stored, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), Z_BEST_SPEED);
    deflated.resize(stored);
    std::string block(1, kind);
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())));
    for (const uint32_t v : {static_cast<uint32_t>(raw.size()), static_cast<uint32_t>(stored), crc})
        for (int i = 0; i < 4; ++i) block += static_cast<char>(static_cast<uint8_t>(v >> (8 * i)));
    return block + deflated;
}

}  // namespace TestSupport
