# Lays out both forms of the extension as installable folders under OUT, each
# with its extension.js and metadata.json and the shared logic beside them as
# that form loads it: as it stands for the pre-45 importer (it exports
# top-level functions), with an export line for the ES-module form.
#   cmake -DOUT=DIR -P data/gnome-shell/assemble.cmake
if(NOT OUT)
  message(FATAL_ERROR "usage: cmake -DOUT=DIR -P assemble.cmake")
endif()
set(here ${CMAKE_CURRENT_LIST_DIR})
file(READ ${here}/foreground.js logic)
foreach(form module legacy)
  if(form STREQUAL "module")
    set(uuid focus-reader@quorvel.app)
    set(shared "${logic}\nexport {createForeground};\n")
  else()
    set(uuid focus-reader-legacy@quorvel.app)
    set(shared "${logic}")
  endif()
  file(MAKE_DIRECTORY ${OUT}/${uuid})
  file(COPY ${here}/${uuid}/extension.js ${here}/${uuid}/metadata.json DESTINATION ${OUT}/${uuid})
  file(WRITE ${OUT}/${uuid}/foreground.js "${shared}")
endforeach()
