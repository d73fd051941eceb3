# A demo's AppStream metainfo from its template, for packaging/CMakeLists.txt and, run alone, for
# the package test: the homepage and the screenshots under it only where a web address is given.
#   cmake -DTEMPLATE=in -DOUTPUT=out -DZIRKULON_HOMEPAGE=url -DZIRKULON_APPSTREAM_PREFIX=...
#         -DPROJECT_VERSION=... -DZIRKULON_RELEASE_DATE=... -P packaging/metainfo.cmake

# NOTE: without an address these lines and all between them go: a software centre would show a
# link to nowhere and an empty picture, where with neither it shows the rest.
set(ZIRKULON_HOMEPAGE_BEGIN "  <!-- With ZIRKULON_HOMEPAGE only: -->\n")
set(ZIRKULON_HOMEPAGE_END "  <!-- End of what ZIRKULON_HOMEPAGE names. -->\n")

# Writes `output` from `template` with the variables of the same names; only when it changed.
function(zirkulon_configure_metainfo template output)
  file(READ "${template}" text)
  string(FIND "${text}" "${ZIRKULON_HOMEPAGE_BEGIN}" begin)
  string(FIND "${text}" "${ZIRKULON_HOMEPAGE_END}" end)
  if(begin EQUAL -1 OR end LESS begin)
    message(FATAL_ERROR "${template}: no block marked for ZIRKULON_HOMEPAGE")
  endif()
  string(LENGTH "${ZIRKULON_HOMEPAGE_BEGIN}" begin_length)
  string(LENGTH "${ZIRKULON_HOMEPAGE_END}" end_length)
  math(EXPR block_start "${begin} + ${begin_length}")
  math(EXPR block_length "${end} - ${block_start}")
  math(EXPR rest_start "${end} + ${end_length}")
  string(SUBSTRING "${text}" 0 ${begin} head)
  string(SUBSTRING "${text}" ${block_start} ${block_length} block)
  string(SUBSTRING "${text}" ${rest_start} -1 rest)
  if(NOT ZIRKULON_HOMEPAGE)
    set(block "")
  endif()
  file(CONFIGURE OUTPUT "${output}" CONTENT "${head}${block}${rest}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  zirkulon_configure_metainfo("${TEMPLATE}" "${OUTPUT}")
endif()
