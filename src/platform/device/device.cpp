/*
 * Implements the null and the fake runtime, and the process-wide slot that holds the one in use.
 * The null runtime refuses questions about a particular device with DeviceError, while the fake
 * answers from its table. The fake's mutex covers its call record and current index but not the
 * table, so fill the table before other threads use it.
 */
#include "platform/device/device.hpp"

namespace platform::device {

namespace {

[[noreturn]] void no_device(const std::string& what) {
  throw DeviceError("no " + what + " device: this process has no accelerator runtime");
}

// "cuda" is the current device; "cuda:N" is device N.
int cuda_index(const std::string& device, int current) {
  auto colon = device.find(':');
  if (colon == std::string::npos) return current;
  try {
    // `used` is how many characters stoi read, and it must cover all the text after the colon:
    // "cuda:12" reads 2 of 2, "cuda:1x" only 1 of 2. An empty or too large number makes stoi
    // throw, and both cases end in the DeviceError below.
    std::size_t used = 0;
    int index = std::stoi(device.substr(colon + 1), &used);
    if (used == device.size() - colon - 1) return index;
  } catch (const std::exception&) {
  }
  throw DeviceError("invalid CUDA device name '" + device + "'");
}

std::mutex g_mutex;
std::shared_ptr<Runtime> g_runtime;

}  // namespace

void NullRuntime::cuda_set_device(int index) { no_device("CUDA " + std::to_string(index)); }
// no_device() does not return, so the functions with a result need no return statement.
std::uint64_t NullRuntime::cuda_total_memory(int index) { no_device("CUDA " + std::to_string(index)); }
std::uint64_t NullRuntime::cuda_total_memory(const std::string& device) { no_device(device); }
std::uint64_t NullRuntime::cuda_memory_allocated(int index) {
  no_device("CUDA " + std::to_string(index));
}
std::uint64_t NullRuntime::npu_total_memory(const std::string& device) { no_device(device); }

void FakeRuntime::record(const std::string& call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
}

std::vector<std::string> FakeRuntime::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

const FakeRuntime::Gpu& FakeRuntime::gpu(int index) {
  // The range check comes before the cast, which would turn a negative index into a huge one.
  if (index < 0 || index >= static_cast<int>(gpus.size()))
    throw DeviceError("invalid CUDA device " + std::to_string(index));
  const Gpu& g = gpus[static_cast<std::size_t>(index)];
  if (g.fails) throw DeviceError("CUDA device " + std::to_string(index) + " does not answer");
  return g;
}

bool FakeRuntime::cuda_is_available() {
  record("cuda_is_available");
  if (cuda_probe_fails) throw DeviceError("CUDA probe failed");
  return cuda;
}

int FakeRuntime::cuda_device_count() { return static_cast<int>(gpus.size()); }

int FakeRuntime::cuda_current_device() {
  std::lock_guard lock(mutex_);
  return current_;
}

void FakeRuntime::cuda_set_device(int index) {
  record("cuda_set_device " + std::to_string(index));
  // Called only for its checks: a bad or failing device throws here, after the call was recorded
  // but before the current device changes.
  gpu(index);
  // Taken only now because record() locks the same non-recursive mutex.
  std::lock_guard lock(mutex_);
  current_ = index;
}

std::uint64_t FakeRuntime::cuda_total_memory(int index) { return gpu(index).total; }

std::uint64_t FakeRuntime::cuda_total_memory(const std::string& device) {
  return gpu(cuda_index(device, cuda_current_device())).total;
}

std::uint64_t FakeRuntime::cuda_memory_allocated(int index) { return gpu(index).allocated; }

bool FakeRuntime::mps_is_available() {
  record("mps_is_available");
  if (mps_probe_fails) throw DeviceError("MPS probe failed");
  return mps;
}

bool FakeRuntime::npu_is_available() {
  record("npu_is_available");
  if (npu_probe_fails) throw DeviceError("NPU probe failed");
  return npu;
}

std::uint64_t FakeRuntime::npu_total_memory(const std::string& device) {
  if (!npu) no_device(device);
  return npu_total;
}

std::shared_ptr<Runtime> current_runtime() {
  std::lock_guard lock(g_mutex);
  if (!g_runtime) g_runtime = std::make_shared<NullRuntime>();
  // The caller's shared pointer keeps this runtime alive even if another is installed meanwhile.
  return g_runtime;
}

std::shared_ptr<Runtime> set_runtime(std::shared_ptr<Runtime> runtime) {
  std::lock_guard lock(g_mutex);
  // Never null, so passing the result back to set_runtime() restores the earlier state.
  auto previous = g_runtime ? g_runtime : std::make_shared<NullRuntime>();
  g_runtime = runtime ? std::move(runtime) : std::make_shared<NullRuntime>();
  return previous;
}

}  // namespace platform::device
