# Every subsystem hands its QML files, resources and QML type registrations to the one
# QML module "KivOne", which app/ builds once all folders have been read.
function(kiv_qml)
  cmake_parse_arguments(ARG "" "" "FILES;SINGLETONS;RESOURCES;TYPES;SOURCES" ${ARGN})
  foreach(f IN LISTS ARG_FILES)
    set_property(GLOBAL APPEND PROPERTY KIV_QML_FILES ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  foreach(f IN LISTS ARG_SINGLETONS)
    set_property(GLOBAL APPEND PROPERTY KIV_QML_SINGLETONS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  foreach(f IN LISTS ARG_RESOURCES)
    set_property(GLOBAL APPEND PROPERTY KIV_QML_RESOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  # Headers holding QML_FOREIGN registrations of kivcore types.
  foreach(f IN LISTS ARG_TYPES)
    set_property(GLOBAL APPEND PROPERTY KIV_QML_TYPES ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  # C++ that needs Qt Quick itself (kivcore never links it): built into the QML module.
  foreach(f IN LISTS ARG_SOURCES)
    set_property(GLOBAL APPEND PROPERTY KIV_QML_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
endfunction()
