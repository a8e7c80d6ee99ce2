/*
 * Encodes known UTF-8 samples into other charsets with iconv, lets the detector name the charset
 * and decodes with that name, so a round trip proves detection and decoding together. The samples
 * live at namespace scope and are shared by several tests. UTF-16 without a byte-order mark gets
 * its own table, which runs each input through detect_charset and again through a CharsetDetector
 * fed in small pieces. The last test covers empty input and the two exception types.
 */
#include "platform/text/charset.hpp"

#include <gtest/gtest.h>

#include "platform/text/charset_testing.hpp"

#include <string>
#include <vector>

namespace platform::text {
namespace {

using platform::text::testing::encode;

// Length matters here, because uchardet judges by character statistics. The ASCII commas and line
// ends matter as well: in UTF-16 they are the units with a zero high byte that the detector
// counts.
const std::string kChinese =
    "姓名,城市,备注\n张三,北京,这是一个用于检测编码的较长的中文句子，包含常用汉字。\n"
    "李四,上海,我们需要足够多的文字才能让检测器做出可靠的判断，所以这里多写几句话。\n"
    "王五,广州,今天天气很好，适合出去散步，顺便买一些水果和蔬菜回家做饭。\n";
const std::string kTraditional =
    "姓名,城市,備註\n張三,臺北,這是一個用於檢測編碼的較長的中文句子，包含常用漢字。\n"
    "李四,高雄,我們需要足夠多的文字才能讓檢測器做出可靠的判斷，所以這裡多寫幾句話。\n"
    "王五,臺中,今天天氣很好，適合出去散步，順便買一些水果和蔬菜回家做飯。\n";
const std::string kJapanese =
    "名前,都市,備考\n山田,東京,これは文字コードを判定するための長い日本語の文章です。\n"
    "佐藤,大阪,判定器が正しく判断できるように、もう少し文章を書いておきましょう。\n"
    "鈴木,京都,今日はとても良い天気なので、散歩に出かけて果物を買いました。\n";

TEST(Charset, DetectsAndDecodesLegacyChineseAndJapanese) {
  struct Case {
    const std::string* text;
    const char* charset;
  };
  for (const Case& c : {Case{&kChinese, "GBK"}, Case{&kChinese, "GB18030"},
                        Case{&kTraditional, "BIG5"}, Case{&kJapanese, "SHIFT_JIS"},
                        Case{&kChinese, "UTF-8"}}) {
    const std::string bytes = encode(*c.text, c.charset);
    const auto detected = detect_charset(bytes);
    ASSERT_TRUE(detected) << c.charset;
    // The detected name is not compared, only the text it decodes to, so GBK bytes reported as the
    // superset GB18030 still pass.
    EXPECT_EQ(decode_to_utf8(bytes, *detected), *c.text) << c.charset << " as " << *detected;
  }
}

TEST(Charset, ByteOrderMarksAreDropped) {
  const std::string bom8 = "\xEF\xBB\xBF" + kChinese;
  EXPECT_EQ(decode_to_utf8(bom8, *detect_charset(bom8)), kChinese);
  // iconv writes no mark for "UTF-16LE", so the two mark bytes are put in front by hand. With them
  // present, finish() skips its zero-byte count and leaves the answer to uchardet.
  const std::string utf16 = "\xFF\xFE" + encode(kChinese, "UTF-16LE");
  const auto detected = detect_charset(utf16);
  ASSERT_TRUE(detected);
  EXPECT_EQ(decode_to_utf8(utf16, *detected), kChinese) << *detected;
  EXPECT_EQ(decode_to_utf8(utf16, "UTF-16"), kChinese);
  EXPECT_EQ(strip_utf8_bom("\xEF\xBB\xBFx"), "x");
}

TEST(Charset, Utf16WithoutAMarkIsToldByItsZeroBytes) {
  struct Case {
    std::string bytes;
    const char* expected;  // nullptr: anything but UTF-16
  };
  // The explicit length keeps the bytes after the embedded NUL. At 18 bytes the size is even, so
  // the pair count does run: one zero in 9 units is frequent enough, but its partner 'x' is no
  // delimiter, so UTF-16 is not chosen.
  const std::string stray_nul("a,b\n1\n2,3,4\nx\0y,z\n", 18);
  std::string binary(64, '\0');
  // With 'x' at every third offset, the pair at offsets 4 and 5 is all zero, which rules UTF-16
  // out.
  for (std::size_t i = 0; i < binary.size(); i += 3) binary[i] = 'x';
  const std::vector<Case> cases = {
      {encode(kChinese, "UTF-16BE"), "UTF-16BE"},
      {encode(kChinese, "UTF-16LE"), "UTF-16LE"},
      {encode("name,qty\r\npen,3\r\n", "UTF-16LE"), "UTF-16LE"},
      {encode("一,七\n", "UTF-16BE"), "UTF-16BE"},  // U+4E00 has a zero low byte
      {stray_nul, nullptr},
      {binary, nullptr},
      {encode(kChinese, "GBK"), nullptr},
  };
  for (const Case& c : cases) {
    const auto whole = detect_charset(c.bytes);
    // The same answer when the bytes come in odd-sized pieces.
    CharsetDetector pieces;
    // A piece of three bytes splits a pair, so this exercises the byte held over between feed()
    // calls.
    for (std::size_t at = 0; at < c.bytes.size(); at += 3) pieces.feed(std::string_view(c.bytes).substr(at, 3));
    EXPECT_EQ(pieces.finish(), whole) << c.bytes.size();
    if (c.expected == nullptr) {
      EXPECT_TRUE(!whole || whole->rfind("UTF-16", 0) != 0) << *whole;
      continue;
    }
    ASSERT_TRUE(whole) << c.expected;
    EXPECT_EQ(*whole, c.expected);
  }
  EXPECT_EQ(decode_to_utf8(encode(kChinese, "UTF-16BE"), "UTF-16BE"), kChinese);
}

TEST(Charset, ErrorsAndNoAnswer) {
  EXPECT_FALSE(detect_charset(""));
  // The literal is split because "\xFFb" would be read as one longer hex escape.
  EXPECT_THROW(decode_to_utf8("a\xFF" "b", "UTF-8"), UnicodeDecodeError);
  EXPECT_THROW(decode_to_utf8("caf\xC3\xA9", "ASCII"), UnicodeDecodeError);
  EXPECT_THROW(decode_to_utf8("\x81", "GBK"), UnicodeDecodeError);  // truncated pair
  EXPECT_THROW(decode_to_utf8("x", "NO-SUCH-CHARSET"), LookupError);
  EXPECT_EQ(decode_to_utf8(encode("ä", "WINDOWS-1252"), "WINDOWS-1252"), "ä");
}

}  // namespace
}  // namespace platform::text
