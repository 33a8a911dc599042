// The audio engine: OpenAL device with its streaming thread, sounds, samples, streams and file decoders.
#include "audio.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

// ---- Decoders ----

// Opens only regular files: a FIFO or a device named as a sound must neither
// block the main thread nor feed it without end.
static std::FILE* open_regular_file(const std::string& path)
{
    // stat rejects anything that is not a regular file before open is called, so opening a FIFO
    // can never block.
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    // O_NONBLOCK covers the gap between stat and open, in which the path could be swapped for a
    // FIFO. O_CLOEXEC keeps the descriptor out of child processes.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The descriptor that was actually opened is checked again, because the path may point
    // elsewhere than it did at the first stat.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // On success the FILE owns the descriptor. On failure the descriptor is closed here so it does
    // not leak.
    std::FILE* file = fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
}

static bool read_u16(std::FILE* file, uint32_t& value)
{
    unsigned char bytes[2];
    if (std::fread(bytes, 1, 2, file) != 2)
        return false;
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    value = bytes[0] | (uint32_t(bytes[1]) << 8);
    return true;
}

static bool read_u32(std::FILE* file, uint32_t& value)
{
    unsigned char bytes[4];
    if (std::fread(bytes, 1, 4, file) != 4)
        return false;
    // Little-endian 32 bits: the first byte is the lowest.
    value = bytes[0] | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
    return true;
}

// The 12-byte RIFF header of a WAVE file.
static bool read_riff_header(std::FILE* file)
{
    // Only bytes 0-3 ("RIFF") and 8-11 ("WAVE") are compared; the RIFF size in bytes 4-7 is
    // ignored.
    unsigned char header[12];
    return std::fread(header, 1, 12, file) == 12 && std::memcmp(header, "RIFF", 4) == 0
        && std::memcmp(header + 8, "WAVE", 4) == 0;
}

WavDecoder::WavDecoder(const std::string& path)
{
    // is_valid tests data_start alone, so a failed parse must leave it at 0. The file, if it was
    // opened, stays open until the destructor.
    if (!parse(path))
        data_start = 0;
}

WavDecoder::~WavDecoder()
{
    if (file)
        std::fclose(file);
}

bool WavDecoder::parse(const std::string& path)
{
    // The file stays open for the decoder's lifetime because read streams from it.
    file = open_regular_file(path);
    if (!file) {
        std::cerr << "Invalid file: " << path << std::endl;
        return false;
    }
    if (!read_riff_header(file)) {
        std::cerr << "Invalid header: " << path << std::endl;
        return false;
    }
    if (!read_chunks(path))
        return false;
    if (data_start == 0)
        return false;
    // bits_per_sample is 16 here, because read_format_chunk accepts nothing else and a data chunk
    // needs a format before it. So 88200 data bytes give 44100 samples, counted across all
    // channels.
    total_samples = data_size / size_t(bits_per_sample / 8);
    // The chunk walk left the position past the data chunk; reads must start at its first byte.
    std::fseek(file, data_start, SEEK_SET);
    return true;
}

// Walks the chunks up to the data chunk.
bool WavDecoder::read_chunks(const std::string& path)
{
    bool have_format = false;
    // The walk ends when a data chunk sets data_start or when no further chunk id can be read. In
    // the second case data_start stays 0 and parse fails.
    while (data_start == 0) {
        char id[4];
        if (std::fread(id, 1, 4, file) != 4)
            break;
        uint32_t size = 0;
        // A truncated size field counts as 0, so that chunk is skipped as empty.
        if (!read_u32(file, size))
            size = 0;
        // A "fmt " chunk shorter than 16 bytes falls through to the skip branch, as if it were
        // unknown.
        if (std::memcmp(id, "fmt ", 4) == 0 && size >= 16) {
            if (!read_format_chunk(path, size))
                return false;
            have_format = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            // Without a format before it the data cannot be measured.
            if (!have_format)
                return false;
            if (!read_data_chunk(size))
                return false;
        } else {
            // No pad byte after an odd size: the stated size is all that is skipped.
            std::fseek(file, long(size), SEEK_CUR);
        }
    }
    return true;
}

