// Memory of reading one large reply: a child process serves a reply whose
// single record holds MB megabytes of text; this process reads it and prints
// its peak resident memory growth against the reply's size.
//
//   bench_reply_memory reply [MB]   knowledge-service client (a status-200
//                                   reply read whole, parsed, made a record)
//   bench_reply_memory event [MB]   chat model stream: one server event of MB
//                                   megabytes, then "[DONE]"
//
// Default 50 MB (under the 64 MiB caps; the caps are raised to fit larger sizes).
// One measure per process: the peak is the process's high-water mark.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "community/models/zorllm.hpp"
#include "community/retrievers/fusion_retriever.hpp"
#include "platform/net/server_testing.hpp"

namespace {

using Json = nlohmann::ordered_json;

long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The reply of `mode` whose record holds `size` bytes of text.
std::pair<std::string, const char*> reply_of(const std::string& mode, std::size_t size) {
  std::string text(size, 'x');
  if (mode == "reply") {
    Json reply = {{"data", {{"response", {{{"page_content", text}, {"metadata", Json::object()}}}}}}};
    return {reply.dump(), "application/json"};
  }
  Json chunk = {{"choices", {{{"delta", {{"content", text}}}, {"finish_reason", "stop"}}}}};
  return {"data: " + chunk.dump() + "\n\ndata: [DONE]\n\n", "text/event-stream"};
}

// Serves the reply to every POST until killed; returns its pid and port. The
// reply is made in the child, so this process's peak is the reader's alone.
pid_t serve(const std::string& mode, std::size_t size, int& port) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto [body, type] = reply_of(mode, size);
    platform::net::testing::LoopbackServer server;
    server.server().Post(R"(/.*)", [&body, type = type](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, type);
    });
    server.start();
    int p = server.port();
    if (write(fds[1], &p, sizeof p) != sizeof p) _exit(1);
    close(fds[1]);
    pause();
    _exit(0);
  }
  close(fds[1]);
  if (read(fds[0], &port, sizeof port) != sizeof port) std::exit(1);
  close(fds[0]);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "reply";
  std::size_t mb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50;
  std::size_t size = mb << 20;
  int port = 0;
  pid_t child = serve(mode, size, port);
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  long before = peak_kb();
  std::size_t got = 0;
  if (mode == "reply") {
    community::retrievers::fusion_retriever::MultiSrcService client("t", base + "/q", 60, {}, size + (1 << 20));
    auto docs = client.query(1, "q", Json::object());
    got = docs.empty() ? 0 : docs[0].page_content.size();
  } else {
    platform::framework::ChatOpenAIOptions o;
    o.openai_api_base = base + "/v1";
    o.max_reply_bytes = size + (1 << 20);
    o.max_answer_bytes = size + (1 << 20);
    community::models::zorllm::ZORLLM model(o);
    auto s = model.stream("q");
    while (auto m = s.next()) got += m->content.size();
  }
  long after = peak_kb();
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  double grown = static_cast<double>(after - before) / 1024.0;
  std::printf("%s of %zu MB: read %zu MB; peak resident memory grew by %.0f MB (%.1fx the reply)\n", mode.c_str(), mb,
              got >> 20, grown, grown / static_cast<double>(mb));
  return 0;
}
