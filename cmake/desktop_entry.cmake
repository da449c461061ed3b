# Run by `cmake --install` (see desktop.cmake): writes the desktop entry with
# Exec naming the installed program by its full path. In:
# QUIRN_ENTRY_SOURCE, QUIRN_ENTRY_OUTPUT, QUIRN_ENTRY_BINDIR (relative to the
# prefix, or absolute) and the install's own CMAKE_INSTALL_PREFIX.
cmake_minimum_required(VERSION 3.25)  # the policies of the build, e.g. IN_LIST

set(program "${QUIRN_ENTRY_BINDIR}/quirn")
if(NOT IS_ABSOLUTE "${QUIRN_ENTRY_BINDIR}")
  set(program "${CMAKE_INSTALL_PREFIX}/${QUIRN_ENTRY_BINDIR}/quirn")
endif()
cmake_path(NORMAL_PATH program)

# A path with characters the entry format reserves is quoted (its ", `, $ and
# \ escaped inside the quotes), and then every \ is doubled and every %
# doubled, as the format's string values require.
if(program MATCHES "^[A-Za-z0-9/._+-]+$")
  set(exec "${program}")
else()
  string(REPLACE "\\" "\\\\" quoted "${program}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  set(exec "\"${quoted}\"")
  string(REPLACE "\\" "\\\\" exec "${exec}")
endif()
string(REPLACE "%" "%%" exec "${exec}")

file(READ "${QUIRN_ENTRY_SOURCE}" entry)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=${exec}" entry "${entry}")
file(WRITE "${QUIRN_ENTRY_OUTPUT}" "${entry}")
