# The host window tests start the real application module of this build.
add_dependencies(test_runner app mirvo_resources)
