# Sound: thread layer, decoders, audio engine and audio manager.
bf_test(test_tinythread VARIANT client SOURCES tinythread_test.cpp LABELS audio)
bf_test(test_audio_decoder VARIANT client SOURCES decoder_test.cpp
  LIBS test_audio_files LABELS audio TIMEOUT 60)
bf_test(test_audio_engine VARIANT client SOURCES audio_test.cpp
  LIBS test_audio_files LABELS audio TIMEOUT 60)
bf_test(test_audio_manager VARIANT client SOURCES audiomanager_test.cpp
  LIBS test_audio_files LABELS audio TIMEOUT 60)
bf_test(test_audio_nodevice VARIANT client SOURCES audio_nodevice_test.cpp
  LIBS test_audio_files LABELS audio TIMEOUT 60)
# The music stream without gaps runs alone: its thread refills the buffers in
# real time, which a machine busy with other tests delays into silence.
bf_test(test_audio_wave VARIANT client SOURCES audio_wave_test.cpp
  LIBS test_audio_files LABELS audio TIMEOUT 60
  SERIAL_ONLY WaveTest.MusicStreamsPastItsBuffersWithoutGaps)
