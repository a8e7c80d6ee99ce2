/*
 * Pins the text forms that the codec functions produce, mostly through tables of input and
 * expected output. Base64 runs in both directions over the same pairs, then decodes irregular text
 * and checks the errors. UUIDs are random, so they are checked by pattern and for repeats instead
 * of by value. The HTML tables cover escaping with and without quotes, and the references that
 * must stay untouched.
 */
#include "platform/text/codec.hpp"

#include <gtest/gtest.h>

#include <set>

#include "platform/text/regex.hpp"

namespace platform::text {
namespace {

TEST(Codec, Md5Hex) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
}

TEST(Codec, Base64RoundTripAndPadding) {
  // The lengths 0 to 3 reach each padding case. The row of high bytes yields both '+' and '/' and
  // would expose sign extension in the encoder.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {std::string("\xfa\xfb\xfc\xfd\xfe\xff"), "+vv8/f7/"},
  };
  for (const auto& [raw, enc] : cases) {
    EXPECT_EQ(base64_encode(raw), enc);
    EXPECT_EQ(base64_decode(enc), raw);
  }
  EXPECT_EQ(base64_decode("Zm9v\nYmE="), "fooba");  // non-alphabet bytes skipped
  EXPECT_EQ(base64_decode("Zg==Zm8="), "f");        // data ends at complete padding
  // Two characters without padding, two with too little, and five characters, which leave one
  // over.
  EXPECT_THROW(base64_decode("Zg"), ValueError);
  EXPECT_THROW(base64_decode("Zg="), ValueError);
  EXPECT_THROW(base64_decode("Zm9vY"), ValueError);
  // The appending form adds to what is there and leaves it alone on error.
  std::string out = "x";
  platform::text::base64_decode_append("Zm9v", out);
  EXPECT_EQ(out, "xfoo");
  // "Zm9v" has already been appended as "foo" when the error is found, so this proves the cut back
  // to the old length.
  EXPECT_THROW(platform::text::base64_decode_append("Zm9vY", out), ValueError);
  EXPECT_EQ(out, "xfoo");
}

TEST(Codec, Uuid4IsRandomVersion4Text) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string u = uuid4();
    // The fixed "4" and the class [89ab] check the version and variant bits.
    EXPECT_TRUE(re::fullmatch("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", u))
        << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Codec, HtmlEscape) {
  struct Case {
    std::string in;
    bool quote;
    std::string want;
  };
  const Case cases[] = {
      {"", false, ""},
      {"a<b>&c", false, "a&lt;b&gt;&amp;c"},
      {"&amp;", false, "&amp;amp;"},  // escaped twice when asked twice
      {"say \"hi\" it's", false, "say \"hi\" it's"},
      {"say \"hi\" it's", true, "say &quot;hi&quot; it&#x27;s"},
      {"表<1>", true, "表&lt;1&gt;"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_escape(c.in, c.quote), c.want) << c.in;
}

TEST(Codec, HtmlUnescapeDecodesReferencesAndKeepsStrayAmpersands) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"a &amp; b &lt;c&gt; &quot;d&quot;", "a & b <c> \"d\""},
      {"&#233;&#xE9;&#XE9;&#233", "\u00e9\u00e9\u00e9\u00e9"},
      {"1&nbsp;000&mdash;x", "1\u00a0000\u2014x"},
      {"&amp", "&"},                       // legacy name without ";"
      {"&nbsp x", "&nbsp x"},              // other names need ";"
      {"AT&T &unknown; & &#; &#x;", "AT&T &unknown; & &#; &#x;"},
      {"&#0;&#xD800;&#x110000;", "\ufffd\ufffd\ufffd"},
      {"&#99999999999999999999;", "\ufffd"},  // no overflow
      {"&lt;&lt", "<<"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_unescape(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace platform::text
