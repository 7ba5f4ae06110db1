# Warnings as CI holds the code to them. TESSALINE_WERROR turns them into errors;
# scripts/test sets it for the plain build, where the compiler sees the code as
# shipped (sanitizer builds add instrumentation that makes GCC's flow warnings noisy).
option(TESSALINE_WERROR "Treat compiler warnings as errors" OFF)

function(tessaline_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${TESSALINE_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wshadow
                                             $<$<BOOL:${TESSALINE_WERROR}>:-Werror>)
  endif()
endfunction()