bool WavDecoder::read_format_chunk(const std::string& path, uint32_t size)
{
    uint32_t tag = 0, channel_count = 0, rate = 0, align = 0, bits = 0;
    // Clearing bit 1 lets exactly tags 1 and 3 through: 3 & ~2 is 1, while 2 & ~2 is 0.
    if (!read_u16(file, tag) || (tag & ~2u) != 1) {
        std::cerr << "Invalid type: " << path << std::endl;
        return false;
    }
    if (!read_u16(file, channel_count))
        channel_count = 0;
    if (!read_u32(file, rate))
        rate = 0;
    // The byte rate is not stored; playback works it out from the rate, the channels and the
    // sample size.
    std::fseek(file, 4, SEEK_CUR); // byte rate
    // A block_align of 0 would be a modulo divisor in read.
    if (!read_u16(file, align) || align == 0) {
        std::cerr << "Invalid blockalign: " << path << std::endl;
        return false;
    }
    // Only 16-bit samples pass, matching the int16_t buffers and the 16-bit OpenAL formats.
    if (!read_u16(file, bits) || bits != 16) {
        std::cerr << "Invalid sample size: " << path << std::endl;
        return false;
    }
    // No channels or no rate would make "one second" of data zero samples long.
    if (channel_count == 0 || rate == 0 || rate > INT_MAX) {
        std::cerr << "Invalid format: " << path << std::endl;
        return false;
    }
    // rate is at most INT_MAX after the check above, so these narrowing casts keep their values.
    channels = int(channel_count);
    sample_rate = int(rate);
    block_align = int(align);
    bits_per_sample = int(bits);
    // Skips whatever lies past the 16 bytes read: an 18-byte fmt chunk skips 2 more.
    std::fseek(file, long(size) - 16, SEEK_CUR);
    return true;
}

bool WavDecoder::read_data_chunk(uint32_t size)
{
    // data_start is the offset just past the data chunk's 8-byte header. An ftell of 0 or less is
    // refused because 0 means invalid to is_valid.
    data_start = std::ftell(file);
    if (data_start <= 0)
        return false;
    // remaining counts unread bytes of the data chunk. The size comes from the header, so for a
    // truncated file fread simply returns less later.
    data_size = remaining = size;
    std::fseek(file, long(size), SEEK_CUR);
    return true;
}

bool WavDecoder::is_valid()
{
    return data_start > 0;
}

size_t WavDecoder::read(int16_t* buffer, size_t n)
{
    if (!is_valid() || !buffer || n == 0)
        return 0;
    const size_t bytes_per_sample = size_t(bits_per_sample / 8);
    // n is capped before multiplying, so the byte count cannot wrap around size_t.
    size_t wanted = std::min(n, SIZE_MAX / bytes_per_sample) * bytes_per_sample;
    wanted = std::min(wanted, remaining);
    // Requests are rounded down to whole blocks so that channels stay interleaved: with
    // block_align 4 (16-bit stereo), 3 samples or 6 bytes become 4 bytes, which is 2 samples.
    wanted -= wanted % size_t(block_align);
    if (wanted == 0)
        return 0;
    size_t got = std::fread(buffer, 1, wanted, file);
    got -= got % size_t(block_align);
    remaining -= got;
    // The result is in int16_t samples, not bytes or frames.
    return got / bytes_per_sample;
}

void WavDecoder::seek(double seconds)
{
    if (!is_valid())
        return;
    // clearerr resets the end-of-file flag, so reads work again after a rewind at the end of the
    // file.
    std::clearerr(file);
    // Written as !(seconds > 0.0) so that NaN and negative values both become 0.
    if (!(seconds > 0.0))
        seconds = 0.0;
    // Worked example: 44100 Hz stereo at 1.5 s gives 44100 * 1.5 * 2 * 2 = 264600 bytes. Offsets
    // past the data are clamped to its end.
    double bytes = double(sample_rate) * seconds * double(bits_per_sample / 8) * double(channels);
    size_t offset = bytes < double(data_size) ? size_t(bytes) : data_size;
    // remaining only changes when the seek succeeds, so a failed seek leaves the old read state as
    // it was.
    if (std::fseek(file, data_start + long(offset), SEEK_SET) == 0)
        remaining = data_size - offset;
}

static size_t ogg_read(void* destination, size_t size, size_t count, void* source)
{
    // These four adapters let libvorbisfile read through the FILE that open_regular_file returned.
    return std::fread(destination, size, count, static_cast<std::FILE*>(source));
}

static int ogg_seek(void* source, ogg_int64_t offset, int whence)
{
    // fseeko and ftello take off_t offsets, so positions past the range of long are kept on their
    // way in.
    return fseeko(static_cast<std::FILE*>(source), off_t(offset), whence);
}

static int ogg_close(void* source)
{
    // With this close callback, ov_clear also closes the FILE.
    return std::fclose(static_cast<std::FILE*>(source));
}

static long ogg_tell(void* source)
{
    return long(ftello(static_cast<std::FILE*>(source)));
}

