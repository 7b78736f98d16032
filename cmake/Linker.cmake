# lld links the test programs and the module several times faster than GNU ld,
# which matters most after a one-file change: every test program links again.
option(MIRVO_LLD "Link with lld where it is installed" ON)
if(MIRVO_LLD)
  find_program(MIRVO_LLD_PROGRAM ld.lld)
  if(MIRVO_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
