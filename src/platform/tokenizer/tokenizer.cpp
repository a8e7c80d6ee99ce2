#include "platform/tokenizer/tokenizer.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <queue>
#include <unordered_map>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

#ifndef NORVANE_SOURCE_DIR
#define NORVANE_SOURCE_DIR "."
#endif

namespace platform::tokenizer {

namespace os = platform::os;

const char* const kCl100kPattern =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

std::string cl100k_base_path() {
  if (const char* env = std::getenv("NORVANE_CL100K_BASE_FILE"); env != nullptr && *env != '\0') {
    return env;
  }
  // Installed: <prefix>/bin/norvane beside <prefix>/share/norvane/.
  if (const auto dir = os::program_dir()) {
    const auto installed = *dir / ".." / "share" / "norvane" / "cl100k_base.tiktoken";
    std::error_code ec;
    if (std::filesystem::is_regular_file(installed, ec)) return installed.lexically_normal().string();
  }
  // The build tree: the build fetches the file into the source tree.
  return std::string(NORVANE_SOURCE_DIR) + "/third_party/data/cl100k_base.tiktoken";
}

namespace {

std::uint64_t hash_bytes(const unsigned char* p, std::size_t n) {
  // 64-bit multiply-mix over 8-byte words; token texts are short, so this is
  // mostly one or two rounds.
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull);
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  h = (h ^ w ^ (n << 56)) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 32;
  return h;
}

constexpr Token kNoRank = 0xFFFFFFFFu;
// Ranks index a table, so a rank file with a stray huge rank would allocate
// gigabytes; real vocabularies are a few hundred thousand tokens.
constexpr Token kMaxRank = 1u << 24;

}  // namespace

struct Encoding::Impl {
  std::string name;
  std::string arena;  // all token bytes, back to back
  struct Slot {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;  // 0 = empty slot (no token is empty)
    Token rank = kNoRank;
  };
  std::vector<Slot> table;  // open addressing, power-of-two size
  std::size_t mask = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_rank;  // rank -> (offset, length)
  std::size_t vocabulary = 0;
  std::size_t longest_token = 1;  // bytes
  pcre2_code* code = nullptr;
  bool jit = false;
  const std::uint64_t serial = next_serial();

