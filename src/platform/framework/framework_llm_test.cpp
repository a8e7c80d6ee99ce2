#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/framework/chat_openai.hpp"
#include "platform/framework/cypher.hpp"
#include "platform/framework/records.hpp"
#include "platform/net/server_testing.hpp"

namespace fw = platform::framework;
using Json = nlohmann::ordered_json;

TEST(CypherQueryCorrector, ChecksAndMendsDirections) {
  fw::CypherQueryCorrector corrector({fw::Schema("Person", "ACTED_IN", "Movie"), fw::Schema("Person", "KNOWS", "Person"),
                                      fw::Schema("患者", "就诊", "科室")});
  struct Case {
    const char* query;
    const char* want;
  } cases[] = {
      {"MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p", "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p"},
      {"MATCH (m:Movie)-[:ACTED_IN]->(p:Person) RETURN p", "MATCH (m:Movie)<-[:ACTED_IN]-(p:Person) RETURN p"},
      {"MATCH (p:Person)<-[r:ACTED_IN]-(m:Movie) RETURN p", "MATCH (p:Person)-[r:ACTED_IN]->(m:Movie) RETURN p"},
      {"MATCH (m:Movie)-[:KNOWS]->(p:Person) RETURN p", ""},
      {"MATCH (m:Movie)-[:ACTED_IN]-(p:Person) RETURN p", "MATCH (m:Movie)-[:ACTED_IN]-(p:Person) RETURN p"},
      {"MATCH (p:Person), (m:Movie) MATCH (m)-[:ACTED_IN]->(p) RETURN p",
       "MATCH (p:Person), (m:Movie) MATCH (m)<-[:ACTED_IN]-(p) RETURN p"},
      {"MATCH (a:Person)-[:KNOWS*1..2]->(b)-[:ACTED_IN]->(m:Movie) RETURN m",
       "MATCH (a:Person)-[:KNOWS*1..2]->(b)-[:ACTED_IN]->(m:Movie) RETURN m"},
      {"MATCH (a)-[]->(b) RETURN a", "MATCH (a)-[]->(b) RETURN a"},
      {"MATCH (d:科室)-[:就诊]->(p:患者) RETURN p", "MATCH (d:科室)<-[:就诊]-(p:患者) RETURN p"},
  };
  for (const auto& c : cases) EXPECT_EQ(corrector(c.query), c.want) << c.query;
  EXPECT_EQ(fw::CypherQueryCorrector({})("MATCH (a:X)-[:R]->(b:Y) RETURN a"), "");
}

TEST(Records, AliasesComeFirst) {
  fw::RecordType t{"T", {{"a", "alias_a"}, {"b", "", fw::FieldKind::Text, false}, {"n", "", fw::FieldKind::Text, true}}, true};
  EXPECT_EQ(fw::validate_record(t, {{"a", "by-name"}, {"alias_a", "by-alias"}, {"n", 7}, {"x", 1}}).dump(),
            R"({"a":"by-alias","b":null,"n":"7"})");
  EXPECT_THROW(fw::validate_record(t, {{"a", "x"}}), fw::ValidationError);
  EXPECT_THROW(fw::validate_record(t, Json::array()), fw::ValidationError);
}

