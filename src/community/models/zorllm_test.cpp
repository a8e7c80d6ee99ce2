/*
 * Runs the streaming chat client against small local HTTP servers and compares what three sides
 * saw: the chunks the caller pulled, the events a callback handler recorded, and the request the
 * server received. ChatServer picks a scripted reply from the prompt, so a test chooses its
 * scenario by the question it asks. ZorllmTest joins a fresh server and recorder to a model for
 * each test, while the ZorllmFaults tests also use raw servers for replies that stop early or do
 * not come. Recorded events are read once the stream has ended, failed or been closed.
 */
#include "community/models/zorllm.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "host/module_loader.hpp"
#include "platform/net/server_testing.hpp"

namespace z = community::models::zorllm;
namespace fw = platform::framework;
using Json = nlohmann::ordered_json;

namespace {

// The blank line ends the event. dump() without an indent stays on one line and escapes newlines
// inside strings, so a single "data:" line can hold any chunk.
std::string sse(const Json& j) { return "data: " + j.dump() + "\n\n"; }

// Builds a chunk with one choice in one of two shapes: by default "finish_reason" is present, as
// null or the given reason, and with_finish = false leaves the key out. The client has to take
// both as "not finished yet".
Json chunk(Json delta, Json finish = nullptr, bool with_finish = true) {
  Json choice = {{"index", 0}, {"delta", std::move(delta)}};
  if (with_finish) choice["finish_reason"] = std::move(finish);
  return {{"id", "c"}, {"model", "m-1"}, {"choices", {choice}}};
}

// An OpenAI-compatible server; the prompt text picks the scenario.
class ChatServer {
 public:
  ChatServer() {
    server_.server().Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The lock covers just the recording. Holding it through the reply would block bodies()
        // and auth() while an endless answer is being streamed.
        std::lock_guard<std::mutex> lock(mutex_);
        bodies_.push_back(req.body);
        auth_ = req.get_header_value("Authorization");
      }
      std::string prompt = Json::parse(req.body)["messages"][0]["content"];
      if (prompt == "status") {
        res.status = 401;
        res.set_content(R"({"error": {"message": "bad key"}})", "application/json");
        return;
      }
      // The provider runs after this handler has returned, so the prompt is captured by value.
      // Returning true after sink.done() ends the body properly; returning false drops the
      // connection without the closing chunk of the chunked encoding.
      res.set_chunked_content_provider("text/event-stream", [this, prompt](size_t, httplib::DataSink& sink) {
        auto send = [&](const std::string& s) { return sink.write(s.data(), s.size()); };
        if (prompt == "deep") {  // one chunk nested 200,000 deep: 400 KB
          // The nesting sits in an extra key "x" beside well-formed choices, so the depth is the
          // one thing that can make the client refuse this chunk.
          send(R"(data: {"choices": [{"delta": {"content": "x"}}], "x": )" + std::string(200000, '[') +
               std::string(200000, ']') + "}\n\n");
          send("data: [DONE]\n\n");
          sink.done();
          return true;
        }
        if (prompt == "endless") {
          // One real chunk, then a comment line every 5 ms. Bytes keep arriving, so a limit on
          // silence does not trip, yet the client has no further chunk to deliver. The loop ends
          // when a write fails because the client has gone, or when the destructor sets stop_.
          send(sse(chunk({{"role", "assistant"}, {"content", "x"}})));
          while (!stop_ && send(": keep-alive\n\n")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          endless_closed_ = true;
          return false;
        }
        // These two chunks open the scenarios below with reasoning text first and then an explicit
        // null, so a test can tell null from a missing key. "error" and "drop" break off after
        // them, that is, after part of an answer has been delivered.
        send(sse(chunk({{"role", "assistant"}, {"content", ""}, {"reasoning_content", "think"}})));
        send(sse(chunk({{"content", "1"}, {"reasoning_content", nullptr}})));
        if (prompt == "error") {
          send("event: error\ndata: {\"error\": {\"message\": \"overloaded\"}}\n\n");
          sink.done();
          return true;
        }
        if (prompt == "drop") return false;
        send(sse(chunk({{"content", "+2"}}, nullptr, false)));
        send(sse(chunk({{"content", "=3"}})));
        if (prompt == "usage") {
          // With an empty "choices" list no chunk of this answer names a finish reason, so the
          // client has to supply one itself.
          send(sse(Json{{"id", "c"}, {"choices", Json::array()}, {"usage", {{"total_tokens", 3}}}}));
        } else {
          send(sse(chunk(Json::object(), "stop")));  // a final delta without "content"
        }
        send("data: [DONE]\n\n");
        sink.done();
        return true;
      });
    });
    server_.start();
  }
  // stop_ is set first so that an endless provider leaves its loop instead of holding up the
  // server's shutdown. The server is stopped here rather than by its own destructor because
  // server_ is declared first and thus destroyed last, after the mutex, the strings and the flag
  // its handlers use.
  ~ChatServer() {
    stop_ = true;
    server_.stop();  // handlers still running use the members below
  }
  std::string base() const { return server_.url("/v1"); }
  std::vector<std::string> bodies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
  }
  std::string auth() {
    std::lock_guard<std::mutex> lock(mutex_);
    return auth_;
  }
  // Set when the endless provider leaves its loop. A test that reads it while the server is still
  // up therefore learns that a write to the client failed.
  std::atomic<bool> endless_closed_{false};

 private:
  platform::net::testing::LoopbackServer server_;
  std::mutex mutex_;
  std::vector<std::string> bodies_;
  std::string auth_;
  std::atomic<bool> stop_{false};
};

