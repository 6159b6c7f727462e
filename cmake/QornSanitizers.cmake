if(QORN_SANITIZE)
  # No vptr check: libstdc++'s inline shared_ptr code instantiated in our
  # binary is also called by WebKitGTK's JavaScriptCore, whose classes carry
  # no type information we can see, so every such call would be reported.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
