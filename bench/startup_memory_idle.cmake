# Start-up, memory and idle CPU of the app against two yardsticks; run it
# through bench/startup_memory_idle.sh (X server, window manager, keyring).
find_package(Qt6 REQUIRED COMPONENTS WebEngineWidgets)
add_executable(bare_window ${CMAKE_CURRENT_SOURCE_DIR}/bare_window.cpp)
target_link_libraries(bare_window PRIVATE Qt6::Widgets)
tolkaro_warnings(bare_window)
add_executable(bare_webview ${CMAKE_CURRENT_SOURCE_DIR}/bare_webview.cpp)
target_link_libraries(bare_webview PRIVATE Qt6::WebEngineWidgets)
tolkaro_warnings(bare_webview)
tolkaro_bench(startup_memory_idle ${CMAKE_CURRENT_SOURCE_DIR}/startup_memory_idle.cpp LIBS tolkaro_testsupport tolkaro_history Qt6::Gui)
