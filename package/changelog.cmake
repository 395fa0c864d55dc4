# Turns CHANGELOG.md into a Debian changelog, the form lintian and
# dpkg-parsechangelog read.  Run as: cmake -DIN=... -DOUT=... -DPACKAGE=...
# -DMAINTAINER=... -P changelog.cmake
file(STRINGS "${IN}" lines)
set(out "")
set(entry "")
macro(close_entry)
  if(entry)
    string(APPEND out "${entry}\n -- ${MAINTAINER}  ${date}\n\n")
    set(entry "")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9-]+)\\)$")
    close_entry()
    # Debian's changelog wants the RFC 5322 date, weekday included.
    execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 00:00 UTC"
      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    set(entry "${PACKAGE} (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
  elseif(entry AND line MATCHES "^- (.*)$")
    string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
  elseif(entry AND line MATCHES "^  (.+)$")
    string(APPEND entry "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
close_entry()
string(REGEX REPLACE "\n\n$" "\n" out "${out}")
file(WRITE "${OUT}" "${out}")
