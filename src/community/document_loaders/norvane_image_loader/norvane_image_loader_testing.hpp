// Test and benchmark helper: writes huge PNG files cheaply. A grey picture of
// one level compresses about a thousandfold, so a 30,000 x 30,000 picture is
// a file of under a megabyte, written row by row without holding the picture.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace community::document_loaders::norvane_image_loader::testing {

inline void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

inline void put_chunk(std::ofstream& file, const char* type, const std::string& data) {
  std::string chunk;
  put_u32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk += type;
  chunk += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
  put_u32(chunk, static_cast<std::uint32_t>(crc));
  file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

// An 8-bit grey PNG of `width` x `height`, every pixel `level`; with `broken`
// the pixel data is not a valid stream (the header still reads).
inline void write_flat_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                           unsigned char level = 255, bool broken = false) {
  std::ofstream file(path, std::ios::binary);
  file.write("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
  put_chunk(file, "IHDR", ihdr);
  if (broken) {
    put_chunk(file, "IDAT", "not a zlib stream");
  } else {
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<unsigned char> row(width + 1, level);
    row[0] = 0;  // filter: none
    std::vector<unsigned char> out(1 << 16);
    std::string idat;
    for (std::uint32_t y = 0; y <= height; ++y) {
      const bool last = y == height;
      z.next_in = last ? nullptr : row.data();
      z.avail_in = last ? 0 : static_cast<uInt>(row.size());
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        idat.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
      } while (z.avail_out == 0);
      if (idat.size() > (1u << 20)) {
        put_chunk(file, "IDAT", idat);
        idat.clear();
      }
    }
    deflateEnd(&z);
    if (!idat.empty()) put_chunk(file, "IDAT", idat);
  }
  put_chunk(file, "IEND", "");
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace community::document_loaders::norvane_image_loader::testing
