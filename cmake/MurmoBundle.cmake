# Lays out the application bundle the way the launch rules expect it:
#   Murmo.app/Contents/MacOS/{murmo,murmo-clipboard-keeper,libmurmo-webview.so,libmurmo-sound.so}
#   Murmo.app/Contents/Info.plist
#   Murmo.app/Contents/Resources/{Sounds,MenuBarIcon.svg,FoundationModels/MurmoFoundationBridge,MurmoCore/MurmoCore}
#   Murmo.app/Contents/Resources/icons/hicolor/scalable/status/MenuBarIcon{,-dimmed}-symbolic.svg (the tray's)
#   Murmo.app/Contents/Resources/icons/hicolor/scalable/apps/<bundle identifier>.svg (the windows')
#   Murmo.app/Contents/Resources/WebProcessExtensions/libmurmo-webkit-extension.so (the dashboard view's)
# In the build tree the engine slot holds the stand-in engine, so a local run
# has a real peer; the installed tree leaves the slot for the real engine.
set(MURMO_BUNDLE_CONTENTS ${CMAKE_BINARY_DIR}/Murmo.app/Contents)

# The application's icon and its desktop entry are named after the bundle
# identifier.
file(READ ${PROJECT_SOURCE_DIR}/resources/Info.plist murmo_info_plist)
if(NOT murmo_info_plist MATCHES "<key>CFBundleIdentifier</key>[ \t\r\n]*<string>([A-Za-z0-9._-]+)</string>")
  message(FATAL_ERROR "resources/Info.plist has no CFBundleIdentifier that is a plain file name")
endif()
set(MURMO_BUNDLE_IDENTIFIER ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/Info.plist)
set(MURMO_BUNDLE_APP_ICONS ${MURMO_BUNDLE_CONTENTS}/Resources/icons/hicolor/scalable/apps)

add_custom_target(murmo_bundle ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory
    ${MURMO_BUNDLE_CONTENTS}/MacOS
    ${MURMO_BUNDLE_CONTENTS}/Resources/Sounds
    ${MURMO_BUNDLE_CONTENTS}/Resources/MurmoCore
    ${MURMO_BUNDLE_CONTENTS}/Resources/FoundationModels
    ${MURMO_BUNDLE_CONTENTS}/Resources/WebProcessExtensions
    ${MURMO_BUNDLE_APP_ICONS}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${PROJECT_SOURCE_DIR}/resources/Info.plist ${MURMO_BUNDLE_CONTENTS}/Info.plist
  COMMAND ${CMAKE_COMMAND} -E copy_directory
    ${PROJECT_SOURCE_DIR}/resources/Sounds ${MURMO_BUNDLE_CONTENTS}/Resources/Sounds
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${PROJECT_SOURCE_DIR}/resources/MenuBarIcon.svg ${MURMO_BUNDLE_CONTENTS}/Resources/MenuBarIcon.svg
  COMMAND ${CMAKE_COMMAND} -E copy_directory
    ${PROJECT_SOURCE_DIR}/resources/icons ${MURMO_BUNDLE_CONTENTS}/Resources/icons
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${PROJECT_SOURCE_DIR}/resources/ApplicationIcon.svg ${MURMO_BUNDLE_APP_ICONS}/${MURMO_BUNDLE_IDENTIFIER}.svg
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    $<TARGET_FILE:murmo> ${MURMO_BUNDLE_CONTENTS}/MacOS/murmo
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    $<TARGET_FILE:murmo-webview> ${MURMO_BUNDLE_CONTENTS}/MacOS/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    $<TARGET_FILE:murmo-sound> ${MURMO_BUNDLE_CONTENTS}/MacOS/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    $<TARGET_FILE:murmo-clipboard-keeper> ${MURMO_BUNDLE_CONTENTS}/MacOS/murmo-clipboard-keeper
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    $<TARGET_FILE:murmo-foundation-bridge> ${MURMO_BUNDLE_CONTENTS}/Resources/FoundationModels/MurmoFoundationBridge
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    $<TARGET_FILE:murmo-stand-in-engine> ${MURMO_BUNDLE_CONTENTS}/Resources/MurmoCore/MurmoCore
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    $<TARGET_FILE:murmo-webkit-extension> ${MURMO_BUNDLE_CONTENTS}/Resources/WebProcessExtensions/
  DEPENDS murmo murmo-webview murmo-sound murmo-clipboard-keeper murmo-foundation-bridge murmo-stand-in-engine murmo-webkit-extension
  COMMENT "Laying out Murmo.app"
  VERBATIM)

install(DIRECTORY ${CMAKE_BINARY_DIR}/Murmo.app
  DESTINATION lib/murmo
  USE_SOURCE_PERMISSIONS
  PATTERN "MurmoCore/MurmoCore" EXCLUDE)

# What the desktop's launcher finds: the application's desktop entry and icon,
# both named after the bundle identifier. The entry comes from the template
# the program's autostart entry is made from too (ApplicationDesktopEntry), so
# the two cannot drift apart; its Exec is the installed program's path, so it
# is written at install time, when the prefix is known. The bundle's windows
# show the same icon from the bundle's own icon folder.
install(FILES ${PROJECT_SOURCE_DIR}/resources/ApplicationIcon.svg
  DESTINATION share/icons/hicolor/scalable/apps
  RENAME ${MURMO_BUNDLE_IDENTIFIER}.svg)

install(CODE "
  set(MURMO_BUNDLE_IDENTIFIER \"${MURMO_BUNDLE_IDENTIFIER}\")
  set(MURMO_ICON \"${MURMO_BUNDLE_IDENTIFIER}\")
  set(MURMO_ENTRY_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/ApplicationEntry.desktop.in\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/MurmoInstallDesktopEntry.cmake\")
")
