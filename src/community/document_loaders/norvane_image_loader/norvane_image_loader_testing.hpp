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

// Pixel layouts of write_flat_png.
enum class PngKind {
  grey8,     // 8-bit grey
  grey16,    // 16-bit grey
  palette,   // 8-bit palette of two colours, the second transparent
};

// A PNG of `width` x `height`, every sample `level`; with `broken` the pixel
// data is not a valid stream (the header still reads).
inline void write_flat_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                           unsigned char level = 255, bool broken = false, PngKind kind = PngKind::grey8) {
  std::ofstream file(path, std::ios::binary);
  file.write("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  const char* layout = kind == PngKind::grey16 ? "\x10\x00\x00\x00\x00" : kind == PngKind::palette ? "\x08\x03\x00\x00\x00"
                                                                                                   : "\x08\x00\x00\x00\x00";
  ihdr += std::string(layout, 5);  // depth, colour type, no interlace
  put_chunk(file, "IHDR", ihdr);
  if (kind == PngKind::palette) {
    put_chunk(file, "PLTE", std::string("\xff\x00\x00\x00\x00\xff", 6));  // red, blue
    put_chunk(file, "tRNS", std::string("\xff\x00", 2));                  // blue is transparent
  }
  const std::size_t sample_bytes = kind == PngKind::grey16 ? 2 : 1;
  if (broken) {
    put_chunk(file, "IDAT", "not a zlib stream");
  } else {
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<unsigned char> row(width * sample_bytes + 1, level);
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
