// One libcurl transfer driven through a multi handle on the calling thread,
// so a stop request (from another thread) can wake it at once. Private to
// the net layer's backend module (libnorvane_net_curl.so); the face reaches
// it through Transfer (transfer.hpp).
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

// What Transfer (transfer.hpp) does, member for member; its comments hold.
class CurlTransfer {
 public:
  CurlTransfer(const Request& request, std::function<void(const char*, std::size_t)> sink, std::stop_token stop);
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  bool pump();
  bool headers_done() const { return headers_done_; }
  long status() const;
  const Headers& headers() const { return headers_; }
  const std::string& url() const { return url_; }
  void abort() { aborted_ = true; }
  bool finished() const { return finished_; }
  void limit_body(std::size_t bytes);
  long long content_length() const;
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
