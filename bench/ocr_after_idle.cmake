tolkaro_bench(ocr_after_idle ${CMAKE_CURRENT_LIST_DIR}/ocr_after_idle.cpp LIBS tolkaro_vision Qt6::Gui)
