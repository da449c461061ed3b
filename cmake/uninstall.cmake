# The uninstall target: removes every file the last `cmake --install` from
# this build folder wrote (MANIFEST, CMake's install_manifest.txt), then the
# folders that install left empty below the standard ones (the icon sizes).
#   cmake -DMANIFEST=<build>/install_manifest.txt -P cmake/uninstall.cmake
cmake_minimum_required(VERSION 3.25)  # the policies of the build, e.g. IN_LIST

if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} does not exist (it is written by cmake --install).")
endif()

file(STRINGS "${MANIFEST}" files)
set(removed 0)
set(folders "")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
      message(FATAL_ERROR "Could not remove ${file}")
    endif()
    math(EXPR removed "${removed} + 1")
    get_filename_component(folder "${file}" DIRECTORY)
    list(APPEND folders "${folder}")
  else()
    message(STATUS "Already gone: ${file}")
  endif()
endforeach()

# Empty folders go, walking up, but never the standard ones a desktop keeps.
set(kept bin share applications icons hicolor)
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  while(IS_DIRECTORY "${folder}")
    get_filename_component(name "${folder}" NAME)
    if(name IN_LIST kept)
      break()
    endif()
    file(GLOB left "${folder}/*" "${folder}/.*")
    if(left)
      break()
    endif()
    file(REMOVE_RECURSE "${folder}")  # empty, as just seen
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
message(STATUS "Removed ${removed} files")
