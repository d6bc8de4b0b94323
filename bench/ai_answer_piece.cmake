tolkaro_bench(ai_answer_piece ${CMAKE_CURRENT_SOURCE_DIR}/ai_answer_piece.cpp LIBS tolkaro_ai)
