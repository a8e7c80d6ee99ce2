// TLS: certificates are verified unless the request says otherwise; a private
// certificate authority can be trusted through its file.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/net/net.hpp"
#include "platform/net/server_testing.hpp"

extern char** environ;
namespace net = platform::net;
namespace fs = std::filesystem;

namespace {

// Takes the arguments by value because posix_spawnp wants writable char pointers, and these must
// outlive the call. The list needs at least the program name, which is looked up on PATH, and ends
// with a null pointer. A failed spawn, a death by signal and a non-zero exit all give false.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(Tls, VerifiedByDefaultPrivateAuthorityOrOff) {
  fs::path dir = fs::temp_directory_path() / ("norvane-tls-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  // The certificate is self-signed, so it can later be passed as its own authority file. The
  // subjectAltName names the IP address because the client connects by address, not by host name.
  if (!run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}))
    GTEST_SKIP() << "openssl is not available to make a test certificate";

  httplib::SSLServer server(cert.c_str(), key.c_str());
  server.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The query and the header below carry the marker that the error text must not repeat.
  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/x?key=SECRET";

  try {
    net::send({.url = url, .headers = {{"zor-api-key", "SECRET"}}});
    ADD_FAILURE() << "an unknown certificate was accepted";
  } catch (const net::TransportError& e) {
    EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
  }
  EXPECT_EQ(net::send({.url = url, .tls = {.verify = true, .ca_file = cert}}).text, "ok");
  EXPECT_EQ(net::send({.url = url, .tls = {.verify = false}}).text, "ok");

  // listen_after_bind() returns only once the server is stopped, so joining first would hang.
  server.stop();
  t.join();
  fs::remove_all(dir);
}
