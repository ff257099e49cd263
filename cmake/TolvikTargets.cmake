# Helpers that keep every folder's CMakeLists a few lines long.
# Sources are globbed per folder (CONFIGURE_DEPENDS), so adding a file needs no edit here.

set(TOLVIK_QT_PCH
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash>
  <QtCore/QDateTime> <QtCore/QTimer> <QtNetwork/QNetworkReply> <qcoro/qcorotask.h>
  <memory> <string> <vector> <functional> <optional> <map> <deque>)

# tolvik_library(<target> [QT] [PCH] LINK <libs...> [SOURCES_IN <dirs...>])
# Globs *.cpp/*.h under the folders given (default: the current folder, not recursive).
function(tolvik_library target)
  cmake_parse_arguments(ARG "QT;PCH" "" "LINK;SOURCES_IN" ${ARGN})
  if(NOT ARG_SOURCES_IN)
    set(ARG_SOURCES_IN ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(srcs)
  foreach(dir IN LISTS ARG_SOURCES_IN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
    list(APPEND srcs ${found})
  endforeach()
  set(has_cpp FALSE)
  foreach(s IN LISTS srcs)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LINK})
    if(ARG_PCH)
      target_precompile_headers(${target} PRIVATE ${TOLVIK_QT_PCH})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_LINK})
  endif()
endfunction()

# tolvik_test(<target> LINK <libs...> [SOURCES_IN <dirs...>])
# One executable per test folder; every test case becomes its own CTest test.
function(tolvik_test target)
  cmake_parse_arguments(ARG "" "" "LINK;SOURCES_IN" ${ARGN})
  if(NOT ARG_SOURCES_IN)
    set(ARG_SOURCES_IN ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(srcs)
  foreach(dir IN LISTS ARG_SOURCES_IN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE tolvik_test_support ${ARG_LINK})
  # Every test executable has the same flags as the support library: share its header.
  target_precompile_headers(${target} REUSE_FROM tolvik_test_support)
  # Sanitized code runs several times slower.
  set(timeout 120)
  if(TOLVIK_SANITIZE)
    set(timeout 600)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${timeout}
    PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
