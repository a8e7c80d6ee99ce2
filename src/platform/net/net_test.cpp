/*
 * Checks the HTTP layer through its public calls. The URL helpers and the event parser run on
 * literal input. The request tests talk to test servers that either run handlers, play back a
 * canned reply or stay silent. Handler-based tests share the routes of one fixture, and gtest
 * builds a fresh fixture object for each test, so its flags start false every time. The rest pin
 * the limits: refused headers, idle and total time, and caps on decoded bytes.
 */
#include "platform/net/net.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

#include "platform/net/server_testing.hpp"

namespace net = platform::net;
using net::testing::LoopbackServer;

TEST(ResolveUrl, Rfc3986Table) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;
  } cases[] = {
      {"http://h:8000/api/v1/", "graph/query", "http://h:8000/api/v1/graph/query"},
      {"http://h:8000/api/v1", "graph/query", "http://h:8000/api/graph/query"},
      {"http://h:8000/api/v1/", "/graph/query", "http://h:8000/graph/query"},
      {"http://h:8000/api/", "https://other/x?y=1", "https://other/x?y=1"},
      {"http://h:8000", "q", "http://h:8000/q"},
      {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
      {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
      {"http://a/b/c/d;p?q", "//g", "http://g"},
      {"http://a/b/c/d;p?q", "./g/.", "http://a/b/c/g/"},
      {"", "http://x/y", "http://x/y"},
      {"http://x/y", "", "http://x/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(net::resolve_url(c.base, c.ref), c.want) << c.base << " + " << c.ref;
}

TEST(Url, FormEncodingAndRedaction) {
  // Encoding works on bytes, not characters: 中 is three bytes in UTF-8 and so becomes three %XX
  // groups.
  EXPECT_EQ(net::form_encode("a b&c=中"), "a+b%26c%3D%E4%B8%AD");
  EXPECT_EQ(net::redact_url("https://user:pw@h/p?key=secret#f"), "https://h/p");
}

// The limit counts code points: three Chinese characters pass a limit of 3 although they take nine
// bytes. In the invalid row, \xff can never occur in UTF-8 and \xc3 lacks its continuation byte,
// so each becomes its own U+FFFD. That literal is split before "byte" because the b would
// otherwise be read as another hex digit of the escape.
TEST(Url, ExcerptIsOneShortLine) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  } cases[] = {
      {"  upstream\r\n\tdown \n", 200, "upstream down"},
      {"abcdef", 4, "abcd…"},
      {"中文错误信息", 3, "中文错…"},
      {std::string("bad\xff\xc3" "byte"), 200, "bad\xEF\xBF\xBD\xEF\xBF\xBD" "byte"},
      {"", 200, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(net::excerpt(c.text, c.max), c.want) << c.text;
  // The ellipsis comes on top of the default limit: 200 one-byte characters plus its three bytes
  // make 203.
  EXPECT_EQ(net::excerpt(std::string(10000, 'x')).size(), 200u + std::string("…").size());
}

TEST(SseParser, FieldsLineEndingsAndSplits) {
  net::SseParser p;
  std::vector<net::SseEvent> out;
  // The text stops on a bare "\r", and the next feed starts with "\n". The two must count as one
  // line end; taken as two, the "\n" would be a blank line and close the event after "x", before
  // "y" arrives. "data:b" also shows that the blank after the colon is optional.
  std::string text = ": comment\r\nevent: error\r\ndata: a\r\ndata:b\r\n\r\ndata: x\r";
  // Feed byte by byte: events must not depend on how the bytes arrive.
  for (char c : text) p.feed(std::string_view(&c, 1), out);
  p.feed("\ndata: y\n\n\n", out);
  // The last of the three closing newlines is a blank line with no fields before it, which must
  // not produce an empty event.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].event, "error");
  EXPECT_EQ(out[0].data, "a\nb");
  EXPECT_EQ(out[1].event, "");
  EXPECT_EQ(out[1].data, "x\ny");
  // With no line end at all, this line is still unfinished inside the parser, so only finish() can
  // turn it into an event.
  p.feed("data: tail", out);
  auto last = p.finish();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->data, "tail");
}

// The pull form hands out views into the piece; events that span pieces or
// have several data lines must come out whole, wherever the pieces split.
TEST(SseParser, ViewsAreTheSameWhereverPiecesSplit) {
  // Mixes all three line endings. In "\r\r" the first "\r" ends the data line and the second is
  // the blank line that closes the event. The three-byte character lets a cut fall inside a code
  // point.
  const std::string text =
      "event: a\ndata: one\n\ndata: x\r\ndata: y\r\nid: 7\r\n\r\n: c\rdata: \xe4\xb8\xad\r\r"
      "data: long line of text\n\ndata: last";
  // Parses the pieces in order and renders each event as "event|data|id". The views are copied
  // into strings at once because the next call on the parser invalidates them; the vector keeps
  // each piece alive while it is being drained.
  auto pull = [](const std::vector<std::string>& pieces) {
    net::SseParser p;
    std::vector<std::string> got;
    for (const auto& piece : pieces) {
      p.push(piece);
      while (auto e = p.next()) got.push_back(std::string(e->event) + "|" + std::string(e->data) + "|" + std::string(e->id));
    }
    // finish() returns an owning SseEvent, so its strings can be joined without the conversions
    // the views need.
    if (auto e = p.finish()) got.push_back(e->event + "|" + e->data + "|" + e->id);
    return got;
  };
  // The third event has an empty id: the 7 belongs to the event before it and does not carry over.
  const std::vector<std::string> want = {"a|one|", "|x\ny|7", "|\xe4\xb8\xad|", "|long line of text|", "|last|"};
  ASSERT_EQ(pull({text}), want);
  // The first cut visits every offset, the second moves on from it in steps of 7. Where i is 0 or
  // j equals i, a piece is empty, so pushing nothing must not disturb the parser either.
  for (std::size_t i = 0; i <= text.size(); ++i)
    for (std::size_t j = i; j <= text.size(); j += 7)
      ASSERT_EQ(pull({text.substr(0, i), text.substr(i, j - i), text.substr(j)}), want) << i << "," << j;
}

// Runs the handlers below for one test at a time. The /endless handler uses the two flags through
// `this`, so it has to finish before the fixture is destroyed.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server_.server();
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      std::string out = req.get_header_value("X-Key") + "|" + req.get_header_value("Content-Type") + "|" + req.body;
      res.set_content(out, "text/plain");
    });
    s.Get("/params", [](const httplib::Request& req, httplib::Response& res) {
      std::string out;
      // httplib keeps the parameters in a multimap, so they come out sorted by key and not in the
      // order sent: q then mkt is answered as mkt first.
      for (const auto& [k, v] : req.params) out += k + "=" + v + ";";
      res.set_content(out, "text/plain");
    });
    s.Get("/status", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content("busy", "text/plain");
    });
    s.Get("/json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"a\": [1, 2]}", "application/json");
    });
    // The 1.5 s delay is longer than the timeouts and the one-second cancellation bound used on
    // this route, so a late success can't pass for an early stop.
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content("late", "text/plain");
    });
    // The target is a different port from this server's, so a client that followed it would not
    // come back with this 302.
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:1/elsewhere");
    });
    s.Get("/sse", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 3; ++i) {
          std::string ev = "data: {\"n\": " + std::to_string(i) + "}\n\n";
          sink.write(ev.data(), ev.size());
        }
        // done() writes the closing chunk, which is what lets the client tell a finished body from
        // a dropped connection.
        sink.done();
        return true;
      });
    });
    s.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
        std::string ev = "data: first\n\n";
        sink.write(ev.data(), ev.size());
        return false;  // connection closed without the last chunk
      });
    });
    s.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink& sink) {
        std::string ev = "data: tick\n\n";
        // Leaves the loop when the test is over, or when the client has gone and the sink stops
        // being writable or a write fails. Either way the flag after the loop records that the
        // handler ended.
        while (!stop_endless_ && sink.is_writable()) {
          if (!sink.write(ev.data(), ev.size())) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ended_endless_ = true;
        return false;
      });
    });
    server_.start();
  }
  void TearDown() override {
    // Set before the server is stopped, so that a handler still in its loop can return.
    stop_endless_ = true;
    server_.stop();
  }

  LoopbackServer server_;
  // Atomic because the server's handler and the test's own thread both touch these flags.
  std::atomic<bool> stop_endless_{false};
  std::atomic<bool> ended_endless_{false};
};

