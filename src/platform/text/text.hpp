// The text layer's face: UTF-8 texts indexed by code point with Unicode
// character classes, regular expressions, number texts, JSON text form, codecs,
// LaTeX forms of characters and Chinese numeral conversion. Everything lives
// in namespace platform::text; see each header for its contract.
#pragma once

#include "platform/text/charset.hpp"
#include "platform/text/cn2an.hpp"
#include "platform/text/codec.hpp"
#include "platform/text/json.hpp"
#include "platform/text/latex.hpp"
#include "platform/text/numbers.hpp"
#include "platform/text/pystr.hpp"
#include "platform/text/regex.hpp"
