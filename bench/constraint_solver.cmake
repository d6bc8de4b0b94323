tolkaro_bench(constraint_solver ${CMAKE_CURRENT_SOURCE_DIR}/constraint_solver.cpp LIBS tolkaro_appkit)
