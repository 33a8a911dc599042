// The audio engine: OpenAL device with its streaming thread, sounds, samples, streams and file decoders.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "tinythread.h"

// ---- Decoders: sound files to signed 16-bit PCM, channels interleaved. ----
// A sample is one 16-bit value of one channel; counts are over all channels.

class SoundDecoder
{
public:
    virtual bool is_valid() = 0;
    // Reads up to n samples; fewer only at the end of the data.
    virtual size_t read(int16_t* buffer, size_t n) = 0;
    virtual void seek(double seconds) = 0;
    virtual ~SoundDecoder() { }

    size_t total_samples = 0; // as the file states it; never trusted for sizes
    int channels = 0;
    int sample_rate = 0; // frames per second
};

// RIFF/WAVE with 16-bit samples (format tag 1 or 3).
class WavDecoder : public SoundDecoder
{
public:
    explicit WavDecoder(const std::string& path);
    ~WavDecoder() override;
    bool is_valid() override;
    size_t read(int16_t* buffer, size_t n) override;
    void seek(double seconds) override;

    std::FILE* file = nullptr;
    int bits_per_sample = 0;
    int block_align = 0;  // bytes per frame as the file states it
    long data_start = 0;  // file offset of the first sample byte; 0 = none found
    size_t data_size = 0; // bytes, as the data chunk states
    size_t remaining = 0; // bytes not yet read

private:
    bool parse(const std::string& path);
    // parse's steps: false on a chunk that leaves nothing to play; a bad
    // format chunk also prints why.
    bool read_chunks(const std::string& path);
    bool read_format_chunk(const std::string& path, uint32_t size);
    bool read_data_chunk(uint32_t size);
};

class OggDecoder : public SoundDecoder
{
public:
    explicit OggDecoder(const std::string& path);
    ~OggDecoder() override;
    bool is_valid() override;
    size_t read(int16_t* buffer, size_t n) override;
    void seek(double seconds) override;

    OggVorbis_File vorbis_file;
    vorbis_info* info = nullptr; // null when the file failed to open
    int current_section = 0;
};

// A valid decoder chosen by the path's extension (owned by the caller), or null.
SoundDecoder* create_decoder(const std::string& path);

// ---- Engine ----

// Reports the pending OpenAL error, if any, on standard error.
void _al_check(const char* file, int line);
#define AL_CHECK() _al_check(__FILE__, __LINE__)

// OpenAL buffer format for 16-bit data with this many channels; 0 when none.
ALenum get_format(int channels);

class SoundStream;

// The process-wide OpenAL device, context and streaming thread.
class AudioDevice
{
public:
    AudioDevice();
    void close();
    // The caller holds lock.
    void add_stream(SoundStream* stream);
    void remove_stream(SoundStream* stream);
    void stream_update();
    static void _stream_update(void* device);

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool has_direct_channels = false;
    tthread::thread* thread = nullptr; // absent when set-up failed
    std::vector<SoundStream*> streams; // every stream that exists, in creation order
    tthread::recursive_mutex lock;     // guards streams and the streams' playback state
    std::atomic<bool> quit {false};
};

extern AudioDevice* global_device;

// Opens the device once (a second call keeps the first device).
void open_audio();
// Stops the streaming thread, closes the device and forgets it; every
// stream must have been deleted before.
void close_audio();

// Holds global_device->lock for a scope, when a device exists.
class DeviceLock
{
public:
    DeviceLock();
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    AudioDevice* locked;
};

// Status values of get_status.
enum { SOUND_STOPPED = 0, SOUND_PAUSED = 1, SOUND_PLAYING = 2 };

// One OpenAL source. The AudioManager owns every sound it hands out.
class SoundBase
{
public:
    SoundBase();
    virtual int get_status();
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual int get_sample_rate() = 0;
    virtual void set_loop(bool value) = 0;
    virtual void set_playing_offset(float seconds) = 0;
    virtual float get_playing_offset() = 0;
    virtual ~SoundBase();

    void set_pitch(float value);
    float get_pitch();
    void set_volume(float value);
    float get_volume();
    void set_frequency(int hz);
    int get_frequency();
    void set_relative(bool value);
    void set_position(float x, float y, float z);
    void set_min_distance(float value);
    void set_attenuation(float value);
    void set_direct_channels(bool value);

    ALuint source = 0;
    ALenum format = 0;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool released = false; // detached from its buffer for good
    // Set through AudioManager::hold_sound: the manager keeps a held sound
    // even when it reads stopped, until its holder releases it.
    bool held = false;
};

class SoundBuffer
{
public:
    SoundBuffer(int sample_rate, int channels, ALenum format);
    SoundBuffer(SoundDecoder* decoder, size_t n);
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Reads up to n samples and uploads them; true when all n came.
    bool read(SoundDecoder* decoder, size_t n);
    // One second.
    bool read(SoundDecoder* decoder);
    // Reads until the decoder gives nothing more (the length a file states is
    // not trusted) and uploads the lot; returns the samples read.
    size_t read_all(SoundDecoder* decoder);

    ALuint id = 0;
    size_t capacity = 0;
    std::vector<int16_t> staging;
    size_t count = 0;
    int sample_rate = 0;
    int channels = 0;
    ALenum format = 0;

private:
    void upload();
};

class Sound;

// A whole sound file decoded into one buffer, shared by any number of Sounds.
class Sample
{
public:
    explicit Sample(const std::string& path);
    Sample(); // empty: no buffer; its sounds play nothing
    ~Sample();
    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    void add_sound(Sound* sound);
    void remove_sound(Sound* sound);

    SoundBuffer* buffer = nullptr;
    float duration = 0.0f;
    int sample_rate = 0;
    int channels = 0;
    std::set<Sound*> sounds;
};

class Sound : public SoundBase
{
public:
    explicit Sound(Sample* sample);
    ~Sound() override;

    void play() override;
    void stop() override;
    void pause();
    int get_sample_rate() override;
    void set_loop(bool value) override;
    bool get_loop();
    void set_playing_offset(float seconds) override;
    float get_playing_offset() override;
    void reset_buffer();

    Sample* sample; // not owned
};

// A file decoded piece by piece into three rotating one-second buffers,
// refilled by the device's streaming thread.
class SoundStream : public SoundBase
{
public:
    explicit SoundStream(const std::string& path);
    ~SoundStream() override;

    int get_status() override;
    void play() override;
    void stop() override;
    void pause();
    int get_sample_rate() override;
    void set_loop(bool value) override;
    bool get_loop();
    void set_playing_offset(float seconds) override;
    float get_playing_offset() override;

    // Streaming thread, under the device lock.
    void update();

    void on_seek(float seconds);
    bool fill_buffer(int i);
    void fill_queue();
    void clear_queue();

    // Playback state below: shared with the streaming thread, touched only
    // under the device lock.
    bool playing = false;
    bool loop = false;
    SoundBuffer* buffers[3] = {nullptr, nullptr, nullptr};
    SoundDecoder* decoder = nullptr;
    size_t position = 0; // samples of the buffers taken back since the last (re)start
    bool buffer_end[3] = {false, false, false};
    bool stream_end = false;

private:
    void release_buffers();
};

class Listener
{
public:
    static void set_volume(float gain);
    static float get_volume();
};
