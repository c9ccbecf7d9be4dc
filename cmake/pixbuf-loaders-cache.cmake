# Run after the gdk-pixbuf loader is installed: rebuilds the loaders.cache
# beside the loaders folder, so that gdk-pixbuf finds the new loader. Only
# for the system's own folder (a prefix elsewhere has no cache gdk-pixbuf
# reads; GDK_PIXBUF_MODULE_FILE points a program at one) and never for a
# staged install (DESTDIR set), which Debian's trigger of
# libgdk-pixbuf-2.0-0 covers on the system the package lands on.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "DESTDIR is set: the loaders.cache is left to the package's system")
  return()
endif()
set(_dir "${CMAKE_INSTALL_PREFIX}/${KESTRANE_GDK_PIXBUF_MODULEDIR}")
get_filename_component(_cache "${_dir}/../loaders.cache" ABSOLUTE)
if(NOT EXISTS "${KESTRANE_GDK_PIXBUF_QUERY_LOADERS}" OR NOT EXISTS "${_cache}")
  message(STATUS "No loaders.cache at ${_cache}: not registered")
  return()
endif()
execute_process(COMMAND "${KESTRANE_GDK_PIXBUF_QUERY_LOADERS}" --update-cache
                RESULT_VARIABLE _status OUTPUT_QUIET)
if(_status EQUAL 0)
  message(STATUS "Refreshed: ${_cache}")
else()
  message(WARNING "gdk-pixbuf-query-loaders --update-cache failed (${_status})")
endif()
