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

# vq_add_fuzz(NAME name SOURCES ... LIBS ... [SECONDS n] [RSS_MB n] [MALLOC_MB n] [MAX_LEN n]
#             [ARGS libFuzzer options...])
# A libFuzzer target, built only in the fuzzing configuration (clang, VQ_FUZZ=ON,
# see scripts/test.sh). Each runs as a CTest test labelled "fuzz" for a bounded time.
# Every reader of a peer's bytes holds a bounded amount, so each target runs
# under memory limits a buffer growing without end soon passes: RSS_MB for the
# whole process (see docs/ci-budget.md for each target's peak), MALLOC_MB for any one
# allocation, and inputs of up to MAX_LEN bytes. A target whose reader keeps a
# stream across reads keeps one across inputs as well and feeds it each input
# repeated to a quarter MiB, so that a buffer keeping what it cannot use grows
# by that much a run.
function(vq_add_fuzz)
  cmake_parse_arguments(F "" "NAME;SECONDS;RSS_MB;MALLOC_MB;MAX_LEN" "SOURCES;LIBS;ARGS" ${ARGN})
  if(NOT VQ_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS ${VQ_FUZZ_SECONDS})
  endif()
  if(NOT F_RSS_MB)
    set(F_RSS_MB 384)
  endif()
  if(NOT F_MALLOC_MB)
    set(F_MALLOC_MB 64)
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 65536)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  add_dependencies(vq_fuzz_all ${F_NAME})
  set(_corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_corpus)
  file(MAKE_DIRECTORY ${_corpus})
  # ASan keeps freed blocks in a quarantine of 256 MiB and its allocator keeps
  # what it once held: a target that runs fast passed the limit on that alone
  # (600-700 MiB in 15 s on an idle core, with a few MiB live). A small
  # quarantine, and free memory given back, leave the resident size to what
  # the readers hold.
  # libFuzzer measures the process's peak resident size, and a process's peak
  # starts at its parent's size when it was forked and survives exec: started
  # by ctest, which holds the output of the targets run before, a target
  # began at 450-930 MiB and failed its limit in its first second. cmake -E env
  # starts the target as a child of its own, small, process.
  add_test(NAME ${F_NAME} COMMAND ${CMAKE_COMMAND} -E env
    "ASAN_OPTIONS=quarantine_size_mb=32:allocator_release_to_os_interval_ms=500"
    $<TARGET_FILE:${F_NAME}> -max_total_time=${F_SECONDS} -rss_limit_mb=${F_RSS_MB}
    -malloc_limit_mb=${F_MALLOC_MB} -max_len=${F_MAX_LEN} -print_final_stats=0 ${F_ARGS} ${_corpus})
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

