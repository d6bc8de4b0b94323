tolkaro_bench(ai_chat_piece ${CMAKE_CURRENT_SOURCE_DIR}/ai_chat_piece.cpp LIBS tolkaro_ai)