TEST(ChatOpenAI, DeltaConversionKeepsTheChunkClass) {
  auto ai = fw::_convert_delta_to_message_chunk({{"role", "assistant"}, {"content", "x"}}, fw::ChunkClass::AI);
  EXPECT_EQ(ai.cls, fw::ChunkClass::AI);
  EXPECT_EQ(ai.content, "x");
  auto user = fw::_convert_delta_to_message_chunk({{"role", "user"}, {"content", nullptr}}, fw::ChunkClass::AI);
  EXPECT_EQ(user.cls, fw::ChunkClass::Human);
  EXPECT_EQ(user.content, "");
  auto sys = fw::_convert_delta_to_message_chunk(Json::object(), fw::ChunkClass::System);
  EXPECT_EQ(sys.cls, fw::ChunkClass::System);
  fw::ChatOpenAIOptions o;
  o.model = "m";
  o.openai_api_base = "http://127.0.0.1:1/v1/";
  fw::ChatOpenAI model(o);
  auto [dicts, params] = model._create_message_dicts({fw::SystemMessage("s"), fw::HumanMessage("h")},
                                                     std::vector<std::string>{"\n"});
  EXPECT_EQ(dicts.dump(), R"([{"role":"system","content":"s"},{"role":"user","content":"h"}])");
  EXPECT_EQ(params["stop"], Json::array({"\n"}));
  EXPECT_EQ(model.chat_request(dicts, params).url, "http://127.0.0.1:1/v1/chat/completions");
}

// The maps of a message chunk are made only when written; until then they
// must read, compare and print exactly as empty maps do.
TEST(MessageChunk, UnsetMapsReadAsEmptyMaps) {
  fw::BaseMessageChunk unset;
  fw::BaseMessageChunk set = fw::AIMessageChunk("", Json::object());
  set.additional_kwargs = Json::object();
  EXPECT_EQ(unset, set);
  EXPECT_TRUE(unset.response_metadata.get().is_object());
  EXPECT_EQ(unset.additional_kwargs.dump(), "{}");
  EXPECT_EQ(fw::to_string(unset), "AIMessageChunk(content='')");
  unset.response_metadata["finish_reason"] = "stop";
  EXPECT_NE(unset, set);
  EXPECT_EQ(unset.response_metadata, (Json{{"finish_reason", "stop"}}));
  EXPECT_EQ(fw::to_string(unset), "AIMessageChunk(content='', response_metadata={'finish_reason': 'stop'})");
  auto calls = fw::_convert_delta_to_message_chunk({{"content", nullptr}, {"tool_calls", {{{"id", "t1"}}}}},
                                                   fw::ChunkClass::AI);
  EXPECT_EQ(calls.additional_kwargs, (Json{{"tool_calls", {{{"id", "t1"}}}}}));
  fw::BaseMessage ai = fw::AIMessage("a");
  ai.additional_kwargs = calls.additional_kwargs;
  EXPECT_EQ(fw::convert_message_to_dict(ai).dump(), R"({"role":"assistant","content":"a","tool_calls":[{"id":"t1"}]})");
}

// A loopback server that sends `body` as one event stream.
class SseServer {
 public:
  explicit SseServer(std::string body) : body_(std::move(body)) {
    server_.server().Get("/sse", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "text/event-stream");
    });
    server_.start();
  }
  fw::ChunkStream open() {
    platform::net::Request request;
    request.url = server_.url("/sse");
    return fw::ChunkStream(request);
  }

 private:
  std::string body_;
  platform::net::testing::LoopbackServer server_;  // stopped first: its handler reads body_
};

