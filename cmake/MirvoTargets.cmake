# Shared compile settings for every target of the project.
function(mirvo_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(MIRVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A library's sources compile together in batches: alone, each spends most of
# its time parsing the same Qt headers and instantiating the same JSON templates.
set(MIRVO_UNITY_BATCH 8 CACHE STRING "Library sources compiled together in one unit (0: each alone)")
function(mirvo_unity target)
  if(MIRVO_UNITY_BATCH GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MIRVO_UNITY_BATCH})
    # Batched, a source counts as a header: a coroutine frame or class holding a
    # type of its own anonymous namespace is then warned about, wrongly.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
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
