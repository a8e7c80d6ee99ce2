// Registers the pipeline's page modules with the host's module loader (their
// functions are called directly from C++).
#include "host/module_loader.hpp"

namespace community::document_loaders::pipeline_loader::process::pipeline_driver {
namespace {
// Hands the loader a callable that walks a table of module names and registers each listed
// function under its module. Entries name functions by text alone, so a renamed function or module
// has to be changed here as well.
const host::module_loader::Registration kRegistration([] {
  namespace ml = host::module_loader;
  // The trailing dot belongs to the prefix: "process.preprocess" becomes
  // "community.document_loaders.pipeline_loader.process.preprocess". Table entries therefore start
  // without a dot.
  const std::string p = "community.document_loaders.pipeline_loader.";
  // The function names are string literals, which live as long as the program, so the pointers
  // stay valid after this local table is gone.
  const std::pair<std::string, std::vector<const char*>> modules[] = {
      {"process.pipeline_driver", {"analyze_with_model", "process", "parse_page_core", "process_groups"}},
      {"model.sub_modules.layout.layout_process",
       {"get_res_list_from_layout_res", "tie_up_category_by_distance_v3", "get_blocks_by_type"}},
      {"model.sub_modules.mfd.mfd_process", {"get_adjusted_mfdetrec_res"}},
      {"model.sub_modules.ocr.ocr_process",
       {"sorted_boxes", "merge_det_boxes", "update_det_boxes", "get_ocr_result_list", "get_ocr_text"}},
      {"process.preprocess", {"pre_process"}},
      {"process.text_process",
       {"get_all_spans", "ocr_prepare_bboxes_for_layout_split_v2", "remove_outside_spans",
        "remove_overlaps_low_confidence_spans", "remove_overlaps_min_spans", "txt_spans_extract_v2",
        "fill_spans_in_blocks", "fix_discarded_block", "fix_block_spans_v2", "sort_blocks_by_bbox",
        "ocr_construct_page_component_v2"}},
      {"process.paragraph_process", {"para_split", "merge_para_with_text"}},
      {"loader_utils.box_util", {"calculate_overlap_area_in_bbox1_area_ratio", "calculate_iou"}},
  };
  // Makes one call per function, so a module with four names is passed four times with the same
  // full module name.
  for (const auto& [module, functions] : modules)
    for (const char* f : functions) ml::register_function(p + module, f);
});
}  // namespace
}  // namespace community::document_loaders::pipeline_loader::process::pipeline_driver
