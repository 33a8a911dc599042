# Characters and entities, once per build variant of the core.
foreach(variant core-server core-client)
  string(REPLACE "core-" "" suffix ${variant})
  bf_test(test_characters_${suffix} VARIANT ${variant}
    SOURCES character_test.cpp entity_test.cpp LIBS test_chars_fixture_${suffix})
endforeach()