  static std::uint64_t next_serial() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
  }

  ~Impl() {
    if (code != nullptr) pcre2_code_free(code);
  }

  Token rank_of(const unsigned char* p, std::size_t n) const {
    std::size_t i = hash_bytes(p, n) & mask;
    for (;;) {
      const Slot& s = table[i];
      if (s.length == 0) return kNoRank;
      if (s.length == n && std::memcmp(arena.data() + s.offset, p, n) == 0) return s.rank;
      i = (i + 1) & mask;
    }
  }

  void insert(std::uint32_t offset, std::uint32_t length, Token rank) {
    const auto* p = reinterpret_cast<const unsigned char*>(arena.data() + offset);
    std::size_t i = hash_bytes(p, length) & mask;
    while (table[i].length != 0) {
      if (table[i].length == length && std::memcmp(arena.data() + table[i].offset, p, length) == 0) {
        return;  // a repeated token text keeps its first rank
      }
      i = (i + 1) & mask;
    }
    table[i] = Slot{offset, length, rank};
  }

  // Scratch space for one encode call, reused across its pieces.
  struct Scratch {
    std::vector<std::uint32_t> next, prev;
    std::vector<Token> pair_rank;
    std::vector<std::pair<Token, std::uint32_t>> heap;
  };

  // Pieces that needed merging, per thread: text repeats its words, and a
  // look-up is far cheaper than a merge. Cleared when it grows large.
  struct PieceCache {
    struct Hash {
      using is_transparent = void;
      std::size_t operator()(std::string_view s) const {
        return hash_bytes(reinterpret_cast<const unsigned char*>(s.data()), s.size());
      }
    };
    std::uint64_t owner = 0;  // the Impl's serial: addresses can be reused
    std::unordered_map<std::string, std::vector<Token>, Hash, std::equal_to<>> map;
  };

  // Merges one piece and hands each token to `out`.
  template <class Out>
  void merge_piece(const unsigned char* p, std::size_t n, Scratch& s, Out&& out) const {
    if (n == 0) return;
    if (Token whole = rank_of(p, n); whole != kNoRank) {
      out(whole);
      return;
    }
    thread_local PieceCache cache;
    if (cache.owner != serial) {
      cache.map.clear();
      cache.owner = serial;
    }
    const std::string_view key(reinterpret_cast<const char*>(p), n);
    if (auto it = cache.map.find(key); it != cache.map.end()) {
      for (Token t : it->second) out(t);
      return;
    }
    std::vector<Token> tokens;
    merge_uncached(p, n, s, [&](Token t) { tokens.push_back(t); });
    for (Token t : tokens) out(t);
    if (cache.map.size() >= 65536) cache.map.clear();
    cache.map.emplace(std::string(key), std::move(tokens));
  }

  template <class Out>
  void merge_uncached(const unsigned char* p, std::size_t n, Scratch& s, Out&& out) const {
    const auto N = static_cast<std::uint32_t>(n);
    s.next.resize(n);
    s.prev.resize(n);
    s.pair_rank.assign(n, kNoRank);
    s.heap.clear();
    for (std::uint32_t i = 0; i < N; ++i) {
      s.next[i] = i + 1;
      s.prev[i] = i - 1;  // wraps for 0; never read there
    }
    // Min-heap on (rank, start): the lowest rank first, the leftmost on ties.
    auto cmp = [](const std::pair<Token, std::uint32_t>& a, const std::pair<Token, std::uint32_t>& b) {
      return a > b;
    };
    auto set_pair = [&](std::uint32_t i) {
      const std::uint32_t j = s.next[i];
      if (j >= N) {
        s.pair_rank[i] = kNoRank;
        return;
      }
      const Token r = rank_of(p + i, s.next[j] - i);
      s.pair_rank[i] = r;
      if (r != kNoRank) {
        s.heap.emplace_back(r, i);
        std::push_heap(s.heap.begin(), s.heap.end(), cmp);
      }
    };
    for (std::uint32_t i = 0; i + 1 < N; ++i) set_pair(i);
    while (!s.heap.empty()) {
      std::pop_heap(s.heap.begin(), s.heap.end(), cmp);
      const auto [r, i] = s.heap.back();
      s.heap.pop_back();
      if (s.pair_rank[i] != r) continue;  // stale: the pair changed since
      const std::uint32_t j = s.next[i];
      s.next[i] = s.next[j];
      s.pair_rank[j] = kNoRank;
      if (s.next[i] < N) s.prev[s.next[i]] = i;
      set_pair(i);
      if (i > 0) set_pair(s.prev[i]);
    }
    for (std::uint32_t i = 0; i < N; i = s.next[i]) {
      const Token r = rank_of(p + i, s.next[i] - i);
      if (r == kNoRank) throw TokenizerError(name + ": no rank for a byte sequence (incomplete rank file)");
      out(r);
    }
  }

  template <class Out>
  void encode(std::string_view input, Out&& out) const {
    std::string fixed;
    if (!text::is_valid_utf8(input)) {
      fixed = text::fix_utf8(input);  // the pattern needs valid UTF-8
      input = fixed;
    }
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(input.data());
    const std::size_t len = input.size();
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    if (md == nullptr) throw TokenizerError(name + ": out of memory");
    Scratch scratch;
    std::size_t pos = 0;
    try {
      while (pos < len) {
        const int rc = jit ? pcre2_jit_match(code, subject, len, pos, 0, md, nullptr)
                           : pcre2_match(code, subject, len, pos, PCRE2_NO_UTF_CHECK, md, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) throw TokenizerError(name + ": pre-tokenisation failed (PCRE2 error " + std::to_string(rc) + ")");
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        std::size_t start = ov[0], end = ov[1];
        if (end <= start) {  // the pattern never matches empty; step over a character to be safe
          end = start + 1;
          while (end < len && (input[end] & 0xC0) == 0x80) ++end;
          pos = end;
          continue;
        }
        merge_piece(subject + start, end - start, scratch, out);
        pos = end;
      }
    } catch (...) {
      pcre2_match_data_free(md);
      throw;
    }
    pcre2_match_data_free(md);
  }
};

Encoding::Encoding(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Encoding::~Encoding() = default;

namespace {

// A rank of plain decimal digits short enough not to overflow; others go to
// the general parse and its error texts.
std::optional<unsigned long long> plain_rank(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned long long>(c - '0');
  }
  return v;
}

}  // namespace

