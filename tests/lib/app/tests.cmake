# The licence test reads the assets this build ships.
add_dependencies(test_lib_app mirvo_resources)
