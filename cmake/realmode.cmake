# Real-mode DOS programs built from the same sources with Debian's own toolchain:
# g++ -m16 for the C++, GNU as for the run-time, ld with our link scripts and
# objcopy for the flat .COM image. Optional: when the tools are missing the host
# build goes on without them, and nothing of the host build depends on these.
#
#   realmode/TOLVAK.COM   the companion macro program
#   realmode/APITEST.COM  the DOS test client of its programming interface
#   realmode/PROBE.EXE    a probe of the two-segment .EXE layout (exe.ld)
#
# The DOSBox test (tests/realmode/dosbox_test.sh) runs both.

set(REALMODE_DIR ${CMAKE_BINARY_DIR}/realmode)
set(REALMODE_SRC ${CMAKE_SOURCE_DIR}/src/platform/realmode)

find_program(REALMODE_GXX NAMES g++)
find_program(REALMODE_AS NAMES as)
find_program(REALMODE_LD NAMES ld)
find_program(REALMODE_OBJCOPY NAMES objcopy)
find_program(REALMODE_OBJDUMP NAMES objdump)
find_program(REALMODE_NM NAMES nm)

set(REALMODE_OK FALSE)
if(REALMODE_GXX AND REALMODE_AS AND REALMODE_LD AND REALMODE_OBJCOPY AND REALMODE_OBJDUMP
   AND REALMODE_NM)
  execute_process(
    COMMAND ${REALMODE_GXX} -m16 -march=i386 -ffreestanding -x c++ -c -o /dev/null -
    INPUT_FILE /dev/null RESULT_VARIABLE realmode_probe OUTPUT_QUIET ERROR_QUIET)
  if(realmode_probe EQUAL 0)
    set(REALMODE_OK TRUE)
  endif()
endif()

if(NOT REALMODE_OK)
  message(STATUS "Real-mode DOS programs: not built (g++ -m16, as, ld and objcopy are needed)")
  return()
endif()
message(STATUS "Real-mode DOS programs: TOLVAK.COM and APITEST.COM in ${REALMODE_DIR}")

set(REALMODE_CXX_FLAGS
    -std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie
    -nostdlib -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-stack-protector
    -fcf-protection=none -fno-jump-tables -ffunction-sections -fdata-sections -Wall -Wextra
    -Wpedantic -Werror -I${CMAKE_SOURCE_DIR}/src -I${CMAKE_SOURCE_DIR})

# Compiles one source for real mode into ${REALMODE_DIR}/NAME.o.
function(realmode_object name source)
  set(object ${REALMODE_DIR}/${name}.o)
  if(source MATCHES "\\.S$")
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${REALMODE_AS} --32 -o ${object} ${source}
      DEPENDS ${source}
      COMMENT "Real mode: assembling ${name}")
  else()
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${REALMODE_GXX} ${REALMODE_CXX_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Real mode: compiling ${name}")
  endif()
endfunction()

# Links objects with a link script into ${REALMODE_DIR}/OUTPUT (.COM or .EXE): an ELF
# image and its map first, then the flat binary of the given sections.
function(realmode_program target output script sections)
  set(objects)
  foreach(name ${ARGN})
    list(APPEND objects ${REALMODE_DIR}/${name}.o)
  endforeach()
  string(TOLOWER ${output} stem)
  string(REGEX REPLACE "\\.(com|exe)$" "" stem ${stem})
  set(elf ${REALMODE_DIR}/${stem}.elf)
  set(only)
  foreach(section ${sections})
    list(APPEND only -j ${section})
  endforeach()
  set(check)
  if(stem STREQUAL "tolvak")
    set(check COMMAND ${REALMODE_SRC}/check_resident.sh ${elf})
  endif()
  add_custom_command(
    OUTPUT ${REALMODE_DIR}/${output}
    COMMAND ${REALMODE_LD} -m elf_i386 --orphan-handling=error --gc-sections --no-warn-rwx-segments
            -T ${script} -Map=${REALMODE_DIR}/${stem}.map -o ${elf} ${objects}
    ${check}
    COMMAND ${REALMODE_OBJCOPY} -O binary ${only} ${elf} ${REALMODE_DIR}/${output}
    DEPENDS ${objects} ${script} ${REALMODE_SRC}/check_resident.sh
    COMMENT "Real mode: linking ${output}")
  add_custom_target(${target} ALL DEPENDS ${REALMODE_DIR}/${output})
endfunction()

file(MAKE_DIRECTORY ${REALMODE_DIR})
realmode_object(runtime ${REALMODE_SRC}/runtime.S)
realmode_object(realmode_side ${REALMODE_SRC}/realmode_side.cpp)
realmode_object(tolvak_main ${REALMODE_SRC}/tolvak_main.cpp)
realmode_object(companion ${CMAKE_SOURCE_DIR}/src/companion/companion.cpp)
realmode_object(residency ${CMAKE_SOURCE_DIR}/src/residency/residency.cpp)
realmode_object(apitest ${CMAKE_SOURCE_DIR}/tests/realmode/apitest.cpp)
realmode_object(exe_probe ${CMAKE_SOURCE_DIR}/tests/realmode/exe_probe.S)

realmode_program(tolvak_com TOLVAK.COM ${REALMODE_SRC}/tolvak.ld ".resident;.transient" runtime
                 realmode_side companion residency tolvak_main)
realmode_program(apitest_com APITEST.COM ${REALMODE_SRC}/com.ld ".com" runtime realmode_side
                 residency apitest)
realmode_program(probe_exe PROBE.EXE ${REALMODE_SRC}/exe.ld ".header;.code;.data" exe_probe)

add_test(NAME realmode_dosbox COMMAND ${CMAKE_SOURCE_DIR}/tests/realmode/dosbox_test.sh
                                      ${REALMODE_DIR})
set_tests_properties(realmode_dosbox PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
