// Streaming overhead: a loopback server streams N chat chunks over SSE; the
// time `curl -N` takes to receive the stream is compared with the time the
// chat model's public stream takes to receive, parse and dispatch every chunk
// (messages and a token callback per chunk).
//
// usage: bench_sse [CHUNKS] [--per-event] [--stream-only]   (default 100000;
// --per-event makes the server write every event on its own, as a generating
// server does; --stream-only runs ZORLLM.stream alone, for a profiler)
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "community/models/zorllm.hpp"
#include "platform/net/server_testing.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that curl runs
// with this process's environment.
extern char** environ;

namespace {

// Counts token callbacks. Each round makes a new one, so the count starts from zero and covers a
// single round.
struct Counter : platform::framework::BaseCallbackHandler {
  std::size_t tokens = 0;
  void on_llm_new_token(const std::string&, const std::string&, const platform::framework::ChatGenerationChunk&) override {
    ++tokens;
  }
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Returns the wall time from spawning curl to its exit, so starting the process is part of the
// figure. The output goes to /dev/null, which keeps disk writes out of it.
double run_curl(const std::string& url) {
  std::vector<std::string> argv_s = {"curl", "-sS", "-N", "-o", "/dev/null", "-X", "POST", "-H",
                                     "Content-Type: application/json", "--data",
                                     "{\"messages\": [{\"role\": \"user\", \"content\": \"x\"}]}", url};
  // These pointers refer into argv_s, which must stay alive and unchanged until the spawn; the
  // list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  int chunks = 100000;
  bool per_event = false, stream_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--per-event") per_event = true;
    else if (a == "--stream-only") stream_only = true;
    else chunks = std::stoi(a);
  }
  std::string event;
  {
    // One event is serialised once and repeated, so every chunk has the same length; the per-event
    // writes below rely on that.
    nlohmann::ordered_json c = {{"id", "chatcmpl-1"}, {"object", "chat.completion.chunk"}, {"model", "bench"},
                                {"choices", {{{"index", 0}, {"delta", {{"content", "tok "}}}, {"finish_reason", nullptr}}}}};
    event = "data: " + c.dump() + "\n\n";
  }
  std::string body;
  // The spare 64 bytes leave room for the 14-byte "[DONE]" event, so the body is never reallocated
  // while it grows.
  body.reserve(event.size() * chunks + 64);
  for (int i = 0; i < chunks; ++i) body += event;
  body += "data: [DONE]\n\n";

  platform::net::testing::LoopbackServer server;
  server.server().Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    // The provider runs after the handler has returned. It may hold references because body, event
    // and per_event belong to main and are declared before the server.
    res.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& sink) {
      // Per event, each write starts at an event boundary and the last one carries only "[DONE]".
      // In 64 KiB pieces a write can end inside an event, which the reader then has to join with
      // the next piece.
      const std::size_t piece = per_event ? event.size() : 64 * 1024;
      for (std::size_t off = 0; off < body.size(); off += piece)
        if (!sink.write(body.data() + off, std::min(piece, body.size() - off))) return false;
      sink.done();
      return true;
    });
  });
  server.start();

  double best_curl = 1e9, best_ours = 1e9, best_events = 1e9, best_async = 1e9;
  std::size_t messages = 0, tokens = 0;
  for (int round = 0; round < (stream_only ? 10 : 3); ++round) {
    if (!stream_only) best_curl = std::min(best_curl, run_curl(server.url("/v1/chat/completions")));
    if (!stream_only) {
      // Transport and SSE framing alone, without JSON or dispatch.
      platform::net::Request r;
      // The server ignores the request body, so an empty object gets the same stream as a real
      // chat request.
      r.method = "POST";
      r.url = server.url("/v1/chat/completions");
      r.body = "{}";
      auto t0 = std::chrono::steady_clock::now();
      platform::net::EventSource events(r);
      std::size_t n = 0;
      while (events.next_view()) ++n;
      best_events = std::min(best_events, seconds_since(t0));
    }
    platform::framework::ChatOpenAIOptions o;
    o.model = "bench";
    o.openai_api_base = server.url("/v1");
    o.openai_api_key = "bench";
    auto counter = std::make_shared<Counter>();
    o.callbacks = {counter};
    community::models::zorllm::ZORLLM model(o);
    auto t0 = std::chrono::steady_clock::now();
    auto stream = model.stream("x");
    // Declared outside the loop for the final report, so it must be reset or it would add up over
    // the rounds.
    messages = 0;
    while (auto m = stream.next()) ++messages;
    best_ours = std::min(best_ours, seconds_since(t0));
    // Read before the astream pass, which uses the same model and therefore the same counter.
    tokens = counter->tokens;
    if (stream_only) continue;
    auto t1 = std::chrono::steady_clock::now();
    auto astream = model.astream("x");
    // Each get() waits for one message before the next is asked for; an empty message ends the
    // stream.
    while (astream.next().get()) {
    }
    best_async = std::min(best_async, seconds_since(t1));
  }
  std::printf("chunks=%d bytes=%zu server writes=%s\n", chunks, body.size(), per_event ? "per event" : "64 KiB");
  if (stream_only) {
    std::printf("ZORLLM.stream:  %.3f s  (%zu messages, %zu token callbacks)\n", best_ours, messages, tokens);
    return 0;
  }
  std::printf("curl -N:        %.3f s\n", best_curl);
  std::printf("SSE events only: %.3f s\n", best_events);
  std::printf("ZORLLM.stream:  %.3f s  (%zu messages, %zu token callbacks)\n", best_ours, messages, tokens);
  std::printf("ZORLLM.astream: %.3f s\n", best_async);
  // Above 1 the model's stream is slower than curl: 0.6 s against 0.3 s prints 2.00x.
  std::printf("ratio:          %.2fx\n", best_ours / best_curl);
  return 0;
}
