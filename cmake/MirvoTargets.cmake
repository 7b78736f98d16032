# Shared compile settings for every target of the project.
function(mirvo_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(MIRVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A small precompiled header of the most used Qt and standard headers.
# GCC ignores a PCH built with other definitions, so every target uses the same defaults above.
function(mirvo_pch target)
  if(MIRVO_PCH)
    target_precompile_headers(${target} PRIVATE
      <QString> <QByteArray> <QList> <QHash> <QObject>
      <memory> <optional> <string> <vector> <functional>)
  endif()
endfunction()

# With globbed sources, a header that gains Q_OBJECT (or a new one) must rerun
# moc in an existing build folder too: make the headers inputs of autogen.
function(mirvo_autogen_inputs target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.h$")
  if(sources)
    set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${sources})
  endif()
endfunction()
