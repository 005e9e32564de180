# pelko_memory_start_trees(TARGET DIR_VAR): builds trees/*.dts into .dtb files with dtc under
# the current binary directory, as the custom target TARGET; DIR_VAR receives their directory.
find_program(PELKO_DTC dtc REQUIRED)
set(PELKO_MEMORY_START_TREE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/trees)

function(pelko_memory_start_trees target dir_var)
  file(GLOB sources CONFIGURE_DEPENDS ${PELKO_MEMORY_START_TREE_SOURCES}/*.dts)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/trees)
  set(trees)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    add_custom_command(OUTPUT ${dir}/${name}.dtb
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${PELKO_DTC} -q -I dts -O dtb -o ${dir}/${name}.dtb ${source}
      DEPENDS ${source}
      COMMENT "Building device tree ${name}.dtb")
    list(APPEND trees ${dir}/${name}.dtb)
  endforeach()
  add_custom_target(${target} DEPENDS ${trees})
  set(${dir_var} ${dir} PARENT_SCOPE)
endfunction()
