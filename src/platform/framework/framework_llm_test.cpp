#include <gtest/gtest.h>

#include "platform/framework/chat_openai.hpp"
#include "platform/framework/cypher.hpp"
#include "platform/framework/records.hpp"
#include "platform/net/test_server.hpp"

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
  platform::net::testing::LoopbackServer server;
  std::string body;
  for (const auto& [text, plain] : table) body += "data: " + text + "\n\n";
  body += "data: [DONE]\n\n";
  server.server().Get("/sse", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "text/event-stream");
  });
  server.start();
  platform::net::Request request;
  request.url = server.url("/sse");
  fw::ChunkStream stream(request);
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
