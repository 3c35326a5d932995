# Checks how the game executable reaches the peer library: through the shared
# library (a NEEDED entry for libZentra.so.<major>) and never by linking its
# internals (no defined symbol of the library's own namespaces or of RakNet).
# Arguments: READELF, NM, EXECUTABLE.
execute_process(COMMAND ${READELF} -d ${EXECUTABLE}
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${EXECUTABLE}")
endif()
if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libZentra\\.so\\.[0-9]+\\]")
  message(FATAL_ERROR "${EXECUTABLE} does not load libZentra.so:\n${dynamic}")
endif()
execute_process(COMMAND ${NM} -C --defined-only ${EXECUTABLE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${EXECUTABLE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(internal "")
foreach(line IN LISTS lines)
  # The public interface (zentra::api) may appear in inline pieces; the
  # library's other namespaces and its network layer may not.
  if(line MATCHES "zentra::" AND NOT line MATCHES "zentra::api::")
    list(APPEND internal "${line}")
  elseif(line MATCHES " (vyx|RakNet)::")
    list(APPEND internal "${line}")
  endif()
endforeach()
if(internal)
  list(LENGTH internal count)
  list(SUBLIST internal 0 10 shown)
  message(FATAL_ERROR "${count} internal peer-library symbols in ${EXECUTABLE}, e.g.:\n${shown}")
endif()
message(STATUS "the game loads libZentra.so and holds none of its internals")
