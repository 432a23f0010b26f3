# Builds Mazello.pak: runs the generator into a fresh staging folder, then zips
# the staged files in sorted order with a fixed time stamp, so that equal
# inputs give a byte-identical archive.
#   cmake -DGENERATOR=<mzt_assets> -DFONT=<ttf> -DSTAGE=<dir> -DPAK=<file> -P mzt_pack.cmake
foreach(var GENERATOR FONT STAGE PAK)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "mzt_pack.cmake needs -D${var}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
execute_process(COMMAND "${GENERATOR}" "${STAGE}" "${FONT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "asset generator failed (${rc})")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT files)

# Zip stores local time stamps: pin the zone as well as the time.
set(ENV{TZ} "UTC")
file(REMOVE "${PAK}.tmp")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E tar cf "${PAK}.tmp" --format=zip "--mtime=2000-01-01 00:00:00"
            ${files}
    WORKING_DIRECTORY "${STAGE}"
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "packing ${PAK} failed (${rc})")
endif()
file(RENAME "${PAK}.tmp" "${PAK}")
