// The deep-learning device runtime: which accelerators (CUDA, Apple MPS,
// Ascend NPU) this process can use, how much memory they have, and releasing
// their cached memory.
//
// No accelerator runtime is built into this system, so the process-wide
// runtime is the null runtime: every availability probe answers false, no
// device exists, memory figures are none and emptying a cache does nothing.
// Tests (and a host that embeds a real runtime) install another with
// set_runtime(); FakeRuntime is a table-driven stand-in that records what was
// asked of it.
//
// Threads: current_runtime() and set_runtime() may be called from any thread;
// the returned runtime is shared and must itself be safe for concurrent use
// (both runtimes here are). Errors: a probe may throw DeviceError; callers
// decide whether that counts as "unavailable".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error/error.hpp"

namespace platform::device {

class DeviceError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

class Runtime {
 public:
  virtual ~Runtime() = default;

  // ---- CUDA ----
  virtual bool cuda_is_available() = 0;
  virtual int cuda_device_count() = 0;
  virtual int cuda_current_device() = 0;
  virtual void cuda_set_device(int index) = 0;
  // Total memory in bytes of a device given by index, or by a device name
  // ("cuda" is the current device, "cuda:N" device N).
  virtual std::uint64_t cuda_total_memory(int index) = 0;
  virtual std::uint64_t cuda_total_memory(const std::string& device) = 0;
  // Bytes this process's tensors occupy on device `index`.
  virtual std::uint64_t cuda_memory_allocated(int index) = 0;
  virtual void cuda_empty_cache() = 0;
  virtual void cuda_ipc_collect() = 0;

  // ---- Apple MPS ----
  virtual bool mps_is_available() = 0;
  virtual void mps_empty_cache() = 0;

  // ---- Ascend NPU extension ----
  virtual bool npu_is_available() = 0;
  virtual std::uint64_t npu_total_memory(const std::string& device) = 0;
  virtual void npu_empty_cache() = 0;
};

// Nothing available; every query answers "none", every release is a no-op.
class NullRuntime : public Runtime {
 public:
  bool cuda_is_available() override { return false; }
  int cuda_device_count() override { return 0; }
  int cuda_current_device() override { return 0; }
  void cuda_set_device(int index) override;
  std::uint64_t cuda_total_memory(int index) override;
  std::uint64_t cuda_total_memory(const std::string& device) override;
  std::uint64_t cuda_memory_allocated(int index) override;
  void cuda_empty_cache() override {}
  void cuda_ipc_collect() override {}
  bool mps_is_available() override { return false; }
  void mps_empty_cache() override {}
  bool npu_is_available() override { return false; }
  std::uint64_t npu_total_memory(const std::string& device) override;
  void npu_empty_cache() override {}
};

// A runtime described by a table, for tests. Probes marked as failing throw
// DeviceError; every call is appended to calls() ("cuda_empty_cache",
// "cuda_set_device 2", ...).
class FakeRuntime : public Runtime {
 public:
  struct Gpu {
    std::uint64_t total = 0;       // bytes
    std::uint64_t allocated = 0;   // bytes
    bool fails = false;            // every query of this device throws
  };
  bool cuda = false, mps = false, npu = false;
  bool cuda_probe_fails = false, mps_probe_fails = false, npu_probe_fails = false;
  std::vector<Gpu> gpus;
  std::uint64_t npu_total = 0;  // bytes

  bool cuda_is_available() override;
  int cuda_device_count() override;
  int cuda_current_device() override;
  void cuda_set_device(int index) override;
  std::uint64_t cuda_total_memory(int index) override;
  std::uint64_t cuda_total_memory(const std::string& device) override;
  std::uint64_t cuda_memory_allocated(int index) override;
  void cuda_empty_cache() override { record("cuda_empty_cache"); }
  void cuda_ipc_collect() override { record("cuda_ipc_collect"); }
  bool mps_is_available() override;
  void mps_empty_cache() override { record("mps_empty_cache"); }
  bool npu_is_available() override;
  std::uint64_t npu_total_memory(const std::string& device) override;
  void npu_empty_cache() override { record("npu_empty_cache"); }

  std::vector<std::string> calls() const;

 private:
  void record(const std::string& call);
  const Gpu& gpu(int index);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  int current_ = 0;
};

// The process-wide runtime (the null runtime unless another was installed).
std::shared_ptr<Runtime> current_runtime();
// Installs `runtime`; nullptr puts the null runtime back. Returns the previous one.
std::shared_ptr<Runtime> set_runtime(std::shared_ptr<Runtime> runtime);

// Total memory of `device` in GiB (bytes / 1024^3), unrounded.
inline double gib(std::uint64_t bytes) { return static_cast<double>(bytes) / 1073741824.0; }

}  // namespace platform::device
