// The net layer's backend module: transfers on libcurl.
#include "platform/net/curl_transfer.hpp"
#include "platform/net/transfer.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <exception>
#include <mutex>
#include <utility>

namespace platform::net::detail {
namespace {

void global_init() {
  // call_once makes concurrent first transfers wait for a single set-up, which must be complete
  // before a handle is created.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trim(std::string s) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

// Parameters go before the fragment: for "/p?a=1#f" and b=2, base becomes "/p?a=1", fragment "#f"
// and sep '&', giving "/p?a=1&b=2#f". A base already ending in '?' or '&' gets no separator.
std::string with_params(const std::string& url, const Params& params) {
  if (params.empty()) return url;
  std::string query;
  for (const auto& [k, v] : params) {
    if (!query.empty()) query += '&';
    query += form_encode(k) + "=" + form_encode(v);
  }
  std::string base = url;
  std::string fragment;
  if (auto hash = base.find('#'); hash != std::string::npos) {
    fragment = base.substr(hash);
    base.resize(hash);
  }
  char sep = base.find('?') == std::string::npos ? '?' : '&';
  if (!base.empty() && (base.back() == '?' || base.back() == '&')) sep = '\0';
  return sep ? base + sep + query + fragment : base + query + fragment;
}

// A number of seconds as written by a person: "60", "0.25".
std::string seconds_text(double secs) {
  // std::to_string writes six decimals: 1.5 is "1.500000" and becomes "1.5"; 30 is "30.000000", is
  // cut to "30." and then loses the point.
  std::string s = std::to_string(secs);
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

// Milliseconds for curl: a limit under a millisecond still limits (curl reads
// 0 as none); one beyond what curl can count (infinity) is none.
std::optional<long> curl_ms(const std::optional<double>& secs) {
  // Written as !(x > 0) so that NaN is turned away along with zero and negatives.
  if (!secs || !(*secs > 0)) return std::nullopt;
  // 2.5 s gives 2500; 0.0004 s rounds to 0 and is raised to 1.
  double ms = std::max(1.0, std::round(*secs * 1000.0));
  if (ms >= static_cast<double>(std::numeric_limits<long>::max())) return std::nullopt;
  return static_cast<long>(ms);
}

// CR or LF would end the header line early and start another header of the
// caller's choosing; NUL would cut the value short. A name also may not hold
// a colon or blank, which would move the split between name and value.
void check_headers(const Headers& headers, const std::string& where) {
  for (const auto& [name, value] : headers) {
    // The explicit length is needed because the set contains a NUL, which would end a plain C
    // string.
    bool bad_name = name.empty() || name.find_first_of(std::string_view("\r\n\0: \t", 6)) != std::string::npos;
    if (bad_name)
      throw HeaderError("a header name holds a line break, NUL, colon or blank; request not sent: " + where);
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      throw HeaderError("header '" + name + "' holds a line break or NUL; request not sent: " + where);
  }
}

}  // namespace

// Sets the transfer up without sending anything; the request goes out during pump(). The stop
// callback is registered last because it runs at once, on this thread, if a stop was already
// requested, and it uses multi_.
CurlTransfer::CurlTransfer(const Request& request, std::function<void(const char*, std::size_t)> sink,
                   std::stop_token stop)
    : sink_(std::move(sink)),
      timeout_(request.timeout),
      connect_timeout_(request.connect_timeout),
      idle_timeout_(request.idle_timeout) {
  // The URL and method are stored before the header check because where() builds its error text
  // from them.
  url_ = with_params(request.url, request.params);
  method_ = request.method;
  check_headers(request.headers, where());
  global_init();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (!easy_ || !multi_) throw TransportError("cannot create an HTTP transfer");
  curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  // A redirect is returned as it came, with its 3xx status, rather than followed.
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, request.tls.verify ? 1L : 0L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, request.tls.verify ? 2L : 0L);
  if (!request.tls.ca_file.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, request.tls.ca_file.c_str());
  if (auto ms = curl_ms(request.timeout)) curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, *ms);
  if (auto ms = curl_ms(request.connect_timeout)) curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, *ms);
  if (request.method == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // curl does not copy the data given to CURLOPT_POSTFIELDS, so the body stays in a member for
    // the whole transfer. The size is passed separately, so a body may contain NUL bytes.
    body_ = *request.body;
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    // CURLOPT_POSTFIELDS already makes the request a POST, so the custom method set above is
    // dropped.
    if (request.method == "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
  } else if (request.method == "POST") {
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
  }
  bool has_content_type = false;
  for (const auto& [k, v] : request.headers) {
    if (lower(k) == "content-type") has_content_type = true;
    // curl takes "Name:" as an order to leave that header out; the form "Name;" sends it with an
    // empty value.
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    header_list_ = curl_slist_append(header_list_, line.c_str());
  }
  // Without a content type of the caller's, send none rather than curl's form type.
  if (request.body && !has_content_type) header_list_ = curl_slist_append(header_list_, "Content-Type:");
  // Removes the Expect header, so curl does not wait for a 100 Continue before sending a larger
  // body.
  header_list_ = curl_slist_append(header_list_, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
  curl_multi_add_handle(multi_, easy_);
  if (stop.stop_possible()) {
    stop_cb_.emplace(stop, std::function<void()>([this] {
      // The flag is set before the wakeup, so the woken pump() sees it on its next turn.
      stop_requested_ = true;
      curl_multi_wakeup(multi_);
    }));
  }
}

CurlTransfer::~CurlTransfer() {
  stop_cb_.reset();  // waits for a running stop callback before the handles go
  // The easy handle must leave the multi handle before either is cleaned up. The header list goes
  // last because curl uses it without copying.
  if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
  if (easy_) curl_easy_cleanup(easy_);
  if (multi_) curl_multi_cleanup(multi_);
  if (header_list_) curl_slist_free_all(header_list_);
}

// Runs inside curl_multi_perform(). Returning anything but the size given fails the transfer with
// a write error, and the flags then tell check_result() the real reason.
size_t CurlTransfer::on_body(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  if (t->aborted_ || t->stop_requested_) return 0;  // makes curl stop the transfer
  t->body_bytes_ += size * n;
  // A piece that crosses the cap is dropped whole: with a cap of 1000 and 900 bytes counted, a
  // piece of 200 makes 1100 and does not reach the sink. Exactly 1000 passes, and a cap of 0 means
  // none.
  if (t->body_cap_ && t->body_bytes_ > t->body_cap_) {
    t->too_large_ = true;
    return 0;
  }
  t->headers_done_ = true;
  t->progressed_ = true;
  if (t->sink_) t->sink_(data, size * n);
  return size * n;
}

size_t CurlTransfer::on_header(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  t->received_ = true;
  std::string line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    t->headers_.clear();  // a new reply (after 100 Continue)
    t->headers_done_ = false;
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &code);
    // A 1xx reply also ends in a blank line but is not the final one, so it must not count as
    // headers done.
    if (code >= 200) {
      long long declared = t->content_length();
      if (t->body_cap_ && declared > 0 && static_cast<unsigned long long>(declared) > t->body_cap_) {
        t->too_large_ = true;
        return 0;
      }
      t->headers_done_ = true;
      t->progressed_ = true;
    }
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    // Names are stored in lower case, and a repeated header stays as separate entries in order of
    // arrival.
    t->headers_.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  }
  return size * n;
}

