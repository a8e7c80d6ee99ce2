// Developer runs of the PowerPoint loaders: report locations and names, the
// words of their commands, and the loader's timing check.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <fmt/format.h>

#include "community/document_loaders/norvane_ppt_loader.hpp"
#include "host/module_loader.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_ppt_loader {

namespace os = platform::os;

std::string default_report_dir() {
  // value_or evaluates its argument in either case, so the working directory is read even when the
  // program directory is known.
  return (os::program_dir().value_or(os::fs::current_path()) / "tmp").string();
}

std::string report_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The stamp takes 15 characters and a terminator, which fit the buffer.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &local);
  return buf;
}

// The command returns 0 on success, 1 when the run throws and 2 on bad arguments. The lambda holds
// usage and run by value because it outlives this call.
void register_deck_command(const std::string& name, DeckCommand run) {
  const std::string usage = name + " DECK [--report-dir DIR]";
  host::module_loader::register_command(name, usage, [usage, run](const std::vector<std::string>& args) {
    std::string deck, dir = default_report_dir();
    bool ok = true;
    // The first word without a leading "--" is the deck. A second such word, an unknown option, or
    // --report-dir as the last word with no value after it clears ok and ends the loop.
    for (std::size_t i = 0; i < args.size() && ok; ++i) {
      if (args[i] == "--report-dir" && i + 1 < args.size()) dir = args[++i];
      else if (deck.empty() && args[i].rfind("--", 0) != 0) deck = args[i];
      else ok = false;
    }
    if (!ok || deck.empty()) {
      std::cerr << "usage: norvane " << usage << std::endl;
      return 2;
    }
    try {
      run(deck, dir);
    } catch (const std::exception& e) {
      // Most errors already name the deck; say it once.
      const std::string what = e.what();
      // With deck a.pptx, the message "a.pptx: bad" is printed as it is, while "bad" becomes
      // "a.pptx: bad".
      std::cerr << "norvane: " << (what.rfind(deck + ":", 0) == 0 ? what : deck + ": " + what) << std::endl;
      return 1;
    }
    return 0;
  });
}

namespace {

void write_json(const os::fs::path& path, const Json& value) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << platform::text::dumps(value, platform::text::indented(2, false)) << "\n";
  // A file that could not be opened is caught here too, because the stream is then already in a
  // failed state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void timing_check(const std::string& deck_path, const std::string& report_dir) {
  struct Setting {
    platform::pool::WorkerCount workers;
    bool detailed;
  };
  // Overwritten in each round, so the records file holds the run with 32 workers and detailed
  // output.
  std::vector<Document> last;
  Json slide_results = Json::array();
  for (const Setting& s : {Setting{1, false}, Setting{8, false}, Setting{32, false}, Setting{32, true}}) {
    const auto start = std::chrono::steady_clock::now();
    // The loader is built inside the timed span, so for a legacy deck the conversion counts in
    // every setting.
    NorvanePPTLoader loader(deck_path, s.workers, s.detailed);
    last = *loader.load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "max_workers=" << s.workers << (s.detailed ? " detailed_output" : "") << ": " << last.size()
              << " slides in " << fmt::format("{:.2f}", seconds) << " seconds" << std::endl;
    // The slides are walked a second time, after the clock was read, because load() returns
    // records and not the entries for single shapes. A converted .ppt takes part, since its
    // extension is .pptx by now.
    if (s.detailed && loader.file_extension == ".pptx")
      for (Json& r : map_slides(loader.file_path, [&](const SlideTuple& t) { return loader.load_page(t); }, 32))
        slide_results.push_back(std::move(r));
  }
  // Made only after the runs, so a deck that fails to load leaves no report directory behind.
  os::make_dirs(report_dir);
  const std::string stamp = report_timestamp();
  Json records = Json::array();
  for (const Document& d : last) records.push_back(platform::framework::to_json(d));
  const os::fs::path records_path = os::fs::path(report_dir) / ("ppt_records_" + stamp + ".json");
  write_json(records_path, records);
  std::cout << "records: " << records_path.string() << std::endl;
  // Empty for a deck that is not .pptx, and for one without slides; then just the records file is
  // written.
  if (!slide_results.empty()) {
    const os::fs::path slides_path = os::fs::path(report_dir) / ("ppt_slides_" + stamp + ".json");
    write_json(slides_path, slide_results);
    std::cout << "slide results: " << slides_path.string() << std::endl;
  }
}

}  // namespace community::document_loaders::norvane_ppt_loader
