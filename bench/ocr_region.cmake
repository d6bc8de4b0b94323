tolkaro_bench(ocr_region ${CMAKE_CURRENT_LIST_DIR}/ocr_region.cpp LIBS tolkaro_vision Qt6::Gui)
