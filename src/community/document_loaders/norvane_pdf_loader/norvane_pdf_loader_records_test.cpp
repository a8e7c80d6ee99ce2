// Picture recognition of the structured loader: asked for during the walk,
// run on the shared team a few at a time, collected in the order asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_records.hpp"
#include "host/utils/ocr.hpp"
#include "platform/pool/pool.hpp"

namespace npl = community::document_loaders::norvane_pdf_loader;

namespace {

std::vector<unsigned char> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Puts a stand-in recogniser in place for one test; it reads a picture's
// bytes as its text, after `delay`, and counts how many run at once.
class SlowReader {
 public:
  explicit SlowReader(std::chrono::milliseconds delay, std::string fail_on = "") {
    previous_ = host::utils::ocr::set_image_ocr_hook([this, delay, fail_on](std::string_view bytes) {
      const int now = ++running_;
      ++started_;
      for (int seen = most_.load(); now > seen && !most_.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(delay);
      --running_;
      if (!fail_on.empty() && bytes == fail_on) throw std::runtime_error("engine cannot start");
      return "text of " + std::string(bytes);
    });
  }
  ~SlowReader() { host::utils::ocr::set_image_ocr_hook(previous_); }
  int most() const { return most_.load(); }
  int started() const { return started_.load(); }

 private:
  std::atomic<int> running_{0}, most_{0}, started_{0};
  host::utils::ocr::OcrHook previous_;
};

bool multi_core() { return platform::pool::Workers::shared().size() >= 2; }

}  // namespace

// Recognition begins when a picture is asked for, not when the walk ends;
// no more than two pictures are read at once (each reader keeps an engine
// of its own), and the texts come back in the order asked.
TEST(PdfLoaderPictureReading, StartsAtOnceRunsAFewAtATimeAndKeepsTheOrder) {
  SlowReader reader(std::chrono::milliseconds(30));
  npl::PictureMemo memo;
  std::vector<std::shared_ptr<npl::Json>> records;
  for (int k = 0; k < 9; ++k) {
    const std::string id = "p" + std::to_string(k);
    memo.by_id[id].bytes = bytes_of(id);
    memo.ask(id, 0, memo.by_id[id].bytes);
    records.push_back(std::make_shared<npl::Json>(npl::Json::object()));
    memo.waiting.emplace_back(records.back(), id);
  }
  if (multi_core()) {
    // The walk has not finished, yet pictures are being read.
    for (int i = 0; i < 500 && reader.started() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(reader.started(), 0);
  }
  npl::recognise_pictures(memo, {});
  for (int k = 0; k < 9; ++k) EXPECT_EQ((*records[k])["content"], "text of p" + std::to_string(k));
  EXPECT_LE(reader.most(), 2);
  if (multi_core()) {
    EXPECT_GE(reader.most(), 2);
  }
  EXPECT_TRUE(memo.pending.empty());
  EXPECT_TRUE(memo.waiting.empty());
}

// The earliest failing picture's error is raised once the readings stop;
// pictures after it are not all read.
TEST(PdfLoaderPictureReading, FirstFailureIsRaisedAfterTheWorkStops) {
  SlowReader reader(std::chrono::milliseconds(5), "p2");
  npl::PictureMemo memo;
  for (int k = 0; k < 40; ++k) {
    const std::string id = "p" + std::to_string(k);
    memo.by_id[id].bytes = bytes_of(id);
    memo.ask(id, 0, memo.by_id[id].bytes);
  }
  EXPECT_THROW(
      {
        try {
          npl::recognise_pictures(memo, {});
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "engine cannot start");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_LT(reader.started(), 40);
}

// A walk that fails after asking leaves the memo behind with readings under
// way: it is dropped without waiting for the rest, and no reading outlives it.
TEST(PdfLoaderPictureReading, MemoDroppedMidWalkStopsTheReadings) {
  SlowReader reader(std::chrono::milliseconds(20));
  {
    npl::PictureMemo memo;
    for (int k = 0; k < 30; ++k) {
      const std::string id = "p" + std::to_string(k);
      memo.by_id[id].bytes = bytes_of(id);
      memo.ask(id, 0, memo.by_id[id].bytes);
    }
  }
  const int started = reader.started();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(reader.started(), started);  // nothing began after the memo went
  EXPECT_LT(started, 30);
}