// Records run reports in order.
class Recorder : public fw::BaseCallbackHandler {
 public:
  // A run without a name is recorded as "None", which keeps it apart from a run whose name is
  // empty.
  void on_chat_model_start(const fw::LLMRunInfo& run, const std::vector<std::vector<fw::BaseMessage>>&) override {
    add("start:" + (run.name.is_null() ? std::string("None") : run.name.get<std::string>()));
  }
  void on_llm_new_token(const std::string&, const std::string& token, const fw::ChatGenerationChunk&) override {
    add("token:" + token);
  }
  void on_llm_end(const std::string&, const fw::LLMResult& r) override {
    add("end:" + r.generations.at(0).at(0).text());
  }
  // An exception_ptr can be read only by rethrowing it. The event has the form "error:<text>:<n>",
  // where n is the number of generations in the first list: "error:overloaded:0" is a failure that
  // handed over no partial answer.
  void on_llm_error(const std::string&, std::exception_ptr e, const fw::LLMResult& r) override {
    std::string what;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = ex.what();
    }
    add("error:" + what + ":" + std::to_string(r.generations.at(0).size()));
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  // Events may be recorded on a stream's worker thread and read by the test's thread, so both
  // sides take the mutex.
  void add(std::string s) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(s));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class ZorllmTest : public ::testing::Test {
 protected:
  // The key is a recognisable text because tests look for it twice: it must reach the
  // Authorization header and must not show up in an error event.
  z::ZORLLM model() {
    fw::ChatOpenAIOptions o;
    o.model = "m";
    o.openai_api_base = server_.base();
    o.openai_api_key = "KEY-SECRET";
    o.callbacks = {recorder_};
    return z::ZORLLM(o);
  }
  // Pulls until next() returns nothing and gives back the texts in order. An exception from next()
  // passes through, which the failure tests rely on; chunks already copied to `items` are kept
  // then.
  std::vector<std::string> drain(z::MessageStream& s, std::vector<fw::BaseMessageChunk>* items = nullptr) {
    std::vector<std::string> texts;
    while (auto m = s.next()) {
      texts.push_back(m->content);
      if (items) items->push_back(*m);
    }
    return texts;
  }
  ChatServer server_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

}  // namespace

