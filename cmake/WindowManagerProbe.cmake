# The window-manager probe (tests/e2e/wm_ready.cpp) that the end-to-end harness waits on before
# it starts anything on its private display. Every build that runs the harness makes it: the
# tests and the measurements of the running application. Made once however often it is asked.
function(hollowmere_add_wm_ready_probe)
  if(TARGET hm-wm-ready)
    return()
  endif()
  pkg_check_modules(HM_WM_READY_XCB REQUIRED IMPORTED_TARGET xcb)
  # The tests' build has the probe as a library already: it is not compiled twice.
  if(TARGET hollowmere_wm_probe)
    add_executable(hm-wm-ready ${PROJECT_SOURCE_DIR}/tests/e2e/wm_ready.cpp)
    target_link_libraries(hm-wm-ready PRIVATE hollowmere_wm_probe)
    return()
  endif()
  add_executable(hm-wm-ready ${PROJECT_SOURCE_DIR}/tests/e2e/wm_ready.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/WindowManagerProbe.cpp)
  target_include_directories(hm-wm-ready PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(hm-wm-ready PRIVATE PkgConfig::HM_WM_READY_XCB)
endfunction()
