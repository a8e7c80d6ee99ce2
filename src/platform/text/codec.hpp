// Digests, Base64, random identifiers (on OpenSSL) and HTML escaping.
//
// Pure functions, safe from any thread. base64_decode throws ValueError for
// text that is not Base64.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/pystr.hpp"

namespace platform::text {

// MD5 of the bytes as 32 lowercase hex digits.
std::string md5_hex(std::string_view bytes);
// Standard alphabet, '=' padded, no line breaks.
std::string base64_encode(std::string_view bytes);
// Characters outside the alphabet are skipped (no validation); wrong padding
// throws ValueError("Incorrect padding").
std::string base64_decode(std::string_view text);
// The same, appending the bytes to `out` (for many small decodes into one
// buffer); on ValueError `out` is left as it was.
void base64_decode_append(std::string_view text, std::string& out);
// Random version-4 UUID, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" lowercase.
std::string uuid4();
// '&', '<' and '>' as entities (what table writers escape in cell text); with
// `quote` also '"' and '\'' ("&quot;", "&#x27;").
std::string html_escape(std::string_view text, bool quote = false);
// Character references to characters: decimal and hexadecimal ones ("&#233;",
// "&#xE9;", the ";" optional; zero, surrogates and values past U+10FFFF
// become U+FFFD) and the common named ones ("&amp;", "&nbsp;", "&mdash;",
// ...; "&amp", "&lt", "&gt" and "&quot" also without ";"). Any other "&" text
// stays as written.
std::string html_unescape(std::string_view text);

}  // namespace platform::text
