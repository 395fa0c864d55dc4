# Turns CHANGELOG.md into a Debian changelog, the form lintian and
# dpkg-parsechangelog read (FORMAT deb, the default), or into an RPM package's
# %changelog (FORMAT rpm), newest first as written there.  Run as:
# cmake -DIN=... -DOUT=... [-DFORMAT=rpm -DRELEASE=...] -DPACKAGE=...
# -DMAINTAINER=... -P changelog.cmake
file(STRINGS "${IN}" lines)
if(FORMAT STREQUAL "rpm")
  # rpm wants "Mon Dec 21 2026", in English whatever the locale.
  set(date_format "+%a %b %d %Y")
  set(item "- ")
  set(more "  ")
else()
  # Debian's changelog wants the RFC 5322 date, weekday included.
  set(date_format "-R")
  set(item "  * ")
  set(more "    ")
endif()
set(out "")
set(entry "")
macro(close_entry)
  if(entry AND FORMAT STREQUAL "rpm")
    string(APPEND out "${entry}\n")
  elseif(entry)
    string(APPEND out "${entry}\n -- ${MAINTAINER}  ${date}\n\n")
  endif()
  set(entry "")
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9-]+)\\)$")
    close_entry()
    set(version "${CMAKE_MATCH_1}")
    execute_process(COMMAND date -u ${date_format} -d "${CMAKE_MATCH_2} 00:00 UTC"
      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    if(FORMAT STREQUAL "rpm")
      set(entry "* ${date} ${MAINTAINER} - ${version}-${RELEASE}\n")
    else()
      set(entry "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    endif()
  elseif(entry AND line MATCHES "^- (.*)$")
    string(APPEND entry "${item}${CMAKE_MATCH_1}\n")
  elseif(entry AND line MATCHES "^  (.+)$")
    string(APPEND entry "${more}${CMAKE_MATCH_1}\n")
  endif()
endforeach()
close_entry()
string(REGEX REPLACE "\n\n$" "\n" out "${out}")
file(WRITE "${OUT}" "${out}")
