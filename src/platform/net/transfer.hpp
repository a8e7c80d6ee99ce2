// One HTTP transfer, private to the net layer: what http.cpp drives. The work
// is the net_curl backend module's (curl_transfer.hpp), loaded on the first
// transfer, so processes that never open a connection never map libcurl and
// its TLS, compression and name-lookup libraries.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>

#include "platform/net/net.hpp"

namespace platform::net::detail {

class Transfer {
 public:
  // `sink` receives body bytes as they arrive. Throws HeaderError for a
  // header that would break the request's framing, before anything is sent,
  // and TransportError when the backend module cannot be loaded.
  Transfer(const Request& request, std::function<void(const char*, std::size_t)> sink,
           std::stop_token stop);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Drive the transfer until it made progress (new body bytes, headers or the
  // end). Returns false once the transfer has finished; throws on failure.
  bool pump();
  // Headers of the final reply have arrived (status known).
  bool headers_done() const;
  long status() const;
  const Headers& headers() const;
  const std::string& url() const;
  void abort();
  bool finished() const;
  // Caps the body (bytes counted from its start; 0 = none): a larger
  // Content-Length or more bytes stop the transfer with ReplyTooLargeError,
  // thrown here when the bytes already received pass it.
  void limit_body(std::size_t bytes);
  // The reply's declared body length; -1 when unknown.
  long long content_length() const;
  // "METHOD url" without the URL's secrets, for error messages.
  std::string where() const;

 private:
  void* transfer_ = nullptr;  // the module's, released through its table
};

// A cap for an error message: "64 MiB" when a whole number of MiB, else
// "1000 bytes".
std::string size_text(std::size_t bytes);

// The backend module's table: each entry is the Transfer member of the same
// name on the module's transfer object; start() makes one, finish() ends it.
struct TransferOps {
  // sizeof(TransferOps) of the build that made the module.
  std::size_t size = sizeof(TransferOps);
  void* (*start)(const Request& request, std::function<void(const char*, std::size_t)> sink,
                 std::stop_token stop);
  void (*finish)(void* transfer);
  bool (*pump)(void* transfer);
  bool (*headers_done)(const void* transfer);
  long (*status)(const void* transfer);
  const Headers& (*headers)(const void* transfer);
  const std::string& (*url)(const void* transfer);
  void (*abort)(void* transfer);
  bool (*finished)(const void* transfer);
  void (*limit_body)(void* transfer, std::size_t bytes);
  long long (*content_length)(const void* transfer);
  std::string (*where)(const void* transfer);
};

}  // namespace platform::net::detail

// The module's entry point: its table, valid for the process's life.
extern "C" const platform::net::detail::TransferOps* norvane_net_curl_v1();
