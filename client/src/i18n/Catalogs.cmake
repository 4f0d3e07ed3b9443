# qrv_compile_catalogs(<target> <output folder> <po files...>): compiles each
# "<lang>.po" into "<output folder>/<lang>.mo" with msgfmt, as part of <target>.
find_program(QRV_MSGFMT msgfmt REQUIRED)
function(qrv_compile_catalogs target folder)
  set(outputs)
  foreach(po ${ARGN})
    get_filename_component(lang ${po} NAME_WE)
    set(mo ${folder}/${lang}.mo)
    add_custom_command(OUTPUT ${mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${QRV_MSGFMT} --check -o ${mo} ${po}
      DEPENDS ${po}
      COMMENT "Compiling catalogue ${lang}.mo")
    list(APPEND outputs ${mo})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
