#include <gtest/gtest.h>

#include "platform/framework/chat_openai.hpp"
#include "platform/framework/cypher.hpp"
#include "platform/framework/records.hpp"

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
