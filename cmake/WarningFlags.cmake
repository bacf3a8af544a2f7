# Warnings on every target. With SMO_WERROR, which the build that `make test`
# runs turns on, any warning fails the build; a user's build with another
# compiler version keeps them as warnings.
option(SMO_WERROR "Treat compiler warnings as errors" OFF)
if(MSVC)
  set(SMO_WARNING_FLAGS /W4)
  if(SMO_WERROR)
    list(APPEND SMO_WARNING_FLAGS /WX)
  endif()
else()
  # -Wconversion for the conversions that can change a value (double to
  # integer, narrowing); clang would add the signedness ones, which GCC's
  # -Wconversion leaves out, so both compilers warn alike.
  set(SMO_WARNING_FLAGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
  if(SMO_WERROR)
    list(APPEND SMO_WARNING_FLAGS -Werror)
  endif()
endif()
