#include <thread>

#include "platform/net/net.hpp"
#include "platform/net/transfer.hpp"

namespace platform::net {

Json Response::json() const {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw JsonDecodeError("reply of " + redact_url(url) + " is not JSON: " + e.what());
  }
}

void Response::raise_for_status() const {
  if (status >= 400 && status < 600) {
    const char* kind = status < 500 ? "Client Error" : "Server Error";
    throw HTTPStatusError(status, text,
                          std::to_string(status) + " " + kind + " for url: " + redact_url(url));
  }
}

Response send(const Request& request, std::stop_token stop) {
  Response r;
  detail::Transfer t(request, [&r](const char* d, std::size_t n) { r.text.append(d, n); }, stop);
  while (t.pump()) {
  }
  r.status = t.status();
  r.headers = t.headers();
  r.url = t.url();
  return r;
}

// ---- async ----------------------------------------------------------------

AsyncResponse& AsyncResponse::operator=(AsyncResponse&& other) noexcept {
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
  if (future_.valid()) future_.wait();
}

void AsyncResponse::cancel() {
  if (stop_) stop_->request_stop();
}

Response AsyncResponse::get() { return future_.get(); }

AsyncResponse send_async(Request request, std::stop_token outside) {
  AsyncResponse out;
  out.stop_ = std::make_shared<std::stop_source>();
  auto stop = out.stop_;
  std::promise<Response> promise;
  out.future_ = promise.get_future();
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
  std::string buffer;
  std::unique_ptr<detail::Transfer> transfer;
  bool ended = false;
};

Stream::Stream(const Request& request, std::stop_token stop) : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  impl->transfer = std::make_unique<detail::Transfer>(
      request, [impl](const char* d, std::size_t n) { impl->buffer.append(d, n); }, stop);
  detail::Transfer& t = *impl->transfer;
  while (!t.headers_done() && t.pump()) {
  }
  long code = t.status();
  if (code >= 400 && code < 600) {
    while (t.pump()) {
    }
    Response r;
    r.status = code;
    r.text = std::move(impl->buffer);
    r.url = t.url();
    r.raise_for_status();
  }
}

Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

long Stream::status() const { return impl_->transfer->status(); }

std::optional<std::string> Stream::read() {
  Impl& s = *impl_;
  while (s.buffer.empty()) {
    if (s.ended || !s.transfer->pump()) {
      s.ended = true;
      if (s.buffer.empty()) return std::nullopt;
      break;
    }
  }
  std::string out;
  out.swap(s.buffer);
  return out;
}

void Stream::abort() {
  impl_->transfer->abort();
  impl_->ended = true;
  impl_->buffer.clear();
}

// ---- server-sent events -------------------------------------------------------

void SseParser::feed(std::string_view bytes, std::vector<SseEvent>& out) {
  std::size_t start = 0;
  if (last_cr_ && !bytes.empty() && bytes[0] == '\n') start = 1;  // "\r\n" split across pieces
  last_cr_ = false;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      partial_.append(bytes.substr(start));
      return;
    }
    std::string_view piece = bytes.substr(start, end - start);
    if (partial_.empty()) {
      line(piece, out);
    } else {
      partial_.append(piece);
      std::string whole;
      whole.swap(partial_);
      line(whole, out);
    }
    if (bytes[end] == '\r') {
      if (end + 1 < bytes.size()) {
        if (bytes[end + 1] == '\n') ++end;
      } else {
        last_cr_ = true;
      }
    }
    start = end + 1;
  }
}

void SseParser::line(std::string_view l, std::vector<SseEvent>& out) {
  if (l.empty()) {
    if (has_fields_) out.push_back(std::move(pending_));
    pending_ = SseEvent{};
    has_fields_ = data_seen_ = false;
    return;
  }
  if (l[0] == ':') return;  // comment
  std::string_view field = l, value;
  if (auto colon = l.find(':'); colon != std::string_view::npos) {
    field = l.substr(0, colon);
    value = l.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    if (data_seen_) pending_.data += '\n';
    pending_.data.append(value);
    data_seen_ = has_fields_ = true;
  } else if (field == "event") {
    pending_.event.assign(value);
    has_fields_ = true;
  } else if (field == "id") {
    pending_.id.assign(value);
    has_fields_ = true;
  }
}

std::optional<SseEvent> SseParser::finish() {
  if (!partial_.empty()) {
    std::string rest;
    rest.swap(partial_);
    std::vector<SseEvent> out;
    line(rest, out);
  }
  if (!has_fields_) return std::nullopt;
  has_fields_ = data_seen_ = false;
  SseEvent e = std::move(pending_);
  pending_ = SseEvent{};
  return e;
}

EventSource::EventSource(const Request& request, std::stop_token stop) : stream_(request, stop) {}

std::optional<SseEvent> EventSource::next() {
  while (pos_ >= ready_.size()) {
    ready_.clear();
    pos_ = 0;
    if (ended_) return std::nullopt;
    auto piece = stream_.read();
    if (!piece) {
      ended_ = true;
      if (auto last = parser_.finish()) return last;
      return std::nullopt;
    }
    parser_.feed(*piece, ready_);
  }
  return std::move(ready_[pos_++]);
}

}  // namespace platform::net
