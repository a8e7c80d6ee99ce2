// The engine pool of ocr.hpp: engines shared by threads within a budget.
#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/ocr/ocr.hpp"

namespace platform::ocr {

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Heap an engine holds once started, per language pack (Tesseract 5.3 with
// Debian's language data); "osd" is the legacy engine's script data.
std::size_t pack_size(std::string_view pack) {
  if (pack == "osd") return 32 * kMiB;
  if (pack == "eng") return 14 * kMiB;
  if (pack == "chi_sim" || pack == "chi_tra" || pack == "jpn") return 40 * kMiB;
  if (pack == "kor") return 28 * kMiB;
  return 24 * kMiB;
}

struct Pool {
  std::mutex mutex;
  std::condition_variable returned;
  std::size_t budget = kDefaultEngineBudget;
  std::size_t reserved = 0;  // engines' sizes and leased working memory
  std::size_t leased = 0;
  std::size_t engines = 0;
  std::list<std::unique_ptr<Engine>> idle;  // the most recently returned first
};

// Never destroyed, like the worker team: engines must not be released after
// the OCR library's own process-wide data at exit.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

// Leases this thread holds: such a thread never waits for another.
thread_local std::size_t held = 0;

bool same(const Options& a, const Options& b) { return !(a < b) && !(b < a); }

}  // namespace

std::size_t engine_size(const Options& options) {
  std::size_t total = 0;
  std::string_view langs = options.lang;
  while (!langs.empty()) {
    const std::size_t plus = langs.find('+');
    total += pack_size(langs.substr(0, plus));
    langs = plus == std::string_view::npos ? std::string_view() : langs.substr(plus + 1);
  }
  return std::max(total, pack_size(""));
}

std::size_t reading_size(const Raster& raster) {
  if (!raster.pixels || raster.width <= 0 || raster.height <= 0) return 0;
  const std::size_t pixels = static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height);
  // A grey picture is handed over as one channel (tesseract.cpp); a sample
  // of the pixels tells which kind this is.
  bool grey = raster.channels == 1;
  if (raster.channels == 3) {
    grey = true;
    const std::size_t step = 61;  // odd, so the samples wander across columns
    for (std::size_t i = 0; i < pixels && grey; i += step) {
      const unsigned char* p = raster.pixels + 3 * i;
      grey = p[0] == p[1] && p[1] == p[2];
    }
  }
  // Grey: the picture, the engine's copy and its grey and binary forms;
  // colour: 4 bytes a pixel twice over besides. The page analysis built over
  // them (blobs, outlines, partitions) comes to about as much again.
  return (grey ? 4 : 12) * pixels + kMiB;
}

void set_engine_budget(std::size_t bytes) {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  p.budget = bytes;
  p.returned.notify_all();
}

std::size_t engine_budget() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  return p.budget;
}

PoolState engine_pool_state() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  return {p.engines, p.leased, p.reserved};
}

EngineLease lease_engine(const Options& options, std::size_t working_bytes) {
  Pool& p = pool();
  const std::size_t size = engine_size(options);
  std::unique_lock lock(p.mutex);
  for (;;) {
    auto mine = std::find_if(p.idle.begin(), p.idle.end(), [&](const auto& e) { return same(e->options(), options); });
    const bool start = mine == p.idle.end();
    const std::size_t need = working_bytes + (start ? size : 0);
    if (p.reserved + need > p.budget) {
      // Room first from idle engines of other option sets, the least
      // recently used first.
      auto victim = std::find_if(p.idle.rbegin(), p.idle.rend(), [&](const auto& e) { return !same(e->options(), options); });
      if (victim != p.idle.rend()) {
        std::unique_ptr<Engine> gone = std::move(*victim);
        p.idle.erase(std::next(victim).base());
        p.reserved -= engine_size(gone->options());
        --p.engines;
        lock.unlock();
        gone.reset();
        lock.lock();
        continue;
      }
      if (p.leased > 0 && held == 0) {
        p.returned.wait(lock);
        continue;
      }
    }
    p.reserved += need;
    ++p.leased;
    ++held;
    if (!start) {
      Engine* engine = mine->release();
      p.idle.erase(mine);
      return EngineLease(engine, working_bytes);
    }
    ++p.engines;
    lock.unlock();
    try {
      return EngineLease(new Engine(options), working_bytes);
    } catch (...) {
      lock.lock();
      p.reserved -= need;
      --p.leased;
      --p.engines;
      --held;
      p.returned.notify_all();
      throw;
    }
  }
}

EngineLease::EngineLease(EngineLease&& other) noexcept
    : engine_(std::exchange(other.engine_, nullptr)), working_(other.working_) {}

EngineLease::~EngineLease() {
  if (!engine_) return;
  std::unique_ptr<Engine> engine(engine_);
  const std::size_t size = engine_size(engine->options());
  try {
    engine->reset();
  } catch (...) {
    engine.reset();  // an engine that cannot be reset is not lent again
  }
  Pool& p = pool();
  {
    std::lock_guard lock(p.mutex);
    p.reserved -= working_;
    --p.leased;
    --held;
    if (engine) {
      p.idle.push_front(std::move(engine));
    } else {
      --p.engines;
      p.reserved -= size;
    }
  }
  p.returned.notify_all();
}

}  // namespace platform::ocr
