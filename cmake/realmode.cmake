# Real-mode DOS programs built from the same sources with Debian's own toolchain:
# g++ -m16 for the C++, GNU as for the run-time, ld with our link scripts and
# objcopy for the flat .COM image. Optional: when the tools are missing the host
# build goes on without them, and nothing of the host build depends on these.
#
#   realmode/TOLVAK.COM   the companion macro program
#   realmode/APITEST.COM  the DOS test client of its programming interface
#   realmode/PROBE.EXE    a probe of the two-segment .EXE layout (exe.ld)
#   realmode/ZANTU.EXE    ZANTU: one data segment, three code segments (zantu.ld)
#   realmode/ZANTU/       the DOS package: ZANTU.EXE, TOLVAK.COM and README.TXT
#   realmode/ZANTU.ZIP    the same three files in a zip (when zip is installed)
#   realmode/KEYLOOP.COM, DOSLOOP.COM, DISKLOOP.COM, MEMFILL.COM
#                         programs for ZANTU to pop up over
#
# The DOSBox tests (tests/realmode/) run them.

include(${CMAKE_CURRENT_LIST_DIR}/realmode_flags.cmake)
set(REALMODE_DIR ${CMAKE_BINARY_DIR}/realmode)
set(REALMODE_SRC ${CMAKE_SOURCE_DIR}/src/platform/realmode)

find_program(REALMODE_GXX NAMES g++)
find_program(REALMODE_AS NAMES as)
find_program(REALMODE_LD NAMES ld)
find_program(REALMODE_OBJCOPY NAMES objcopy)
find_program(REALMODE_OBJDUMP NAMES objdump)
find_program(REALMODE_NM NAMES nm)

# The README of the DOS package is checked also where the programs cannot be built.
set(PACKAGE_README ${CMAKE_SOURCE_DIR}/package/README.TXT)
add_test(NAME dos_package_readme COMMAND ${CMAKE_SOURCE_DIR}/tests/realmode/dos_package_test.sh
                                         ${PACKAGE_README})

set(REALMODE_OK FALSE)
if(REALMODE_GXX AND REALMODE_AS AND REALMODE_LD AND REALMODE_OBJCOPY AND REALMODE_OBJDUMP
   AND REALMODE_NM)
  execute_process(
    COMMAND ${REALMODE_GXX} ${REALMODE_COMPILE_FLAGS} -x c++ -c -o /dev/null -
    INPUT_FILE /dev/null RESULT_VARIABLE realmode_probe OUTPUT_QUIET ERROR_QUIET)
  if(realmode_probe EQUAL 0)
    set(REALMODE_OK TRUE)
  endif()
endif()

if(NOT REALMODE_OK)
  message(STATUS "Real-mode DOS programs: not built (g++ -m16, as, ld and objcopy are needed)")
  return()
endif()
message(STATUS "Real-mode DOS programs: TOLVAK.COM, APITEST.COM and ZANTU.EXE in ${REALMODE_DIR}")

set(REALMODE_CXX_FLAGS
    ${ZANTU_KERNEL_AREA_DEFINITIONS} ${REALMODE_COMPILE_FLAGS}
    -I${CMAKE_SOURCE_DIR}/src -I${CMAKE_SOURCE_DIR})

# Compiles one source for real mode into ${REALMODE_DIR}/NAME.o; further
# arguments go to the assembler or the compiler.
function(realmode_object name source)
  set(object ${REALMODE_DIR}/${name}.o)
  if(source MATCHES "\\.S$")
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${REALMODE_AS} --32 ${ARGN} -o ${object} ${source}
      DEPENDS ${source}
      COMMENT "Real mode: assembling ${name}")
  else()
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${REALMODE_GXX} ${REALMODE_CXX_FLAGS} ${ARGN} -MD -MF ${object}.d -c ${source}
              -o ${object}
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
realmode_object(single_segment ${REALMODE_SRC}/single_segment.cpp)
realmode_object(tolvak_main ${CMAKE_SOURCE_DIR}/src/companion/tolvak_dos_entry.cpp)
realmode_object(companion ${CMAKE_SOURCE_DIR}/src/companion/companion.cpp)
realmode_object(residency ${CMAKE_SOURCE_DIR}/src/residency/residency.cpp)
realmode_object(apitest ${CMAKE_SOURCE_DIR}/tests/realmode/apitest.cpp)
realmode_object(exe_probe ${CMAKE_SOURCE_DIR}/tests/realmode/exe_probe.S)
realmode_object(scrcap ${CMAKE_SOURCE_DIR}/tests/realmode/scrcap.cpp)

realmode_program(tolvak_com TOLVAK.COM ${REALMODE_SRC}/tolvak.ld ".resident;.transient" runtime
                 realmode_side single_segment companion residency tolvak_main)