// The server sends five chunks and the caller gets six: the last is the client's own closing
// chunk, which carries the model name and finish reason. It is not reported as a token, hence five
// token events for six items.
TEST_F(ZorllmTest, StreamsMessagesThenClosingChunk) {
  auto s = model().stream("three");
  std::vector<fw::BaseMessageChunk> items;
  EXPECT_EQ(drain(s, &items), (std::vector<std::string>{"", "1", "+2", "=3", "", ""}));
  EXPECT_EQ(items[0].reasoning_content, fw::ReasoningContent(std::optional<std::string>("think")));
  EXPECT_EQ(items[1].reasoning_content, fw::ReasoningContent(std::optional<std::string>()));  // null
  EXPECT_FALSE(items[2].reasoning_content.has_value());                                      // absent
  EXPECT_EQ(items.back().response_metadata, (Json{{"model_name", "m-1"}, {"finish_reason", "stop"}}));
  // The end event holds the reasoning followed by the joined content: "think" and then "1", "+2",
  // "=3" give "think1+2=3".
  EXPECT_EQ(recorder_->events(), (std::vector<std::string>{"start:None", "token:", "token:1", "token:+2", "token:=3",
                                                          "token:", "end:think1+2=3"}));
  // The body is compared as text, so the order of the keys and the defaults for "n" and
  // "temperature" are part of what is checked.
  EXPECT_EQ(server_.bodies()[0],
            "{\"messages\": [{\"role\": \"user\", \"content\": \"three\"}], \"model\": \"m\", \"stream\": true, "
            "\"n\": 1, \"temperature\": 0.7}");
  EXPECT_EQ(server_.auth(), "Bearer KEY-SECRET");
}

TEST_F(ZorllmTest, UsageOnlyFinalChunkClosesWithStop) {
  fw::RunnableConfig config;
  config.values["run_name"] = "r1";
  // The extra argument asks for "stream": false, but the request must still say true, since the
  // reply is read as an event stream.
  auto s = model().stream("usage", config, std::nullopt, Json{{"stream", false}});
  std::vector<fw::BaseMessageChunk> items;
  drain(s, &items);
  EXPECT_EQ(items.back().content, "");
  // The final chunk names neither a model nor a finish reason. The closing chunk then has an empty
  // model name, although earlier chunks said "m-1", and falls back to "stop".
  EXPECT_EQ(items.back().response_metadata, (Json{{"model_name", ""}, {"finish_reason", "stop"}}));
  EXPECT_EQ(recorder_->events().front(), "start:r1");
  EXPECT_NE(server_.bodies()[0].find("\"stream\": true"), std::string::npos);
}

// Each expected error is a prefix, because rfind(x, 0) == 0 holds just when the text starts with
// x. "drop" fixes no wording, "status" wants the code 401 first, and "error" wants the server's
// message and a count of 0.
TEST_F(ZorllmTest, ServerFailuresAreReportedThenRaised) {
  struct Case {
    const char* prompt;
    const char* error;
  } cases[] = {{"error", "error:overloaded:0"}, {"drop", "error:"}, {"status", "error:401"}};
  for (const auto& c : cases) {
    // A recorder per case, passed with the call, keeps the last event of one failure from being
    // taken for that of the next.
    auto rec = std::make_shared<Recorder>();
    fw::RunnableConfig config;
    config.callbacks = {rec};
    auto s = model().stream(c.prompt, config);
    EXPECT_ANY_THROW(drain(s)) << c.prompt;
    auto ev = rec->events();
    EXPECT_EQ(ev.back().rfind(c.error, 0), 0u) << c.prompt << ": " << ev.back();
    // A failed run must not be reported as finished too, even though two of the cases deliver
    // chunks before they fail.
    for (const auto& e : ev) EXPECT_EQ(e.rfind("end:", 0), std::string::npos);
    EXPECT_EQ(ev.back().find("KEY-SECRET"), std::string::npos);
  }
}