OggDecoder::OggDecoder(const std::string& path)
{
    // The struct is zeroed so that it is in a known state when the file cannot be opened.
    std::memset(&vorbis_file, 0, sizeof(vorbis_file));
    std::FILE* file = open_regular_file(path);
    if (!file)
        return;
    ov_callbacks callbacks = {ogg_read, ogg_seek, ogg_close, ogg_tell};
    if (ov_open_callbacks(file, &vorbis_file, nullptr, 0, callbacks) != 0) {
        // The library leaves a file it failed to open to its caller.
        std::fclose(file);
        return;
    }
    // -1 asks for the current logical bitstream's info.
    info = ov_info(&vorbis_file, -1);
    // On a bad stream, ov_clear runs here and info is set to null, so the destructor does not
    // clear it a second time; the close callback has already closed the file.
    if (!info || info->channels <= 0 || info->rate <= 0 || info->rate > INT_MAX) {
        info = nullptr;
        ov_clear(&vorbis_file);
        return;
    }
    channels = info->channels;
    sample_rate = int(info->rate);
    ogg_int64_t frames = ov_pcm_total(&vorbis_file, -1);
    // ov_pcm_total counts frames per channel, so it is multiplied by channels to count samples the
    // way WavDecoder does: 44100 stereo frames give 88200. A negative error result gives 0.
    total_samples = frames > 0 ? size_t(frames) * size_t(channels) : 0;
}

OggDecoder::~OggDecoder()
{
    if (info)
        ov_clear(&vorbis_file);
}

bool OggDecoder::is_valid()
{
    return info != nullptr;
}

size_t OggDecoder::read(int16_t* buffer, size_t n)
{
    // The cap keeps n * 2 bytes inside the int that ov_read takes.
    if (!info || n == 0 || !buffer || n > size_t(INT_MAX / 2))
        return 0;
    int wanted = int(n * 2);
    int done = 0;
    char* bytes = reinterpret_cast<char*>(buffer);
    while (wanted > 0) {
        // The arguments ask for little-endian (0), 2-byte (2), signed (1) samples. ov_read may
        // return fewer bytes than asked, hence the loop; 0 (end of stream) or a negative error
        // ends it with what was decoded.
        long result = ov_read(&vorbis_file, bytes + done, wanted, 0, 2, 1, &current_section);
        if (result <= 0)
            break;
        wanted -= int(result);
        done += int(result);
    }
    // Bytes are halved into 16-bit samples.
    return size_t(done) / 2;
}

void OggDecoder::seek(double seconds)
{
    if (!info)
        return;
    // After a failed seek the stream stays at whatever position the library left it.
    if (ov_time_seek(&vorbis_file, seconds) != 0)
        std::cout << "Seek failed" << std::endl;
}

SoundDecoder* create_decoder(const std::string& path)
{
    // A path without a dot is treated as WAV.
    std::string extension = "wav";
    size_t dot = path.find_last_of('.');
    if (dot != std::string::npos)
        extension = path.substr(dot + 1);
    // The extension is lowercased so that "Song.OGG" still picks the Ogg decoder.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');

    SoundDecoder* decoder;
    if (extension == "wav") {
        decoder = new WavDecoder(path);
    } else if (extension == "ogg") {
        decoder = new OggDecoder(path);
    } else {
        std::cout << "No decoder available for " << path << std::endl;
        return nullptr;
    }
    // An invalid decoder is deleted here, so a non-null result is a valid decoder.
    if (!decoder->is_valid()) {
        std::cout << "Could not load " << path << std::endl;
        delete decoder;
        return nullptr;
    }
    return decoder;
}

// ---- Engine ----

void _al_check(const char* file, int line)
{
    // alGetError returns the pending error and clears it, so each check reports only what happened
    // since the last one.
    ALenum error = alGetError();
    if (error == AL_NO_ERROR)
        return;
    // base ends up just past the last slash or backslash: "src/client/platform/audio.cpp" prints
    // as "audio.cpp".
    const char* base = file;
    for (const char* c = file; *c; ++c)
        if (*c == '/' || *c == '\\')
            base = c + 1;
    const char* name = "";
    const char* description = "";
    switch (error) {
    case AL_INVALID_NAME:
        name = "AL_INVALID_NAME";
        description = "an unacceptable name has been specified";
        break;
    case AL_INVALID_ENUM:
        name = "AL_INVALID_ENUM";
        description = "an unacceptable value has been specified for an enumerated argument";
        break;
    case AL_INVALID_VALUE:
        name = "AL_INVALID_VALUE";
        description = "a numeric argument is out of range";
        break;
    case AL_INVALID_OPERATION:
        name = "AL_INVALID_OPERATION";
        description = "the specified operation is not allowed in the current state";
        break;
    case AL_OUT_OF_MEMORY:
        name = "AL_OUT_OF_MEMORY";
        description = "there is not enough memory left to execute the command";
        break;
    // An unknown code prints with an empty name and description.
    default:
        break;
    }
    std::cerr << "An internal OpenAL call failed in " << base << " (" << line << ") : " << name << ", "
              << description << std::endl;
}

