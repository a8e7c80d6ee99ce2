// One libcurl transfer driven through a multi handle on the calling thread,
// so a stop request (from another thread) can wake it at once. Private to
// the net layer.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/net/net.hpp"

namespace platform::net::detail {

class Transfer {
 public:
  // `sink` receives body bytes as they arrive. Throws HeaderError for a
  // header that would break the request's framing, before anything is sent.
  Transfer(const Request& request, std::function<void(const char*, std::size_t)> sink,
           std::stop_token stop);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Drive the transfer until it made progress (new body bytes, headers or the
  // end). Returns false once the transfer has finished; throws on failure.
  bool pump();
  // Headers of the final reply have arrived (status known).
  bool headers_done() const { return headers_done_; }
  long status() const;
  const Headers& headers() const { return headers_; }
  const std::string& url() const { return url_; }
  void abort() { aborted_ = true; }
  bool finished() const { return finished_; }
  // Caps the body (bytes counted from its start; 0 = none): a larger
  // Content-Length or more bytes stop the transfer with ReplyTooLargeError,
  // thrown here when the bytes already received pass it.
  void limit_body(std::size_t bytes);
  // The reply's declared body length; -1 when unknown.
  long long content_length() const;
  // "METHOD url" without the URL's secrets, for error messages.
  std::string where() const;

 private:
  static size_t on_body(char* data, size_t size, size_t n, void* self);
  static size_t on_header(char* data, size_t size, size_t n, void* self);
  void check_result(CURLcode code);
  [[noreturn]] void throw_too_large() const;

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* header_list_ = nullptr;
  std::function<void(const char*, std::size_t)> sink_;
  std::optional<std::stop_callback<std::function<void()>>> stop_cb_;
  std::atomic<bool> stop_requested_{false};
  bool aborted_ = false;
  bool finished_ = false;
  bool headers_done_ = false;
  bool progressed_ = false;
  std::exception_ptr pending_error_;
  Headers headers_;
  std::string url_;
  std::string method_;
  std::string body_;
  std::optional<double> timeout_;
  std::optional<double> connect_timeout_;
  std::optional<double> idle_timeout_;
  std::size_t body_cap_ = 0;
  std::size_t body_bytes_ = 0;
  bool too_large_ = false;
  bool received_ = false;  // some bytes arrived since the last look
  char errbuf_[CURL_ERROR_SIZE] = {0};
};

}  // namespace platform::net::detail