TEST_F(ZorllmTest, ClosingMidAnswerReportsCancellationAndAbortsTransfer) {
  {
    // Leaving the block destroys the stream with the answer still open. The destructor has to
    // report the run before it returns, as the events are read right after it.
    auto s = model().stream("endless");
    EXPECT_EQ(s.next()->content, "x");
  }  // destroyed while waiting at a delivery
  auto ev = recorder_->events();
  EXPECT_EQ(ev.back(), "error:stream closed by its consumer:0");
  // The server notices the closed connection at a failing write, some time after the client let
  // go, so the flag is polled for up to 200 x 10 ms = 2 s.
  for (int i = 0; i < 200 && !server_.endless_closed_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(server_.endless_closed_);
}

TEST_F(ZorllmTest, ClosingAfterTheClosingChunkIsQuiet) {
  auto s = model().stream("three");
  // Six pulls take the five server chunks and the closing chunk, but not the empty result after
  // them. The run has been reported as ended by then, so close() must not add a cancellation.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(s.next());
  s.close();
  auto ev = recorder_->events();
  EXPECT_EQ(ev.back(), "end:think1+2=3");
  EXPECT_FALSE(s.next());
}

TEST_F(ZorllmTest, LazyAndArgumentErrors) {
  { auto s = model().stream("three"); }
  // Creating a stream neither sends a request nor reports a start; both wait for the first next().
  EXPECT_TRUE(recorder_->events().empty());
  EXPECT_TRUE(server_.bodies().empty());
  // "run_manager" is not accepted as an extra argument. The refusal comes from the first next(),
  // not from stream(), and is reported as an error of the run.
  auto s = model().stream("three", std::nullopt, std::nullopt, Json{{"run_manager", 1}});
  EXPECT_THROW(s.next(), z::TypeError);
  EXPECT_EQ(recorder_->events().back().rfind("error:", 0), 0u);
}

// Each future is waited for before the next step is asked for, and chunks and events must match
// those of the synchronous stream.
TEST_F(ZorllmTest, AsyncStreamKeepsTheOrder) {
  auto s = model().astream("three");
  std::vector<std::string> texts;
  while (auto m = s.next().get()) texts.push_back(m->content);
  EXPECT_EQ(texts, (std::vector<std::string>{"", "1", "+2", "=3", "", ""}));
  EXPECT_EQ(recorder_->events(), (std::vector<std::string>{"start:None", "token:", "token:1", "token:+2", "token:=3",
                                                          "token:", "end:think1+2=3"}));
}

TEST_F(ZorllmTest, AsyncCloseWhileWaiting) {
  auto s = model().astream("endless");
  EXPECT_EQ(s.next().get()->content, "x");
  auto pending = s.next();  // waits for a chunk that never comes
  // Gives the pending step time to start waiting, so that close() normally meets a step in
  // progress. The checks below hold for the other order as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  s.close();
  // The pending step ends as cancelled, or finds the stream ended when the
  // close came first; either way the run is reported once.
  try {
    EXPECT_FALSE(pending.get());
  } catch (const platform::net::Cancelled&) {
  }
  auto ev = recorder_->events();
  // Exactly one error event: the pending step and close() both end the run, and just one of them
  // may report it.
  EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](const std::string& e) { return e.rfind("error:", 0) == 0; }), 1);
}