TEST_F(HttpTest, PostRawBodyWithHeaders) {
  // Designated initialisers must follow the declaration order of Request's members, here method,
  // url, headers, body.
  net::Request r{.method = "POST", .url = server_.url("/echo"),
                 .headers = {{"X-Key", "k1"}, {"Content-Type", "application/json"}},
                 .body = std::string("{\"q\": \"\\u4e2d\"}")};
  auto resp = net::send(r);
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.text, "k1|application/json|{\"q\": \"\\u4e2d\"}");
}

TEST_F(HttpTest, GetParamsStatusAndJson) {
  auto resp = net::send({.url = server_.url("/params"), .params = {{"q", "a b"}, {"mkt", "zh-CN"}}});
  EXPECT_EQ(resp.text, "mkt=zh-CN;q=a b;");
  auto bad = net::send({.url = server_.url("/status")});
  // An error status is an ordinary result for send(); only raise_for_status() turns it into an
  // exception.
  EXPECT_EQ(bad.status, 503);
  try {
    bad.raise_for_status();
    FAIL();
  } catch (const net::HTTPStatusError& e) {
    EXPECT_EQ(e.status, 503);
    EXPECT_EQ(e.text, "busy");
    EXPECT_NE(std::string(e.what()).find("503 Server Error for url: "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("/status: busy"), std::string::npos) << e.what();
  }
  EXPECT_EQ(net::send({.url = server_.url("/json")}).json()["a"][1], 2);
  // Without parameters this route answers with an empty body, and empty text is not JSON.
  EXPECT_THROW(net::send({.url = server_.url("/params")}).json(), net::JsonDecodeError);
}

TEST_F(HttpTest, RedirectIsNotFollowed) {
  auto resp = net::send({.url = server_.url("/redirect")});
  EXPECT_EQ(resp.status, 302);
}

TEST_F(HttpTest, TimeoutRefusedAndSecretsKeptOutOfMessages) {
  // 1e-4 s is a tenth of a millisecond. libcurl takes whole milliseconds and reads 0 as no limit,
  // so rounding down would let the call wait for the slow reply instead of timing out.
  for (double limit : {0.2, 1e-4})
    EXPECT_THROW(net::send({.url = server_.url("/slow"), .timeout = limit}), net::TimeoutError) << limit;
  // Neither infinity nor 1e300 seconds fits an integer count of milliseconds. Such values must
  // behave as a very long limit and not turn into a zero, negative or immediate one.
  EXPECT_EQ(net::send({.url = server_.url("/json"), .timeout = HUGE_VAL}).status, 200);
  EXPECT_EQ(net::send({.url = server_.url("/json"), .timeout = 1e300}).status, 200);
  int port = net::testing::refused_port();
  try {
    // The marker sits in the query, a header value and the body, so one search of the message
    // covers all three.
    net::send({.method = "POST", .url = "http://127.0.0.1:" + std::to_string(port) + "/x?token=SECRET",
               .headers = {{"zor-api-key", "SECRET"}}, .body = std::string("SECRET")});
    FAIL();
  } catch (const net::TransportError& e) {
    EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
  }
}

TEST_F(HttpTest, AsyncResultAndCancellation) {
  auto pending = net::send_async({.url = server_.url("/json")});
  EXPECT_EQ(pending.get().json()["a"][0], 1);

  std::stop_source stop;
  auto slow = net::send_async({.url = server_.url("/slow")}, stop.get_token());
  auto t0 = std::chrono::steady_clock::now();
  stop.request_stop();
  EXPECT_THROW(slow.get(), net::Cancelled);
  // The handler sleeps 1.5 s, so finishing within one second shows that the stop cut the wait
  // short.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST_F(HttpTest, EventSourceEndsCleanOrRaisesOnDrop) {
  net::EventSource es({.url = server_.url("/sse")});
  std::vector<std::string> data;
  while (auto e = es.next()) data.push_back(e->data);
  EXPECT_EQ(data, (std::vector<std::string>{"{\"n\": 0}", "{\"n\": 1}", "{\"n\": 2}"}));

  net::EventSource dropped({.url = server_.url("/drop")});
  // The first event arrived complete, so it is delivered; the broken connection surfaces only on
  // the following call.
  EXPECT_EQ(dropped.next()->data, "first");
  EXPECT_THROW(dropped.next(), net::TransportError);
}

TEST_F(HttpTest, DestroyingAStreamAbortsItsTransfer) {
  {
    net::EventSource es({.url = server_.url("/endless")});
    // Reading one event first proves that the transfer is running when the scope ends and destroys
    // the source.
    EXPECT_EQ(es.next()->data, "tick");
  }
  // The handler notices the closed connection only on a later write, so this polls for up to 200 ×
  // 10 ms, about two seconds.
  for (int i = 0; i < 200 && !ended_endless_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ended_endless_);
}

// A CR, LF or NUL in a header would let a value (a caller's cookie, a key)
// add headers of its own; the request is refused before a byte is sent, and
// the error names the header, never the value.
TEST(HttpSafety, HeaderBreakingValuesAreRefusedBeforeSending) {
  net::testing::RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  // The last value needs its explicit length, because a plain C string would end at the NUL: 8
  // bytes of "Bearer k", the NUL and 15 bytes after it make 24.
  const std::pair<std::string, std::string> bad[] = {
      {"cookie", "a=1\r\nX-Injected: yes"},
      {"cookie", "a=1\nX-Injected: yes"},
      {"zor-api-key", "k\rX"},
      {"Authorization", std::string("Bearer k\0X-Injected: yes", 24)},
  };
  for (const auto& [name, value] : bad) {
    try {
      // A valid header comes first, so the check has to go through the whole list and not just its
      // first entry.
      net::send({.method = "POST", .url = server.url("/x"), .headers = {{"accept", "x"}, {name, value}}});
      ADD_FAILURE() << "sent: " << name;
    } catch (const net::HeaderError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find("'" + name + "'"), std::string::npos) << what;
      EXPECT_EQ(what.find("Injected"), std::string::npos) << what;
    }
  }
  // Names are checked as well as values: a colon, a line break or an empty name is refused.
  for (const char* name : {"X-A: b", "X\r\nY", ""})
    EXPECT_THROW(net::send({.url = server.url("/x"), .headers = {{name, "v"}}}), net::HeaderError) << name;
  EXPECT_THROW(net::EventSource({.url = server.url("/x"), .headers = {{"cookie", "a\r\nb: c"}}}), net::HeaderError);
  // Counted after all the refusals, by send() and EventSource alike. The request that follows
  // shows that the server does answer and that ordinary cookie punctuation is accepted.
  EXPECT_EQ(server.requests(), 0);
  EXPECT_EQ(net::send({.url = server.url("/x"), .headers = {{"cookie", "a=1; b=2"}}}).text, "ok");
}