long long CurlTransfer::content_length() const {
  curl_off_t length = -1;
  // -1 stands for an unknown length, as with a chunked reply.
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
  return static_cast<long long>(length);
}

// The cap also applies to bytes already counted, so lowering it in mid-transfer can throw at once.
void CurlTransfer::limit_body(std::size_t bytes) {
  body_cap_ = bytes;
  if (body_cap_ && body_bytes_ > body_cap_) {
    finished_ = true;
    throw_too_large();
  }
}

std::string CurlTransfer::where() const { return method_ + " " + redact_url(url_); }

void CurlTransfer::throw_too_large() const {
  throw ReplyTooLargeError("reply larger than the limit of " + size_text(body_cap_) + ": " + where());
}

long CurlTransfer::status() const {
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

void CurlTransfer::check_result(CURLcode code) {
  if (code == CURLE_OK) return;
  // Refusals made by the callbacks are tested first, because curl itself reports them only as a
  // write error.
  if (too_large_) throw_too_large();
  if (stop_requested_ || aborted_) throw Cancelled("request cancelled: " + where());
  if (code == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t connected = 0;
    curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connected);
    // The connect limit is blamed only if no connection was made and it is not the longer of the
    // two. With 5 s to connect and 30 s in all, the error names 5 s; with 30 s and 10 s, it names
    // the 10 s.
    bool connect_limit = connect_timeout_ && (!timeout_ || *connect_timeout_ <= *timeout_);
    if (connected == 0 && connect_limit)
      throw TimeoutError("could not connect within " + seconds_text(*connect_timeout_) + " s: " + where());
    throw TimeoutError("request timed out after " + seconds_text(timeout_ ? *timeout_ : 0.0) + " s: " + where());
  }
  std::string detail = errbuf_[0] ? std::string(errbuf_) : std::string(curl_easy_strerror(code));
  throw TransportError(detail + ": " + where());
}

