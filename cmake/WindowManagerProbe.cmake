# The window-manager probe (tests/e2e/wm_ready.cpp) that the end-to-end harness waits on before
# it starts anything on its private display. Every build that runs the harness makes it: the
# tests and the measurements of the running application. Made once however often it is asked.
function(hollowmere_add_wm_ready_probe)
  if(TARGET hm-wm-ready)
    return()
  endif()
  pkg_check_modules(HM_WM_READY_XCB REQUIRED IMPORTED_TARGET xcb)
  add_executable(hm-wm-ready ${PROJECT_SOURCE_DIR}/tests/e2e/wm_ready.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/WindowManagerProbe.cpp)
  target_include_directories(hm-wm-ready PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(hm-wm-ready PRIVATE PkgConfig::HM_WM_READY_XCB)
endfunction()
