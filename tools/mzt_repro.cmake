# Builds the archive twice from scratch in two folders and checks that both
# copies, and the archive of the build tree, are byte-identical.
#   cmake -DGENERATOR=<mzt_assets> -DPACKER=<mzt_pack> -DFONT=<ttf> -DWORK=<dir> -DPAK=<built pak> -P mzt_repro.cmake
foreach(var GENERATOR PACKER FONT WORK PAK)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "mzt_repro.cmake needs -D${var}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
foreach(run a b)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DGENERATOR=${GENERATOR}" "-DPACKER=${PACKER}" "-DFONT=${FONT}"
                "-DSTAGE=${WORK}/${run}/stage" "-DPAK=${WORK}/${run}/Mazello.pak"
                -P "${CMAKE_CURRENT_LIST_DIR}/mzt_build_pak.cmake"
        RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "build ${run} failed")
    endif()
endforeach()

foreach(other "${WORK}/b/Mazello.pak" "${PAK}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/a/Mazello.pak" "${other}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${WORK}/a/Mazello.pak and ${other} differ")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "two builds of Mazello.pak are byte-identical")
