// Picture work ahead of the Word mixed loader's body walk (see the header).
#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader/norvane_doc_mixed_loader_prefetch.hpp"

#include <algorithm>
#include <system_error>

#include "platform/text/text.hpp"

namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader {

using platform::image::Image;
namespace docx = platform::office::docx;

namespace {

// Enough to hide the picture work of a picture-heavy document behind the
// walk without taking over a shared machine.
constexpr platform::pool::WorkerCount kMaxWorkers = 5;  // the walk and four helpers

}  // namespace

Image decode_picture(const docx::Document& document, const std::string& id, const std::string& part_name) {
  Image rgb = Image::open(document.image_blob(id), document.name() + "!" + part_name).convert("RGB");
  rgb.decode();
  return rgb;
}

std::string jpeg_base64(const Image& image) {
  return platform::text::base64_encode(image.encode_jpeg(75));  // the encoder's default quality
}

PreparedPicture prepare_picture(const docx::Document& document, const std::string& id,
                                const std::string& part_name) {
  PreparedPicture out;
  const std::string name = document.name() + "!" + part_name;
  std::optional<Image> rgb;
  platform::image::PixelBudget::Lease lease;
  try {
    const Image opened = Image::open(document.image_blob(id), name);
    // Opening read the header only: decoding waits for room in the shared
    // pixel budget, so the helper threads never hold more than it at once.
    lease = platform::image::PixelBudget::shared().acquire(platform::image::decode_cost(opened));
    rgb = opened.convert("RGB");
    rgb->decode();
  } catch (const std::exception& e) {
    out.error = e.what();
    return out;
  }
  try {
    const std::string jpeg = rgb->encode_jpeg(75);  // the encoder's default quality
    out.base64 = platform::text::base64_encode(jpeg);
    // The pixels and their room go now; the picture stays as its JPEG, the
    // same size and mode, decoded again only if someone asks for pixels.
    out.image = Image::open(jpeg, name);
  } catch (...) {
    out.encode_error = std::current_exception();
    out.image = std::move(rgb);
  }
  return out;
}

platform::pool::WorkerCount PicturePrefetch::default_workers() {
  return std::min(kMaxWorkers, platform::pool::one_per_core());
}

PicturePrefetch::PicturePrefetch(const docx::Document& document, platform::pool::WorkerCount max_workers)
    : document_(document) {
  platform::pool::check_max_workers(max_workers);
  if (max_workers == 1) return;
  // The main part's image parts in relationship order, which writers keep in
  // body order; a scan of the body for the ids would cost the walk more than
  // it saves.
  for (const std::string& id : document.related_part_ids()) {
    const docx::RelatedPart& part = document.related_part(id);
    if (!part.is_image() || by_part_.count(part.part_name) != 0) continue;
    auto slot = std::make_unique<Slot>();
    slot->id = id;
    slot->part_name = part.part_name;
    by_part_.emplace(part.part_name, slot.get());
    slots_.push_back(std::move(slot));
  }
  if (slots_.size() < 2) return;
  const auto workers = std::min(static_cast<std::size_t>(max_workers - 1), slots_.size());
  try {
    for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked: the walk does what they leave.
  }
}

PicturePrefetch::~PicturePrefetch() {
  stop_.store(true);
  for (std::thread& t : workers_) t.join();
}

bool PicturePrefetch::claim(Slot& slot) {
  int expected = kPending;
  return slot.state.compare_exchange_strong(expected, kBusy);
}

void PicturePrefetch::finish(Slot& slot) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slot.state.store(kDone);
  }
  done_.notify_all();
}

void PicturePrefetch::work() {
  while (!stop_.load() && run_next()) {
  }
}

bool PicturePrefetch::run_next() {
  for (;;) {
    const std::size_t i = next_.fetch_add(1);
    if (i >= slots_.size()) return false;
    Slot& slot = *slots_[i];
    if (!claim(slot)) continue;  // the walk took it first
    try {
      slot.result = prepare_picture(document_, slot.id, slot.part_name);
    } catch (...) {
      // Nothing but an allocation failure gets here: hand the part back so
      // the walk meets the error itself.
      slot.result = PreparedPicture{};
      slot.redo = true;
    }
    finish(slot);
    return true;
  }
}

std::optional<PreparedPicture> PicturePrefetch::take(const std::string& part_name) {
  auto it = by_part_.find(part_name);
  if (it == by_part_.end()) return std::nullopt;
  Slot& slot = *it->second;
  if (claim(slot)) {
    slot.state.store(kTaken);
    return prepare_picture(document_, slot.id, slot.part_name);
  }
  // While a worker is on it, help with the pictures still to come.
  while (slot.state.load() == kBusy && run_next()) {
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return slot.state.load() != kBusy; });
  if (slot.state.load() == kTaken) return std::nullopt;
  slot.state.store(kTaken);
  lock.unlock();
  if (slot.redo) return prepare_picture(document_, slot.id, slot.part_name);
  return std::move(slot.result);
}

}  // namespace community::document_loaders::mixed_loaders::norvane_doc_mixed_loader