// A chunk read without its map must give what its map gives; odd shapes must
// fall back to the map. The server sends the table as one stream.
TEST(ChunkStream, PlainChunksReadAsTheirMaps) {
  enum Plain { No, Yes, Either };
  const std::vector<std::pair<std::string, Plain>> table = {
      {R"({"id":"c","choices":[{"index":0,"delta":{"role":"assistant","content":"a"},"finish_reason":null}]})", Yes},
      {R"({"choices":[],"usage":{"total_tokens":3}})", Yes},
      {R"({"choices":[{"delta":{"reasoning_content":null,"content":null}}]})", Yes},
      {R"({"choices":[{"delta":{"reasoning_content":"th\u4e2d \"q\"\n"},"finish_reason":"stop"}]})", Yes},
      {R"({"choices":[{"finish_reason":"length"}]})", Yes},
      {R"({"choices":[{"delta":null}],"error":null})", Yes},
      {R"({"error":{"message":"e"},"error":null,"choices":[]})", Yes},
      {R"({"choices":[{"delta":{"role":"tool","content":5,"name":"x"}}]})", Yes},
      {R"({"choices":[{"delta":{"role":"function","name":"f","content":"c"}}]})", Yes},
      {R"({"choices":[{"delta":{"role":7,"content":"a","content":"b","reasoning_content":1,"reasoning_content":"r"}}]})", Yes},
      {R"({"choices":[{"delta":{"function_call":{"name":null,"arguments":"{}"}}}]})", No},
      {R"({"choices":[{"delta":{"tool_calls":[]}}]})", No},
      {R"({"choices":[{"delta":{"reasoning_content":1.5}}]})", No},
      {R"({"choices":[{"delta":{"content":"x"},"finish_reason":3}]})", No},
      {R"({"choices":[{"delta":"text"}]})", No},
      {R"({"choices":[{"delta":{"content":NaN}}]})", No},
      {R"({"choices":[{"delta":{"content":"big"}}],"n":123456789012345678901234567890})", Either},
  };
  std::string body;
  for (const auto& [text, plain] : table) body += "data: " + text + "\n\n";
  SseServer server(body + "data: [DONE]\n\n");
  fw::ChunkStream stream = server.open();
  for (const auto& [text, plain] : table) {
    SCOPED_TRACE(text);
    auto chunk = stream.next_chunk();
    ASSERT_TRUE(chunk);
    if (plain != Either) {
      EXPECT_EQ(chunk->fields != nullptr, plain == Yes);
    }
    if (!chunk->fields) continue;
    const fw::ChunkFields& f = *chunk->fields;
    Json map = chunk->map();
    ASSERT_EQ(f.has_choice, !map["choices"].empty());
    if (!f.has_choice) continue;
    const Json& choice = map["choices"][0];
    const Json& delta = choice["delta"];
    for (auto cls : {fw::ChunkClass::AI, fw::ChunkClass::Function, fw::ChunkClass::Chat}) {
      fw::BaseMessageChunk plain_chunk;
      fw::fill_delta_message_chunk(plain_chunk, f.role, f.content, f.name, cls);
      EXPECT_EQ(plain_chunk, fw::_convert_delta_to_message_chunk(delta, cls));
    }
    EXPECT_EQ(f.finish_reason ? Json(std::string(*f.finish_reason)) : Json(nullptr), choice["finish_reason"]);
    EXPECT_EQ(f.reasoning_content.has_value(), delta.contains("reasoning_content"));
    if (f.reasoning_content) {
      EXPECT_EQ(*f.reasoning_content ? Json(std::string(**f.reasoning_content)) : Json(nullptr),
                delta["reasoning_content"]);
    }
  }
  EXPECT_FALSE(stream.next_chunk());
}