# vq_all_targets(dir out): every target made in dir and the folders below it.
function(vq_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    vq_all_targets(${child} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# vq_trim_automoc(): turns moc off for the targets none of whose sources (nor
# the headers moc would look at beside them) declare a meta-object or include
# moc output. Moc is on for every target by default; where it has nothing to
# do, its scan and an empty generated source still cost each target seconds.
function(vq_trim_automoc)
  vq_all_targets(${CMAKE_SOURCE_DIR} targets)
  set(needs_moc "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#[ \t]*include[ \t]*[\"<][^\">]*(\\.moc|moc_[^\">]*)[\">]")
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(type ${target} TYPE)
    if(NOT automoc OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(files)
    set(keep OFF)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
      if(NOT EXISTS ${path})
        # Generated at build time: moc may have work there.
        set(keep ON)
        break()
      endif()
      list(APPEND files ${path})
      if(path MATCHES "\\.(cpp|cc|cxx)$")
        get_filename_component(folder ${path} DIRECTORY)
        get_filename_component(base ${path} NAME_WE)
        foreach(header ${folder}/${base}.h ${folder}/${base}.hpp ${folder}/${base}_p.h)
          if(EXISTS ${header})
            list(APPEND files ${header})
          endif()
        endforeach()
      endif()
    endforeach()
    if(NOT keep)
      foreach(path IN LISTS files)
        file(STRINGS ${path} hits REGEX "${needs_moc}" LIMIT_COUNT 1)
        if(hits)
          set(keep ON)
          break()
        endif()
      endforeach()
    endif()
    if(NOT keep)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
endfunction()

# vq_compile_alone(source...): sources that define file-local helpers under the
# same names as other sources of their target compile on their own, outside
# the unity build's batches. Call it in the folder that adds the target.
function(vq_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# vq_unity_separate(): lays out each target's unity batches so that no batch
# holds two sources that define at file scope the same name (constant,
# variable, function, type, alias or macro): two file-local kTag constants, say,
# go to different batches. A source that includes X11's headers, whose macros
# (None, Bool, KeyPress) break the Qt headers of a later source, compiles on its
# own. Definitions are read from lines that start at column 0; what this misses
# shows up as a compile error, and vq_compile_alone() takes it.
function(vq_unity_separate)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  set(id "[A-Za-z_][A-Za-z0-9_]*")
  set(constant "^(static |inline )*(constexpr |const )[^=;(]*[ *&](${id}) *[=[{(]")
  set(function "^(static )?[A-Za-z_][A-Za-z0-9_:<>,*& ]* [*&]?(${id})\\(([^;]*|.*{.*)$")
  set(variable "^(static )?[A-Za-z_][A-Za-z0-9_:<>,*& ]* [*&]?(${id}) *(=.*|{.*)?;$")
  set(not_variable "^(using|namespace|extern|class|struct|enum|union|template|typedef) ")
  set(type "^(struct|class|enum|enum class|union) (${id})[^;]*$")
  set(alias "^using (${id}) =")
  set(macro "^#[ \t]*define[ \t]+(${id})")
  vq_all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type_ ${target} TYPE)
    if(type_ STREQUAL "INTERFACE_LIBRARY" OR type_ STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(batch_size ${target} UNITY_BUILD_BATCH_SIZE)
    if(NOT batch_size)
      set(batch_size 8)
    endif()
    set(batches 0)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.(cpp|cc|cxx|c)$" OR source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
      if(NOT EXISTS ${path})
        continue()
      endif()
      set(alone OFF)
      foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
        if(value)
          set(alone ON)
        endif()
      endforeach()
      if(alone)
        continue()
      endif()
      file(STRINGS ${path} lines REGEX "^(#[ \t]*(define|include[ \t]*<X11/)|[A-Za-z_])")
      set(names)
      foreach(line IN LISTS lines)
        if(line MATCHES "^#[ \t]*include")
          set(alone ON)
          break()
        endif()
        foreach(pattern constant function type alias macro variable)
          if(pattern STREQUAL "variable" AND line MATCHES "${not_variable}")
            break()
          endif()
          if(line MATCHES "${${pattern}}")
            if(pattern STREQUAL "constant")
              list(APPEND names ${CMAKE_MATCH_3})
            elseif(pattern STREQUAL "function" OR pattern STREQUAL "type" OR pattern STREQUAL "variable")
              list(APPEND names ${CMAKE_MATCH_2})
            else()
              list(APPEND names ${CMAKE_MATCH_1})
            endif()
            break()
          endif()
        endforeach()
      endforeach()
      if(alone)
        continue()
      endif()
      # The first batch of the same language with room and none of the names.
      string(REGEX MATCH "[a-z]+$" language ${path})
      if(NOT language STREQUAL "c")
        set(language cxx)
      endif()
      set(chosen "")
      if(batches GREATER 0)
        math(EXPR last "${batches} - 1")
        foreach(i RANGE ${last})
          if(NOT batch_${i}_language STREQUAL language OR batch_${i}_count GREATER_EQUAL batch_size)
            continue()
          endif()
          set(clash OFF)
          foreach(name IN LISTS names)
            if(name IN_LIST batch_${i}_names)
              set(clash ON)
              break()
            endif()
          endforeach()
          if(NOT clash)
            set(chosen ${i})
            break()
          endif()
        endforeach()
      endif()
      if(chosen STREQUAL "")
        set(chosen ${batches})
        math(EXPR batches "${batches} + 1")
        set(batch_${chosen}_language ${language})
        set(batch_${chosen}_count 0)
        set(batch_${chosen}_names)
      endif()
      math(EXPR batch_${chosen}_count "${batch_${chosen}_count} + 1")
      list(APPEND batch_${chosen}_names ${names})
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${chosen})
    endforeach()
    # Sources left without a group compile on their own.
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  endforeach()
endfunction()

# vq_scale_test_timeouts(factor): from here on, each folder that registers
# tests multiplies their timeouts (300 s where none is set) once it has been
# read, after its own set_tests_properties(). The sanitizer builds run several
# times slower than the others.
function(vq_scale_test_timeouts factor)
  set_property(GLOBAL PROPERTY VQ_TEST_TIMEOUT_FACTOR ${factor})
endfunction()
function(_vq_scale_folder_timeouts)
  get_property(factor GLOBAL PROPERTY VQ_TEST_TIMEOUT_FACTOR)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(NOT timeout)
      set(timeout 300)
    endif()
    math(EXPR timeout "${timeout} * ${factor}")
    set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
  endforeach()
endfunction()
function(add_test)
  _add_test(${ARGN})
  get_property(factor GLOBAL PROPERTY VQ_TEST_TIMEOUT_FACTOR)
  get_property(deferred DIRECTORY PROPERTY VQ_TIMEOUTS_SCALED)
  if(factor AND NOT deferred)
    set_property(DIRECTORY PROPERTY VQ_TIMEOUTS_SCALED ON)
    cmake_language(DEFER CALL _vq_scale_folder_timeouts)
  endif()
endfunction()

# vq_tsan_support(): in a ThreadSanitizer build every program links the
# report filter that leaves out races inside the libraries' own threads and
# the stand-in for the runtime's clone interceptor that lets Qt start
# processes (each file says why).
function(vq_tsan_support)
  if(NOT "thread" IN_LIST VQ_SANITIZE)
    return()
  endif()
  set(files ${CMAKE_SOURCE_DIR}/scripts/sanitize/tsan_report_filter.cpp
            ${CMAKE_SOURCE_DIR}/scripts/sanitize/tsan_clone_vm.cpp)
  vq_all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type_ ${target} TYPE)
    if(NOT type_ STREQUAL "EXECUTABLE")
      continue()
    endif()
    target_sources(${target} PRIVATE ${files})
    set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES
      COMPILE_OPTIONS "-fno-sanitize=thread"
      COMPILE_DEFINITIONS "VQ_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\""
      SKIP_UNITY_BUILD_INCLUSION ON
      SKIP_PRECOMPILE_HEADERS ON
      SKIP_AUTOGEN ON)
  endforeach()
endfunction()
