# Lays out the extension for one browser under OUT as the browser loads it:
# manifest.json from that browser's manifest, src/ (scripts, and the pages
# with their styles) and icons/. What an earlier layout left there goes, so a
# removed source does not linger in the archive.
#   cmake -DBROWSER=chromium|firefox -DOUT=DIR -P extension/assemble.cmake
if(NOT BROWSER OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DBROWSER=chromium|firefox -DOUT=DIR -P assemble.cmake")
endif()
set(here ${CMAKE_CURRENT_LIST_DIR})
if(NOT EXISTS ${here}/manifest/${BROWSER}.json)
  message(FATAL_ERROR "no manifest for browser \"${BROWSER}\" in ${here}/manifest")
endif()
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/src ${OUT}/icons)
file(COPY_FILE ${here}/manifest/${BROWSER}.json ${OUT}/manifest.json)
file(GLOB sources ${here}/src/*.js ${here}/src/*.html ${here}/src/*.css)
file(GLOB icons ${here}/icons/*.png)
file(COPY ${sources} DESTINATION ${OUT}/src)
file(COPY ${icons} DESTINATION ${OUT}/icons)
