// Registers community.document_loaders.pipeline_loader.text_structure.heading_finder
// with the host's module loader (used directly from C++).
#include "host/module_loader.hpp"

namespace community::document_loaders::pipeline_loader::text_structure::heading_finder {
namespace {
// As a namespace-scope constant this is constructed during static initialisation, so no explicit
// call is needed; if the unit is left out of the link, the names below are not registered from
// here.
const host::module_loader::Registration kRegistration([] {
  const char* module = "community.document_loaders.pipeline_loader.text_structure.heading_finder";
  // Only strings are passed, here and for the functions below, so the compiler cannot notice a
  // name that no longer matches its declaration; rename both together.
  for (const char* c : {"HeaderBase", "TitleDetect", "SubTitleDetect"})
    host::module_loader::register_class(module, c);
  for (const char* f :
       {"letter_to_number", "find_main_fonts", "match_and_get_number", "is_previous_level",
        "is_direct_subsection", "condition_boldness", "condition_h2_extends_h1",
        "condition_h2_is_h1_subtile_regex",
        "condition_h2_new_type_tile_regex_with_h1_has_serialnumber",
        "condition_h2_has_h1_next_serial", "condition_h1_enum_h2_not",
        "condition_h1_slightly_bigger_h2", "find_max_font_size", "condition_title_bold",
        "find_parent_child_pairs"})
    host::module_loader::register_function(module, f);
});
}  // namespace
}  // namespace community::document_loaders::pipeline_loader::text_structure::heading_finder
