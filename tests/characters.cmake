# Characters and entities, once per build variant of the core.
foreach(variant core-server core-client)
  string(REPLACE "core-" "" suffix ${variant})
  bf_test(test_characters_${suffix} VARIANT ${variant}
    SOURCES support/characters_fixture.cpp character_test.cpp entity_test.cpp)
endforeach()
