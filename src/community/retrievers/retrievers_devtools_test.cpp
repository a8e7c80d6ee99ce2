// `norvane retrieve` as a person runs it: options it does not take, options
// that would carry a secret and missing required ones are usage errors; a
// failing knowledge base is named, with its reason, while the others'
// documents still print.
#include <gtest/gtest.h>

#include "community/retrievers/retrievers_testing.hpp"
#include "host/module_loader.hpp"
#include "platform/net/server_testing.hpp"

using Json = nlohmann::ordered_json;

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

// Looks the command up in the loader's registry, so its registration is tested too. The lookup
// comes before the captures start, so a missing command throws without leaving output redirected.
Outcome retrieve(const std::vector<std::string>& args) {
  const auto* cmd = host::module_loader::find_command("retrieve");
  if (!cmd) throw std::runtime_error("no retrieve command");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int status = cmd->command(args);
  std::string out = ::testing::internal::GetCapturedStdout();
  // Braced initialisers are evaluated from left to right, and status and out are already stored
  // when the error stream is collected.
  return {status, out, ::testing::internal::GetCapturedStderr()};
}

}  // namespace

TEST(RetrieveCommand, UnknownAndSecretOptionsAreUsageErrors) {
  // Each case must fail before any service is called. "--tavily=1" is refused because a flag takes
  // no value, and "--tavily-api-key" because its name contains "key". A stray word is reported by
  // position, counted from 1 with the retriever's name first, hence "position 2".
  struct Case {
    std::vector<std::string> args;
    std::string named;  // what the error line names
  } cases[] = {
      {{"gateway", "--question", "q", "--app-id", "1", "--limt", "2"}, "--limt"},
      {{"gateway", "--question", "q", "--app-id", "1", "--cookie", "sid=SECRET-VALUE"}, "--cookie"},
      {{"web", "--query", "q", "--api-key=SECRET-VALUE"}, "--api-key"},
      {{"web", "--query", "q", "--tavily-api-key", "SECRET-VALUE"}, "--tavily-api-key"},
      {{"fusion", "--question", "q", "--kb-id", "1", "--token", "SECRET-VALUE"}, "--token"},
      {{"fusion", "--question", "q", "--app-id", "1"}, "--app-id"},
      {{"gateway", "--question", "q", "--question", "r", "--app-id", "1"}, "--question"},
      {{"gateway", "--question", "q", "--app-id"}, "--app-id"},
      {{"web", "--query", "q", "--tavily=1"}, "--tavily"},
      {{"gateway", "SECRET-VALUE"}, "position 2"},
      // Without what it retrieves for, a retriever has nothing to do.
      {{"fusion", "--kb-id", "1"}, "needs --question"},
      {{"fusion", "--question", "q"}, "needs --kb-id"},
      {{"gateway", "--question", "q", "--limit", "2"}, "needs --app-id"},
      {{"nothing"}, "nothing"},
  };
  for (const auto& c : cases) {
    Outcome r = retrieve(c.args);
    EXPECT_EQ(r.status, 2) << c.named;
    // Usage errors go to standard error alone, so a reader of the JSON Lines output receives
    // nothing.
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("SECRET-VALUE"), std::string::npos) << r.err;
  }
}

TEST(RetrieveCommand, AFailingKnowledgeBaseIsNamedAndTheOthersPrint) {
  platform::net::testing::LoopbackServer server;
  server.server().Post("/api/graph/query", [](const httplib::Request& req, httplib::Response& res) {
    Json body = Json::parse(req.body);
    // The comparison is with a number because the command parses "500" from its arguments as JSON.
    if (body["kb_id"] == 500) {
      res.status = 500;
      // The line break in this text must come out as a space, so that each failure stays on one
      // line of standard error.
      res.set_content("index\nunavailable", "text/plain");
      return;
    }
    // The chunk text carries the id, which shows whose documents were printed. page_content is
    // left empty, so the text can only come from this metadata.
    Json meta = {{"doc_type", nullptr}, {"data", {{{"text", "chunk of " + body["kb_id"].dump()}}}}};
    res.set_content(Json{{"data", {{"response", {{{"page_content", ""}, {"metadata", meta}}}}}}}.dump(),
                    "application/json");
  });
  server.start();
  community::testing::TempConfig cfg("service:\n  zor_service:\n    default_token: t\n    zor_host: " +
                                     server.url("/api/") + "\n    graphrag_url: graph/query\n");
  // The failing id stands between two that answer, so the test also shows that a failure does not
  // cut off the one after it.
  Outcome r = retrieve({"fusion", "--question", "q", "--kb-id", "5", "--kb-id", "500", "--kb-id", "7"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("chunk of 5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("chunk of 7"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("norvane retrieve: knowledge base 500 failed: knowledge service replied HTTP 500: index "
                       "unavailable\n"),
            std::string::npos)
      << r.err;

  // Also covers the --name=VALUE form, and status 0 when no knowledge base fails.
  Outcome ok = retrieve({"fusion", "--question=q", "--kb-id", "5"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  server.stop();
}
