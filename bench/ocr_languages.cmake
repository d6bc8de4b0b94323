tolkaro_bench(ocr_languages ${CMAKE_CURRENT_LIST_DIR}/ocr_languages.cpp LIBS tolkaro_vision Qt6::Gui)