// No wait without end: a server that takes the connection and never writes a
// byte ends the call at the idle limit.
TEST(HttpSafety, ASilentServerEndsAtTheIdleLimit) {
  net::testing::SilentServer silent;
  auto t0 = std::chrono::steady_clock::now();
  try {
    net::send({.method = "POST", .url = silent.url("/q"), .body = std::string("{}"), .idle_timeout = 0.3});
    FAIL();
  } catch (const net::TimeoutError& e) {
    EXPECT_NE(std::string(e.what()).find("no reply bytes received for 0.3 s"), std::string::npos) << e.what();
  }
  auto waited = std::chrono::steady_clock::now() - t0;
  // The lower bound leaves 50 ms of slack for timer granularity; it shows that the call really
  // waited and did not fail at once for another reason.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::seconds(5));
  // The constructor waits for the reply's headers, so the idle limit already ends the call there,
  // before any next().
  EXPECT_THROW(net::EventSource({.url = silent.url("/sse"), .idle_timeout = 0.2}), net::TimeoutError);
  // A whole-transfer limit still counts as before.
  EXPECT_THROW(net::send({.url = silent.url("/q"), .timeout = 0.2}), net::TimeoutError);
}

// Replies beyond the cap stop the transfer: a declared length at once, an
// undeclared (chunked or closing) one once the bytes pass it, and a single
// event of a stream the same way; replies within it are whole.
TEST(HttpSafety, RepliesOverTheCapAreRefused) {
  const std::string big(5000, 'x');
  net::testing::RawServer declared("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + big);
  // Has no length and ends by closing the connection, so the size is known only as bytes arrive.
  net::testing::RawServer closing("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big);
  net::testing::RawServer event("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"
                                "data: small\n\ndata: " + big + "\n\n");
  net::testing::RawServer status("HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n" + big);
  for (const auto* server : {&declared, &closing}) {
    try {
      net::send({.url = server->url("/r"), .max_reply_bytes = 1000});
      ADD_FAILURE() << server->url();
    } catch (const net::ReplyTooLargeError& e) {
      EXPECT_NE(std::string(e.what()).find("larger than the limit of 1000 bytes"), std::string::npos) << e.what();
    }
    // The cap is inclusive: a body of exactly 5000 bytes passes a limit of 5000.
    EXPECT_EQ(net::send({.url = server->url("/r"), .max_reply_bytes = 5000}).text, big);
  }
  // For an error status the constructor reads the whole body, so the cap applies there and
  // replaces the HTTPStatusError.
  EXPECT_THROW(net::Stream({.url = status.url("/r"), .max_reply_bytes = 1000}), net::ReplyTooLargeError);
  // For an event stream this cap applies to each event: the small one passes, then the 5000-byte
  // one exceeds 1000. The 6000 used below also leaves room for the "data: " prefix.
  net::EventSource es({.url = event.url("/r"), .max_reply_bytes = 1000});
  EXPECT_EQ(es.next()->data, "small");
  EXPECT_THROW(es.next(), net::ReplyTooLargeError);
  net::EventSource whole({.url = event.url("/r"), .max_reply_bytes = 6000});
  EXPECT_EQ(whole.next()->data, "small");
  EXPECT_EQ(whole.next()->data, big);
}

// `bytes` gzip-compressed (a few KB for megabytes of repeated text).
std::string gzip(const std::string& bytes) {
  z_stream z{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
  // own format.
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Caps count what a compressed reply expands to, not its size on the wire:
// 16 MB of events sent as about 20 KB of gzip stop at a 1 MiB cap, whole
// or streamed, while the same stream within its cap reads to the end.
TEST(HttpSafety, CompressedRepliesAreCappedByTheirDecodedSize) {
  std::string events;
  // Each line is 16 bytes, matching the step, so the text is exactly 16 MiB. It holds no blank
  // line, so no event is ever completed before the end.
  for (int i = 0; i < 16 << 20; i += 16) events += "data: 123456789\n";
  const std::string packed = gzip(events);
  // Keeps the wire size far below the 1 MiB cap, so only a count of decoded bytes can trip it.
  ASSERT_LT(packed.size(), 100000u);
  net::testing::RawServer server("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Encoding: gzip\r\n"
                                 "Content-Length: " + std::to_string(packed.size()) + "\r\n\r\n" + packed);
  try {
    net::send({.url = server.url("/r"), .max_reply_bytes = 1 << 20});
    ADD_FAILURE() << "a reply past its cap was read";
  } catch (const net::ReplyTooLargeError& e) {
    EXPECT_NE(std::string(e.what()).find("larger than the limit of 1 MiB"), std::string::npos) << e.what();
  }
  // The per-event cap stays at its 64 MiB default, above the whole text, so it is the total cap
  // that stops this stream.
  net::EventSource capped({.url = server.url("/r"), .max_stream_bytes = 1 << 20});
  try {
    while (capped.next_view()) {
    }
    ADD_FAILURE() << "a stream past its cap was read";
  } catch (const net::ReplyTooLargeError& e) {
    EXPECT_NE(std::string(e.what()).find("streamed reply larger than the limit of 1 MiB in total"), std::string::npos)
        << e.what();
  }
  net::Stream whole({.url = server.url("/r"), .max_stream_bytes = 32 << 20});
  std::size_t read = 0;
  while (auto piece = whole.read()) read += piece->size();
  // Equal to the uncompressed size, which shows that read() hands out decoded bytes and loses
  // none.
  EXPECT_EQ(read, events.size());
}

TEST_F(HttpTest, StreamStatusErrorCarriesBody) {
  try {
    // Throws from the constructor, once the error body has been read, so the caller never holds a
    // Stream for a failed request.
    net::Stream s({.url = server_.url("/status")});
    FAIL();
  } catch (const net::HTTPStatusError& e) {
    EXPECT_EQ(e.status, 503);
    EXPECT_EQ(e.text, "busy");
  }
}
