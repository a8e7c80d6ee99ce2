// Digests, Base64 and UUIDs; see codec.hpp for the contract.
#include "platform/text/codec.hpp"

#include <openssl/evp.h>

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cctype>
#include <cstdint>
#include <memory>

namespace platform::text {

namespace {
constexpr char kHex[] = "0123456789abcdef";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The high four bits come first, so the byte 0xD4 becomes "d4".
std::string hex(const unsigned char* p, std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 0xF];
  }
  return out;
}

// The inverse of kAlphabet: the ranges follow its order, A-Z from 0, a-z from 26 and digits from
// 52. Returns -1 for other characters.
int alphabet_index(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string md5_hex(std::string_view bytes) {
  // The smart pointer frees the context on the throwing path too.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The calls are chained with ||, so a failed step stops the ones after it. EVP_DigestFinal_ex
  // sets n to the digest length, 16 bytes for MD5.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), md, &n) != 1)
    throw std::runtime_error("md5: digest failed");
  return hex(md, n);
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // The cast keeps bytes from 0x80 up positive. A negative char would be sign-extended and spill
  // ones into the neighbouring bits of v.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make 24 bits, cut into four 6-bit indexes: "foo" is 0x666F6F, which gives 25,
    // 38, 61, 47 and so "Zm9v".
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // Eight bits need two characters, the second filled up with four zero bits: "f" gives 25 and 32,
  // hence "Zg==".
  if (rest == 1) {
    unsigned v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    // Sixteen bits need three characters, the last filled up with two zero bits.
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  std::string out;
  base64_decode_append(text, out);
  return out;
}

void base64_decode_append(std::string_view text, std::string& out) {
  // The old length is kept so that an error can cut `out` back to the caller's content.
  const std::size_t start = out.size();
  out.reserve(start + text.size() / 4 * 3 + 3);
  // acc is never cleared. Bits already written move up and fall off the top of the unsigned value,
  // and the 0xFF mask below ignores them.
  unsigned acc = 0;
  int bits = 0;
  std::size_t quads = 0;  // alphabet characters seen
  std::size_t pads = 0;
  for (char c : text) {
    if (c == '=') {
      // Padding ends the data once it completes a group of four.
      ++pads;
      // In "Zg==" the second '=' makes 2 + 2 = 4 and ends the loop, so text after it is not read.
      // An '=' straight after a full group does not end the data, because quads % 4 is 0 there.
      if ((quads + pads) % 4 == 0 && quads % 4 >= 2) break;
      continue;
    }
    int v = alphabet_index(c);
    if (v < 0) continue;  // non-alphabet characters are discarded
    if (pads) pads = 0;   // '=' inside the data is discarded too
    ++quads;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    // Six bits arrive at a time, so at most one byte is complete per character. The bits left over
    // wait for the next one.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  const std::size_t tail = quads % 4;
  // A single leftover character carries six bits, too few for a byte, so no amount of padding
  // could make it valid.
  if (tail == 1) {
    out.resize(start);
    throw ValueError("Invalid base64-encoded string: number of data characters (" + std::to_string(quads) +
                     ") cannot be 1 more than a multiple of 4");
  }
  // "Zg=" has 2 + 1 = 3 characters in its last group and is refused. Discarded characters count in
  // neither number.
  if (tail != 0 && (quads + pads) % 4 != 0) {
    out.resize(start);
    throw ValueError("Incorrect padding");
  }
}

std::string uuid4() {
  std::array<unsigned char, 16> b{};
  // The kernel's generator directly: starting the crypto library's own
  // generator costs a process milliseconds for sixteen bytes.
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, so the loop goes on from `got`. A signal that
  // interrupts the call leads to a retry.
  while (got < b.size()) {
    const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("uuid4: no random bytes available");
    got += static_cast<std::size_t>(n);
  }
  // Only the upper four bits are replaced, so 0xAB becomes 0x4B and the third group starts with
  // "4".
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  // The top two bits become 10, so the fourth group starts with 8, 9, a or b.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string h = hex(b.data(), b.size());
  // Cuts the 32 digits into groups of 8, 4, 4, 4 and 12.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

// Works in one pass over the input, so the '&' of an entity written here is not escaped again.
// UTF-8 bytes of other characters are above 0x7F and match no case.
std::string html_escape(std::string_view text, bool quote) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += quote ? "&quot;" : "\""; break;
      case '\'': out += quote ? "&#x27;" : "'"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// The name is stored without '&' and ';', and its case counts in the comparison.
struct NamedEntity {
  std::string_view name;
  char32_t code;
};

// The named references table writers and recognisers commonly emit.
constexpr NamedEntity kNamedEntities[] = {
    {"amp", U'&'},       {"lt", U'<'},         {"gt", U'>'},        {"quot", U'"'},
    {"apos", U'\''},     {"nbsp", 0xA0},       {"copy", 0xA9},      {"reg", 0xAE},
    {"trade", 0x2122},   {"hellip", 0x2026},   {"mdash", 0x2014},   {"ndash", 0x2013},
    {"lsquo", 0x2018},   {"rsquo", 0x2019},    {"ldquo", 0x201C},   {"rdquo", 0x201D},
    {"bull", 0x2022},    {"middot", 0xB7},     {"deg", 0xB0},       {"plusmn", 0xB1},
    {"times", 0xD7},     {"divide", 0xF7},     {"laquo", 0xAB},     {"raquo", 0xBB},
    {"euro", 0x20AC},    {"pound", 0xA3},      {"yen", 0xA5},       {"cent", 0xA2},
    {"sect", 0xA7},      {"para", 0xB6},       {"micro", 0xB5},     {"frac12", 0xBD},
    {"frac14", 0xBC},    {"frac34", 0xBE},     {"sup2", 0xB2},      {"sup3", 0xB3},
    {"le", 0x2264},      {"ge", 0x2265},       {"ne", 0x2260},      {"minus", 0x2212},
    {"ensp", 0x2002},    {"emsp", 0x2003},     {"thinsp", 0x2009},  {"zwnj", 0x200C},
    {"zwj", 0x200D},     {"shy", 0xAD},        {"iexcl", 0xA1},     {"iquest", 0xBF},
};

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Decodes the reference starting at text[pos] == '&'; on success appends the
// character and returns the offset after the reference, else returns pos.
std::size_t decode_reference(std::string_view text, std::size_t pos, std::string& out) {
  std::size_t i = pos + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    std::size_t start = i;
    std::uint64_t value = 0;
    while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0
                                   : (text[i] >= '0' && text[i] <= '9'))) {
      // Accumulation stops once the value is past 0x10FFFF, while the loop still consumes the
      // remaining digits. A number of any length is thus replaced as a whole and cannot overflow.
      if (value <= 0x10FFFF) {
        char c = text[i];
        // ASCII digits sort below letters, and setting bit 0x20 folds 'E' to 'e', which gives 14.
        unsigned digit = static_cast<unsigned>(
            c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        value = value * (hex ? 16u : 10u) + digit;
      }
      ++i;
    }
    // "&#;" and "&#x;" have no digits. Nothing has been appended yet, so the caller can keep the
    // '&' as text.
    if (i == start) return pos;
    if (i < text.size() && text[i] == ';') ++i;
    bool bad = value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF);
    append_utf8(out, bad ? char32_t{0xFFFD} : static_cast<char32_t>(value));
    return i;
  }
  std::size_t start = i;
  while (i < text.size() && is_ascii_alnum(text[i])) ++i;
  // The name is the whole alphanumeric run, not the longest known prefix, so "&ampx" matches no
  // entry and stays as written.
  std::string_view name = text.substr(start, i - start);
  bool terminated = i < text.size() && text[i] == ';';
  for (const NamedEntity& e : kNamedEntities) {
    if (e.name != name) continue;
    // These four names are accepted without ';'. For the others a missing ';' leaves the text
    // alone.
    bool legacy = name == "amp" || name == "lt" || name == "gt" || name == "quot";
    if (!terminated && !legacy) return pos;
    append_utf8(out, e.code);
    return terminated ? i + 1 : i;
  }
  return pos;
}

}  // namespace

std::string html_unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, amp - pos));
    std::size_t next = decode_reference(text, amp, out);
    // An unchanged offset means no reference was decoded. The '&' is copied and the scan moves one
    // byte on, which also guarantees progress. Decoded characters are not scanned again, so
    // "&amp;lt;" becomes "&lt;".
    if (next == amp) {
      out += '&';
      pos = amp + 1;
    } else {
      pos = next;
    }
  }
  return out;
}

}  // namespace platform::text
