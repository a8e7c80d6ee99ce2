/*
 * Loads one deck with the mixed loader, prints time and counts, and writes every record to a text
 * report. Loading finishes before the report directory is made, so a deck that cannot be loaded
 * leaves nothing on disk. Standard exceptions end as a printed line and a false result. A static
 * registration object makes the function and its deck command known to the host.
 */
#include "community/document_loaders/mixed_loaders/ppt_mixed_trial.hpp"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <fmt/format.h>

#include "community/document_loaders/mixed_loaders/norvane_ppt_mixed_loader.hpp"
#include "host/module_loader.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::mixed_loaders::ppt_mixed_trial {

namespace fs = std::filesystem;

bool test_ppt_loader(const std::string& deck_path, const std::string& report_dir) {
  try {
    // The steady clock does not jump when the system time is set. The span includes construction,
    // and with it the conversion of a ".ppt" deck.
    const auto start = std::chrono::steady_clock::now();
    std::cout << "Testing PPT loader with file: " << deck_path << std::endl;
    norvane_ppt_mixed_loader::NorvanePPTMixedLoader loader(deck_path);
    auto docs = *loader.load();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "Processed " << docs.size() << " slides in " << fmt::format("{:.2f}", elapsed) << " seconds"
              << std::endl;
    // The loader is new, so its picture list holds this one load only.
    std::cout << "Extracted " << loader.images.size() << " images" << std::endl;

    platform::os::make_dirs(report_dir);
    const fs::path report = fs::path(report_dir) / ("ppt_output_" + norvane_ppt_loader::report_timestamp() + ".txt");
    std::ofstream out(report, std::ios::binary | std::ios::trunc);
    // A file stream does not throw by default when opening fails, so the state is turned into an
    // exception for the handler below.
    if (!out) throw std::runtime_error("cannot write report " + report.string());
    int k = 0;
    for (const auto& doc : docs) {
      out << "Slide " << ++k << ":\n";
      out << "Content: " << doc.page_content << "\n";
      out << "Metadata: " << platform::text::py_repr(doc.metadata) << "\n";
      // The "image" key exists only on records with pictures, so it is tested before its size is
      // read.
      const bool has_images = doc.metadata.contains("image");
      out << "Has images: " << (has_images ? "True" : "False") << "\n";
      if (has_images) out << "Number of images: " << doc.metadata["image"].size() << "\n";
      out << "\n" << std::string(80, '-') << "\n\n";
    }
    // Closing flushes what is still buffered. Testing the stream afterwards also catches a late
    // write failure, such as a full disk, before success is announced.
    out.close();
    if (!out) throw std::runtime_error("cannot write report " + report.string());
    std::cout << "Results written to " << report.string() << std::endl;
    return true;
  } catch (const std::exception& e) {
    std::cout << "Error: " << e.what() << std::endl;
    return false;
  }
}

namespace {

const host::module_loader::Registration kRegistration([] {
  host::module_loader::register_function("community.document_loaders.mixed_loaders.ppt_mixed_trial", "test_ppt_loader");
  norvane_ppt_loader::register_deck_command("ppt-mixed-trial", [](const std::string& deck, const std::string& dir) {
    test_ppt_loader(deck, dir);  // reports its own failure; the command's status does not carry it
  });
});

}  // namespace

}  // namespace community::document_loaders::mixed_loaders::ppt_mixed_trial
