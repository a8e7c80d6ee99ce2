// layout_probe: the layout probe tool as a program. Run without arguments;
// settings come from the environment (see LayoutProbe.hpp).
#include <iostream>

#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/pp_structure/LayoutProbe.hpp"

int main() {
  namespace probe = community::document_loaders::pipeline_loader::model::sub_modules::layout::pp_structure::LayoutProbe;
  try {
    return probe::run(probe::settings_from_environment(), std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "layout_probe: " << e.what() << std::endl;
    return 1;
  }
}
