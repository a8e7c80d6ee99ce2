#include "community/retrievers/common.hpp"

#include "host/configs.hpp"

namespace community::retrievers {

Json get(const Json& map, const std::string& key) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(key);
  return it == map.end() ? Json(nullptr) : *it;
}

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
  if (verify.is_boolean()) tls.verify = verify.get<bool>();
  Json ca = get(zor_service, "ca_file");
  if (ca.is_string()) tls.ca_file = ca.get<std::string>();
  return tls;
}

std::optional<double> seconds(const Json& v, const std::string& what) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number() && !v.is_boolean()) return v.get<double>();
  throw ReplyError(what + ": time limit must be a number of seconds");
}

Json service_url(const Json& zor_host, const Json& ref) {
  std::string base = zor_host.is_string() ? zor_host.get<std::string>() : "";
  std::string r = ref.is_string() ? ref.get<std::string>() : "";
  if (base.empty() && r.empty()) return ref.is_null() ? Json(nullptr) : ref;
  return platform::net::resolve_url(base, r);
}

}  // namespace community::retrievers
