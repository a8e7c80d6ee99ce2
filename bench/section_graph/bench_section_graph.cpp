// The section graph's cost against the number of elements, and its share of a
// structured PDF load. Per file: the whole load in this process (constructor
// and load(), the graph build included), then the graph built again (and its
// section tree read out) from the loader's own elements at 1x, 2x and 4x the
// document (the pages repeated), best of `rounds` runs each. Costs per element
// are CPU time of the process (all its threads) during the build, which a busy
// machine disturbs less than wall time; a linear build keeps them level from
// 1x to 4x.
//   bench_section_graph [--rounds N] FILE.pdf...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "community/document_loaders/SectionGraph.hpp"
#include "community/document_loaders/norvane_pdf_loader.hpp"
#include "host/logging.hpp"
#include "host/utils/ocr.hpp"

namespace npl = community::document_loaders::norvane_pdf_loader;
namespace sg = community::document_loaders::SectionGraph;
namespace layout = platform::layout;
using Json = nlohmann::ordered_json;

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The document `times` times over, page after page; tags and records carried
// along (records shared).
layout::Document repeated(const layout::Document& doc, int times) {
  std::vector<layout::ElementSpec> specs;
  std::vector<layout::PageSize> sizes;
  const int pages = static_cast<int>(doc.pages().size());
  for (int t = 0; t < times; ++t) {
    for (const layout::Page& p : doc.pages()) sizes.push_back({p.width(), p.height()});
    for (const layout::Element& e : doc.elements()) {
      specs.push_back({e.page_number() + t * pages, e.text(), e.font(), e.bounding_box});
    }
  }
  layout::Document out = layout::make_document(specs, sizes);
  const layout::ElementList originals = doc.elements();
  const int n = static_cast<int>(originals.size());
  for (int i = 0; i < static_cast<int>(specs.size()); ++i) {
    const layout::Element& from = originals[i % n];
    layout::Element& to = out.element(i);
    for (const std::string& tag : from.tags) to.add_tag(tag);
    to.metadata = from.metadata;
  }
  return out;
}

Json scaled_counts(const Json& counts, int times) {
  Json out = Json::object();
  for (const auto& [k, v] : counts.items()) out[k] = v.get<double>() * times;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else files.push_back(argv[i]);
  }
  host::logging::set_level(host::logging::Level::error);
  host::utils::ocr::set_image_ocr_hook([](std::string_view) { return std::string(); });
  std::printf("%-22s %6s %9s %8s %8s %7s %9s %9s %9s %7s\n", "file", "pages", "elements", "load_ms",
              "graph_ms", "share", "1x_us/el", "2x_us/el", "4x_us/el", "4x/1x");
  for (const std::string& f : files) {
    double load_ms = 1e300;
    std::optional<npl::NorvanePDFLoader> kept;
    for (int r = 0; r < rounds; ++r) {
      const double t0 = now_ms();
      npl::NorvanePDFLoader loader(f);
      auto docs = loader.load();
      load_ms = std::min(load_ms, now_ms() - t0);
      if (r + 1 == rounds) kept.emplace(f);
    }
    npl::NorvanePDFLoader& loader = *kept;
    const layout::Document& doc = *loader.document();
    double per_element[3] = {0, 0, 0};
    double graph_ms = 0;
    std::size_t elements = 0;
    for (int s = 0; s < 3; ++s) {
      const int times = 1 << s;
      const layout::Document d = times == 1 ? doc.deep_copy() : repeated(doc, times);
      const Json counts = scaled_counts(*loader.font_count_map(), times);
      const layout::ElementList valid = d.elements().filter_by_tag("valid");
      double best = 1e300, best_cpu = 1e300;
      for (int r = 0; r < rounds; ++r) {
        const double t0 = now_ms(), c0 = process_cpu_ms();
        sg::SectionGraph graph;
        graph.make_graph_by_elements(counts, loader.plumber_obj().get(), valid, d, *loader.margin_top(),
                                     *loader.margin_bottom(), "bench");
        graph.get_graph({graph.root_key()});
        best_cpu = std::min(best_cpu, process_cpu_ms() - c0);
        best = std::min(best, now_ms() - t0);
      }
      if (s == 0) {
        graph_ms = best;
        elements = valid.size();
      }
      per_element[s] = best_cpu * 1000.0 / static_cast<double>(std::max<std::size_t>(1, valid.size()));
    }
    std::string name = f.substr(f.find_last_of('/') + 1);
    if (name.size() > 22) name = name.substr(0, 22);
    std::printf("%-22s %6zu %9zu %8.1f %8.1f %6.1f%% %9.2f %9.2f %9.2f %7.2f\n", name.c_str(),
                doc.pages().size(), elements, load_ms, graph_ms, 100.0 * graph_ms / load_ms,
                per_element[0], per_element[1], per_element[2], per_element[2] / per_element[0]);
  }
  return 0;
}
