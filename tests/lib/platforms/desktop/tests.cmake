# The desktop's font DPI as Qt hands it over, once per process: a DPI that high-DPI
# scaling turns into the device pixel ratio scales everything already (1.0 here);
# with scaling off it reaches the logical DPI and becomes the text scale.
foreach(case "scaled;144;1.0;1" "unscaled;144;1.5;0" "unscaledSmall;72;0.75;0")
  list(GET case 0 name)
  list(GET case 1 dpi)
  list(GET case 2 scale)
  list(GET case 3 highDpi)
  add_test(NAME platforms_desktop_text_scale_${name}
    COMMAND test_lib_platforms_desktop --gtest_also_run_disabled_tests
            --gtest_filter=DesktopTextScale.DISABLED_FollowsTheFontDpiOfTheEnvironment)
  set_tests_properties(platforms_desktop_text_scale_${name} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=${dpi};QT_ENABLE_HIGHDPI_SCALING=${highDpi};MIRVO_EXPECTED_TEXT_SCALE=${scale}")
endforeach()
