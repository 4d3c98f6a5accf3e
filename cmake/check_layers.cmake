# Fails when a source file includes a header of a folder above its own. Each folder of src may
# include only itself and the folders it is built on (KAVIX_LAYERS below, lowest first).
set(KAVIX_LAYERS
  "frame:frame"
  "game:frame game"
  "script:frame game script"
  "dialogue:frame game script dialogue"
  "install:frame game script dialogue install"
  "tools:frame game script dialogue tools"
  "cli:frame game script dialogue install tools cli")
set(failed "")
foreach(layer ${KAVIX_LAYERS})
  string(REPLACE ":" ";" parts "${layer}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE " " ";" allowed "${allowed}")
  file(GLOB_RECURSE sources "${SOURCE_DIR}/src/${folder}/*.cpp" "${SOURCE_DIR}/src/${folder}/*.h")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" used "${line}")
      list(FIND allowed "${used}" found)
      if(found EQUAL -1)
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${source}")
        string(APPEND failed "\n  ${rel}: ${line} (${folder} is not built on ${used})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "includes against the layers:${failed}")
endif()
