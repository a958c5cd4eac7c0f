# The system libraries the engine stands on, as imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
if(TW_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TW_BENCH AND NOT TW_SANITIZE AND NOT TW_FUZZ)
  find_package(benchmark REQUIRED)
endif()

# A subsystem library from every .cpp file of its folder (sub-folders are their own targets).
function(tw_subsystem_library name)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# A symbolic link whose text is relative to the link's folder, so that the
# build tree's links still point at the right place when the clone (source and
# build tree together) is moved.
# Both ends are taken as real paths: a folder reached through a link of its
# own would make a lexical relative path miss.
function(tw_relative_link target link)
  get_filename_component(_folder ${link} DIRECTORY)
  get_filename_component(_folder ${_folder} REALPATH)
  get_filename_component(_target ${target} REALPATH)
  get_filename_component(_name ${link} NAME)
  file(RELATIVE_PATH _text ${_folder} ${_target})
  file(CREATE_LINK ${_text} ${_folder}/${_name} SYMBOLIC)
endfunction()
