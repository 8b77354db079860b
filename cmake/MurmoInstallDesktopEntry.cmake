# Runs at install time (install(CODE) in MurmoBundle.cmake): fills the desktop
# entry's template for the installed program and writes it under
# share/applications, below DESTDIR, recording it in the install manifest.
# Exec is quoted as ApplicationDesktopEntry quotes it: the path in double
# quotes with `"`, `` ` `` and `$` escaped and `%` doubled (CMake itself cannot
# install below a path with a backslash, a line break or a tab).
block(PROPAGATE CMAKE_INSTALL_MANIFEST_FILES)
set(program "${CMAKE_INSTALL_PREFIX}/lib/murmo/Murmo.app/Contents/MacOS/murmo")
set(quoted "${program}")
foreach(special IN ITEMS "\"" "`" "$")
  string(REPLACE "${special}" "\\${special}" quoted "${quoted}")
endforeach()
string(REPLACE "%" "%%" quoted "${quoted}")
set(MURMO_EXEC "\"${quoted}\"")

set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${MURMO_BUNDLE_IDENTIFIER}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${MURMO_ENTRY_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
endblock()
