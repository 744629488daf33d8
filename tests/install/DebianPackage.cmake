# Builds the Debian packages (packaging/build-debs.sh), holds them to
# lintian, checks their split, dependencies and library control files,
# unpacks them into a scratch root (not into the machine) and runs what
# they hold from there: the tool renders what the build tree's tool
# renders, a consumer builds against the development package, and the
# desktop program's entry and metainfo validate.
# Inputs: SOURCE_ROOT, BUILD_DIR, WORK, VERSION, LIBARCH (multiarch
# triplet), CXX.
cmake_minimum_required(VERSION 3.24)
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

# fail_unless(REGEX TEXT WHAT): stops when TEXT does not match.
function(fail_unless regex text what)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${what}:\n${text}")
  endif()
endfunction()

# The version is the project's in the changelog too.
file(STRINGS ${SOURCE_ROOT}/packaging/debian/changelog head LIMIT_COUNT 1)
if(NOT head MATCHES "^ondavex \\(${VERSION}-([0-9]+)\\) ")
  message(FATAL_ERROR "the changelog's last entry is not for version ${VERSION}: ${head}")
endif()
set(debver ${VERSION}-${CMAKE_MATCH_1})

run(${SOURCE_ROOT}/packaging/build-debs.sh ${WORK})
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(packages libtonegen1 libtonegen-dev tonegen ondavex ondavex-player ondavex-common)
foreach(p ${packages})
  if(p STREQUAL "ondavex-common")
    set(deb_${p} ${WORK}/${p}_${debver}_all.deb)
  else()
    set(deb_${p} ${WORK}/${p}_${debver}_${arch}.deb)
  endif()
  if(NOT EXISTS ${deb_${p}})
    file(GLOB made ${WORK}/*.deb)
    message(FATAL_ERROR "expected ${deb_${p}}, the build made: ${made}")
  endif()
endforeach()

# Lintian: no error and no warning (those explained are overridden in
# packaging/debian/*.lintian-overrides); what it says stays in the log.
find_program(LINTIAN lintian REQUIRED)
execute_process(COMMAND ${LINTIAN} --fail-on error,warning --display-info
                        ${WORK}/ondavex_${debver}_${arch}.changes
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "lintian:\n${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian failed (${rc}):\n${out}\n${err}")
endif()

# Control fields: the split Debian makes, and the tool free of Qt.
# expect_field(PACKAGE FIELD REGEX)
function(expect_field p field regex)
  run(dpkg-deb -f ${deb_${p}} ${field})
  fail_unless("${regex}" "${RUN_OUTPUT}" "${p}'s ${field}")
endfunction()
expect_field(libtonegen1 Section "^libs\n$")
expect_field(libtonegen1 Multi-Arch "^same\n$")
expect_field(libtonegen1 Depends "libpulse0.*libsndfile1.*libflac12.*libsoxr0")
expect_field(libtonegen-dev Section "^libdevel\n$")
expect_field(libtonegen-dev Multi-Arch "^same\n$")
expect_field(libtonegen-dev Depends "^libtonegen1 \\(= ${debver}\\)\n$")
# The tool holds the library's code; what it opens at run time it names.
expect_field(tonegen Depends "libpulse0.*libsndfile1.*libflac12.*libsoxr0")
run(dpkg-deb -f ${deb_tonegen} Depends)
if(RUN_OUTPUT MATCHES "libtonegen1")
  message(FATAL_ERROR "the tool's package needs the library it holds:\n${RUN_OUTPUT}")
endif()
run(dpkg-deb -f ${deb_tonegen} Depends Recommends Suggests)
if(RUN_OUTPUT MATCHES "[Qq]t")
  message(FATAL_ERROR "the tool's package needs Qt:\n${RUN_OUTPUT}")
endif()
foreach(p ondavex ondavex-player)
  expect_field(${p} Depends "libqt6widgets6.*libtonegen1")
  expect_field(${p} Depends "(^|, )ondavex-common \\(= ${debver}\\)")
endforeach()

# The library package tells dpkg its libraries (shlibs) and has ldconfig
# run by the trigger.
run(dpkg-deb -I ${deb_libtonegen1} shlibs)
set(shlibs "${RUN_OUTPUT}")
foreach(lib libtonegen libtonegen-platform)
  fail_unless("(^|\n)${lib} 1 libtonegen1 \\(>= ${VERSION}\\)\n" "${shlibs}" "shlibs lacks ${lib}")
endforeach()
run(dpkg-deb -I ${deb_libtonegen1} triggers)
fail_unless("(^|\n)activate-noawait ldconfig\n" "${RUN_OUTPUT}" "no ldconfig trigger")

# What goes where: each package's own files, libraries in the multiarch
# folder only, the shared objects apart from their development links.
set(multi usr/lib/${LIBARCH})
set(files_libtonegen1 ${multi}/libtonegen\\.so\\.1 ${multi}/libtonegen-platform\\.so\\.1)
set(files_libtonegen-dev usr/include/tonegen/ToneGen\\.h usr/include/tonegen/platform/Component\\.h
    ${multi}/libtonegen\\.so ${multi}/cmake/ToneGen/ToneGenConfig\\.cmake ${multi}/pkgconfig/tonegen\\.pc)
set(files_tonegen usr/bin/tonegen usr/share/man/man1/tonegen\\.1\\.gz
    usr/share/bash-completion/completions/tonegen usr/share/zsh/vendor-completions/_tonegen)
set(files_ondavex usr/bin/ondavex usr/share/man/man1/ondavex\\.1\\.gz
    usr/share/applications/ondavex\\.desktop usr/share/metainfo/example\\.ondavex\\.Ondavex\\.metainfo\\.xml)
set(files_ondavex-player usr/bin/ondavex-player usr/share/man/man1/ondavex-player\\.1\\.gz
    usr/share/applications/ondavex-player\\.desktop usr/share/metainfo/example\\.ondavex\\.Player\\.metainfo\\.xml
    usr/share/mime/packages/ondavex-player\\.xml)
set(files_ondavex-common usr/share/icons/hicolor/48x48/apps/ondavex\\.png
    usr/share/icons/hicolor/scalable/apps/ondavex\\.svg)
foreach(p ${packages})
  run(dpkg-deb -c ${deb_${p}})
  set(listing "${RUN_OUTPUT}")
  foreach(f ${files_${p}} usr/share/doc/${p}/copyright usr/share/doc/${p}/changelog\\.Debian\\.gz)
    fail_unless(" \\./${f}( |\n)" "${listing}" "${p} lacks ${f}")
  endforeach()
  string(REGEX MATCHALL " \\./usr/lib/[^ \n]*[^/ \n]( |\n)" libfiles "${listing}")
  foreach(f ${libfiles})
    fail_unless("^ \\./${multi}/" "${f}" "${p} puts a file outside ${multi}")
  endforeach()
  if(NOT p STREQUAL "libtonegen-dev" AND listing MATCHES "usr/include|\\.so( |\n)")
    message(FATAL_ERROR "${p} holds development files:\n${listing}")
  endif()
endforeach()

# A scratch root with every package unpacked. Its programs carry no
# library path of their own: they take the root's libraries from
# LD_LIBRARY_PATH, as they would take the system's.
set(root ${WORK}/root)
file(REMOVE_RECURSE ${root})
foreach(p ${packages})
  run(dpkg-deb -x ${deb_${p}} ${root})
endforeach()
set(libdir ${root}/${multi})
foreach(elf usr/bin/tonegen usr/bin/ondavex usr/bin/ondavex-player ${multi}/libtonegen.so.1 ${multi}/libtonegen-platform.so.1)
  run(readelf -d ${root}/${elf})
  if(RUN_OUTPUT MATCHES "R(UN)?PATH")
    message(FATAL_ERROR "${elf} carries a library path:\n${RUN_OUTPUT}")
  endif()
endforeach()
set(in_root ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} TONEGEN_SOUND=null)
# The tool holds the library's code: it loads none of it
# (the desktop programs take the library from the packages).
run(${in_root} ldd ${root}/usr/bin/tonegen)
if(RUN_OUTPUT MATCHES "libtonegen")
  message(FATAL_ERROR "the installed tool loads what it holds:\n${RUN_OUTPUT}")
endif()
run(${in_root} ldd ${root}/usr/bin/ondavex-player)
foreach(lib libtonegen libtonegen-platform)
  fail_unless("${lib}\\.so\\.1 => ${libdir}/${lib}\\.so\\.1 " "${RUN_OUTPUT}"
              "the installed player does not take ${lib} from the packages")
endforeach()
run(${in_root} ${root}/usr/bin/tonegen --version)
fail_unless("^tonegen ${VERSION}\n$" "${RUN_OUTPUT}" "the installed tool's --version")
# The installed tool renders what the build tree's renders, byte for byte.
set(settings --frequency 440 --duration 250 --waveform square)
run(${in_root} ${root}/usr/bin/tonegen render ${settings} -o ${WORK}/installed.wav)
run(${CMAKE_COMMAND} -E env TONEGEN_SOUND=null ${BUILD_DIR}/cli/tonegen render ${settings}
    -o ${WORK}/built.wav)
file(SIZE ${WORK}/installed.wav size)
if(size LESS 1000)
  message(FATAL_ERROR "the installed tool rendered ${size} bytes")
endif()
run(${CMAKE_COMMAND} -E compare_files ${WORK}/installed.wav ${WORK}/built.wav)

# The development package serves a CMake project and a pkg-config build.
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${WORK}/consumer -G Ninja
    -DCMAKE_PREFIX_PATH=${root}/usr -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
run(${in_root} ${WORK}/consumer/consumer ${WORK}/cmake.wav)
find_program(PKG_CONFIG pkg-config REQUIRED)
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig ${PKG_CONFIG} --cflags --libs tonegen)
string(STRIP "${RUN_OUTPUT}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++17 ${CMAKE_CURRENT_LIST_DIR}/consumer/main.cpp -o ${WORK}/consumer-pc ${flags})
run(${in_root} ${WORK}/consumer-pc ${WORK}/pkgconfig.wav)

# The desktop programs' entries, metainfo and icons, as installed,
# validated together; warnings count as faults.
find_program(APPSTREAMCLI appstreamcli REQUIRED)
execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net ${root}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "appstreamcli validate-tree:\n${out}${err}")
if(NOT rc EQUAL 0 OR out MATCHES "(^|\n) *[EW]: ")
  message(FATAL_ERROR "appstreamcli refused the installed metainfo (${rc}):\n${out}\n${err}")
endif()
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
foreach(entry ondavex ondavex-player)
  run(${DESKTOP_FILE_VALIDATE} ${root}/usr/share/applications/${entry}.desktop)
  if(NOT RUN_OUTPUT STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate ${entry}.desktop:\n${RUN_OUTPUT}")
  endif()
endforeach()