realmode_program(apitest_com APITEST.COM ${REALMODE_SRC}/com.ld ".com" runtime realmode_side
                 single_segment residency apitest)
realmode_object(runtime_two_stubs ${REALMODE_SRC}/runtime.S --defsym HANDLER_STUBS=2)
realmode_program(scrcap_com SCRCAP.COM ${REALMODE_SRC}/com.ld ".com" runtime_two_stubs realmode_side
                 single_segment scrcap)
# The programs the DOSBox tests pop ZANTU up over: the PC model's loops, from the
# model's own source, and MEMFILL.
# Each program compiles its own objects, so that no two targets write one object.
foreach(loop keyLoop dosLoop diskLoop)
  string(TOUPPER ${loop} program)
  realmode_object(loops_${loop} ${CMAKE_SOURCE_DIR}/machine/loops/loops.cpp)
  realmode_object(loop_main_${loop} ${CMAKE_SOURCE_DIR}/tests/realmode/loop_main.cpp
                  -DLOOP_PROGRAM=${loop})
  realmode_program(${loop}_com ${program}.COM ${CMAKE_SOURCE_DIR}/tests/realmode/loops.ld ".com"
                   runtime realmode_side single_segment loops_${loop} loop_main_${loop})
endforeach()
realmode_object(memfill ${CMAKE_SOURCE_DIR}/tests/realmode/memfill.cpp)
realmode_program(memfill_com MEMFILL.COM ${REALMODE_SRC}/com.ld ".com" runtime realmode_side
                 single_segment memfill)
realmode_program(probe_exe PROBE.EXE ${REALMODE_SRC}/exe.ld ".header;.code;.data" exe_probe)

# ZANTU.EXE (how it is linked: src/platform/realmode/README.md). Each code segment's
# objects are linked into one relocatable object first; far_calls.sh then joins the
# segments before the final link with zantu.ld.
# Its objects go to zantu_segments/: to DOS, and on a disk blind to case, a folder zantu/
# would be the DOS package's folder ZANTU/.
set(ZANTU_DIR ${REALMODE_DIR}/zantu_segments)
file(MAKE_DIRECTORY ${ZANTU_DIR})
set(zantu_segment_0 resident residency screen)
set(zantu_segment_1 tree notes dos)
set(zantu_segment_2 files)
realmode_object(runtime_window ${REALMODE_SRC}/runtime.S --defsym WINDOW=1)
realmode_object(zantu_start ${REALMODE_SRC}/zantu_start.S)
realmode_object(window ${REALMODE_SRC}/window.cpp)
realmode_object(zantu_main ${CMAKE_SOURCE_DIR}/src/resident/zantu_dos_entry.cpp)
set(zantu_parts)
set(zantu_linked)
foreach(index 0 1 2)
  set(objects)
  if(index EQUAL 0)
    foreach(name runtime_window zantu_start realmode_side window zantu_main)
      list(APPEND objects ${REALMODE_DIR}/${name}.o)
    endforeach()
  endif()
  foreach(folder ${zantu_segment_${index}})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "_dos_entry\\.cpp$")
    foreach(source ${sources})
      get_filename_component(stem ${source} NAME_WE)
      realmode_object(zantu_${folder}_${stem} ${source})
      list(APPEND objects ${REALMODE_DIR}/zantu_${folder}_${stem}.o)
    endforeach()
  endforeach()
  add_custom_command(
    OUTPUT ${ZANTU_DIR}/seg${index}.part.o
    COMMAND ${REALMODE_LD} -m elf_i386 -r --force-group-allocation -o
            ${ZANTU_DIR}/seg${index}.part.o ${objects}
    DEPENDS ${objects}
    COMMENT "Real mode: ZANTU code segment ${index}")
  list(APPEND zantu_parts ${ZANTU_DIR}/seg${index}.part.o)
  list(APPEND zantu_linked ${ZANTU_DIR}/seg${index}.o ${ZANTU_DIR}/thunks${index}.o)
  set(zantu_thunks_${index} ${ZANTU_DIR}/thunks${index}.S)
endforeach()
add_custom_command(
  OUTPUT ${ZANTU_DIR}/seg0.o ${ZANTU_DIR}/seg1.o ${ZANTU_DIR}/seg2.o ${zantu_thunks_0}
         ${zantu_thunks_1} ${zantu_thunks_2}
  COMMAND ${REALMODE_SRC}/far_calls.sh ${ZANTU_DIR} ${zantu_parts}
  DEPENDS ${zantu_parts} ${REALMODE_SRC}/far_calls.sh
  COMMENT "Real mode: far calls between ZANTU's code segments")
