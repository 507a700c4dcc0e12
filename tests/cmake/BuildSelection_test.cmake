# cmake -P: which sources each build selects from one folder of shared sources and variants.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Platform.cmake)

set(folder
  Shared.cpp gskeycodes.cpp Objc.mm
  Device_p_lin.cpp Device_p_win.cpp Device_osx.cpp
  PProcess_lin.cpp
  PKeyboard_p_lin.cpp PKeyboard_p_queued.cpp
  PKeyboardIOQueueService_p.cpp PKeyboardIOQueueService_p_lin.cpp
  PGlobalKeyEventsQueueImplGlobal_p_lin.cpp
  PGuiFrame_p_lin_x11.cpp PGuiFrame_p_win_gdi.cpp
  PLogger_p_lin.cpp PLogger_p_android.cpp
  PSerialPort_p_win.cpp PSerialPort_p_android.cpp
  PBluetooth_osx.mm pownwindow_p_lin_x11.cpp)

# build | expected selection, in folder order
set(cases
  "Linux|Shared.cpp,gskeycodes.cpp,Device_p_lin.cpp,PProcess_lin.cpp,PKeyboard_p_lin.cpp,PKeyboardIOQueueService_p_lin.cpp,PGlobalKeyEventsQueueImplGlobal_p_lin.cpp,PGuiFrame_p_lin_x11.cpp,PLogger_p_lin.cpp,pownwindow_p_lin_x11.cpp"
  # POSIX bodies without a twin of the build's own come along; X11 does not, nor does _lin.
  "macOS|Shared.cpp,gskeycodes.cpp,Objc.mm,Device_osx.cpp,PKeyboard_p_queued.cpp,PKeyboardIOQueueService_p.cpp,PGlobalKeyEventsQueueImplGlobal_p_lin.cpp,PLogger_p_lin.cpp,PBluetooth_osx.mm"
  "Windows|Shared.cpp,gskeycodes.cpp,Device_p_win.cpp,PKeyboard_p_queued.cpp,PGuiFrame_p_win_gdi.cpp,PSerialPort_p_win.cpp"
  "Android|Shared.cpp,gskeycodes.cpp,Device_p_lin.cpp,PKeyboard_p_queued.cpp,PKeyboardIOQueueService_p_lin.cpp,PGlobalKeyEventsQueueImplGlobal_p_lin.cpp,PLogger_p_android.cpp,PSerialPort_p_android.cpp")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 build)
  list(GET parts 1 expected)
  string(REPLACE "," ";" expected "${expected}")
  kestrune_select_sources(actual ${build} ${folder})
  if(NOT actual STREQUAL expected)
    message(SEND_ERROR "${build}:\n  expected ${expected}\n  got      ${actual}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures} selection(s) wrong")
endif()
message(STATUS "build selections as expected")
