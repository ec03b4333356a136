# Small helpers shared by every area's CMakeLists.txt.

# Adds every direct subdirectory that has a CMakeLists.txt, in name order, so
# that a new area only needs its own folder.
function(vq_add_subdirectories)
  file(GLOB _children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endfunction()

# vq_add_gtest(NAME name SOURCES ... LIBS ... LABELS unit|integration|gui [QT])
# One GoogleTest executable registered with CTest. QT selects the test main
# that creates the Qt application object on the offscreen platform.
function(vq_add_gtest)
  cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE vq_test_main_qt ${T_LIBS})
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS})
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELOQUIN_RESOURCES=${VQ_RESOURCE_DIR}")
endfunction()

# vq_add_fuzz(NAME name SOURCES ... LIBS ... [SECONDS n] [ARGS libFuzzer options...])
# A libFuzzer target, built only in the fuzzing configuration (clang, VQ_FUZZ=ON,
# see scripts/test.sh). Each runs as a CTest test labelled "fuzz" for a bounded time.
function(vq_add_fuzz)
  cmake_parse_arguments(F "" "NAME;SECONDS" "SOURCES;LIBS;ARGS" ${ARGN})
  if(NOT VQ_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS ${VQ_FUZZ_SECONDS})
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  add_dependencies(vq_fuzz_all ${F_NAME})
  set(_corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_corpus)
  file(MAKE_DIRECTORY ${_corpus})
  add_test(NAME ${F_NAME} COMMAND ${F_NAME} -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -print_final_stats=0 ${F_ARGS} ${_corpus})
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# vq_installed_paths([DRIVER] path...): records what an install rule puts in
# place, relative to the install prefix, so that the uninstaller removes exactly
# those paths. DRIVER marks the daemon's user unit and udev rules, which the
# uninstaller treats as the USB drivers. Call it beside each install() rule.
function(vq_installed_paths)
  cmake_parse_arguments(P "DRIVER" "" "" ${ARGN})
  if(P_DRIVER)
    set_property(GLOBAL APPEND PROPERTY VQ_INSTALLED_DRIVER_PATHS ${P_UNPARSED_ARGUMENTS})
  else()
    set_property(GLOBAL APPEND PROPERTY VQ_INSTALLED_PATHS ${P_UNPARSED_ARGUMENTS})
  endif()
endfunction()
