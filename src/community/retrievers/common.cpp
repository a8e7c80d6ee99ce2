/*
 * Reads the retrievers' service settings and turns them into checked values, and builds the POST
 * requests their clients send. Settings come from the host as one JSON map; the helpers take
 * single entries from it, with a default where an entry may be missing and an exception where a
 * wrong value must not pass. ServiceClient::post() joins the results into a request but does not
 * send it.
 */
#include "community/retrievers/common.hpp"

#include <cmath>

#include "host/configs.hpp"
#include "platform/text/text.hpp"

namespace community::retrievers {

// Returns a copy, so the result outlives a temporary map. Absent and null look alike to the
// caller.
Json get(const Json& map, const std::string& key) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(key);
  return it == map.end() ? Json(nullptr) : *it;
}

// Returns a reference into `map`, which must outlive it. An entry that is present but null is
// accepted.
const Json& require(const Json& map, const std::string& key, const std::string& what) {
  if (!map.is_object()) throw ReplyError(what + ": expected a map holding '" + key + "'");
  auto it = map.find(key);
  if (it == map.end()) throw ReplyError(what + ": missing key '" + key + "'");
  return *it;
}

Json zor_service_settings() {
  Json service = host::configs::get_configs("service");
  if (!service.is_object() || !service.contains("zor_service"))
    throw host::configs::ConfigError(host::configs::config_path() +
                                     ": settings section 'service' has no entry 'zor_service'");
  return service["zor_service"];
}

platform::net::TlsOptions tls_from_settings(const Json& zor_service) {
  platform::net::TlsOptions tls;
  Json verify = get(zor_service, "verify_tls");
  // A value of another type is ignored and leaves the library's default in place.
  if (verify.is_boolean()) tls.verify = verify.get<bool>();
  Json ca = get(zor_service, "ca_file");
  if (ca.is_string()) tls.ca_file = ca.get<std::string>();
  return tls;
}

double time_limit(const Json& v, const std::string& what, double fallback) {
  if (v.is_null()) return fallback;
  if (!v.is_number()) throw ReplyError(what + ": time limit must be a number of seconds");
  double secs = v.get<double>();
  return std::isfinite(secs) && secs > 0 ? secs : fallback;
}

std::size_t reply_cap_from_settings(const Json& zor_service) {
  Json mb = get(zor_service, "max_reply_mb");
  if (mb.is_null()) return platform::net::kDefaultMaxReplyBytes;
  // Up to 1 TiB, so the byte count cannot overflow.
  if (!mb.is_number() || !(mb.get<double>() > 0) || mb.get<double>() > 1024.0 * 1024.0)
    throw ReplyError("zor_service: 'max_reply_mb' must be a positive number of MiB");
  // Fractions are allowed: 0.5 gives 524,288 bytes.
  return static_cast<std::size_t>(mb.get<double>() * 1024.0 * 1024.0);
}

std::string status_reason(const std::string& service, long status, const std::string& text) {
  std::string reason = service + " replied HTTP " + std::to_string(status);
  if (std::string said = platform::net::excerpt(text); !said.empty()) reason += ": " + said;
  return reason;
}

Json service_url(const Json& zor_host, const Json& ref) {
  std::string base = zor_host.is_string() ? zor_host.get<std::string>() : "";
  std::string r = ref.is_string() ? ref.get<std::string>() : "";
  // With nothing to resolve, `ref` comes back as it was, so an empty text stays empty; post()
  // refuses it just as it refuses null.
  if (base.empty() && r.empty()) return ref.is_null() ? Json(nullptr) : ref;
  return platform::net::resolve_url(base, r);
}

platform::net::Request ServiceClient::post(const std::string& service, const Json& url, const Json& timeout,
                                           platform::net::Headers headers, const Json& body) const {
  if (!url.is_string() || url.get_ref<const std::string&>().empty())
    throw ReplyError(service + ": no service URL is configured");
  platform::net::Request r;
  r.method = "POST";
  r.url = url.get<std::string>();
  r.headers = std::move(headers);
  r.body = platform::text::dumps(body);
  // A null, zero or negative timeout becomes 60 s here, while a text throws.
  r.timeout = time_limit(timeout, service, kDefaultServiceTimeout);
  r.max_reply_bytes = max_reply_bytes_;
  r.tls = tls_;
  return r;
}

}  // namespace community::retrievers
