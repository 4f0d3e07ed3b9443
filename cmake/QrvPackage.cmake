# What `cmake --install` lays out, the layout of the Debian package (debian/):
# the program and what it finds beside itself in lib/quorvane, the desktop
# entry, its icons and the AppStream data in share. The local service, its
# fixtures and the test hosts are never installed.

# The date of this version's release, for the AppStream data (debian/changelog
# carries the same version and date; the package test compares them).
set(QRV_RELEASE_DATE 2026-12-28)
set(QRV_PROGRAM_DIR lib/quorvane)
set(QRV_DESKTOP_ID com.quorvane.Quorvane)
set(QRV_DESKTOP_SOURCES ${PROJECT_SOURCE_DIR}/client/resources/desktop)

install(TARGETS Quorvane QuorvaneLauncher qrv_crash_handler RUNTIME DESTINATION ${QRV_PROGRAM_DIR})
install(TARGETS verprobe LIBRARY DESTINATION ${QRV_PROGRAM_DIR} NAMELINK_SKIP)
# The tray icons and the catalogues, as they sit beside the built program.
install(DIRECTORY ${CMAKE_BINARY_DIR}/client/icons ${CMAKE_BINARY_DIR}/client/locale
        DESTINATION ${QRV_PROGRAM_DIR})
install(DIRECTORY ${QRV_SOUNDS_DIR} DESTINATION ${QRV_PROGRAM_DIR})

# The menu entry and the AppStream data.
configure_file(${QRV_DESKTOP_SOURCES}/${QRV_DESKTOP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/desktop/${QRV_DESKTOP_ID}.metainfo.xml @ONLY)
install(FILES ${QRV_DESKTOP_SOURCES}/${QRV_DESKTOP_ID}.desktop DESTINATION share/applications)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${QRV_DESKTOP_ID}.metainfo.xml DESTINATION share/metainfo)

# The application icon: the drawing itself and its renderings at the sizes
# of the icon theme, made at build time.
find_program(QRV_RSVG_CONVERT rsvg-convert REQUIRED)
set(QRV_ICON_SVG ${QRV_DESKTOP_SOURCES}/${QRV_DESKTOP_ID}.svg)
set(QRV_ICON_PNGS)
foreach(size 16 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/desktop/icons/${size}x${size}/${QRV_DESKTOP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/desktop/icons/${size}x${size}
    COMMAND ${QRV_RSVG_CONVERT} --width=${size} --height=${size} --format=png --output=${png} ${QRV_ICON_SVG}
    DEPENDS ${QRV_ICON_SVG}
    VERBATIM)
  list(APPEND QRV_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(qrv_desktop_icons ALL DEPENDS ${QRV_ICON_PNGS})
install(FILES ${QRV_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps)

# The package test: this build staged and packed with the debian/ files, then
# installed, checked, its links opened in a desktop session (a display of its
# own, a private session bus, the local service) and removed. Its steps run
# one after another, most of them reading and writing the large program: one
# of CTest's slots.
if(QRV_BUILD_TESTS)
  add_test(NAME package.debian
    COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session --
            /usr/bin/python3 -m pytest -q -p no:cacheprovider --basetemp=${CMAKE_BINARY_DIR}/package-tmp
            ${PROJECT_SOURCE_DIR}/tools/tests/test_debian_package.py)
  set_tests_properties(package.debian PROPERTIES
    LABELS package TIMEOUT 300 COST 60
    ENVIRONMENT "${QRV_TEST_ENVIRONMENT};PYTHONDONTWRITEBYTECODE=1;QRV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QRV_BUILD_DIR=${CMAKE_BINARY_DIR};QRV_VERPROBE_HOST=$<TARGET_FILE:verprobe_host>;QRV_VERSION=${PROJECT_VERSION};QRV_RELEASE_DATE=${QRV_RELEASE_DATE}")
endif()