// Every format is 16-bit, matching the decoders. Channel counts with no case here, such as 3 or 5,
// give 0.
ALenum get_format(int channels)
{
    switch (channels) {
    case 1:
        return AL_FORMAT_MONO16;
    case 2:
        return AL_FORMAT_STEREO16;
    case 4:
        // The multichannel formats are looked up by name at run time because they come from an
        // extension.
        return alGetEnumValue("AL_FORMAT_QUAD16");
    case 6:
        return alGetEnumValue("AL_FORMAT_51CHN16");
    case 7:
        return alGetEnumValue("AL_FORMAT_61CHN16");
    case 8:
        return alGetEnumValue("AL_FORMAT_71CHN16");
    default:
        return 0;
    }
}

AudioDevice* global_device = nullptr;

static const char* al_text(ALenum which)
{
    // alGetString can return null, which must not be streamed into std::cout.
    const char* text = alGetString(which);
    return text ? text : "";
}

AudioDevice::AudioDevice()
{
    // A null device name opens the default output device.
    device = alcOpenDevice(nullptr);
    if (!device) {
        std::cerr << "Device open failed" << std::endl;
        return;
    }
    context = alcCreateContext(device, nullptr);
    // On failure both handles are nulled, so close skips them later.
    if (!context || !alcMakeContextCurrent(context)) {
        if (context)
            alcDestroyContext(context);
        context = nullptr;
        alcCloseDevice(device);
        device = nullptr;
        std::cerr << "Context setup failed" << std::endl;
        return;
    }
    std::cout << "Audio initialized: " << al_text(AL_VERSION) << ", " << al_text(AL_RENDERER) << ", "
              << al_text(AL_VENDOR) << std::endl;
    // Stored so that set_direct_channels only sets the extension's property where it exists.
    has_direct_channels = alIsExtensionPresent("AL_SOFT_direct_channels") == AL_TRUE;
    // The thread runs stream_update until quit is set.
    thread = new tthread::thread(_stream_update, this);
    if (!thread->joinable()) {
        // No thread could be started: streams then stay silent.
        delete thread;
        thread = nullptr;
    }
}

void AudioDevice::close()
{
    // quit is set before the join; the thread sees it after its current sleep, so close can wait
    // up to 125 ms.
    quit = true;
    if (thread) {
        thread->join();
        delete thread;
        thread = nullptr;
    }
    // The context is released as current before it is destroyed.
    alcMakeContextCurrent(nullptr);
    if (context)
        alcDestroyContext(context);
    context = nullptr;
    if (device)
        alcCloseDevice(device);
    device = nullptr;
}

void AudioDevice::add_stream(SoundStream* stream)
{
    // Neither method locks by itself; SoundStream's constructor and destructor hold DeviceLock
    // around these calls.
    streams.push_back(stream);
}

void AudioDevice::remove_stream(SoundStream* stream)
{
    // Erase-remove drops every copy of the pointer.
    streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
}

void AudioDevice::stream_update()
{
    while (!quit) {
        {
            // The mutex is recursive because stream->update can call stop, which takes DeviceLock
            // again on this same thread.
            tthread::lock_guard<tthread::recursive_mutex> guard(lock);
            for (SoundStream* stream : streams)
                stream->update();
        }
        // The sleep happens outside the lock, so calls from the main thread get the mutex between
        // passes.
        usleep(125000);
    }
}

// A static trampoline matches the thread's void* entry signature.
void AudioDevice::_stream_update(void* device)
{
    static_cast<AudioDevice*>(device)->stream_update();
}

// The sound library tears itself down at process exit, after the handlers
// registered here have run; a streaming thread still feeding the music then
// would call into it and abort the process. The client never closes its
// device, so the thread is stopped here.
static void stop_streaming_at_exit()
{
    if (!global_device || !global_device->thread)
        return;
    global_device->quit = true;
    global_device->thread->join();
    delete global_device->thread;
    global_device->thread = nullptr;
}

