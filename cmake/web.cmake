# The web page: ZANTU and TOLVAK on FreeDOS in the browser, in ${CMAKE_BINARY_DIR}/web/
# (web/make_page.sh makes it). It needs the real-mode programs and their DOS package,
# the FreeDOS boot diskette, Debian's SeaBIOS, mtools, node and npm (which installs
# the emulator into web-deps/). Where one of them is missing the configuration says
# which and no page is made; the rest of the build does not depend on it.
#
# The test realmode_web_page drives the page in headless Chromium; it is skipped,
# with a message, where the page or the browser's tools are missing.

set(ZANTU_FREEDOS_IMAGE "${CMAKE_SOURCE_DIR}/../shared/freedos/FD144.IMG"
    CACHE FILEPATH "The FreeDOS boot diskette (1.44 MB image) that DOS tests and the web page use")
set(WEB_DIR ${CMAKE_BINARY_DIR}/web)
set(WEB_DEPS ${CMAKE_BINARY_DIR}/web-deps)
set(WEB_SOURCES ${CMAKE_SOURCE_DIR}/web)
set(WEB_SEABIOS /usr/share/seabios)
set(WEB_V86_VERSION 0.5.462)
set(WEB_PUPPETEER_VERSION 24.43.1)

find_program(WEB_NODE NAMES node nodejs)
find_program(WEB_NPM NAMES npm)
find_program(WEB_CHROMIUM NAMES chromium chromium-browser)
find_program(WEB_MCOPY NAMES mcopy)

add_test(NAME realmode_web_page
         COMMAND ${CMAKE_SOURCE_DIR}/tests/web/page_test.sh ${WEB_DIR} ${WEB_DEPS}
                 ${CMAKE_BINARY_DIR}/web-test ${WEB_PUPPETEER_VERSION})
set_tests_properties(realmode_web_page PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

set(web_missing)
if(NOT TARGET dos_package)
  list(APPEND web_missing "the real-mode programs")
elseif(NOT PACKAGE_ZIP)
  list(APPEND web_missing "zip (for ZANTU.ZIP)")
endif()
if(NOT EXISTS ${ZANTU_FREEDOS_IMAGE})
  list(APPEND web_missing "the FreeDOS diskette ${ZANTU_FREEDOS_IMAGE} (ZANTU_FREEDOS_IMAGE)")
endif()
foreach(file bios.bin vgabios-stdvga.bin)
  if(NOT EXISTS ${WEB_SEABIOS}/${file})
    list(APPEND web_missing "${WEB_SEABIOS}/${file} (package seabios)")
  endif()
endforeach()
foreach(tool WEB_NODE WEB_NPM WEB_MCOPY)
  if(NOT ${tool})
    string(REPLACE "WEB_" "" name ${tool})
    string(TOLOWER ${name} name)
    list(APPEND web_missing ${name})
  endif()
endforeach()
if(web_missing)
  list(JOIN web_missing ", " web_missing)
  message(STATUS "Web page: not made, missing: ${web_missing}")
  return()
endif()
message(STATUS "Web page: ${WEB_DIR} (v86 ${WEB_V86_VERSION} from npm into ${WEB_DEPS})")

set(web_inputs
    ${WEB_SOURCES}/make_page.sh ${WEB_SOURCES}/index.html ${WEB_SOURCES}/page.js
    ${WEB_SOURCES}/page.css ${WEB_SOURCES}/sample_notes.txt ${WEB_SOURCES}/diskette/AUTOEXEC.BAT)
file(GLOB web_samples CONFIGURE_DEPENDS ${WEB_SOURCES}/diskette/SAMPLES/*.TXT)
add_custom_command(
  OUTPUT ${WEB_DIR}/index.html
  COMMAND ${WEB_SOURCES}/make_page.sh ${WEB_SOURCES} ${WEB_DIR} ${WEB_DEPS} ${ZANTU_FREEDOS_IMAGE}
          ${CMAKE_BINARY_DIR}/realmode $<TARGET_FILE:zantu> ${WEB_SEABIOS} ${WEB_V86_VERSION}
  DEPENDS ${web_inputs} ${web_samples} ${ZANTU_FREEDOS_IMAGE} ${CMAKE_BINARY_DIR}/realmode/ZANTU.ZIP
          $<TARGET_FILE:zantu>
  COMMENT "Web page: ${WEB_DIR}")
add_custom_target(web_page ALL DEPENDS ${WEB_DIR}/index.html)
# After the package's own target, so that no rule of the package runs twice at once.
add_dependencies(web_page dos_package zantu)
