// HTTP client layer on libcurl: blocking and asynchronous requests, URL
// resolution (RFC 3986), query encoding, and server-sent events for streaming.
//
// Contract:
// - TLS certificates are verified unless a request's TlsOptions say otherwise.
// - Redirects are not followed: a 3xx reply is returned as it is, so headers
//   carrying keys or cookies never travel to a host the caller did not name.
// - Error messages name the method and the URL without its query or user
//   info and never contain header values or bodies sent, so keys, tokens and
//   cookies stay out of logs. A status error carries the reply text, and its
//   message the status and the start of that text (see excerpt()).
// - A header name or value holding CR, LF or NUL (which would split the
//   request into further headers) is refused with HeaderError, naming the
//   header but never its value, before anything is sent.
// - A reply body read whole (send(), a status error's body) and each single
//   event of an event stream are capped (Request::max_reply_bytes, 64 MiB by
//   default), and a streamed body as a whole by Request::max_stream_bytes;
//   past a cap the transfer stops with ReplyTooLargeError naming it. Caps
//   count decoded bytes: a gzip, deflate, brotli or zstd body is stopped by
//   what it expands to, not by its size on the wire. A body read whole is
//   stored once, sized from its Content-Length when known.
// - Reply JSON (Response::json) is parsed by the text layer, so a reply
//   nested deeper than platform::text::kMaxJsonDepth is a JsonDecodeError
//   naming that limit.
// - Asynchronous model used across the project: an asynchronous call returns
//   an owner object holding a std::future. Destroying the owner (or a request
//   on the std::stop_token given to a call) aborts the transfer at once; a
//   call stopped that way ends with `Cancelled`, never with a result.
// - A Stream / EventSource is used by one thread at a time; it may move
//   between threads. Destroying it aborts its transfer.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error/error.hpp"

namespace platform::net {

using Json = nlohmann::ordered_json;
using Headers = std::vector<std::pair<std::string, std::string>>;
using Params = std::vector<std::pair<std::string, std::string>>;

// ---- errors ---------------------------------------------------------------

class NetError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};
// No reply: refused or reset connection, DNS, TLS, invalid URL, dropped stream.
class TransportError : public NetError {
 public:
  using NetError::NetError;
};
class TimeoutError : public TransportError {
 public:
  using TransportError::TransportError;
};
// A reply with a status from 400 to 599 where the caller asked for the check.
class HTTPStatusError : public NetError {
 public:
  HTTPStatusError(long status_code, std::string reply_text, const std::string& message)
      : NetError(message), status(status_code), text(std::move(reply_text)) {}
  long status;
  std::string text;
};
// The transfer was stopped by its owner (stop token or destruction).
class Cancelled : public NetError {
 public:
  using NetError::NetError;
};
// A reply body that is not JSON.
class JsonDecodeError : public NetError {
 public:
  using NetError::NetError;
};
// A header that would break the request's framing; nothing was sent.
class HeaderError : public NetError {
 public:
  using NetError::NetError;
};
// A reply (or one event of a stream) beyond Request::max_reply_bytes.
class ReplyTooLargeError : public NetError {
 public:
  using NetError::NetError;
};

// ---- requests -------------------------------------------------------------

struct TlsOptions {
  bool verify = true;   // off only for a private certificate authority setup
  std::string ca_file;  // extra trust anchor file (PEM); empty = system store
};

// Default of Request::max_reply_bytes: 64 MiB.
inline constexpr std::size_t kDefaultMaxReplyBytes = std::size_t{64} << 20;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;                 // sent in this order
  Params params;                   // appended to the URL's query, form-encoded
  std::optional<std::string> body; // raw body; content type only from headers
  std::optional<double> timeout;   // whole transfer, seconds; none = no limit
  TlsOptions tls;
  // Seconds to establish the connection (TLS included); none = libcurl's
  // own 300 s.
  std::optional<double> connect_timeout;
  // Seconds the call may wait without receiving a byte (headers or body)
  // while the caller waits for more; none = no limit. Time the caller spends
  // between reads of a stream does not count.
  std::optional<double> idle_timeout;
  // Largest body read whole, and largest single event of an event stream,
  // in bytes (decoded); 0 = no cap.
  std::size_t max_reply_bytes = kDefaultMaxReplyBytes;
  // Largest body of a Stream or EventSource, all pieces or events together,
  // in bytes (decoded); 0 = no cap. Caps what a reader that keeps the
  // stream's content (a streamed answer) may be made to hold.
  std::size_t max_stream_bytes = 0;
};

struct Response {
  long status = 0;
  std::string text;
  Headers headers;   // names lower-cased, in arrival order
  std::string url;   // as requested (query included)

  // The body parsed as JSON (JsonDecodeError when it is not, or when it
  // nests deeper than platform::text::kMaxJsonDepth).
  Json json() const;
  // HTTPStatusError for statuses 400 to 599.
  void raise_for_status() const;
};

// Blocking request. Throws TransportError/TimeoutError/Cancelled.
Response send(const Request& request, std::stop_token stop = {});

// Asynchronous request: runs on a worker thread of its own. The owner aborts
// the transfer when destroyed before the reply is taken.
class AsyncResponse {
 public:
  AsyncResponse() = default;
  AsyncResponse(AsyncResponse&&) noexcept = default;
  AsyncResponse& operator=(AsyncResponse&&) noexcept;
  ~AsyncResponse();

