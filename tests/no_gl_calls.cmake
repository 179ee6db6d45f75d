# Fails when one of FILES (static libraries or programs, ';'-separated)
# refers to an OpenGL function, as the linker sees them: what the
# simulation and the track code build must run without a GL library.
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${NM} --undefined-only ${file} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  string(REGEX MATCHALL "[ \n]U gl[A-Z][A-Za-z0-9]*" calls "${undefined}")
  if(calls)
    list(REMOVE_DUPLICATES calls)
    message(FATAL_ERROR "${file} calls OpenGL: ${calls}")
  endif()
endforeach()
