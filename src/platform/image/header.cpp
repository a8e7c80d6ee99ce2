// Header readers, one per raster format. Every read is bounds-checked: the
// bytes come from uploaded documents.
#include "platform/image/header.hpp"

namespace platform::image::detail {

namespace {

// Works out a picture's format from its leading signature, then takes mode and size from that
// format's own header fields. read_header runs sniff_format and hands the bytes to the matching
// parser, which therefore takes the signature for granted. The parsers share this view of the
// bytes: its accessors index without a check, so a range has to pass has() first, and has()
// subtracts rather than adds so that a huge position cannot wrap round. jpeg_complete stands apart
// and walks a JPEG to its end marker.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  bool has(size_t pos, size_t n) const { return pos <= b_.size() && n <= b_.size() - pos; }
  std::uint32_t u8(size_t p) const { return static_cast<unsigned char>(b_[p]); }
  std::uint32_t be16(size_t p) const { return u8(p) << 8 | u8(p + 1); }
  std::uint32_t le16(size_t p) const { return u8(p) | u8(p + 1) << 8; }
  std::uint32_t be32(size_t p) const { return be16(p) << 16 | be16(p + 2); }
  std::uint32_t le32(size_t p) const { return le16(p) | le16(p + 2) << 16; }
  std::uint32_t le24(size_t p) const { return u8(p) | u8(p + 1) << 8 | u8(p + 2) << 16; }
  std::string_view view() const { return b_; }