void open_audio()
{
    // The handler is registered once per process; if atexit fails, the next call tries again.
    static bool exit_handler = false;
    if (!exit_handler)
        exit_handler = std::atexit(stop_streaming_at_exit) == 0;
    // One device per process; later calls reuse it.
    if (!global_device)
        global_device = new AudioDevice;
}

void close_audio()
{
    if (!global_device)
        return;
    global_device->close();
    delete global_device;
    global_device = nullptr;
}

// The constructor keeps the device it locked, so the destructor unlocks that same device even if
// global_device changes in between. With no device, both do nothing.
DeviceLock::DeviceLock() : locked(global_device)
{
    if (locked)
        locked->lock.lock();
}

DeviceLock::~DeviceLock()
{
    if (locked)
        locked->lock.unlock();
}

// ---- SoundBase ----

SoundBase::SoundBase()
{
    // Each sound owns one OpenAL source for its whole lifetime.
    alGenSources(1, &source);
    AL_CHECK();
}

SoundBase::~SoundBase()
{
    // The buffer is detached before the source is deleted.
    alSourcei(source, AL_BUFFER, 0);
    AL_CHECK();
    alDeleteSources(1, &source);
    AL_CHECK();
}

int SoundBase::get_status()
{
    // A released sound reports stopped without asking OpenAL.
    if (released)
        return SOUND_STOPPED;
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    AL_CHECK();
    if (state == AL_PLAYING)
        return SOUND_PLAYING;
    if (state == AL_PAUSED)
        return SOUND_PAUSED;
    return SOUND_STOPPED;
}

void SoundBase::set_pitch(float value)
{
    // pitch is cached so that get_pitch and get_frequency need no OpenAL query.
    pitch = value;
    alSourcef(source, AL_PITCH, value);
    AL_CHECK();
}

float SoundBase::get_pitch()
{
    return pitch;
}

void SoundBase::set_volume(float value)
{
    volume = value;
    alSourcef(source, AL_GAIN, value);
    AL_CHECK();
}

float SoundBase::get_volume()
{
    return volume;
}

void SoundBase::set_frequency(int hz)
{
    int rate = get_sample_rate();
    if (rate <= 0)
        return;
    // Worked example: 22050 Hz on a 44100 Hz sound gives pitch 0.5. A rate of 0 (no sample or no
    // decoder) leaves the pitch unchanged.
    pitch = float(hz) / float(rate);
    alSourcef(source, AL_PITCH, pitch);
    AL_CHECK();
}

int SoundBase::get_frequency()
{
    // The inverse: a rate of 44100 at pitch 0.5 gives 22050.
    return int(float(get_sample_rate()) * pitch);
}

void SoundBase::set_relative(bool value)
{
    alSourcei(source, AL_SOURCE_RELATIVE, value ? AL_TRUE : AL_FALSE);
    AL_CHECK();
}

void SoundBase::set_position(float x, float y, float z)
{
    alSource3f(source, AL_POSITION, x, y, z);
    AL_CHECK();
}

void SoundBase::set_min_distance(float value)
{
    alSourcef(source, AL_REFERENCE_DISTANCE, value);
    AL_CHECK();
}

void SoundBase::set_attenuation(float value)
{
    alSourcef(source, AL_ROLLOFF_FACTOR, value);
    AL_CHECK();
}

void SoundBase::set_direct_channels(bool value)
{
    // Without the extension the request is ignored.
    if (!global_device || !global_device->has_direct_channels)
        return;
    alSourcei(source, AL_DIRECT_CHANNELS_SOFT, value ? AL_TRUE : AL_FALSE);
    AL_CHECK();
}

// ---- SoundBuffer ----

SoundBuffer::SoundBuffer(int sample_rate, int channels, ALenum format)
    : sample_rate(sample_rate), channels(channels), format(format)
{
    // The buffer starts empty; data arrives only through read and upload.
    alGenBuffers(1, &id);
    AL_CHECK();
}

SoundBuffer::SoundBuffer(SoundDecoder* decoder, size_t n)
    : SoundBuffer(decoder->sample_rate, decoder->channels, get_format(decoder->channels))
{
    read(decoder, n);
}

SoundBuffer::~SoundBuffer()
{
    alDeleteBuffers(1, &id);
    AL_CHECK();
}

void SoundBuffer::upload()
{
    // count is in 16-bit samples, so the byte size is count * 2.
    alBufferData(id, format, staging.data(), ALsizei(count * 2), sample_rate);
    AL_CHECK();
}

