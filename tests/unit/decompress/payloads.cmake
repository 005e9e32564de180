# pelko_decompress_payloads(TARGET DIR_VAR): the test kernel and its payloads, packed by xz
# under the current binary directory as the custom target TARGET; DIR_VAR gets the directory.
find_program(PELKO_XZ xz REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PELKO_PAYLOAD_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make_payload.py)

function(pelko_decompress_payloads target dir_var)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/payloads)
  set(files ${dir}/kernel.bin ${dir}/payload.bin ${dir}/payload-crc64.bin)
  add_custom_command(OUTPUT ${files}
    COMMAND ${Python3_EXECUTABLE} ${PELKO_PAYLOAD_SCRIPT} ${PELKO_XZ} ${dir}
    DEPENDS ${PELKO_PAYLOAD_SCRIPT}
    COMMENT "Packing the decompression test payloads")
  add_custom_target(${target} DEPENDS ${files})
  set(${dir_var} ${dir} PARENT_SCOPE)
endfunction()
