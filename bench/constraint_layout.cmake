tolkaro_bench(constraint_layout ${CMAKE_CURRENT_SOURCE_DIR}/constraint_layout.cpp LIBS tolkaro_appkit)
