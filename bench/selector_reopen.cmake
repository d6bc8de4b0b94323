# The region selector opened again and again from the screen page with the
# pointer left on its button, in the real app, timed on the X server.
tolkaro_bench(selector_reopen ${CMAKE_CURRENT_SOURCE_DIR}/selector_reopen.cpp LIBS tolkaro_testsupport tolkaro_history Qt6::Gui xcb)
