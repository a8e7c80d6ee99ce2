# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
# Each is exposed as dep::<name> so fragments never repeat link details.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest)
find_package(nlohmann_json 3.10 REQUIRED)

macro(norvane_pkg name)
  pkg_check_modules(PC_${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  add_library(dep::${name} ALIAS PkgConfig::PC_${name})
endmacro()

norvane_pkg(pcre2 libpcre2-8)
norvane_pkg(icu icu-uc icu-i18n)
norvane_pkg(xml2 libxml-2.0)
norvane_pkg(zip libzip)
norvane_pkg(yamlcpp yaml-cpp)
norvane_pkg(curl libcurl)
norvane_pkg(uchardet uchardet)
norvane_pkg(freexl freexl)
norvane_pkg(fmt fmt)
norvane_pkg(ssl openssl)
norvane_pkg(geos geos)
norvane_pkg(opencv opencv4)
norvane_pkg(tesseract tesseract lept)
# libpng directly: huge PNGs are read row by row into a reduced size.
norvane_pkg(png libpng)

add_library(dep::json ALIAS nlohmann_json::nlohmann_json)

# Small libraries every start would map: each shared one costs the program a
# mapping, its relocations and a longer symbol search, so these are linked
# from their static archives, and fmt (three number formats) is used
# header-only.
find_library(YAMLCPP_ARCHIVE libyaml-cpp.a REQUIRED)
find_library(UCHARDET_ARCHIVE libuchardet.a REQUIRED)
find_library(FREEXL_ARCHIVE libfreexl.a REQUIRED)
set_property(TARGET PkgConfig::PC_yamlcpp PROPERTY INTERFACE_LINK_LIBRARIES "${YAMLCPP_ARCHIVE}")
set_property(TARGET PkgConfig::PC_uchardet PROPERTY INTERFACE_LINK_LIBRARIES "${UCHARDET_ARCHIVE}")
set_property(TARGET PkgConfig::PC_freexl PROPERTY INTERFACE_LINK_LIBRARIES "${FREEXL_ARCHIVE};m")
set_property(TARGET PkgConfig::PC_fmt PROPERTY INTERFACE_LINK_LIBRARIES "")
set_property(TARGET PkgConfig::PC_fmt PROPERTY INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)

# A program whose NORVANE_STATIC_TEXT_LIBS property is set (the host program)
# links ICU and libxml2 from their static archives too: with libxml2's lzma
# they are four more shared libraries and 9,000 relocations at every start.
# Tests and benchmarks keep the shared ones, as each static copy carries
# ICU's 30 MB of data.
find_library(XML2_ARCHIVE libxml2.a REQUIRED)
find_library(ICUUC_ARCHIVE libicuuc.a REQUIRED)
find_library(ICUI18N_ARCHIVE libicui18n.a REQUIRED)
find_library(ICUDATA_ARCHIVE libicudata.a REQUIRED)
find_library(LZMA_ARCHIVE liblzma.a REQUIRED)
# norvane_static_for_program(<pkg target> <archive>...): the archives for such
# a program, the shared libraries for any other.
function(norvane_static_for_program target)
  set(static "$<BOOL:$<TARGET_PROPERTY:NORVANE_STATIC_TEXT_LIBS>>")
  get_target_property(shared ${target} INTERFACE_LINK_LIBRARIES)
  list(TRANSFORM shared PREPEND "$<$<NOT:${static}>:")
  list(TRANSFORM shared APPEND ">")
  set(archives ${ARGN} z m)
  list(TRANSFORM archives PREPEND "$<${static}:")
  list(TRANSFORM archives APPEND ">")
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${shared} ${archives})
endfunction()
norvane_static_for_program(PkgConfig::PC_xml2
  ${XML2_ARCHIVE} ${ICUI18N_ARCHIVE} ${ICUUC_ARCHIVE} ${ICUDATA_ARCHIVE} ${LZMA_ARCHIVE})
norvane_static_for_program(PkgConfig::PC_icu ${ICUI18N_ARCHIVE} ${ICUUC_ARCHIVE} ${ICUDATA_ARCHIVE})

# MuPDF: Debian ships static archives only, with its third-party code split
# out; link both and the system libraries it was built against.
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
find_library(MUPDF_LIB NAMES libmupdf.a mupdf REQUIRED)
find_library(MUPDF_THIRD_LIB NAMES libmupdf-third.a mupdf-third REQUIRED)
pkg_check_modules(PC_mupdf_sys REQUIRED IMPORTED_TARGET GLOBAL
  zlib libjpeg libopenjp2 freetype2 harfbuzz gumbo)
find_library(JBIG2DEC_LIB jbig2dec REQUIRED)
find_library(MUJS_LIB mujs REQUIRED)
add_library(norvane_mupdf INTERFACE)
target_include_directories(norvane_mupdf INTERFACE ${MUPDF_INCLUDE_DIR})
target_link_libraries(norvane_mupdf INTERFACE ${MUPDF_LIB} ${MUPDF_THIRD_LIB}
  PkgConfig::PC_mupdf_sys ${JBIG2DEC_LIB} ${MUJS_LIB} Threads::Threads m)
add_library(dep::mupdf ALIAS norvane_mupdf)

# cpp-httplib is header-only for our use (loopback test servers).
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(norvane_httplib INTERFACE)
target_include_directories(norvane_httplib INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_link_libraries(norvane_httplib INTERFACE Threads::Threads PkgConfig::PC_ssl)
add_library(dep::httplib ALIAS norvane_httplib)

# Debian builds cpp-httplib as a shared library whose header only declares.
find_library(HTTPLIB_LIB cpp-httplib)
if(HTTPLIB_LIB)
  target_link_libraries(norvane_httplib INTERFACE ${HTTPLIB_LIB})
endif()

# simdjson: the chat stream reads each server chunk's fields without building a map.
find_package(simdjson CONFIG REQUIRED)
add_library(dep::simdjson ALIAS simdjson::simdjson)