// The core yields either a generation chunk or, at the end, the last chunk's map. The five
// generations are the server's own chunks; the closing chunk is not made at this level.
TEST_F(ZorllmTest, CoreDeliversTheFinalMap) {
  auto core = model()._stream({fw::HumanMessage("three")});
  int generations = 0;
  Json final_map;
  while (auto item = core.next()) {
    if (auto* g = std::get_if<fw::ChatGenerationChunk>(&*item)) {
      ++generations;
      if (g->message.content == "=3") {
        EXPECT_TRUE(g->generation_info.is_null());
      }
    } else {
      final_map = std::get<Json>(*item);
    }
  }
  EXPECT_EQ(generations, 5);
  EXPECT_EQ(final_map["choices"][0]["finish_reason"], "stop");
  // final_map is not const, so looking up a missing key adds a null entry. The check therefore
  // passes whether "content" is absent or null.
  EXPECT_TRUE(final_map["choices"][0]["delta"]["content"].is_null());
  EXPECT_TRUE(recorder_->events().empty());  // the core reports only through a run manager
}

TEST_F(ZorllmTest, ChatCommandPrintsBothPasses) {
  const auto* cmd = host::module_loader::find_command("chat");
  ASSERT_NE(cmd, nullptr);
  ::testing::internal::CaptureStdout();
  int rc = cmd->command({"three", "--base-url", server_.base(), "--model", "m"});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  std::string closing = "AIMessageChunk(content='', response_metadata={'model_name': 'm-1', 'finish_reason': 'stop'})\n";
  auto first = out.find(closing);
  ASSERT_NE(first, std::string::npos) << out;
  // Searching again from first + 1 proves a second closing chunk, one for each pass of the
  // command.
  EXPECT_NE(out.find(closing, first + 1), std::string::npos);
  EXPECT_EQ(out.rfind("AIMessageChunk(content='', reasoning_content='think')\n", 0), 0u) << out;
}

namespace {

// A server that answers with an event stream as given, over a body that ends
// by closing the connection (no chunked framing to tell a cut from an end).
std::string closing_stream(const std::string& events) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" + events;
}

z::ZORLLM model_at(const std::string& base, std::shared_ptr<Recorder> recorder,
                   const std::string& key = "KEY-SECRET") {
  fw::ChatOpenAIOptions o;
  o.model = "m";
  o.openai_api_base = base;
  o.openai_api_key = key;
  // Short, so that the test with a silent server ends quickly; the raw servers here reply at once.
  o.idle_timeout = 0.3;
  o.callbacks = {std::move(recorder)};
  return z::ZORLLM(o);
}

}  // namespace

// A server gone mid-answer is an error, reported like a server error event;
// a stream that named a finish reason may end without "[DONE]".
TEST(ZorllmFaults, AnAnswerCutOffIsAnError) {
  // Both servers send "1" and "+2". One then closes the connection without a finish reason or
  // "[DONE]"; the other adds "=3" with the reason "stop" and closes the same way, so the finish
  // reason alone decides between error and success.
  const std::string start = sse(chunk({{"role", "assistant"}, {"content", "1"}})) + sse(chunk({{"content", "+2"}}));
  platform::net::testing::RawServer cut(closing_stream(start));
  platform::net::testing::RawServer finished(closing_stream(start + sse(chunk({{"content", "=3"}}, "stop"))));
  for (bool async : {false, true}) {
    auto rec = std::make_shared<Recorder>();
    auto model = model_at(cut.url("/v1"), rec);
    std::vector<std::string> texts;
    try {
      if (async) {
        auto s = model.astream("q");
        while (auto m = s.next().get()) texts.push_back(m->content);
      } else {
        auto s = model.stream("q");
        while (auto m = s.next()) texts.push_back(m->content);
      }
      // Reached only when the loop ended normally, which would pass a partial answer off as a
      // whole one.
      ADD_FAILURE() << "a cut answer ended cleanly";
    } catch (const fw::ChatAPIError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("the answer was cut off", 0), 0u) << e.what();
    }
    // Chunks that arrived before the cut are still delivered; the error comes at the pull after
    // them.
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "+2"}));
    EXPECT_EQ(rec->events().back().rfind("error:the answer was cut off", 0), 0u) << rec->events().back();

    auto done = std::make_shared<Recorder>();
    auto s = model_at(finished.url("/v1"), done).stream("q");
    std::vector<std::string> all;
    while (auto m = s.next()) all.push_back(m->content);
    EXPECT_EQ(all, (std::vector<std::string>{"1", "+2", "=3", "=3"}));  // the closing chunk repeats the last text
    // The repeated text of the closing chunk is not part of the answer: the end event has "=3"
    // once.
    EXPECT_EQ(done->events().back(), "end:1+2=3");
  }
}

