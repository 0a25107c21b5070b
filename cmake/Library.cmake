# kestrin_library(name SOURCES_DIR dir [DEPS lib...] [INCLUDE dir]):
# a static library from every .cpp in `dir` (an interface library while it has none),
# with public include directory `INCLUDE` and public dependencies `DEPS`.
function(kestrin_library name)
  cmake_parse_arguments(L "" "SOURCES_DIR;INCLUDE" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${L_SOURCES_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  if(L_INCLUDE)
    target_include_directories(${name} ${scope} ${L_INCLUDE})
  endif()
  if(L_DEPS)
    target_link_libraries(${name} ${scope} ${L_DEPS})
  endif()
endfunction()

# kestrin_test_dir(name dir LIBS lib...): one GoogleTest executable from every .cpp in `dir`.
function(kestrin_test_dir name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(srcs)
    kestrin_test(${name} ${srcs} ${ARGN})
  endif()
endfunction()