# The resident kernel (zantu.ld puts it inside the kernel area), assembled with the
# kernel layout that kernel_offsets, run on this machine, prints from the C++ headers.
add_executable(kernel_offsets ${REALMODE_SRC}/kernel_offsets.cpp)
target_include_directories(kernel_offsets PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
set(kernel_offsets_inc ${ZANTU_DIR}/kernel_offsets.inc)
add_custom_command(
  OUTPUT ${kernel_offsets_inc}
  COMMAND kernel_offsets > ${kernel_offsets_inc}
  DEPENDS kernel_offsets
  COMMENT "Real mode: the kernel layout for the resident kernel")
set(zantu_kernel ${REALMODE_DIR}/resident_kernel.o)
add_custom_command(
  OUTPUT ${zantu_kernel}
  COMMAND ${REALMODE_AS} --32 -I${ZANTU_DIR} --defsym ZANTU_KERNEL_CODE=${ZANTU_KERNEL_CODE} -o
          ${zantu_kernel} ${REALMODE_SRC}/resident_kernel.S
  DEPENDS ${REALMODE_SRC}/resident_kernel.S ${kernel_offsets_inc}
  COMMENT "Real mode: assembling the resident kernel")
foreach(index 0 1 2)
  add_custom_command(
    OUTPUT ${ZANTU_DIR}/thunks${index}.o
    COMMAND ${REALMODE_AS} --32 -I ${REALMODE_SRC} -o ${ZANTU_DIR}/thunks${index}.o
            ${zantu_thunks_${index}}
    DEPENDS ${zantu_thunks_${index}} ${REALMODE_SRC}/far_calls.S)
endforeach()
add_custom_command(
  OUTPUT ${REALMODE_DIR}/ZANTU.EXE
  COMMAND ${REALMODE_LD} -m elf_i386 --orphan-handling=error --gc-sections --no-warn-rwx-segments
          ${ZANTU_KERNEL_AREA_SYMBOLS} -T ${REALMODE_SRC}/zantu.ld
          -Map=${REALMODE_DIR}/zantu.map -o ${REALMODE_DIR}/zantu.elf ${zantu_linked} ${zantu_kernel}
  COMMAND ${REALMODE_OBJCOPY} -O binary -j .header -j .window -j .code0 -j .code1 -j .code2
          ${REALMODE_DIR}/zantu.elf ${REALMODE_DIR}/ZANTU.EXE
  DEPENDS ${zantu_linked} ${zantu_kernel} ${REALMODE_SRC}/zantu.ld
  COMMENT "Real mode: linking ZANTU.EXE")
add_custom_target(zantu_exe ALL DEPENDS ${REALMODE_DIR}/ZANTU.EXE)

# The DOS package: the folder ZANTU/ with the two programs and their README, ready to
# copy to a DOS machine or to mount in DOSBox, and ZANTU.ZIP of its three files. The
# zip names the files alone, so that an unzip on DOS puts them where it is run.
set(PACKAGE_DIR ${REALMODE_DIR}/ZANTU)
set(package_sources ${REALMODE_DIR}/ZANTU.EXE ${REALMODE_DIR}/TOLVAK.COM ${PACKAGE_README})
set(package_files ZANTU.EXE TOLVAK.COM README.TXT)
set(package_copies)
foreach(file ${package_files})
  list(APPEND package_copies ${PACKAGE_DIR}/${file})
endforeach()
find_program(PACKAGE_ZIP NAMES zip)
set(package_note "")
set(package_zip)
if(PACKAGE_ZIP)
  set(package_zip ${REALMODE_DIR}/ZANTU.ZIP)
else()
  set(package_note "; ZANTU.ZIP skipped (zip is not installed)")
  message(STATUS "DOS package: ${PACKAGE_DIR} only, ZANTU.ZIP skipped (zip is not installed)")
endif()
add_custom_command(
  OUTPUT ${package_copies}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${package_sources} ${PACKAGE_DIR}
  DEPENDS ${package_sources}
  COMMENT "DOS package: ${PACKAGE_DIR}${package_note}")
if(PACKAGE_ZIP)
  add_custom_command(
    OUTPUT ${package_zip}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${package_zip}
    COMMAND ${PACKAGE_ZIP} -q -X ${package_zip} ${package_files}
    WORKING_DIRECTORY ${PACKAGE_DIR}
    DEPENDS ${package_copies}
    COMMENT "DOS package: ZANTU.ZIP")
endif()
add_custom_target(dos_package ALL DEPENDS ${package_copies} ${package_zip})
# After the programs' own targets, so that no link runs twice at once.
add_dependencies(dos_package zantu_exe tolvak_com)
add_test(NAME dos_package COMMAND ${CMAKE_SOURCE_DIR}/tests/realmode/dos_package_test.sh
                                  ${PACKAGE_README} ${REALMODE_DIR} ${package_zip})
set_tests_properties(dos_package PROPERTIES SKIP_RETURN_CODE 77)

add_test(NAME realmode_dosbox COMMAND ${CMAKE_SOURCE_DIR}/tests/realmode/dosbox_test.sh
                                      ${REALMODE_DIR})
set_tests_properties(realmode_dosbox PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
# The programs' entry on models of the 8086, 80286 and 80386: the processor and
# DOS check comes before any 32-bit instruction.
add_executable(entry_check_test ${CMAKE_SOURCE_DIR}/tests/realmode/entry_check.cpp)
target_compile_definitions(entry_check_test PRIVATE REALMODE_DIR="${REALMODE_DIR}")
target_link_libraries(entry_check_test PRIVATE GTest::gtest GTest::gtest_main)
add_dependencies(entry_check_test zantu_exe tolvak_com)
add_test(NAME realmode_entry_check COMMAND entry_check_test)
add_test(NAME realmode_startup_dosbox
         COMMAND ${CMAKE_SOURCE_DIR}/tests/realmode/startup_dosbox_test.sh ${REALMODE_DIR})
set_tests_properties(realmode_startup_dosbox PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# The DOSBox tests of ZANTU.EXE: the screens SCRCAP.COM captured, printed as the
# model's scripts print theirs.
add_executable(capture_dump ${CMAKE_SOURCE_DIR}/tests/realmode/capture_dump.cpp)
target_link_libraries(capture_dump PRIVATE pc_model)
# One test a session, each under an Xvfb server of its own, so that they run side by side.
set(ZANTU_DOSBOX_SESSIONS tree notes dirs treemenu viewer format commands descript full info macro launch
                          resident overloop busy memfill swap_modes memfill_swap_disk memfill_swap_ems
                          busy_swap_disk busy_swap_ems)
# DOSBox sessions run in lanes, one session a lane at a time: three lanes where the
# machine has six processors or more, one where it has fewer, since sessions beside
# each other on few processors starve DOSBox and xdotool of the time their waits allow.
# (nproc, as .ci/run counts them: the processors this process may use.)
execute_process(COMMAND nproc OUTPUT_VARIABLE processors OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE nproc_status)
if(NOT nproc_status EQUAL 0)
  cmake_host_system_information(RESULT processors QUERY NUMBER_OF_LOGICAL_CORES)
endif()
if(processors GREATER_EQUAL 6)
  set(dosbox_lanes 3)
else()
  set(dosbox_lanes 1)
endif()
set(dosbox_lane 0)
foreach(session ${ZANTU_DOSBOX_SESSIONS})
  add_test(NAME realmode_zantu_dosbox_${session}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/realmode/zantu_dosbox_test.sh ${session} ${REALMODE_DIR}
                   $<TARGET_FILE:zantu> $<TARGET_FILE:capture_dump>)
  set_tests_properties(realmode_zantu_dosbox_${session} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
                                                                   RESOURCE_LOCK dosbox_lane_${dosbox_lane})
  math(EXPR dosbox_lane "(${dosbox_lane} + 1) % ${dosbox_lanes}")
endforeach()
add_test(NAME realmode_far_calls COMMAND ${CMAKE_SOURCE_DIR}/tests/realmode/far_calls_test.sh
                                         ${REALMODE_SRC}/far_calls.sh ${REALMODE_FLAGS_FILE})

# The FreeDOS tests: sessions of ZANTU.EXE under a FreeDOS boot diskette in
# QEMU, one test a session, against the model's run of the same keys; skipped
# where the diskette is missing. (web.cmake makes its page from the same diskette.)
set(ZANTU_FREEDOS_IMAGE "${CMAKE_SOURCE_DIR}/../shared/freedos/FD144.IMG"
    CACHE FILEPATH "The FreeDOS boot diskette (1.44 MB image) that DOS tests and the web page use")
set(FREEDOS_SESSIONS notes popup_prompt popup_keyloop swap_hard_disk swap_diskette empty_drive
                     format_1440 format_720_in_1440 format_1200 format_360_in_1200
                     protected_note protected_copy protected_move protected_mkdir startup)
foreach(session ${FREEDOS_SESSIONS})
  add_test(NAME realmode_freedos_${session}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/realmode/freedos/freedos_test.sh ${session} ${REALMODE_DIR}
                   $<TARGET_FILE:zantu> $<TARGET_FILE:capture_dump> ${ZANTU_FREEDOS_IMAGE})
  # Alone: QEMU runs the PC at full speed, and one starved of the processor (by another
  # QEMU, or DOSBox sessions beside it) misses the BIOS's and the kernel's timeouts and
  # sees keys come at other moments of the program than the model does.
  set_tests_properties(realmode_freedos_${session} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
                                                              RUN_SERIAL TRUE)
endforeach()