  bool valid() const { return future_.valid(); }
  // Waits for the reply; rethrows the request's error.
  Response get();
  std::future_status wait_for(std::chrono::milliseconds d) const { return future_.wait_for(d); }
  // Abort now; get() then throws Cancelled (unless the reply was complete).
  void cancel();

 private:
  friend AsyncResponse send_async(Request request, std::stop_token stop);
  std::shared_ptr<std::stop_source> stop_;
  std::future<Response> future_;
};

// `stop` (optional) is an outside cancellation that also aborts the transfer.
AsyncResponse send_async(Request request, std::stop_token stop = {});

// ---- streaming ------------------------------------------------------------

// A response body read piece by piece as it arrives, on the caller's thread.
class Stream {
 public:
  // Sends the request and waits for the reply's headers. A status from 400 to
  // 599 reads the whole body and throws HTTPStatusError.
  explicit Stream(const Request& request, std::stop_token stop = {});
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();  // aborts a transfer still running

  long status() const;
  // Next piece of the body; nullopt at the clean end. Throws TransportError
  // when the connection drops before the body is complete, and
  // ReplyTooLargeError once the body passes Request::max_stream_bytes.
  std::optional<std::string> read();
  // The same into `out` (its old bytes dropped, its capacity reused); false
  // at the clean end.
  bool read(std::string& out);
  // Stop the transfer now; later reads return nullopt.
  void abort();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct SseEvent {
  std::string event;  // empty when the server named none
  std::string data;   // data lines joined with "\n"
  std::string id;
};

// An event whose texts point into the bytes handed to the parser, or into
// the parser's own buffers when the event spans pieces or has several data
// lines. Valid until the next call on the parser (or event source).
struct SseEventView {
  std::string_view event;
  std::string_view data;
  std::string_view id;
  SseEvent copy() const { return {std::string(event), std::string(data), std::string(id)}; }
};

// Incremental server-sent events parser (fields event, data, id; comments and
// retry ignored). Lines end with "\n", "\r\n" or "\r".
// Pull form: push() a piece, then take events with next() until it returns
// nullopt; the piece must stay alive and unchanged until then. Whatever of it
// a later event still needs is copied into the parser's reused buffers, so a
// stream of small events costs no allocation per event.
class SseParser {
 public:
  void push(std::string_view bytes);
  std::optional<SseEventView> next();
  // Feed bytes; complete events are appended to `out`.
  void feed(std::string_view bytes, std::vector<SseEvent>& out);
  // End of input: a pending event without its closing blank line.
  std::optional<SseEvent> finish();
  // Largest event (its unfinished line and data) held; beyond it next()
  // throws ReplyTooLargeError. 0 = no cap.
  void limit_event(std::size_t bytes) { max_event_ = bytes; }

 private:
  // A field's value: a view into the current piece, or the text in `own`
  // (read through get(), so moving the parser keeps it right).
  struct Field {
    std::string_view view;  // when not owned
    std::string own;
    bool owned = false;
    std::string_view get() const { return owned ? std::string_view(own) : view; }
    void set(std::string_view v, bool keep);
    void append_line(std::string_view v);
    void materialise();
    void clear();
  };
  // Returns true when the line ends an event that has fields.
  bool line(std::string_view l, bool keep);
  void reset_if_dispatched();
  void check_size() const;
  SseEventView view() const { return {event_.get(), data_.get(), id_.get()}; }

  std::string_view input_;
  std::size_t pos_ = 0;
  std::size_t next_lf_ = 0;  // a "\n" ahead of pos_ (npos: none left; at or
                             // before pos_: look again)
  std::string partial_;
  Field event_, data_, id_;
  bool has_fields_ = false;
  bool data_seen_ = false;
  bool last_cr_ = false;
  bool dispatched_ = false;  // the last next() handed out the pending event
  std::size_t max_event_ = 0;
};

class EventSource {
 public:
  explicit EventSource(const Request& request, std::stop_token stop = {});
  // Next event; nullopt when the stream ended cleanly.
  std::optional<SseEvent> next();
  // The same without copying: the view is valid until the next call.
  std::optional<SseEventView> next_view();
  // The next event only when it is complete in the bytes already received;
  // never waits for the network. Lets a reader take a received piece's
  // events as one batch. Same view lifetime as next_view().
  std::optional<SseEventView> next_buffered() {
    if (ended_) return std::nullopt;
    return parser_.next();
  }
  void abort() { stream_.abort(); }
  long status() const { return stream_.status(); }

 private:
  Stream stream_;
  SseParser parser_;
  // The bytes the parser reads from; on the heap so that moving the source
  // keeps the parser's views right.
  std::unique_ptr<std::string> piece_ = std::make_unique<std::string>();
  SseEvent last_;      // a pending event handed out at the end
  bool ended_ = false;
  std::string where_;  // method and redacted URL, for errors
};

// ---- URLs -----------------------------------------------------------------

// RFC 3986 section 5.2 reference resolution of `ref` against `base`. When
// either is empty, the other is returned unchanged.
std::string resolve_url(const std::string& base, const std::string& ref);

// Form encoding of one component: letters, digits and "_.-~" kept, blank as
// "+", everything else as %XX.
std::string form_encode(std::string_view s);

// The URL without user info, query or fragment: the form error messages use.
std::string redact_url(const std::string& url);

// A server's reply text shortened for an error line: one line (control
// characters as blanks, runs of white space as one), at most `max_chars`
// code points, "…" marking a cut; invalid UTF-8 bytes become U+FFFD.
std::string excerpt(std::string_view text, std::size_t max_chars = 200);

}  // namespace platform::net