bool SoundBuffer::read(SoundDecoder* decoder, size_t n)
{
    // The staging array grows with what actually decodes, never to a length
    // that only a file header claims; it is kept for the next refill.
    const size_t chunk = 65536;
    count = 0;
    while (count < n) {
        // The buffer fills in steps of up to 65536 samples: n = 100000 reads 65536 and then 34464.
        size_t wanted = std::min(chunk, n - count);
        if (capacity < count + wanted) {
            staging.resize(count + wanted);
            capacity = staging.size();
        }
        size_t got = decoder->read(staging.data() + count, wanted);
        // A decoder that returns nothing ends the fill early.
        if (got == 0)
            break;
        count += got;
    }
    upload();
    // The result is true only when all n samples came in; a short fill is how callers detect the
    // end of the stream.
    return count == n;
}

bool SoundBuffer::read(SoundDecoder* decoder)
{
    // One second of audio: channels * rate samples, so 88200 for 44100 Hz stereo.
    return read(decoder, size_t(channels) * size_t(sample_rate));
}

size_t SoundBuffer::read_all(SoundDecoder* decoder)
{
    // Up to what one OpenAL buffer can take.
    read(decoder, size_t(INT_MAX / 2));
    // The data now lives in OpenAL; the staging copy is not needed again.
    std::vector<int16_t>().swap(staging);
    // capacity is reset to match the emptied vector, so the next read resizes again.
    capacity = 0;
    return count;
}

// ---- Sample and Sound ----

Sample::Sample()
{ }

Sample::Sample(const std::string& path)
{
    SoundDecoder* decoder = create_decoder(path);
    // On a decoder failure buffer stays null, and every Sound made from this sample starts
    // released.
    if (!decoder)
        return;
    sample_rate = decoder->sample_rate;
    channels = decoder->channels;
    buffer = new SoundBuffer(sample_rate, channels, get_format(channels));
    size_t total = buffer->read_all(decoder);
    // A duration in seconds: 88200 samples at 44100 Hz stereo is 1.0.
    duration = float(total) / float(sample_rate) / float(channels);
    delete decoder;
}

Sample::~Sample()
{
    // When the sample dies first, each live sound is stopped and detached, and its sample pointer
    // is nulled so that ~Sound and get_sample_rate do not touch the freed sample.
    for (Sound* sound : sounds) {
        if (!sound->released) {
            sound->stop();
            alSourcei(sound->source, AL_BUFFER, 0);
            AL_CHECK();
            sound->released = true;
        }
        sound->sample = nullptr;
    }
    delete buffer;
}

void Sample::add_sound(Sound* sound)
{
    // A set keeps each sound once and allows removal by pointer.
    sounds.insert(sound);
}

void Sample::remove_sound(Sound* sound)
{
    sounds.erase(sound);
}

Sound::Sound(Sample* sample) : sample(sample)
{
    // Without a buffer the sound is marked released, so play does nothing.
    if (sample->buffer) {
        alSourcei(source, AL_BUFFER, ALint(sample->buffer->id));
        AL_CHECK();
    } else {
        released = true;
    }
    sample->add_sound(this);
}

Sound::~Sound()
{
    // The sample may have died first; it then cleared our pointer.
    if (sample)
        sample->remove_sound(this);
    // A released sound was already detached by its sample or by reset_buffer.
    if (!released) {
        alSourceStop(source);
        AL_CHECK();
        alSourcei(source, AL_BUFFER, 0);
        AL_CHECK();
    }
}

void Sound::play()
{
    if (released)
        return;
    alSourcePlay(source);
    AL_CHECK();
}

void Sound::stop()
{
    alSourceStop(source);
    AL_CHECK();
}

void Sound::pause()
{
    alSourcePause(source);
    AL_CHECK();
}

int Sound::get_sample_rate()
{
    return sample ? sample->sample_rate : 0;
}

void Sound::set_loop(bool value)
{
    alSourcei(source, AL_LOOPING, value ? AL_TRUE : AL_FALSE);
    AL_CHECK();
}

bool Sound::get_loop()
{
    ALint value = AL_FALSE;
    alGetSourcei(source, AL_LOOPING, &value);
    AL_CHECK();
    return value == AL_TRUE;
}

void Sound::set_playing_offset(float seconds)
{
    // AL_SEC_OFFSET sets the offset in seconds within the attached buffer.
    alSourcef(source, AL_SEC_OFFSET, seconds);
    AL_CHECK();
}

float Sound::get_playing_offset()
{
    ALfloat seconds = 0.0f;
    alGetSourcef(source, AL_SEC_OFFSET, &seconds);
    AL_CHECK();
    return seconds;
}

void Sound::reset_buffer()
{
    // A second call does nothing.
    if (released)
        return;
    stop();
    alSourcei(source, AL_BUFFER, 0);
    AL_CHECK();
    released = true;
}

