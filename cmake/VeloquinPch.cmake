# Precompiled headers shared across targets. The Qt code and the tests spend
# most of their compile time parsing the same Qt, GoogleTest and standard
# headers, so each of their C++ targets reuses one of a few precompiled sets
# instead of parsing them again. The set follows what the target can already include: Qt's
# headers only where Qt is on its include path (its keywords are macros),
# GoogleTest's only in the tests. A precompiled header is used only with the
# position-independence it was made with, so libraries and executables without
# Qt each get their own.
#
# vq_apply_precompiled_headers() runs once, after every target exists.

# Measured on this project's machines: with two compiles at once GCC builds
# the Qt sources a third faster from a precompiled header; with eight at once
# it builds more slowly, as every compile maps the 170-200 MB file and the
# page faults contend. Clang reads its precompiled headers lazily: the fuzz
# build takes a quarter less with them at eight compiles too. So the default
# follows the compiler and the cores the build may use.
execute_process(COMMAND nproc OUTPUT_VARIABLE _vq_cores OUTPUT_STRIP_TRAILING_WHITESPACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR (_vq_cores AND _vq_cores LESS_EQUAL 4))
  set(_vq_pch_default ON)
else()
  set(_vq_pch_default OFF)
endif()
option(VQ_PCH "Precompile the Qt and GoogleTest headers shared by the targets (default: on with clang, or with 4 cores or fewer)"
  ${_vq_pch_default})

set(VQ_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <functional> <map> <memory> <mutex> <optional> <set>
  <string> <thread> <unordered_map> <utility> <vector>)
set(VQ_PCH_QT
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QString> <QStringList>
  <QTimer> <QUrl> <QVariant> <QVariantList> <QVariantMap>
  <QApplication> <QColor> <QFont> <QFontMetricsF> <QImage> <QKeyEvent> <QLabel>
  <QMouseEvent> <QPainter> <QPixmap> <QRectF> <QWidget>)
set(VQ_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# Link items reachable from a target: its own libraries and, through our own
# targets, what they pass on to their users.
function(_vq_pch_reach target out)
  set(seen)
  get_target_property(todo ${target} LINK_LIBRARIES)
  if(NOT todo)
    set(todo)
  endif()
  while(todo)
    list(POP_FRONT todo item)
    if(item MATCHES "^\\$<" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(TARGET ${item})
      get_target_property(imported ${item} IMPORTED)
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        list(APPEND todo ${aliased})
      elseif(NOT imported)
        get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
        if(next)
          list(APPEND todo ${next})
        endif()
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The donor of one set (qt, qt_test, std_test) for libraries (pic) or
# executables (pie), made the first time a target asks for it. A compiler
# takes a precompiled header only where every macro it was made with is
# defined alike, so a donor defines just what all its users define: Qt's
# Core usage (which also makes every Qt user position-independent code, so
# Qt sets need no executable flavour) and GoogleTest's; Qt's other modules
# lend only their include folders.
function(_vq_pch_donor set kind out)
  if(set MATCHES "^qt")
    set(kind pic)
  endif()
  set(donor vq_pch_${set}_${kind})
  if(NOT TARGET ${donor})
    set(source ${CMAKE_BINARY_DIR}/pch/${donor}.cpp)
    file(WRITE ${source} "// The precompiled headers' own translation unit.\n")
    add_library(${donor} OBJECT ${source})
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF)
    set(headers ${VQ_PCH_STD})
    if(set MATCHES "^qt")
      target_link_libraries(${donor} PRIVATE Qt6::Core)
      target_include_directories(${donor} SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
      list(APPEND headers ${VQ_PCH_QT})
    endif()
    if(set MATCHES "_test$")
      target_link_libraries(${donor} PRIVATE GTest::gtest)
      target_include_directories(${donor} SYSTEM PRIVATE
        $<TARGET_PROPERTY:GTest::gmock,INTERFACE_INCLUDE_DIRECTORIES>)
      list(APPEND headers ${VQ_PCH_TEST})
    endif()
    if(kind STREQUAL "pie")
      set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${donor} PRIVATE -fPIE)
    endif()
    target_precompile_headers(${donor} PRIVATE ${headers})
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

function(vq_apply_precompiled_headers)
  if(NOT VQ_PCH)
    return()
  endif()
  vq_all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target MATCHES "^vq_pch_")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(cxx 0)
    set(other 0)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.(cpp|cc|cxx)$")
        math(EXPR cxx "${cxx} + 1")
      elseif(source MATCHES "\\.(c|S|s)$")
        set(other 1)
      endif()
    endforeach()
    # Targets of plain C, or mixing C in, keep to their own headers.
    if(cxx EQUAL 0 OR other)
      continue()
    endif()
    _vq_pch_reach(${target} reach)
    set(set std)
    if(reach MATCHES "(^|;)Qt6::")
      set(set qt)
    endif()
    if(reach MATCHES "(^|;)(GTest::|vq_test_main)")
      string(APPEND set _test)
    endif()
    # Loading a precompiled header costs about what parsing the standard
    # headers alone does, so code without Qt or GoogleTest keeps to its own.
    if(set STREQUAL "std")
      continue()
    endif()
    get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
    if(NOT pic)
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(kind pie)
    else()
      set(kind pic)
    endif()
    _vq_pch_donor(${set} ${kind} donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endforeach()
endfunction()