 private:
  std::string_view b_;
};

// The length test comes first because substr throws when the offset lies past the end.
bool starts(std::string_view b, std::string_view sig, size_t at = 0) {
  return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
}

std::optional<Header> png(const Reader& r) {
  if (!r.has(8, 17) || r.view().substr(12, 4) != "IHDR") return std::nullopt;
  Header h{"PNG", "", r.be32(16), r.be32(20), {}};
  unsigned depth = r.u8(24), type = r.u8(25);
  switch (type) {
    // Only one-bit greyscale gets a mode of its own; deeper greyscale, 16-bit included, reports
    // "L".
    case 0: h.mode = depth == 1 ? "1" : "L"; break;
    case 2: h.mode = "RGB"; break;
    case 3: h.mode = "P"; break;
    case 4: h.mode = "LA"; break;
    case 6: h.mode = "RGBA"; break;
    default: return std::nullopt;
  }
  return h;
}

// Walks the segments from just after the two-byte start marker to the first frame header, the only
// segment that holds the size.
std::optional<Header> jpeg(const Reader& r) {
  size_t p = 2;
  const size_t n = r.view().size();
  while (p + 1 < n) {
    if (r.u8(p) != 0xFF) return std::nullopt;
    unsigned marker = r.u8(p + 1);
    if (marker == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    p += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame header before data
    if (!r.has(p, 2)) return std::nullopt;
    size_t len = r.be16(p);
    if (len < 2) return std::nullopt;
    // C4, C8 and CC lie in the frame header range but are not frame headers (C4 holds Huffman
    // tables, CC arithmetic coding conditions), so their bytes must not be read as a size.
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC;
    if (sof) {
      if (!r.has(p, 8)) return std::nullopt;
      unsigned comps = r.u8(p + 7);
      // Counted from the length field at p, the height is at p + 3 and the width at p + 5, so the
      // height comes first in the file.
      Header h{"JPEG", comps == 1 ? "L" : comps == 4 ? "CMYK" : "RGB", r.be16(p + 5),
               r.be16(p + 3), {}};
      return h;
    }
    // The length counts its own two bytes, so this lands on the next marker; a jump past the end
    // just stops the loop.
    p += len;
  }
  return std::nullopt;
}

}  // namespace

// Segments are stepped over by length, so an end marker inside one, such as that of an embedded
// thumbnail, does not count. After each scan the outer loop takes over again, which lets files
// with several scans through.
bool jpeg_complete(std::string_view bytes) {
  const Reader r(bytes);
  const size_t n = bytes.size();
  if (!starts(bytes, "\xFF\xD8")) return false;
  size_t p = 2;
  while (p + 1 < n) {
    if (r.u8(p) != 0xFF) return false;
    const unsigned marker = r.u8(p + 1);
    if (marker == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    p += 2;
    if (marker == 0xD9) return true;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (!r.has(p, 2) || r.be16(p) < 2) return false;
    p += r.be16(p);
    if (marker != 0xDA) continue;
    // Entropy-coded data runs to the next marker other than a stuffed zero
    // or a restart marker.
    while (p + 1 < n && !(r.u8(p) == 0xFF && r.u8(p + 1) != 0x00 && (r.u8(p + 1) < 0xD0 || r.u8(p + 1) > 0xD7))) {
      ++p;
    }
  }
  return false;
}

namespace {

// Skips GIF data sub-blocks starting at p; returns the position after the
// terminator, or nullopt when the data ends first.
std::optional<size_t> skip_sub_blocks(const Reader& r, size_t p) {
  while (r.has(p, 1)) {
    size_t len = r.u8(p);
    p += 1;
    if (len == 0) return p;
    p += len;
  }
  return std::nullopt;
}

std::optional<Header> gif(const Reader& r) {
  if (!r.has(0, 13)) return std::nullopt;
  Header h{"GIF", "P", r.le16(6), r.le16(8), {}};
  size_t p = 13;
  unsigned flags = r.u8(10);
  // The low three bits give the colour table size: 7 means 256 entries of 3 bytes, so p moves from
  // 13 to 781.
  if (flags & 0x80) p += 3u * (1u << ((flags & 7) + 1));
  // Walk to the end of the first frame; later frames are cut off so a
  // many-frame file cannot make the decoder hold them all.
  while (r.has(p, 1)) {
    unsigned tag = r.u8(p);
    if (tag == 0x21) {
      // An extension is its tag, a label byte and then sub-blocks, hence p + 2.
      if (!r.has(p, 2)) return std::nullopt;
      auto next = skip_sub_blocks(r, p + 2);
      if (!next) return std::nullopt;
      p = *next;
    } else if (tag == 0x2C) {
      if (!r.has(p, 10)) return std::nullopt;
      std::uint64_t left = r.le16(p + 1), top = r.le16(p + 3);
      std::uint64_t fw = r.le16(p + 5), fh = r.le16(p + 7);
      unsigned lflags = r.u8(p + 9);
      // The frame is placed at its offset on the screen; a frame reaching
      // past the screen widens the picture to hold it.
      h.width = std::max(h.width, left + fw);
      h.height = std::max(h.height, top + fh);
      h.frame_left = left;
      h.frame_top = top;
      p += 10;
      if (lflags & 0x80) p += 3u * (1u << ((lflags & 7) + 1));
      p += 1;  // LZW minimum code size
      auto end = skip_sub_blocks(r, p);
      if (!end) return std::nullopt;
      // The copy keeps everything from the signature on, as the frame may need the global colour
      // table and the extensions before it; the added 3B is the GIF trailer.
      h.first_frame = std::string(r.view().substr(0, *end)) + '\x3B';
      return h;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<Header> bmp(const Reader& r) {
  if (!r.has(14, 4)) return std::nullopt;
  // This is the length of the info header, which tells the layouts apart: 12 has 16-bit sizes, 40
  // and up has signed 32-bit ones.
  std::uint32_t size = r.le32(14);
  Header h{"BMP", "", 0, 0, {}};
  unsigned bits;
  if (size == 12) {
    if (!r.has(14, 12)) return std::nullopt;
    h.width = r.le16(18);
    h.height = r.le16(20);
    bits = r.le16(24);
  } else if (size >= 40) {
    if (!r.has(14, 40)) return std::nullopt;
    auto w = static_cast<std::int32_t>(r.le32(18));
    auto ht = static_cast<std::int32_t>(r.le32(22));
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (w < 0 || ht == INT32_MIN) return std::nullopt;
    h.width = static_cast<std::uint64_t>(w);
    h.height = static_cast<std::uint64_t>(ht < 0 ? -ht : ht);  // negative: top-down rows
    bits = r.le16(28);
  } else {
    return std::nullopt;
  }
  h.mode = bits <= 8 ? "P" : "RGB";
  // A 32-bit picture has alpha only when its header says where it is.
  if (bits == 32 && size >= 56 && r.has(14, 56) && r.le32(14 + 52) != 0) h.mode = "RGBA";
  return h;
}

std::optional<Header> tiff(const Reader& r, bool big_endian) {
  auto u16 = [&](size_t p) { return big_endian ? r.be16(p) : r.le16(p); };
  auto u32 = [&](size_t p) { return big_endian ? r.be32(p) : r.le32(p); };
  if (!r.has(0, 8)) return std::nullopt;
  size_t ifd = u32(4);
  if (!r.has(ifd, 2)) return std::nullopt;
  unsigned count = u16(ifd);
  // Covers all the 12-byte entries at once, so the loop can read them without further checks.
  if (!r.has(ifd + 2, 12ull * count)) return std::nullopt;
  std::uint64_t w = 0, hgt = 0;
  unsigned spp = 1, photometric = 1, bps = 1;
  for (unsigned i = 0; i < count; ++i) {
    size_t e = ifd + 2 + 12ull * i;
    unsigned tag = u16(e), type = u16(e + 2);
    // SHORT values sit in the first two bytes of the value field.
    std::uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    switch (tag) {
      case 256: w = value; break;
      case 257: hgt = value; break;
      case 258:
        // With several samples the field does not hold one plain depth, so bps keeps its default
        // of 1. That does no harm, because bps matters only when spp is 1.
        if (u32(e + 4) == 1) bps = value;
        break;
      case 262: photometric = value; break;
      case 277: spp = value; break;
      default: break;
    }
  }
  Header h{"TIFF", "", w, hgt, {}};
  // A file without the photometric tag is treated as greyscale. A missing width or height stays 0,
  // which read_header rejects.
  switch (photometric) {
    case 0:
    case 1: h.mode = bps == 1 && spp == 1 ? "1" : spp >= 2 ? "LA" : "L"; break;
    case 3: h.mode = "P"; break;
    case 5: h.mode = "CMYK"; break;
    default: h.mode = spp >= 4 ? "RGBA" : "RGB"; break;
  }
  return h;
}

std::optional<Header> webp(const Reader& r) {
  if (!r.has(12, 18)) return std::nullopt;
  std::string_view chunk = r.view().substr(12, 4);
  if (chunk == "VP8X") {
    if (!r.has(20, 10)) return std::nullopt;
    bool alpha = r.u8(20) & 0x10;
    // The canvas sides are stored less one in 24 bits each: 1919 means 1920 pixels.
    return Header{"WEBP", alpha ? "RGBA" : "RGB", r.le24(24) + 1ull, r.le24(27) + 1ull, {}};
  }
  if (chunk == "VP8L") {
    if (!r.has(20, 5) || r.u8(20) != 0x2F) return std::nullopt;
    std::uint32_t bits = r.le32(21);
    bool alpha = (bits >> 28) & 1;
    // One 32-bit word packs width less one in bits 0 to 13, height less one in bits 14 to 27 and
    // the alpha flag in bit 28.
    return Header{"WEBP", alpha ? "RGBA" : "RGB", (bits & 0x3FFF) + 1ull,
                  ((bits >> 14) & 0x3FFF) + 1ull, {}};
  }
  if (chunk == "VP8 ") {
    if (!r.has(20, 10) || r.u8(23) != 0x9D || r.u8(24) != 0x01 || r.u8(25) != 0x2A)
      return std::nullopt;
    // The top two bits of each 16-bit field are a scaling hint, so they are masked off; here the
    // size is stored as it is.
    return Header{"WEBP", "RGB", r.le16(26) & 0x3FFFu, r.le16(28) & 0x3FFFu, {}};
  }
  return std::nullopt;
}

}  // namespace

std::string sniff_format(std::string_view b) {
  if (starts(b, "\x89PNG\r\n\x1a\n")) return "PNG";
  if (starts(b, "\xFF\xD8\xFF")) return "JPEG";
  if (starts(b, "GIF87a") || starts(b, "GIF89a")) return "GIF";
  if (starts(b, "BM")) return "BMP";
  // The explicit lengths keep the zero bytes in the signature; a plain literal would end at the
  // first one.
  if (starts(b, std::string_view("II*\0", 4)) || starts(b, std::string_view("MM\0*", 4))) return "TIFF";
  if (starts(b, "RIFF") && starts(b, "WEBP", 8)) return "WEBP";
  if (starts(b, std::string_view("\x01\0\0\0", 4)) && starts(b, " EMF", 40)) return "EMF";
  if (starts(b, "\xD7\xCD\xC6\x9A") || starts(b, std::string_view("\x01\0\x09\0", 4)) ||
      starts(b, std::string_view("\x02\0\x09\0", 4)))
    return "WMF";
  return "";
}

// EMF and WMF are recognised by sniff_format but have no parser here, so they give nullopt just as
// unknown bytes do.
std::optional<Header> read_header(std::string_view bytes) {
  Reader r(bytes);
  std::string format = sniff_format(bytes);
  std::optional<Header> h;
  if (format == "PNG") h = png(r);
  else if (format == "JPEG") h = jpeg(r);
  else if (format == "GIF") h = gif(r);
  else if (format == "BMP") h = bmp(r);
  else if (format == "TIFF") h = tiff(r, bytes[0] == 'M');
  else if (format == "WEBP") h = webp(r);
  // Catches zero sizes for all formats in one place, so callers get a header only when both sides
  // are at least 1.
  if (h && (h->width == 0 || h->height == 0)) return std::nullopt;
  return h;
}

}  // namespace platform::image::detail