// ---- SoundStream ----

SoundStream::SoundStream(const std::string& path)
{
    // If no decoder can be created, the stream keeps no buffers and stays silent, but is still
    // registered with the device.
    decoder = create_decoder(path);
    if (decoder) {
        format = get_format(decoder->channels);
        for (SoundBuffer*& buffer : buffers)
            buffer = new SoundBuffer(decoder->sample_rate, decoder->channels, format);
    }
    // Registration happens under the lock so that the streaming thread never walks the vector
    // while it changes.
    DeviceLock guard;
    if (global_device)
        global_device->add_stream(this);
}

SoundStream::~SoundStream()
{
    // stop runs first, while the stream is still registered; after the removal below the thread no
    // longer calls update on this stream.
    stop();
    {
        DeviceLock guard;
        if (global_device)
            global_device->remove_stream(this);
    }
    if (buffers[0]) {
        // Seeked but never played: the queue is still on the source, and
        // OpenAL does not delete buffers that are queued.
        alSourceStop(source);
        AL_CHECK();
        clear_queue();
        alSourcei(source, AL_BUFFER, 0);
        AL_CHECK();
    }
    // The decoder is deleted only after the removal, so the thread cannot read from it.
    delete decoder;
    release_buffers();
}

void SoundStream::release_buffers()
{
    for (SoundBuffer*& buffer : buffers) {
        delete buffer;
        buffer = nullptr;
    }
}

int SoundStream::get_status()
{
    DeviceLock guard;
    // A released stream skips the source query and falls back to the playing flag.
    if (!released) {
        ALint state = AL_STOPPED;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        AL_CHECK();
        if (state == AL_PLAYING)
            return SOUND_PLAYING;
        if (state == AL_PAUSED)
            return SOUND_PAUSED;
    }
    // A source that ran dry between two passes is restarted by the thread.
    return playing ? SOUND_PLAYING : SOUND_STOPPED;
}

bool SoundStream::fill_buffer(int i)
{
    // The result is true when the end of the data has been reached and, without looping, nothing
    // more follows.
    SoundBuffer* buffer = buffers[i];
    if (!buffer || !decoder)
        return true;
    bool rewound = false;
    for (;;) {
        // A full one-second buffer is queued and more data follows.
        bool full = buffer->read(decoder);
        if (full) {
            if (buffer->count > 0) {
                alSourceQueueBuffers(source, 1, &buffer->id);
                AL_CHECK();
            }
            return false;
        }
        // A short read marks this slot, so that update resets position when the buffer finishes
        // playing.
        buffer_end[i] = true;
        // A file that gives nothing even right after a rewind would refill without end.
        if (loop && !(rewound && buffer->count == 0)) {
            // Looping: the short tail stays queued, and the rewind makes the next fill start at
            // the beginning. For a 1.5 s file the slots get 1 s, then 0.5 s marked as the end,
            // then 1 s from the start.
            on_seek(0.0f);
            if (buffer->count == 0) {
                // The end fell exactly on a buffer boundary, so the buffer is empty; one more read
                // from the start is tried.
                rewound = true;
                continue;
            }
            alSourceQueueBuffers(source, 1, &buffer->id);
            AL_CHECK();
            return false;
        }
        // Not looping: the remaining tail is queued and the stream reports its end.
        if (buffer->count > 0) {
            alSourceQueueBuffers(source, 1, &buffer->id);
            AL_CHECK();
        }
        return true;
    }
}

void SoundStream::fill_queue()
{
    stream_end = false;
    // Up to three buffers are filled; the first one that ends the stream stops the fill, and later
    // slots stay unqueued.
    for (int i = 0; i < 3; ++i) {
        if (fill_buffer(i)) {
            stream_end = true;
            return;
        }
    }
}

void SoundStream::clear_queue()
{
    ALint queued = 0;
    // Callers stop the source first, which counts every queued buffer as processed, so each one
    // can be unqueued.
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    AL_CHECK();
    for (ALint i = 0; i < queued; ++i) {
        ALuint id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
        AL_CHECK();
    }
}

void SoundStream::on_seek(float seconds)
{
    if (decoder)
        decoder->seek(seconds);
}

