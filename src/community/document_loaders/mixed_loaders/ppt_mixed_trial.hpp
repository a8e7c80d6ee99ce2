// community.document_loaders.mixed_loaders.ppt_mixed_trial: the developer
// trial of the mixed PowerPoint loader (`norvane ppt-mixed-trial DECK`). It
// loads one deck, prints the time taken and the counts of slide records and
// pictures, and writes a plain-text report of every record
// ("ppt_output_<timestamp>.txt") for reading by eye.
//
// Runs on the caller's thread (the loader's pool runs inside load()). Errors
// are caught, printed as "Error: ..." and reported by a false result.
#pragma once

#include <string>

namespace community::document_loaders::mixed_loaders::ppt_mixed_trial {

// Loads `deck_path` with the mixed loader's defaults and writes the report
// under `report_dir` (created with its parents). True once the report is
// written and announced.
bool test_ppt_loader(const std::string& deck_path, const std::string& report_dir);

}  // namespace community::document_loaders::mixed_loaders::ppt_mixed_trial
