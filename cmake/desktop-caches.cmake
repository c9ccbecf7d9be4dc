# Run at the end of an install: refreshes the MIME, desktop-entry and icon
# caches under the prefix, where their tools exist, so that file managers
# know textures, offer the viewer for them and show its icon right away.
# A staged install (DESTDIR set, as a package build makes) is left alone:
# the caches belong to the system the package lands on, and Debian's
# packages refresh them through their own triggers.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "DESTDIR is set: desktop caches left to the package's system")
  return()
endif()

if(IS_ABSOLUTE "${KESTRANE_INSTALL_DATADIR}")
  set(_share "${KESTRANE_INSTALL_DATADIR}")
else()
  set(_share "${CMAKE_INSTALL_PREFIX}/${KESTRANE_INSTALL_DATADIR}")
endif()

function(_kestrane_refresh tool)
  find_program(_path ${tool})
  if(NOT _path)
    message(STATUS "${tool} not found: its cache is not refreshed")
    return()
  endif()
  execute_process(COMMAND ${_path} ${ARGN} RESULT_VARIABLE _status OUTPUT_QUIET)
  list(JOIN ARGN " " _arguments)
  if(_status EQUAL 0)
    message(STATUS "Refreshed: ${tool} ${_arguments}")
  else()
    message(WARNING "${tool} ${_arguments} failed (${_status})")
  endif()
  unset(_path CACHE)
endfunction()

_kestrane_refresh(update-mime-database "${_share}/mime")
_kestrane_refresh(update-desktop-database -q "${_share}/applications")
_kestrane_refresh(gtk-update-icon-cache -q -f -t "${_share}/icons/hicolor")
