# The pipeline's recognition models (model.sub_modules.*): the interfaces and
# registries of model_init with the Tesseract OCR, layout, ruled-table (drawn
# grids, and tables ruled across only on scans) and
# page-language modules beside it, the text-layer formula models, and the
# seal finder the layout probe tool adds to the layout model.
set(_sm ${CMAKE_CURRENT_LIST_DIR}/..)
norvane_library(pipeline_models
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_init.cpp ${_sm}/ocr/tesseract_ocr.cpp
          ${_sm}/layout/tesseract_layout.cpp ${_sm}/layout/text_layer_layout.cpp ${_sm}/layout/running_lines.cpp
          ${_sm}/layout/seal_layout.cpp
          ${_sm}/table/ruled_table.cpp ${_sm}/table/scanned_rule_table.cpp
          ${_sm}/mfd/text_layer_formula.cpp ${_sm}/mfr/glyph_latex.cpp
          ${_sm}/language_detection/utils.cpp
  DEPS pipeline_loader_utils page_tools ocr image pool text pdf host_logging dep::json)

norvane_test(pipeline_models_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_init_test.cpp ${_sm}/layout/text_layer_layout_test.cpp
          ${_sm}/layout/running_lines_test.cpp
          ${_sm}/table/rule_table_test.cpp ${_sm}/mfd/text_layer_formula_test.cpp
          ${_sm}/ocr/tesseract_ocr_test.cpp
  DEPS pipeline_models pipeline_loader_utils pipeline_page_tools pdf)