// A server that never answers ends the run at the idle limit; a key that
// would split the request's headers is refused before anything is sent.
TEST(ZorllmFaults, SilentServerAndHeaderBreakingKey) {
  platform::net::testing::SilentServer silent;
  auto rec = std::make_shared<Recorder>();
  auto s = model_at(silent.url("/v1"), rec).stream("q");
  EXPECT_THROW(s.next(), platform::net::TimeoutError);
  EXPECT_EQ(rec->events().back().rfind("error:no reply bytes received for 0.3 s", 0), 0u) << rec->events().back();

  // This server would answer a request, so the count of zero at the end shows that the header was
  // refused before sending.
  platform::net::testing::RawServer server(closing_stream("data: [DONE]\n\n"));
  auto bad = model_at(server.url("/v1"), std::make_shared<Recorder>(), "k\r\nX-Injected: yes").stream("q");
  try {
    bad.next();
    ADD_FAILURE() << "sent";
  } catch (const platform::net::HeaderError& e) {
    // The message must name the header but not repeat its value, which holds the key.
    EXPECT_NE(std::string(e.what()).find("'Authorization'"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("Injected"), std::string::npos) << e.what();
  }
  EXPECT_EQ(server.requests(), 0);
}

TEST(ZorllmFaults, ChatCommandLimitSettings) {
  const auto* cmd = host::module_loader::find_command("chat");
  ASSERT_NE(cmd, nullptr);
  // One variable is bad at a time and is unset before the next, so the name found in the error
  // output belongs to the setting under test. A bad value ends the command with code 2 instead of
  // falling back to a default.
  for (const char* name : {"NORVANE_CHAT_IDLE_TIMEOUT", "NORVANE_CHAT_TIMEOUT", "NORVANE_CHAT_MAX_ANSWER_MB"}) {
    for (const char* bad : {"abc", "0", "-5", "inf"}) {
      ::setenv(name, bad, 1);
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(cmd->command({"q", "--base-url", "http://127.0.0.1:1/v1"}), 2) << name << "=" << bad;
      EXPECT_NE(::testing::internal::GetCapturedStderr().find(name), std::string::npos);
    }
    ::unsetenv(name);
  }
  // The limits hold for the command: an answer past its cap, keep-alive
  // comments past the total time, a chunk nested past the JSON limit each
  // end it with an error naming the limit.
  ChatServer server;
  struct Case {
    const char* setting;  // nullptr: defaults
    const char* value;
    const char* prompt;
    const char* reason;
  };
  // The cap is given in MiB and cut to whole bytes: 0.0001 x 1,048,576 = 104.86, hence 104. The
  // endless answer sends something every 5 ms, so the limit on total time has to end it.
  const Case cases[] = {
      {"NORVANE_CHAT_MAX_ANSWER_MB", "0.0001", "three", "limit of 104 bytes in total"},
      {"NORVANE_CHAT_TIMEOUT", "0.5", "endless", "timed out after 0.5 s"},
      {nullptr, nullptr, "deep", "nested deeper than the limit of 512 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    if (c.setting) ::setenv(c.setting, c.value, 1);
    ::testing::internal::CaptureStdout();
    // Limits reached during an answer leave the command as exceptions, not as a return code. They
    // are caught here so that the output capture is closed and the variable unset before the next
    // case.
    try {
      cmd->command({c.prompt, "--base-url", server.base()});
      ADD_FAILURE() << "the command ended without an error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    ::testing::internal::GetCapturedStdout();
    if (c.setting) ::unsetenv(c.setting);
  }
}