void SoundStream::play()
{
    // The first fill runs under the lock as well, so setting playing at its
    // end is ordered with the streaming thread's reads.
    DeviceLock guard;
    if (!decoder || !buffers[0])
        return; // undecodable, or finished by stop
    // Without a streaming thread nothing would refill or end the stream, and
    // it would read playing for ever.
    if (!global_device || !global_device->thread)
        return;
    // A stream that is already playing is only resumed, for example after pause.
    if (playing) {
        alSourcePlay(source);
        AL_CHECK();
        return;
    }
    // A fresh start rewinds the decoder, zeroes position and clears the end marks before queuing.
    on_seek(0.0f);
    position = 0;
    for (bool& end : buffer_end)
        end = false;
    fill_queue();
    alSourcePlay(source);
    AL_CHECK();
    playing = true;
}

void SoundStream::update()
{
    // Runs on the streaming thread, under the device lock.
    if (!playing)
        return;
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    AL_CHECK();
    if (state == AL_STOPPED) {
        // Stopped with the end reached means everything queued has played, so the stream ends.
        if (stream_end) {
            stop();
            return;
        }
        // The queue ran dry before it was refilled.
        alSourcePlay(source);
        AL_CHECK();
    }
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    AL_CHECK();
    for (; processed > 0; --processed) {
        ALuint id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
        AL_CHECK();
        int i = 0;
        // The unqueued id is matched to its slot; if none matches, slot 0 is used.
        for (int j = 0; j < 3; ++j)
            if (buffers[j] && buffers[j]->id == id)
                i = j;
        // An end-marked buffer has finished, so the samples after it start again from position 0.
        if (buffer_end[i]) {
            position = 0;
            buffer_end[i] = false;
        } else {
            ALint size = 0, bits = 16;
            alGetBufferi(id, AL_SIZE, &size);
            AL_CHECK();
            alGetBufferi(id, AL_BITS, &bits);
            AL_CHECK();
            // position grows by the finished buffer's samples: 176400 bytes of 16-bit audio add
            // 88200.
            if (size > 0 && bits >= 8)
                position += size_t(size) / size_t(bits / 8);
        }
        // The freed slot is refilled unless the end has already been queued.
        if (!stream_end && fill_buffer(i))
            stream_end = true;
    }
}

void SoundStream::stop()
{
    DeviceLock guard;
    // Only a playing stream is stopped; a stream that was never played keeps its buffers until the
    // destructor.
    if (!playing)
        return;
    playing = false;
    alSourceStop(source);
    AL_CHECK();
    clear_queue();
    alSourcei(source, AL_BUFFER, 0);
    AL_CHECK();
    // Without its buffers, the check at the start of play prevents the stream from ever starting
    // again.
    release_buffers();
    released = true;
}

void SoundStream::pause()
{
    // A paused source reads AL_PAUSED, not AL_STOPPED, so update does not restart it.
    alSourcePause(source);
    AL_CHECK();
}

int SoundStream::get_sample_rate()
{
    return decoder ? decoder->sample_rate : 0;
}

void SoundStream::set_loop(bool value)
{
    // loop is locked because fill_buffer reads it on the streaming thread.
    DeviceLock guard;
    loop = value;
}

bool SoundStream::get_loop()
{
    DeviceLock guard;
    return loop;
}

void SoundStream::set_playing_offset(float seconds)
{
    DeviceLock guard;
    if (!decoder || !buffers[0])
        return;
    // The queue is dropped, the decoder seeks, and the queue is refilled; the source then plays
    // from the new point.
    alSourceStop(source);
    AL_CHECK();
    clear_queue();
    alSourcei(source, AL_BUFFER, 0);
    AL_CHECK();
    on_seek(seconds);
    // The offset in samples across channels: 2 s at 44100 Hz stereo gives 176400. A negative
    // offset becomes 0.
    float samples = float(decoder->sample_rate) * seconds * float(decoder->channels);
    position = samples > 0.0f ? size_t(samples) : 0;
    for (bool& end : buffer_end)
        end = false;
    fill_queue();
    alSourcePlay(source);
    AL_CHECK();
}

float SoundStream::get_playing_offset()
{
    DeviceLock guard;
    if (!decoder)
        return 0.0f;
    ALfloat seconds = 0.0f;
    alGetSourcef(source, AL_SEC_OFFSET, &seconds);
    AL_CHECK();
    // position covers the finished buffers, and AL adds the offset within the current one: 88200
    // samples at 44100 Hz stereo is 1 s, plus 0.25 from AL gives 1.25 s.
    return float(position) / float(decoder->sample_rate) / float(decoder->channels) + seconds;
}

// ---- Listener ----

void Listener::set_volume(float gain)
{
    // The listener's gain scales every source at once.
    alListenerf(AL_GAIN, gain);
    AL_CHECK();
}

float Listener::get_volume()
{
    ALfloat gain = 1.0f;
    alGetListenerf(AL_GAIN, &gain);
    AL_CHECK();
    return gain;
}
