# Turns CHANGELOG.md into an RPM spec's %changelog, newest first as written
# there, each entry headed by its date, the packager and version-release.
# Run as: cmake -DIN=... -DOUT=... -DRELEASE=... -DMAINTAINER=...
# -P rpm_changelog.cmake
file(STRINGS "${IN}" lines)
set(out "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9-]+)\\)$")
    set(version "${CMAKE_MATCH_1}")
    # rpm wants "Mon Dec 21 2026", in English whatever the locale.
    execute_process(COMMAND date -u -d "${CMAKE_MATCH_2} 00:00 UTC" "+%a %b %d %Y"
      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    if(out)
      string(APPEND out "\n")
    endif()
    string(APPEND out "* ${date} ${MAINTAINER} - ${version}-${RELEASE}\n")
  elseif(version AND line MATCHES "^- (.*)$")
    string(APPEND out "- ${CMAKE_MATCH_1}\n")
  elseif(version AND line MATCHES "^  (.+)$")
    string(APPEND out "  ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${out}")
