add_executable(bench_seals ${CMAKE_CURRENT_LIST_DIR}/bench_seals.cpp)
target_link_libraries(bench_seals PRIVATE image_testing image pdf)
norvane_warnings(bench_seals)
