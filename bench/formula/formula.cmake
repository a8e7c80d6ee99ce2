add_executable(bench_formulas ${CMAKE_CURRENT_LIST_DIR}/bench_formulas.cpp)
target_link_libraries(bench_formulas PRIVATE pipeline_models pdf)
norvane_warnings(bench_formulas)
