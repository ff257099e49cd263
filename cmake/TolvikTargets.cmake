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

# Test files are compiled a few at a time, each batch as one translation unit: most of a
# test file's compile time is the headers, Google Test and the templates they instantiate,
# which a batch pays once. A batch holds files of one folder only (sorted by name,
# TOLVIK_UNITY_BATCH at most), so a file added to a folder regroups that folder alone.
# Files of one folder therefore share one scope: their file-local names (anonymous
# namespaces, static functions, constants) must differ. A clash shows as "redefinition of"
# or "conflicting declaration" in a unity_<folder>_<n>_cxx.cxx; rename the helper in one
# file, or exclude the file with the SKIP_UNITY_BUILD_INCLUSION source property.
# -DTOLVIK_UNITY_TESTS=OFF compiles every file on its own.
option(TOLVIK_UNITY_TESTS "Compile the test files in batches per folder" ON)
set(TOLVIK_UNITY_BATCH 8 CACHE STRING "Most test files in one batch")

# tolvik_unity_by_folder(<target> <sources...>)
function(tolvik_unity_by_folder target)
  if(NOT TOLVIK_UNITY_TESTS)
    return()
  endif()
  set(cpps ${ARGN})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  set(folders)
  foreach(src IN LISTS cpps)
    get_filename_component(dir ${src} DIRECTORY)
    list(APPEND folders ${dir})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(dir IN LISTS folders)
    set(files ${cpps})
    list(FILTER files INCLUDE REGEX "^${dir}/[^/]+$")
    list(SORT files)
    # Batches of nearly equal size, none above TOLVIK_UNITY_BATCH.
    list(LENGTH files count)
    math(EXPR batches "(${count} + ${TOLVIK_UNITY_BATCH} - 1) / ${TOLVIK_UNITY_BATCH}")
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    set(index 0)
    foreach(src IN LISTS files)
      math(EXPR batch "${index} * ${batches} / ${count}")
      string(MAKE_C_IDENTIFIER "${rel}_${batch}" group)
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${group})
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # In a batch every file is an included one, and g++ then warns of each test fixture kept
  # in an anonymous namespace.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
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
  tolvik_unity_by_folder(${target} ${srcs})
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
