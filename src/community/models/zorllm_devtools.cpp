// The chat model's developer driver (`norvane chat`): streams one prompt from
// an OpenAI-compatible server twice, blocking and then asynchronously, and
// prints every item in arrival order, one per line.
//
// Settings: NORVANE_CHAT_BASE_URL (default http://127.0.0.1:8000/v1),
// NORVANE_CHAT_API_KEY (default the placeholder "xx"; no real key is built
// in), NORVANE_CHAT_MODEL (default Qwen2.5-72B-Instruct-GPTQ-Int4); the
// options --base-url and --model override them. NORVANE_CHAT_CONNECT_TIMEOUT
// (default 10), NORVANE_CHAT_IDLE_TIMEOUT (default 300) and
// NORVANE_CHAT_TIMEOUT (default 1800) are the seconds allowed to connect, to
// wait for the next received byte and for each whole answer;
// NORVANE_CHAT_MAX_ANSWER_MB (default 32) caps each answer's stream in MiB.
// Output that cannot be written ends the run (the host program reports it).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "community/models/zorllm.hpp"
#include "host/module_loader.hpp"

namespace community::models::zorllm {
namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

// A positive number of `unit` from the environment; nullopt (with the
// reason on standard error) for anything else.
std::optional<double> positive_setting(const char* name, double fallback, const char* unit) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  double value = std::strtod(v, &end);
  if (*end != '\0' || !std::isfinite(value) || !(value > 0)) {
    std::cerr << "norvane chat: " << name << " must be a positive number of " << unit << "\n";
    return std::nullopt;
  }
  return value;
}

int chat_command(const std::vector<std::string>& args) {
  fw::ChatOpenAIOptions options;
  auto connect = positive_setting("NORVANE_CHAT_CONNECT_TIMEOUT", 10.0, "seconds");
  auto idle = positive_setting("NORVANE_CHAT_IDLE_TIMEOUT", 300.0, "seconds");
  auto total = positive_setting("NORVANE_CHAT_TIMEOUT", fw::kDefaultChatTimeout, "seconds");
  auto answer_mb = positive_setting("NORVANE_CHAT_MAX_ANSWER_MB", fw::kDefaultMaxAnswerBytes / 1048576.0, "MiB");
  if (!connect || !idle || !total || !answer_mb) return 2;
  options.connect_timeout = connect;
  options.idle_timeout = idle;
  options.request_timeout = total;
  // At least one byte, and no more than a size can hold.
  options.max_answer_bytes =
      static_cast<std::size_t>(std::clamp(*answer_mb * 1048576.0, 1.0, static_cast<double>(SIZE_MAX / 2)));
  options.model = env_or("NORVANE_CHAT_MODEL", "Qwen2.5-72B-Instruct-GPTQ-Int4");
  options.openai_api_base = env_or("NORVANE_CHAT_BASE_URL", "http://127.0.0.1:8000/v1");
  options.openai_api_key = env_or("NORVANE_CHAT_API_KEY", "xx");
  std::string prompt = "1+2=";
  bool have_prompt = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--base-url" || a == "--model") && i + 1 < args.size()) {
      (a == "--base-url" ? options.openai_api_base : options.model) = args[++i];
    } else if (!a.empty() && a[0] != '-' && !have_prompt) {
      prompt = a;
      have_prompt = true;
    } else {
      std::cerr << "norvane chat: unknown argument " << a << "\n";
      return 2;
    }
  }
  ZORLLM chain(options);
  // A reader gone or a full disk ends the run early; closing the stream
  // aborts its transfer.
  auto stream = chain.stream(prompt);
  while (auto item = stream.next()) {
    if (!(std::cout << fw::to_string(*item) << std::endl)) return 1;
  }
  auto astream = chain.astream(prompt);
  while (auto item = astream.next().get()) {
    if (!(std::cout << fw::to_string(*item) << std::endl)) return 1;
  }
  return 0;
}

const host::module_loader::Registration registration([] {
  host::module_loader::register_command(
      "chat", "chat [PROMPT] [--base-url URL] [--model NAME]   (stream a chat completion, blocking then async)",
      chat_command);
});

}  // namespace
}  // namespace community::models::zorllm
