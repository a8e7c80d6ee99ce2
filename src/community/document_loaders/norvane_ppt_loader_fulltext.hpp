// community.document_loaders.norvane_ppt_loader_fulltext: the PowerPoint
// loader that hands over a whole deck as one Document: the slides' texts
// joined by "\n" (empty slides included), with the first slide's metadata and
// "page_number" 1. Construction, .ppt conversion and the slide walk are the
// PowerPoint loader's.
//
// Also carries the developer comparison run (`norvane ppt-fulltext-compare`),
// which loads one deck with both loaders and writes two reports.
// Threads and errors: as NorvanePPTLoader; nothing is added.
#pragma once

#include <string>

#include "community/document_loaders/norvane_ppt_loader.hpp"

namespace community::document_loaders::norvane_ppt_loader_fulltext {

class NorvanePPTLoaderFullText : public norvane_ppt_loader::NorvanePPTLoader {
 public:
  using NorvanePPTLoader::NorvanePPTLoader;
  std::optional<std::vector<platform::framework::Document>> load() override;
};

// The text form of a record on the console and in reports.
std::string document_text(const platform::framework::Document& doc);

// The developer comparison run over `deck_path`, reports under `report_dir`.
// Prints its progress; errors end it with a message, never an exception.
void compare_loaders(const std::string& deck_path, const std::string& report_dir);

}  // namespace community::document_loaders::norvane_ppt_loader_fulltext
