# Warnings for the project's own targets only; third-party headers come in as
# system includes so their warnings stay out of the way.
add_library(qorn_warnings INTERFACE)
target_compile_options(qorn_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  -Wno-missing-field-initializers)
