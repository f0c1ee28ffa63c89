# The release archives: `cmake --install` lays out what a user unpacks, and
# CPack packs it (a ZIP from the Windows cross build, a .tar.gz from the Linux
# build); scripts/package.sh makes both. The layout is the one the suite
# looks for beside its executable (tests/fixture/project_root.h), so an
# unpacked archive reads its own golden files:
#   live-suite[.exe]  brix-stand-in[.exe]  tests/golden/live/*
#   tests/cases/ (the case files, read from beside the suite as the golden
#     files are; its README says what goes there and keeps it in the archive)
#   README.md  stand-in/README.md (the tool's contract)
#   scripts/ci-windows.cmd  scripts/ci-linux.sh (the CI recipes)
#
# Two builds of one commit give the same bytes wherever their clones lie:
# LIVE_SUITE_RELEASE builds have no project root built in and no build path
# in their binaries, the Windows link writes no time stamp (both set in
# LiveBuildRoles.cmake), and scripts/normalise-archive.py puts CPack's
# entries in name order with the commit's time (SOURCE_DATE_EPOCH) and
# fixed modes.

set(live_file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(live_program_mode ${live_file_mode} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)

install(TARGETS live-suite brix-stand-in RUNTIME DESTINATION . PERMISSIONS ${live_program_mode})
install(DIRECTORY tests/golden/live/ DESTINATION tests/golden/live FILE_PERMISSIONS ${live_file_mode})
install(DIRECTORY tests/cases/ DESTINATION tests/cases FILE_PERMISSIONS ${live_file_mode})
install(FILES README.md DESTINATION . PERMISSIONS ${live_file_mode})
install(FILES stand-in/README.md DESTINATION stand-in PERMISSIONS ${live_file_mode})
install(PROGRAMS scripts/ci-windows.cmd scripts/ci-linux.sh DESTINATION scripts PERMISSIONS ${live_program_mode})

set(CPACK_PACKAGE_NAME live-suite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(live_package_system windows-x86_64)
else()
  set(CPACK_GENERATOR TGZ)
  set(live_package_system linux-x86_64)
endif()
set(CPACK_PACKAGE_FILE_NAME live-suite-${PROJECT_VERSION}-${live_package_system})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
