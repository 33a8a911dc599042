# Byte streams, the wire protocol, the enet wrapper, tools and colours. The
# shared sources are built once per core variant where the builds differ.
bf_test(test_datastream VARIANT core-server SOURCES datastream_test.cpp)
foreach(variant server client)
  bf_test(test_packet_${variant} VARIANT core-${variant} SOURCES packet_test.cpp)
  bf_test(test_network_${variant} VARIANT core-${variant} SOURCES network_test.cpp LABELS network TIMEOUT 120)
  bf_test(test_tool_color_${variant} VARIANT core-${variant} SOURCES tool_color_test.cpp)
endforeach()
