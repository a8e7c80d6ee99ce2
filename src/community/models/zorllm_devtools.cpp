// The chat model's developer driver (`norvane chat`): streams one prompt from
// an OpenAI-compatible server twice, blocking and then asynchronously, and
// prints every item in arrival order, one per line.
//
// Settings: NORVANE_CHAT_BASE_URL (default http://127.0.0.1:8000/v1),
// NORVANE_CHAT_API_KEY (default the placeholder "xx"; no real key is built
// in), NORVANE_CHAT_MODEL (default Qwen2.5-72B-Instruct-GPTQ-Int4); the
// options --base-url and --model override them.
#include <cstdlib>
#include <iostream>

#include "community/models/zorllm.hpp"
#include "host/module_loader.hpp"

namespace community::models::zorllm {
namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

int chat_command(const std::vector<std::string>& args) {
  fw::ChatOpenAIOptions options;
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
  auto stream = chain.stream(prompt);
  while (auto item = stream.next()) std::cout << fw::to_string(*item) << std::endl;
  auto run = [&] {
    auto astream = chain.astream(prompt);
    while (auto item = astream.next().get()) std::cout << fw::to_string(*item) << std::endl;
  };
  run();
  return 0;
}

const host::module_loader::Registration registration([] {
  host::module_loader::register_command(
      "chat", "chat [PROMPT] [--base-url URL] [--model NAME]   (stream a chat completion, blocking then async)",
      chat_command);
});

}  // namespace
}  // namespace community::models::zorllm
