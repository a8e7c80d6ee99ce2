// Transfers through the net_curl backend module, loaded on the first one.
#include "platform/net/transfer.hpp"

#include "platform/backend/backend.hpp"

namespace platform::net::detail {

namespace {

// The accessor through which all members below reach the module. It names the module and its entry
// point, and makes TransportError the type for a failed load.
const TransferOps& ops() {
  return platform::backend::layer_table<TransferOps, TransportError>("net_curl", "norvane_net_curl_v1",
                                                                     "cannot open connections");
}

}  // namespace

// If start() throws, the object was never constructed and its destructor does not run, so finish()
// is not called for a transfer that was never made.
Transfer::Transfer(const Request& request, std::function<void(const char*, std::size_t)> sink,
                   std::stop_token stop)
    : transfer_(ops().start(request, std::move(sink), std::move(stop))) {}

// Pairs with start() in the constructor. Copying is deleted, so no second object can finish the
// same pointer.
Transfer::~Transfer() { ops().finish(transfer_); }

bool Transfer::pump() { return ops().pump(transfer_); }
bool Transfer::headers_done() const { return ops().headers_done(transfer_); }
long Transfer::status() const { return ops().status(transfer_); }
const Headers& Transfer::headers() const { return ops().headers(transfer_); }
const std::string& Transfer::url() const { return ops().url(transfer_); }
void Transfer::abort() { ops().abort(transfer_); }
bool Transfer::finished() const { return ops().finished(transfer_); }
void Transfer::limit_body(std::size_t bytes) { ops().limit_body(transfer_, bytes); }
long long Transfer::content_length() const { return ops().content_length(transfer_); }
std::string Transfer::where() const { return ops().where(transfer_); }

}  // namespace platform::net::detail