std::shared_ptr<const Encoding> Encoding::load(const std::string& name, const std::string& rank_file,
                                               const std::string& pattern) {
  auto impl = std::make_unique<Impl>();
  impl->name = name;
  std::ifstream in(rank_file, std::ios::binary);
  if (!in) {
    throw TokenizerError("cannot open the " + name + " rank file " + rank_file +
                         " (build or install the program, which fetches it, or set NORVANE_CL100K_BASE_FILE)");
  }
  // Read whole and sized once: the table, the arena and the rank index are
  // allocated before the first line, so loading touches each page once.
  std::string data;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size >= 0) {
    data.resize(static_cast<std::size_t>(size));
    in.read(data.data(), size);
    data.resize(static_cast<std::size_t>(in.gcount()));
  } else {  // not seekable (a pipe): read to the end
    in.clear();
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::size_t lines = static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n')) + 1;
  std::size_t cap = 1;
  while (cap < lines * 2) cap <<= 1;
  impl->table.assign(cap, {});
  impl->mask = cap - 1;
  impl->arena.reserve(data.size() * 3 / 4);
  impl->by_rank.reserve(lines);

  std::size_t line_no = 0;
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t newline = std::min(data.find('\n', at), data.size());
    std::string_view line(data.data() + at, newline - at);
    at = newline + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t space = line.find(' ');
    const auto bad = [&](const std::string& why) {
      return TokenizerError(rank_file + ": line " + std::to_string(line_no) + ": " + why);
    };
    if (space == std::string_view::npos) throw bad("expected \"<base64> <rank>\"");
    const auto offset = static_cast<std::uint32_t>(impl->arena.size());
    try {
      text::base64_decode_append(line.substr(0, space), impl->arena);
    } catch (const std::exception& e) {
      throw bad(std::string("bad base64: ") + e.what());
    }
    const std::string_view rank_text = line.substr(space + 1);
    std::optional<unsigned long long> parsed = plain_rank(rank_text);
    if (!parsed) {
      const std::string rank_string(rank_text);
      char* endp = nullptr;
      parsed = std::strtoull(rank_string.c_str(), &endp, 10);
      if (endp == rank_string.c_str() || *endp != '\0') throw bad("bad rank");
    }
    const unsigned long long rank = *parsed;
    if (rank >= kMaxRank) throw bad("rank " + std::to_string(rank) + " out of range (at most " + std::to_string(kMaxRank - 1) + ")");
    const auto length = static_cast<std::uint32_t>(impl->arena.size() - offset);
    if (length == 0) throw bad("empty token");
    impl->insert(offset, length, static_cast<Token>(rank));
    if (rank >= impl->by_rank.size()) impl->by_rank.resize(static_cast<std::size_t>(rank) + 1, {0, 0});
    impl->by_rank[rank] = {offset, length};
    impl->longest_token = std::max<std::size_t>(impl->longest_token, length);
    ++impl->vocabulary;
  }
  if (impl->vocabulary == 0) throw TokenizerError(rank_file + ": no ranks");
  for (int b = 0; b < 256; ++b) {  // every byte must merge from somewhere
    const auto c = static_cast<unsigned char>(b);
    if (impl->rank_of(&c, 1) == kNoRank) {
      throw TokenizerError(rank_file + ": no rank for byte " + std::to_string(b));
    }
  }

  int err = 0;
  PCRE2_SIZE err_off = 0;
  impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), PCRE2_ZERO_TERMINATED,
                             PCRE2_UTF | PCRE2_UCP, &err, &err_off, nullptr);
  if (impl->code == nullptr) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(err, msg, sizeof msg);
    throw TokenizerError(name + ": pattern does not compile: " + reinterpret_cast<const char*>(msg));
  }
  impl->jit = pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE) == 0;
  return std::shared_ptr<const Encoding>(new Encoding(std::move(impl)));
}

const std::string& Encoding::name() const { return impl_->name; }
std::size_t Encoding::vocabulary_size() const { return impl_->vocabulary; }

std::vector<Token> Encoding::encode(std::string_view text) const {
  std::vector<Token> out;
  out.reserve(text.size() / 3 + 4);
  impl_->encode(text, [&](Token t) { out.push_back(t); });
  return out;
}

std::size_t Encoding::count(std::string_view text) const {
  std::size_t n = 0;
  impl_->encode(text, [&](Token) { ++n; });
  return n;
}

bool Encoding::count_exceeds(std::string_view text, std::size_t limit) const {
  // No token covers more than longest_token bytes, so a text longer than the
  // limit's tokens can cover is over it uncounted: merging one unbroken run
  // of megabytes would cost memory and time for nothing.
  if (text.size() / impl_->longest_token > limit) return true;
  return count(text) > limit;
}

std::string Encoding::decode(const std::vector<Token>& tokens) const {
  std::string out;
  for (Token t : tokens) {
    if (t >= impl_->by_rank.size() || impl_->by_rank[t].second == 0) {
      throw TokenizerError(impl_->name + ": unknown token " + std::to_string(t));
    }
    out.append(impl_->arena, impl_->by_rank[t].first, impl_->by_rank[t].second);
  }
  return out;
}

const Encoding& cl100k_base() {
  static std::mutex mutex;
  static std::shared_ptr<const Encoding> encoding;
  std::lock_guard<std::mutex> lock(mutex);
  if (!encoding) encoding = Encoding::load("cl100k_base", cl100k_base_path(), kCl100kPattern);
  return *encoding;
}

}  // namespace platform::tokenizer
