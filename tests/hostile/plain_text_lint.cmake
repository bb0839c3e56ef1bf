# Fails when a QML file outside the shared plain-text pieces (assets/Kiv*.qml) uses a text
# element of its own or sets a text format (those read markup unless told otherwise) or a wrap
# mode (the shared pieces choose one that stays fast on very long words).
file(GLOB_RECURSE qml_files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.qml)
set(problems "")
foreach(file IN LISTS qml_files)
  if(file MATCHES "^(build|tests|bench)" OR file MATCHES "^assets/Kiv[A-Za-z]*\\.qml$")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "(^|[^A-Za-z0-9_.])(Text|Label|TextEdit|TextArea|Button|ToolButton|RoundButton|TabButton|DelayButton|CheckBox|RadioButton)[ \t]*\\{"
       OR line MATCHES "textFormat|wrapMode" OR line MATCHES "ToolTip\\.text")
      string(APPEND problems "${file}:${number}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "Use the plain-text pieces of assets/ (KivLabel, KivButton, KivTabButton, KivIconButton, "
                      "KivTextArea, KivLinkedText; `wraps: true` for wrapping) instead of:\n${problems}")
endif()
