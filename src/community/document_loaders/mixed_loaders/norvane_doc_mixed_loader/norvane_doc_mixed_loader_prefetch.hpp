// Private to the Word mixed loader: picture work ahead of the body walk.
//
// Each distinct picture costs a full decode, an RGB conversion and a JPEG
// encoding, far more than the walk spends on a page of text. PicturePrefetch
// prepares the document's image parts on a few worker threads while the walk
// goes on; the walk takes each result when it reaches the picture, helps
// with the next ones while a worker finishes it, or prepares it itself when
// no worker has started on it yet. A part the walk never shows is prepared
// for nothing, which costs time on helper threads only.
//
// A prepared picture is exactly what the walk would have made on its own
// (same decoding, same error text), and workers never log: every message is
// still written by the walk, in body order, so results and logs do not
// depend on timing.
//
// Threads: the owner's thread calls take(); workers only read the document
// (whose package serialises reads). The destructor stops and joins them, so
// the document must outlive the prefetch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/image.hpp"
#include "platform/office/office.hpp"
#include "platform/pool/pool.hpp"

namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader {

// One image part as the loader keeps it: the picture (as its JPEG, pixels not
// kept) or the text of why it could not be read, and its JPEG as base64 (or
// the error the encoder raised).
struct PreparedPicture {
  std::optional<platform::image::Image> image;
  std::string error;
  std::string base64;
  std::exception_ptr encode_error;
};

// Reads and decodes the image part (pixels included, so damaged data fails
// here) and converts it to RGB; throws what the package or image layer raises.
platform::image::Image decode_picture(const platform::office::docx::Document& document, const std::string& id,
                                      const std::string& part_name);

// decode_picture() with its error kept as text, then the base64 JPEG. The
// decoded pixels are held only from decoding to encoding, within the shared
// pixel budget (image.hpp); the result keeps the picture as its JPEG (same
// size, RGB), undecoded. Never throws.
PreparedPicture prepare_picture(const platform::office::docx::Document& document, const std::string& id,
                                const std::string& part_name);

// The picture's JPEG at the encoder's default quality, as base64 text.
std::string jpeg_base64(const platform::image::Image& image);

class PicturePrefetch {
 public:
  // Works on at most `max_workers` threads, the walk's own counted: starts up
  // to max_workers - 1 threads (none when the document has fewer than two
  // image parts; fewer when threads cannot be started). Throws
  // std::invalid_argument for a count below 1.
  PicturePrefetch(const platform::office::docx::Document& document, platform::pool::WorkerCount max_workers);
  ~PicturePrefetch();
  PicturePrefetch(const PicturePrefetch&) = delete;
  PicturePrefetch& operator=(const PicturePrefetch&) = delete;

  // The prepared part, waiting for a worker busy with it or doing the work
  // here when none has started; nullopt when the part is not planned or was
  // taken before.
  std::optional<PreparedPicture> take(const std::string& part_name);

  // Worker count for this machine, the walk's thread included.
  static platform::pool::WorkerCount default_workers();

 private:
  enum State : int { kPending, kBusy, kDone, kTaken };
  struct Slot {
    std::string id, part_name;
    std::atomic<int> state{kPending};
    PreparedPicture result;
    bool redo = false;  // the worker failed outside prepare_picture's own handling
  };
  void work();
  // Prepares the next unclaimed part in body order; false when none is left.
  bool run_next();
  bool claim(Slot& slot);
  void finish(Slot& slot);

  const platform::office::docx::Document& document_;
  std::vector<std::unique_ptr<Slot>> slots_;  // body order
  std::map<std::string, Slot*> by_part_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::thread> workers_;
};

}  // namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader
