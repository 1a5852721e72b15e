# Makes zirpa.def from exports.txt:  cmake -DEXPORTS=exports.txt -DDEF=zirpa.def -P make_def.cmake
# The linker sees each function under its __stdcall name (StartIO@8); --kill-at exports it
# undecorated, at the ordinal from the list.
file(STRINGS "${EXPORTS}" lines)
set(def "LIBRARY zirpa.dll\nEXPORTS\n")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+([0-9]+)[ \t]+([0-9]+)$")
    message(FATAL_ERROR "${EXPORTS}: cannot read the line '${line}' (name ordinal argument-bytes)")
  endif()
  string(APPEND def "  ${CMAKE_MATCH_1}@${CMAKE_MATCH_3} @${CMAKE_MATCH_2}\n")
endforeach()
file(WRITE "${DEF}.tmp" "${def}")
file(COPY_FILE "${DEF}.tmp" "${DEF}" ONLY_IF_DIFFERENT)
file(REMOVE "${DEF}.tmp")
