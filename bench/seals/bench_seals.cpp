// Precision and recall of the seal finder on drawn pages: pages with seals of
// varied colour, shape, size, turn, wear, print under them, overlap, scan
// noise and JPEG compression,
// and pages without seals (red headings, red tables, photographs, blue
// links). A found seal counts when its box meets a drawn one with an
// intersection over union of at least 0.5; each drawn seal is matched once.
//
//   bench_seals [PAGES] [--write DIR]
//   bench_seals --pdf FILE...
// PAGES (default 60) pages of each kind; --write keeps the pages as PNG files
// (seal_NNN.png, plain_NNN.png) for a run of the layout probe tool. --pdf
// counts what is found on real documents' pages, rendered at twice their size
// as the probe tool renders them (every finding there is to be looked at).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "platform/image/image.hpp"
#include "platform/image/image_testing.hpp"
#include "platform/pdf/pdf.hpp"

namespace img = platform::image;
namespace fs = std::filesystem;

namespace {

img::testing::PageDrawing page_with_seals(std::mt19937& rng, unsigned seed) {
  std::uniform_real_distribution<double> u(0, 1);
  img::testing::PageDrawing p;
  p.seed = seed;
  p.noise = u(rng) < 0.4 ? 4 + 16 * u(rng) : 0;
  p.red_headings = u(rng) < 0.3 ? std::vector<std::string>{"NOTICE"} : std::vector<std::string>{};
  const int count = 1 + static_cast<int>(rng() % 2);
  for (int i = 0; i < count; ++i) {
    img::testing::SealDrawing s;
    const double kind = u(rng);
    s.shape = kind < 0.55 ? "round" : kind < 0.8 ? "oval" : "square";
    s.width = static_cast<int>(s.shape == "square" ? 90 + 160 * u(rng) : 150 + 190 * u(rng));
    s.height = s.shape == "oval" ? static_cast<int>(s.width * (0.6 + 0.2 * u(rng))) : s.width;
    s.angle = -40 + 80 * u(rng);
    s.rgb = u(rng) < 0.75 ? img::Colour{static_cast<std::uint8_t>(180 + rng() % 70), static_cast<std::uint8_t>(rng() % 70),
                                        static_cast<std::uint8_t>(rng() % 80)}
                          : img::Colour{static_cast<std::uint8_t>(rng() % 60), static_cast<std::uint8_t>(40 + rng() % 80),
                                        static_cast<std::uint8_t>(170 + rng() % 80)};
    s.star = s.shape != "square" && u(rng) < 0.8;
    s.lettering = u(rng) < 0.9;
    s.wear = u(rng) < 0.3 ? 0.3 * u(rng) : 0;
    s.cx = static_cast<int>(p.width * (0.25 + 0.5 * u(rng)));
    s.cy = static_cast<int>(p.height * (i == 0 ? 0.2 + 0.25 * u(rng) : 0.6 + 0.25 * u(rng)));
    // Now and then the second seal overlaps the first (a company seal beside
    // a personal one), their inks crossing.
    if (i == 1 && u(rng) < 0.3) {
      const img::testing::SealDrawing& first = p.seals[0];
      s.cx = first.cx + static_cast<int>(0.75 * (first.width + s.width) / 2);
      s.cy = first.cy + static_cast<int>(0.3 * first.height);
    }
    p.seals.push_back(s);
  }
  return p;
}

img::testing::PageDrawing page_without_seals(std::mt19937& rng, unsigned seed) {
  std::uniform_real_distribution<double> u(0, 1);
  img::testing::PageDrawing p;
  p.seed = seed;
  p.noise = u(rng) < 0.4 ? 4 + 10 * u(rng) : 0;
  static const std::vector<std::vector<std::string>> headings = {
      {"NOTICE"}, {"OFFICIAL DOCUMENT", "No. 2024-07"}, {"OK"}, {"GO"}, {"RED ALERT"}};
  if (u(rng) < 0.7) p.red_headings = headings[rng() % headings.size()];
  p.red_table = u(rng) < 0.5;
  p.photo = u(rng) < 0.5;
  p.blue_links = u(rng) < 0.5;
  return p;
}

// A third of the pages go through JPEG at quality 60, as scans often do.
img::Image scanned(const img::Image& page, std::mt19937& rng) {
  if (rng() % 3 != 0) return page;
  return img::Image::open(page.encode_jpeg(60), "scan.jpg");
}

void write(const img::Image& page, const fs::path& path) {
  const std::string png = page.encode_png();
  std::ofstream(path, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
}

}  // namespace

int real_pages(int argc, char** argv) {
  int pages = 0, found = 0;
  double seconds = 0;
  for (int i = 2; i < argc; ++i) {
    try {
      const platform::pdf::Document doc = platform::pdf::Document::open(argv[i]);
      int here = 0;
      for (int p = 0; p < doc.page_count(); ++p) {
        const std::vector<unsigned char> png = platform::pdf::encode_png(doc.render(p, 2.0));
        const img::PixelArray rgb =
            img::Image::open(std::string_view(reinterpret_cast<const char*>(png.data()), png.size())).convert("RGB").to_array();
        const auto t0 = std::chrono::steady_clock::now();
        for (const img::Seal& s : img::find_seals(rgb)) {
          std::printf("%s page %d: %s %s seal at %d,%d-%d,%d score %.3f\n", argv[i], p + 1, s.colour.c_str(),
                      s.shape.c_str(), s.x0, s.y0, s.x1, s.y1, s.score);
          ++here;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++pages;
      }
      found += here;
    } catch (const std::exception& e) {
      std::printf("%s: %s\n", argv[i], e.what());
    }
  }
  std::printf("real pages: %d, seals found %d; %.1f ms per page\n", pages, found, pages ? 1000 * seconds / pages : 0.0);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--pdf") return real_pages(argc, argv);
  int pages = 60;
  std::optional<fs::path> out_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--write" && i + 1 < argc) out_dir = argv[++i];
    else pages = std::stoi(a);
  }
  if (out_dir) fs::create_directories(*out_dir);
  std::mt19937 rng(20240601);
  int drawn = 0, found = 0, matched = 0, false_on_seal_pages = 0, false_on_plain = 0, plain_pages_hit = 0;
  double seconds = 0, matched_score = 0, false_score = 0;
  auto time_it = [&](const img::Image& page) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = img::find_seals(page.to_array());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
  };
  for (int i = 0; i < pages; ++i) {
    const img::testing::PageDrawing drawing = page_with_seals(rng, static_cast<unsigned>(i + 1));
    const img::testing::DrawnPage page = img::testing::seal_page(drawing);
    const std::vector<img::Seal> seals = time_it(scanned(page.image, rng));
    drawn += static_cast<int>(page.seals.size());
    found += static_cast<int>(seals.size());
    std::vector<bool> used(page.seals.size());
    for (const img::Seal& s : seals) {
      bool hit = false;
      for (std::size_t k = 0; k < page.seals.size() && !hit; ++k) {
        if (!used[k] && img::testing::overlap(page.seals[k], s) >= 0.5) used[k] = hit = true;
      }
      if (hit) {
        ++matched;
        matched_score += s.score;
      } else {
        ++false_on_seal_pages;
        false_score += s.score;
      }
    }
    if (std::getenv("BENCH_VERBOSE")) {
      for (std::size_t k = 0; k < page.seals.size(); ++k) {
        if (used[k]) continue;
        const auto& d = drawing.seals[k];
        std::printf("missed page %d seal %zu: %s %dx%d turned %.0f rgb %d,%d,%d wear %.2f noise %.1f\n", i + 1, k,
                    d.shape.c_str(), d.width, d.height, d.angle, d.rgb[0], d.rgb[1], d.rgb[2], d.wear, drawing.noise);
      }
    }
    if (out_dir) {
      char name[32];
      std::snprintf(name, sizeof name, "seal_%03d.png", i + 1);
      write(page.image, *out_dir / name);
    }
  }
  for (int i = 0; i < pages; ++i) {
    const img::testing::DrawnPage page = img::testing::seal_page(page_without_seals(rng, static_cast<unsigned>(1000 + i)));
    const std::vector<img::Seal> seals = time_it(scanned(page.image, rng));
    false_on_plain += static_cast<int>(seals.size());
    for (const img::Seal& s : seals) false_score += s.score;
    plain_pages_hit += seals.empty() ? 0 : 1;
    if (out_dir) {
      char name[32];
      std::snprintf(name, sizeof name, "plain_%03d.png", i + 1);
      write(page.image, *out_dir / name);
    }
  }
  const int false_total = false_on_seal_pages + false_on_plain;
  std::printf("pages with seals: %d (seals drawn %d), found %d, matched %d, false %d\n", pages, drawn, found, matched,
              false_on_seal_pages);
  std::printf("pages without seals: %d, false detections %d on %d pages\n", pages, false_on_plain, plain_pages_hit);
  std::printf("recall %.3f  precision %.3f (all pages)\n", drawn ? static_cast<double>(matched) / drawn : 0.0,
              matched + false_total ? static_cast<double>(matched) / (matched + false_total) : 1.0);
  std::printf("mean score: matched %.3f, false %.3f; %.1f ms per page\n", matched ? matched_score / matched : 0.0,
              false_total ? false_score / false_total : 0.0, 1000 * seconds / (2 * pages));
  return 0;
}
