# Builds Mazello.pak: runs the generator into a fresh staging folder, then
# packs the staged files with mzt_pack, so equal inputs give equal bytes.
#   cmake -DGENERATOR=<mzt_assets> -DPACKER=<mzt_pack> -DFONT=<ttf> -DSTAGE=<dir> -DPAK=<file>
#         -P mzt_build_pak.cmake
foreach(var GENERATOR PACKER FONT STAGE PAK)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "mzt_build_pak.cmake needs -D${var}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
execute_process(COMMAND "${GENERATOR}" "${STAGE}" "${FONT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "asset generator failed (${rc})")
endif()
execute_process(COMMAND "${PACKER}" "${STAGE}" "${PAK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "packing ${PAK} failed (${rc})")
endif()
