# One set of warnings for the tool, its tests and its benchmarks.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                                  -Wold-style-cast -Woverloaded-virtual -Wconversion -Wsign-conversion
                                                  # Designated initializers leave the rest at their defaults on purpose.
                                                  -Wno-missing-field-initializers)
if(ISSUE_MIRROR_WERROR)
  target_compile_options(project_warnings INTERFACE -Werror)
endif()
