# Writes the stand-in's dashboard page into a C++ include: the page with its
# script placed inline, and the script alone for the tests that run it. The
# script is inline because the engine answers only requests that carry the
# desktop token, and the application adds it to the page's own load, not to
# what the page would fetch after.
#   cmake -DPAGE=dashboard.html -DSCRIPT=dashboard.js -DOUTPUT=StandInPageText.inc -P embed-page.cmake

file(READ "${PAGE}" page)
file(READ "${SCRIPT}" script)
string(TOLOWER "${script}" lowered)
string(FIND "${lowered}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "${SCRIPT} holds \"</script\", which would end the inline script early")
endif()
set(placeholder "@DASHBOARD_SCRIPT@")
string(FIND "${page}" "${placeholder}" first)
string(FIND "${page}" "${placeholder}" last REVERSE)
if(first EQUAL -1 OR NOT first EQUAL last)
  message(FATAL_ERROR "${PAGE} must hold ${placeholder} exactly once")
endif()
string(REPLACE "${placeholder}" "${script}" assembled "${page}")
file(WRITE "${OUTPUT}.page" "${assembled}")

# A C++ string literal of hex escapes: any byte survives unchanged.
function(literal_of file out)
  file(READ "${file}" bytes HEX)
  string(LENGTH "${bytes}" length)
  set(lines "")
  # 32 bytes a line.
  foreach(offset RANGE 0 ${length} 64)
    string(SUBSTRING "${bytes}" ${offset} 64 chunk)
    if(chunk STREQUAL "")
      break()
    endif()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${chunk}")
    string(APPEND lines "    \"${escaped}\"\n")
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

literal_of("${OUTPUT}.page" page_literal)
literal_of("${SCRIPT}" script_literal)
file(WRITE "${OUTPUT}.new"
  "// Generated from tools/stand-in-engine/page by embed-page.cmake; do not edit.\n"
  "inline constexpr char kStandInDashboardPage[] =\n${page_literal}    \"\";\n"
  "inline constexpr char kStandInDashboardScript[] =\n${script_literal}    \"\";\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new" "${OUTPUT}.page")
