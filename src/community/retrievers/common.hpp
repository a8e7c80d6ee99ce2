// Pieces the retriever modules share: the service settings they read when
// loaded, the truth test of plain values, and the error raised when a reply
// that arrived cannot be read.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error/error.hpp"
#include "platform/framework/framework.hpp"
#include "platform/net/net.hpp"

namespace community::retrievers {

using Json = nlohmann::ordered_json;
using platform::framework::Document;

// A reply (or request map) without the structure the protocol needs.
class ReplyError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

using platform::framework::truthy;

// map.get(key): the entry, or null when absent (or when `map` is no map).
Json get(const Json& map, const std::string& key);
// map[key]: ReplyError naming `what` and the key when absent or not a map.
const Json& require(const Json& map, const std::string& key, const std::string& what);

// Entry "zor_service" of the host settings section "service"; throws
// host::configs::ConfigError when the section or the entry is missing.
Json zor_service_settings();

// TLS options from the "zor_service" settings: "verify_tls" (default true)
// and "ca_file" (a PEM file with a private certificate authority).
platform::net::TlsOptions tls_from_settings(const Json& zor_service);

// Time limit of a knowledge-service or gateway call when "zor_timeout" is
// absent, zero or negative: no call waits without end.
inline constexpr double kDefaultServiceTimeout = 60.0;

// A time limit setting in seconds: a positive finite number, or `fallback`
// when it is null, zero, negative or not finite. Anything else (text, a
// list) throws ReplyError.
double time_limit(const Json& v, const std::string& what, double fallback);

// The cap on a reply's size from the "zor_service" settings: "max_reply_mb"
// (a positive number of MiB; default 64). Anything else throws ReplyError.
std::size_t reply_cap_from_settings(const Json& zor_service);

// The reason of a reply with an unexpected status, for an error line: the
// status and the start of the server's text.
std::string status_reason(const std::string& service, long status, const std::string& text);

// The URL of a service: `ref` resolved against `zor_host` (RFC 3986); null
// when both are absent or empty.
Json service_url(const Json& zor_host, const Json& ref);

}  // namespace community::retrievers
