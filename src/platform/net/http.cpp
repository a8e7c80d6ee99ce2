/*
 * Turns transfers into whole replies, background replies, streamed pieces and server-sent events.
 * All of them advance by calling pump() on a Transfer, whose sink appends body bytes to a string.
 * A background request runs send() on a detached thread and reports through a future. For events,
 * EventSource reads a piece from its Stream, pushes it into SseParser and drains the parser before
 * reading again, because the events it returns may point into that piece.
 */
#include <cstring>
#include <thread>

#include "platform/net/net.hpp"
#include "platform/net/transfer.hpp"
#include "platform/text/text.hpp"

namespace platform::net {

Json Response::json() const {
  try {
    return text::loads(text);
  } catch (const text::JsonDepthError& e) {
    throw JsonDecodeError("reply of " + redact_url(url) + " refused: " + e.what());
  } catch (const text::JsonError& e) {
    throw JsonDecodeError("reply of " + redact_url(url) + " is not JSON: " + e.what());
  }
}

// 404 gives "404 Client Error", 503 "503 Server Error"; a status outside 400 to 599 returns
// quietly. The message carries only an excerpt, while the exception also gets the full text.
void Response::raise_for_status() const {
  if (status >= 400 && status < 600) {
    const char* kind = status < 500 ? "Client Error" : "Server Error";
    std::string message = std::to_string(status) + " " + kind + " for url: " + redact_url(url);
    if (std::string said = excerpt(text); !said.empty()) message += ": " + said;
    throw HTTPStatusError(status, text, message);
  }
}

Response send(const Request& request, std::stop_token stop) {
  Response r;
  // The sink writes into r, so r is declared first and outlives the transfer. An error status is
  // returned like any other; raise_for_status() is left to the caller.
  detail::Transfer t(request, [&r](const char* d, std::size_t n) { r.text.append(d, n); }, stop);
  t.limit_body(request.max_reply_bytes);
  bool sized = false;
  while (t.pump()) {
    // Room for the declared length at once spares the copies of growing;
    // the cap already refused a longer declaration.
    if (!sized && t.headers_done()) {
      sized = true;
      if (long long declared = t.content_length(); declared > 0)
        r.text.reserve(static_cast<std::size_t>(declared));
    }
  }
  r.status = t.status();
  r.headers = t.headers();
  r.url = t.url();
  return r;
}

// ---- async ----------------------------------------------------------------

AsyncResponse& AsyncResponse::operator=(AsyncResponse&& other) noexcept {
  // The old request is cancelled and waited for before its future is replaced. The moved-from
  // object keeps neither stop source nor future, so its destructor has nothing to do.
  if (this != &other) {
    cancel();
    if (future_.valid()) future_.wait();
    stop_ = std::move(other.stop_);
    future_ = std::move(other.future_);
  }
  return *this;
}

AsyncResponse::~AsyncResponse() {
  cancel();
  // A future made from a promise does not wait in its own destructor, and the thread is detached,
  // so the wait is done here.
  if (future_.valid()) future_.wait();
}

void AsyncResponse::cancel() {
  if (stop_) stop_->request_stop();
}

// Rethrows whatever send() threw. The future is spent afterwards, so this may be called only once.
Response AsyncResponse::get() { return future_.get(); }

AsyncResponse send_async(Request request, std::stop_token outside) {
  AsyncResponse out;
  out.stop_ = std::make_shared<std::stop_source>();
  auto stop = out.stop_;
  std::promise<Response> promise;
  out.future_ = promise.get_future();
  // The thread owns the request and shares the stop source, so it depends on nothing in the
  // AsyncResponse that was returned.
  std::thread([request = std::move(request), promise = std::move(promise), stop, outside]() mutable {
    // An outside stop is forwarded to the transfer's own stop source.
    std::optional<std::stop_callback<std::function<void()>>> forward;
    if (outside.stop_possible())
      forward.emplace(outside, std::function<void()>([stop] { stop->request_stop(); }));
    try {
      promise.set_value(send(request, stop->get_token()));
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  }).detach();
  return out;
}

// ---- streaming --------------------------------------------------------------

struct Stream::Impl {
  // The sink keeps a pointer to this Impl, which stays put on the heap when the Stream is moved.
  // The buffer is declared before the transfer so that it is destroyed after it.
  std::string buffer;
  std::unique_ptr<detail::Transfer> transfer;
  std::size_t cap = 0;  // Request::max_stream_bytes
  bool ended = false;
};

namespace {

// One step of a streamed transfer under its cap. Past the cap the error says
// so: the cap counts the whole stream, not one piece or event.
bool pump_stream(detail::Transfer& t, std::size_t cap) {
  try {
    return t.pump();
  } catch (const ReplyTooLargeError&) {
    throw ReplyTooLargeError("streamed reply larger than the limit of " + detail::size_text(cap) +
                             " in total: " + t.where());
  }
}

}  // namespace

Stream::Stream(const Request& request, std::stop_token stop) : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  impl->transfer = std::make_unique<detail::Transfer>(
      request, [impl](const char* d, std::size_t n) { impl->buffer.append(d, n); }, stop);
  detail::Transfer& t = *impl->transfer;
  // Capped from the first byte: the step that completes the headers may
  // bring, and decompress, much of the body with them.
  t.limit_body(request.max_stream_bytes);
  // Stops as soon as the headers are complete; body bytes that came with them wait in the buffer
  // for read().
  while (!t.headers_done() && pump_stream(t, request.max_stream_bytes)) {
  }
  long code = t.status();
  if (code >= 400 && code < 600) {
    // An error reply is read to its end under the limit for whole replies, then thrown with its
    // text by raise_for_status().
    t.limit_body(request.max_reply_bytes);
    while (t.pump()) {
    }
    Response r;
    r.status = code;
    r.text = std::move(impl->buffer);
    r.url = t.url();
    r.raise_for_status();
  }
  impl->cap = request.max_stream_bytes;
}

Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

long Stream::status() const { return impl_->transfer->status(); }

bool Stream::read(std::string& out) {
  Impl& s = *impl_;
  out.clear();
  while (s.buffer.empty()) {
    if (s.ended || !pump_stream(*s.transfer, s.cap)) {
      // The pump that reports the end may also have brought the last bytes, so the buffer is
      // checked once more before saying false.
      s.ended = true;
      if (s.buffer.empty()) return false;
      break;
    }
  }
  // Swapping hands over the bytes without a copy and leaves the storage of out for the next piece.
  out.swap(s.buffer);
  return true;
}

std::optional<std::string> Stream::read() {
  std::string out;
  if (!read(out)) return std::nullopt;
  return out;
}

void Stream::abort() {
  impl_->transfer->abort();
  // With ended set, a later read() returns false instead of pumping and throwing Cancelled.
  impl_->ended = true;
  impl_->buffer.clear();
}

// ---- server-sent events -------------------------------------------------------

void SseParser::Field::set(std::string_view v, bool keep) {
  if (keep) own.assign(v);
  else view = v;
  owned = keep;
}

void SseParser::Field::append_line(std::string_view v) {
  // A view cannot grow, so the text is copied first; data lines "a" and "b" become "a\nb".
  materialise();
  own += '\n';
  own.append(v);
}

void SseParser::Field::materialise() {
  if (owned) return;
  own.assign(view);
  owned = true;
}

void SseParser::Field::clear() {
  view = {};
  // The room of one large event is given back rather than kept for the stream's life.
  if (own.capacity() > 64 * 1024) std::string().swap(own);
  else own.clear();
  owned = false;
}

void SseParser::reset_if_dispatched() {
  // Clearing waits for the following call because the event just returned still points into these
  // fields.
  if (!dispatched_) return;
  event_.clear();
  data_.clear();
  id_.clear();
  has_fields_ = data_seen_ = dispatched_ = false;
}

void SseParser::check_size() const {
  // The unfinished line counts with the joined data: at a limit of 100, 60 bytes of data and 41 of
  // a partial line are refused. A limit of 0 means none.
  if (max_event_ && partial_.size() + data_.get().size() > max_event_)
    throw ReplyTooLargeError("an event of the stream is larger than the limit of " + std::to_string(max_event_) +
                             " bytes");
}

// The bytes are not copied, so they must stay alive and unchanged until next() returns nothing;
// pushing earlier would lose the rest of the last piece. last_cr_ is kept on purpose, since a
// "\r\n" may be split between two pieces.
void SseParser::push(std::string_view bytes) {
  input_ = bytes;
  pos_ = 0;
  next_lf_ = 0;
}

// Returns one event per call. For "data: a\n\n" the first line sets the data to a view of "a" and
// the blank line fires the event. The result is valid only until the next call and while the
// pushed piece lives.
std::optional<SseEventView> SseParser::next() {
  reset_if_dispatched();
  const std::string_view in = input_;
  while (pos_ < in.size()) {
    if (last_cr_) {  // "\r\n" split across pieces
      last_cr_ = false;
      if (in[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    // The next "\n" is remembered, so a stream using "\r" alone stays linear.
    if (next_lf_ != std::string_view::npos && next_lf_ <= pos_) next_lf_ = in.find('\n', pos_);
    std::size_t limit = next_lf_ == std::string_view::npos ? in.size() : next_lf_;
    const void* cr = std::memchr(in.data() + pos_, '\r', limit - pos_);
    std::size_t end = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - in.data()) : next_lf_;
    if (end == std::string_view::npos) {
      partial_.append(in.substr(pos_));
      pos_ = in.size();
      check_size();
      break;
    }
    std::string_view l = in.substr(pos_, end - pos_);
    bool keep = !partial_.empty();  // a line completed from the last piece
    if (keep) {
      partial_.append(l);
      // The line now points into partial_, which is emptied below, so keep makes the fields copy
      // their values.
      l = partial_;
    }
    if (in[end] == '\r') {
      if (end + 1 < in.size()) {
        if (in[end + 1] == '\n') ++end;
      } else {
        // The line ends here without waiting for the next piece; a "\n" that opens that piece is
        // skipped then.
        last_cr_ = true;
      }
    }
    pos_ = end + 1;
    bool fire = line(l, keep);
    if (keep) {
      // A long line's room is given back rather than kept for the stream's life.
      if (partial_.capacity() > 64 * 1024) std::string().swap(partial_);
      else partial_.clear();
    }
    check_size();
    if (fire) {
      dispatched_ = true;
      return view();
    }
  }
  // The piece is used up: keep what the pending event still needs of it.
  event_.materialise();
  data_.materialise();
  id_.materialise();
  input_ = {};
  pos_ = 0;
  return std::nullopt;
}

void SseParser::feed(std::string_view bytes, std::vector<SseEvent>& out) {
  push(bytes);
  while (auto e = next()) out.push_back(e->copy());
}

// True means that a blank line completed an event, which needs at least one known field. Only one
// space after the colon is removed, so "data:  x" gives " x". Repeated data lines are joined,
// while a later event or id replaces the earlier one; other fields are ignored.
bool SseParser::line(std::string_view l, bool keep) {
  if (l.empty()) {
    if (has_fields_) return true;
    data_seen_ = false;
    return false;
  }
  if (l[0] == ':') return false;  // comment
  std::string_view field = l, value;
  if (auto colon = l.find(':'); colon != std::string_view::npos) {
    field = l.substr(0, colon);
    value = l.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    if (data_seen_) data_.append_line(value);
    else data_.set(value, keep);
    data_seen_ = has_fields_ = true;
  } else if (field == "event") {
    event_.set(value, keep);
    has_fields_ = true;
  } else if (field == "id") {
    id_.set(value, keep);
    has_fields_ = true;
  }
  return false;
}

// At the end of the stream, a last line without a line end and an event without its blank line
// still count. The event is copied out before the fields are cleared.
std::optional<SseEvent> SseParser::finish() {
  reset_if_dispatched();
  if (!partial_.empty()) {
    line(partial_, true);  // never blank, so it ends no event
    partial_.clear();
  }
  if (!has_fields_) return std::nullopt;
  SseEvent e = view().copy();
  dispatched_ = true;
  reset_if_dispatched();
  return e;
}

EventSource::EventSource(const Request& request, std::stop_token stop)
    : stream_(request, stop), where_(request.method + " " + redact_url(request.url)) {
  // This limits a single event; the Stream applies max_stream_bytes to the whole reply.
  parser_.limit_event(request.max_reply_bytes);
}

std::optional<SseEventView> EventSource::next_view() {
  while (true) {
    std::optional<SseEventView> e;
    try {
      e = parser_.next();
    } catch (const ReplyTooLargeError& too_large) {
      stream_.abort();
      ended_ = true;
      throw ReplyTooLargeError(std::string(too_large.what()) + ": " + where_);
    }
    if (e) return e;
    if (ended_) return std::nullopt;
    // Reading overwrites the piece, which is allowed only now that the parser has used it up.
    if (!stream_.read(*piece_)) {
      ended_ = true;
      auto last = parser_.finish();
      if (!last) return std::nullopt;
      // The last event is kept in a member so that the views returned from it stay valid after
      // this call.
      last_ = std::move(*last);
      return SseEventView{last_.event, last_.data, last_.id};
    }
    parser_.push(*piece_);
  }
}

std::optional<SseEvent> EventSource::next() {
  auto e = next_view();
  if (!e) return std::nullopt;
  return e->copy();
}

}  // namespace platform::net