// The events of a received piece are indexed as one batch. A text that does
// not split at its own bounds (two values, a broken text that shifts the
// bounds of what follows) must still read exactly as it reads on its own.
TEST(ChunkStream, BatchedChunksReadAsAlone) {
  struct Row {
    std::string event, data;
    bool plain;
    std::string content;  // when plain
  };
  const std::vector<Row> rows = {
      {"", R"({"choices":[{"delta":{"content":"a"}}]})", true, "a"},
      {"", R"({"choices":[]} {"choices":[]})", false, ""},
      {"", R"(  {"choices":[{"delta":{"content":"b"}}]}  )", true, "b"},
      {"error", R"({"error":{"message":"boom"}})", false, ""},
      {"", R"({"choices":[{"delta":{"content":"c)", false, ""},
      {"", R"({"choices":[{"delta":{"content":"d"}}]})", true, "d"},
      {"", "{\"choices\":[{\"delta\":\n{\"content\":\"e\"}}]}", true, "e"},
      {"", R"([1,2])", false, ""},
      {"", R"({"choices":[{"delta":{"content":"f"}}]}})", false, ""},
      {"", R"({"choices":[{"delta":{"content":"g"}}]})", true, "g"},
  };
  // An unclosed string spoils the index of the whole piece; without it the
  // other rows are read from the batch.
  for (int variant : {0, 1, 2}) {
    SCOPED_TRACE(variant);
    std::vector<Row> order = rows;
    if (variant == 1) std::reverse(order.begin(), order.end());
    if (variant == 2) order.erase(order.begin() + 4);
    std::string body;
    for (const auto& r : order) {
      if (!r.event.empty()) body += "event: " + r.event + "\n";
      std::size_t start = 0;
      for (std::size_t nl; (nl = r.data.find('\n', start)) != std::string::npos; start = nl + 1)
        body += "data: " + r.data.substr(start, nl - start) + "\n";
      body += "data: " + r.data.substr(start) + "\n\n";
    }
    SseServer server(body + "data: [DONE]\n\n");
    fw::ChunkStream stream = server.open();
    for (const auto& r : order) {
      SCOPED_TRACE(r.data);
      auto chunk = stream.next_chunk();
      ASSERT_TRUE(chunk);
      EXPECT_EQ(chunk->event, r.event);
      EXPECT_EQ(chunk->data, r.data);
      ASSERT_EQ(chunk->fields != nullptr, r.plain);
      if (r.plain) {
        EXPECT_EQ(chunk->fields->content, r.content);
      } else if (r.data.front() != '[') {
        EXPECT_THROW(chunk->map(), fw::ChatAPIError);
      }
    }
    EXPECT_FALSE(stream.next_chunk());
  }
}

// A piece larger than one batch is read in several; no chunk is lost or
// repeated at a batch's edge.
TEST(ChunkStream, LongPieceReadsInOrder) {
  const int n = 3000;  // about 200 KB
  std::string body;
  for (int i = 0; i < n; ++i)
    body += "data: {\"id\":\"chatcmpl-1\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + std::to_string(i) +
            "\"},\"finish_reason\":null}]}\n\n";
  SseServer server(body + "data: [DONE]\n\n");
  fw::ChunkStream stream = server.open();
  for (int i = 0; i < n; ++i) {
    auto chunk = stream.next_chunk();
    ASSERT_TRUE(chunk && chunk->fields) << i;
    ASSERT_EQ(chunk->fields->content, std::to_string(i));
  }
  EXPECT_FALSE(stream.next_chunk());
}