// Drives the transfer until there is something to hand over. True means that the headers were
// completed or body bytes reached the sink. False means the end, but the same call may have
// brought the last bytes, so callers must look at their buffer after false too.
bool CurlTransfer::pump() {
  // This error waited one call so that the bytes before it could be used. It is thrown once; after
  // that finished_ makes the calls return false.
  if (pending_error_) std::rethrow_exception(std::exchange(pending_error_, nullptr));
  if (finished_) return false;
  progressed_ = false;
  using Clock = std::chrono::steady_clock;
  auto quiet_since = Clock::now();  // the idle limit counts only this wait
  std::optional<long> idle_ms = curl_ms(idle_timeout_);
  while (true) {
    if (stop_requested_ || aborted_) {
      finished_ = true;
      throw Cancelled("request cancelled: " + where());
    }
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi_, &running);
    if (mc != CURLM_OK) throw TransportError(std::string(curl_multi_strerror(mc)) + ": " + redact_url(url_));
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        finished_ = true;
        try {
          check_result(msg->data.result);
        } catch (...) {
          // Bytes that arrived before the failure are handed out first.
          if (!progressed_) throw;
          pending_error_ = std::current_exception();
          return true;
        }
        return false;
      }
    }
    if (progressed_) return true;
    int wait_ms = 1000;
    if (idle_ms) {
      auto now = Clock::now();
      // Only header lines need to set received_: body bytes set progressed_, which ends this call,
      // and the next call starts its own clock.
      if (std::exchange(received_, false)) quiet_since = now;
      auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - quiet_since).count();
      if (quiet >= *idle_ms) {
        finished_ = true;
        throw TimeoutError("no reply bytes received for " + seconds_text(*idle_timeout_) + " s: " + where());
      }
      // The sleep ends no later than the idle limit: at 300 ms with 120 ms quiet, the wait is 180
      // ms instead of 1000.
      wait_ms = static_cast<int>(std::min<long long>(wait_ms, *idle_ms - quiet));
    }
    // Returns early on socket activity or curl_multi_wakeup(), so a stop need not wait out the
    // full time.
    curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
  }
}

}  // namespace platform::net::detail

namespace {

using platform::net::detail::CurlTransfer;

CurlTransfer& of(void* t) { return *static_cast<CurlTransfer*>(t); }
const CurlTransfer& of(const void* t) { return *static_cast<const CurlTransfer*>(t); }

}  // namespace

// The C name can be looked up without C++ mangling, and the static table stays valid while the
// module is loaded. The caller owns what start returns and must give it to finish. Since
// std::function, strings and exceptions cross this border, both sides need the same C++ ABI.
extern "C" __attribute__((visibility("default"))) const platform::net::detail::TransferOps*
norvane_net_curl_v1() {
  using platform::net::Headers;
  using platform::net::Request;
  static const platform::net::detail::TransferOps table{
      .size = sizeof(platform::net::detail::TransferOps),
      .start = [](const Request& request, std::function<void(const char*, std::size_t)> sink,
                  std::stop_token stop) -> void* { return new CurlTransfer(request, std::move(sink), stop); },
      .finish = [](void* t) { delete static_cast<CurlTransfer*>(t); },
      .pump = [](void* t) { return of(t).pump(); },
      .headers_done = [](const void* t) { return of(t).headers_done(); },
      .status = [](const void* t) { return of(t).status(); },
      .headers = [](const void* t) -> const Headers& { return of(t).headers(); },
      .url = [](const void* t) -> const std::string& { return of(t).url(); },
      .abort = [](void* t) { of(t).abort(); },
      .finished = [](const void* t) { return of(t).finished(); },
      .limit_body = [](void* t, std::size_t bytes) { of(t).limit_body(bytes); },
      .content_length = [](const void* t) { return of(t).content_length(); },
      .where = [](const void* t) { return of(t).where(); },
  };
  return &table;
}
