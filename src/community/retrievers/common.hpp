// Pieces the retriever modules share: the service settings they read when
// loaded, their clients' common shape and module state, the truth test of
// plain values, and the error raised when a reply that arrived cannot be
// read.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "community/retrievers/rrf.hpp"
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

// What the knowledge-service and gateway clients share: the TLS options and
// reply cap they are built with, and the shape of the POST every call sends.
class ServiceClient {
 protected:
  ServiceClient(platform::net::TlsOptions tls, std::size_t max_reply_bytes)
      : tls_(std::move(tls)), max_reply_bytes_(max_reply_bytes) {}

  // A POST of `body` to `url` (a configured text; ReplyError naming
  // `service` otherwise) with `headers`, the time limit `timeout` (seconds,
  // see time_limit) and the client's reply cap and TLS options.
  platform::net::Request post(const std::string& service, const Json& url, const Json& timeout,
                              platform::net::Headers headers, const Json& body) const;

 private:
  platform::net::TlsOptions tls_;
  std::size_t max_reply_bytes_;
};

// A retriever module's state: its shared client, built from the
// "zor_service" settings on first use (URL from entry `url_key`, resolved
// against "zor_host") and rebuilt by reload(), and its own cache of position
// weights. Any thread may call; a failed build leaves no client, so the next
// call builds again.
template <class Client>
class ServiceModule {
 public:
  explicit ServiceModule(const char* url_key) : url_key_(url_key) {}

  // The settings map the client was built from.
  Json configs() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!client_) load_locked();
    return configs_;
  }
  std::shared_ptr<const Client> client() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!client_) load_locked();
    return client_;
  }
  void reload() {
    std::lock_guard<std::mutex> lock(mutex_);
    client_.reset();
    load_locked();
  }
  RrfCache& rrf() { return rrf_; }

 private:
  void load_locked() {
    Json settings = zor_service_settings();
    auto made = std::make_shared<const Client>(
        get(settings, "default_token"), service_url(get(settings, "zor_host"), get(settings, url_key_)),
        get(settings, "zor_timeout"), tls_from_settings(settings), reply_cap_from_settings(settings));
    configs_ = std::move(settings);
    client_ = std::move(made);
  }

  const char* url_key_;
  std::mutex mutex_;
  Json configs_;
  std::shared_ptr<const Client> client_;
  RrfCache rrf_;
};

}  // namespace community::retrievers
