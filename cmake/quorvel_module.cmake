# quorvel_module(<module> [SOURCES ...] [DEPENDS <module> ...] [LIBS ...])
#   One layer of the program: the static library quorvel_<module> built from
#   src/<module>, linked to the modules it declares. The files of src/<module>
#   may include headers of the module itself and of the modules it depends on
#   (directly or through them) and nothing else: a check runs before the
#   library is compiled and fails the build on an upward or sideways include.
set(QUORVEL_MODULE_DIRS util win parallel probe mihomo facts graph report driver)

function(quorvel_module module)
  cmake_parse_arguments(M "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  set(allowed ${module})
  foreach(dep IN LISTS M_DEPENDS)
    get_property(dep_allowed GLOBAL PROPERTY QUORVEL_MODULE_ALLOWED_${dep})
    list(APPEND allowed ${dep_allowed})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY QUORVEL_MODULE_ALLOWED_${module} "${allowed}")

  set(target quorvel_${module})
  add_library(${target} STATIC ${M_SOURCES})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  foreach(dep IN LISTS M_DEPENDS)
    target_link_libraries(${target} PUBLIC quorvel_${dep})
  endforeach()
  if(M_LIBS)
    target_link_libraries(${target} PUBLIC ${M_LIBS})
  endif()

  file(GLOB module_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${module}/*.h" "${CMAKE_SOURCE_DIR}/src/${module}/*.cpp")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${module}_includes.checked")
  # Lists travel to the script with "," between their items.
  string(REPLACE ";" "," allowed_arg "${allowed}")
  string(REPLACE ";" "," modules_arg "${QUORVEL_MODULE_DIRS}")
  string(REPLACE ";" "," files_arg "${module_files}")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DMODULE=${module}" "-DALLOWED=${allowed_arg}" "-DMODULES=${modules_arg}"
            "-DFILES=${files_arg}" "-DSTAMP=${stamp}" -P "${CMAKE_SOURCE_DIR}/cmake/check_module_includes.cmake"
    DEPENDS ${module_files} "${CMAKE_SOURCE_DIR}/cmake/check_module_includes.cmake"
    COMMENT "Checking the includes of src/${module}"
    VERBATIM
  )
  add_custom_target(${target}_includes DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_includes)
endfunction()