// `levels` lists inside each other.
std::string nested_lists(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A chunk nested past the JSON limit is never read as plain (not even where
// the fast reader's own limit would allow it) and its map is an error that
// names the limit; the stream's other chunks are read as before.
TEST(ChunkStream, DeeplyNestedChunksAreRefusedByName) {
  const std::string plain = R"({"choices":[{"delta":{"content":"a"}}]})";
  const std::vector<std::string> deep = {
      R"({"choices":[{"delta":{"content":"b"}}],"x":)" + nested_lists(600) + "}",
      R"({"choices":[{"delta":{"content":"c"}}],"x":)" + nested_lists(200000) + "}",
      nested_lists(200000),
  };
  std::string body = "data: " + plain + "\n\n";
  for (const auto& d : deep) body += "data: " + d + "\n\n";
  SseServer server(body + "data: " + plain + "\n\ndata: [DONE]\n\n");
  fw::ChunkStream stream = server.open();
  ASSERT_TRUE(stream.next_chunk()->fields);
  for (std::size_t i = 0; i < deep.size(); ++i) {
    SCOPED_TRACE(i);
    auto chunk = stream.next_chunk();
    ASSERT_TRUE(chunk);
    EXPECT_FALSE(chunk->fields);
    try {
      chunk->map();
      ADD_FAILURE() << "a chunk nested past the limit was read";
    } catch (const fw::ChatAPIError& e) {
      EXPECT_NE(std::string(e.what()).find("nested deeper than the limit of 512 levels"), std::string::npos)
          << e.what();
    }
  }
  auto last = stream.next_chunk();
  ASSERT_TRUE(last && last->fields);
  EXPECT_EQ(last->fields->content, "a");
  EXPECT_FALSE(stream.next_chunk());
}

// A chat server at 127.0.0.1: "/big/v1" streams `events` small chunks and
// "[DONE]"; "/alive/v1" sends only keep-alive comments, one every 20 ms, for
// as long as the client listens.
class ChatServer {
 public:
  explicit ChatServer(int events) {
    server_.server().Post("/big/v1/chat/completions", [events](const httplib::Request&, httplib::Response& res) {
      // Chunked, as answers are streamed: no length is declared up front.
      res.set_chunked_content_provider("text/event-stream", [events](size_t, httplib::DataSink& sink) {
        const std::string event = R"(data: {"choices":[{"delta":{"content":"0123456789"},"finish_reason":null}]})"
                                  "\n\n";
        for (int i = 0; i < events && sink.is_writable(); ++i) sink.write(event.data(), event.size());
        sink.write("data: [DONE]\n\n", 14);
        sink.done();
        return true;
      });
    });
    server_.server().Post("/alive/v1/chat/completions", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink& sink) {
        const std::string comment = ": keep-alive\n\n";
        while (!stop_ && sink.is_writable() && sink.write(comment.data(), comment.size()))
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return false;
      });
    });
    server_.start();
  }
  ~ChatServer() {
    stop_ = true;
    server_.stop();
  }
  fw::ChunkStream open(const std::string& path, fw::ChatOpenAIOptions options) const {
    options.openai_api_base = server_.url(path);
    fw::ChatOpenAI model(options);
    return model.completion_with_retry(Json::array(), nullptr, Json::object());
  }

 private:
  std::atomic<bool> stop_{false};
  platform::net::testing::LoopbackServer server_;
};

// The whole answer is capped, all events together: past the cap the stream
// is refused by name; an answer within it is read whole.
TEST(ChatOpenAI, AnAnswerPastItsCapIsRefused) {
  ChatServer server(2000);  // about 150 KB of events
  fw::ChatOpenAIOptions options;
  options.max_answer_bytes = 50000;
  try {
    fw::ChunkStream capped = server.open("/big/v1", options);
    while (capped.next_chunk()) {
    }
    ADD_FAILURE() << "an answer past its cap was read";
  } catch (const platform::net::ReplyTooLargeError& e) {
    EXPECT_NE(std::string(e.what()).find("larger than the limit of 50000 bytes in total"), std::string::npos)
        << e.what();
  }
  options.max_answer_bytes = 1 << 20;
  fw::ChunkStream whole = server.open("/big/v1", options);
  int chunks = 0;
  while (whole.next_chunk()) ++chunks;
  EXPECT_EQ(chunks, 2000);
}

// Comments keep the connection busy, so the idle limit never passes; the
// total time limit, which nothing resets, ends the stream. It is set unless
// a caller removes it.
TEST(ChatOpenAI, KeepAliveCommentsDoNotOutlastTheTotalTimeLimit) {
  EXPECT_EQ(fw::ChatOpenAIOptions{}.request_timeout, fw::kDefaultChatTimeout);
  ChatServer server(0);
  fw::ChatOpenAIOptions options;
  options.request_timeout = 0.6;
  options.idle_timeout = 0.3;
  auto t0 = std::chrono::steady_clock::now();
  try {
    fw::ChunkStream stream = server.open("/alive/v1", options);
    while (stream.next_chunk()) {
    }
    ADD_FAILURE() << "the stream ended without an error";
  } catch (const platform::net::TimeoutError& e) {
    EXPECT_NE(std::string(e.what()).find("timed out after 0.6 s"), std::string::npos) << e.what();
  }
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(500));
  EXPECT_LT(waited, std::chrono::seconds(5));
}
