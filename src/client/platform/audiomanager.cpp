// The audio manager: music, cached samples, positional and event sounds, the listener.
#include "audiomanager.h"

#include "files.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include "configfile.h"

// Sound files above this size are streamed instead of decoded whole.
static const off_t max_sample_file_size = 0xFFFFF;
// Failed names remembered at most; later failures are simply tried again.
static const size_t max_failed_names = 256;

AudioManager::AudioManager(ConfigFile* config) : config(config), empty_sample(new Sample)
{
    open_audio();
}

AudioManager::~AudioManager()
{
    // The client never destroys its manager; a destroyed one gives back what
    // it owns before the device goes.
    stop_music();
    for (SoundBase* sound : sounds)
        delete sound;
    sounds.clear();
    event_sound = nullptr;
    for (auto& entry : samples)
        delete entry.second;
    samples.clear();
    delete empty_sample;
    close_audio();
}

void AudioManager::play_music(const std::string& name, float volume)
{
    if (!config || !config->music)
        return;
    if (name == music_name)
        return;
    stop_music();
    // Music that cannot be played leaves silence, like a file that fails to decode.
    if (!is_sound_name(name))
        return;
    music_name = name;
    music = new SoundStream("data/music/" + name + ".ogg");
    music->set_loop(true);
    music_volume = volume;
    music->set_volume(volume);
    music->set_direct_channels(true);
    music->play();
}

void AudioManager::stop_music()
{
    delete music;
    music = nullptr;
    music_name.clear();
}

SoundBase* AudioManager::get_sample(const std::string& name)
{
    SoundBase* sound = nullptr;
    if (!is_sound_name(name) || failed_names.count(name)) {
        sound = new Sound(empty_sample);
    } else {
        auto cached = samples.find(name);
        if (cached != samples.end()) {
            sound = new Sound(cached->second);
        } else {
            std::string path = "data/sounds/" + name + ".ogg";
            struct stat status;
            if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
                && status.st_size > max_sample_file_size) {
                sound = new SoundStream(path);
            } else {
                // The decoder opens only regular files and reports the failure.
                Sample* sample = new Sample(path);
                if (sample->buffer) {
                    samples[name] = sample;
                } else {
                    // No empty sample per failed name: a stream of bad names
                    // must not grow the cache without bound.
                    delete sample;
                    sample = empty_sample;
                    if (failed_names.size() < max_failed_names)
                        failed_names.insert(name);
                }
                sound = new Sound(sample);
            }
        }
    }
    sounds.push_back(sound);
    return sound;
}

SoundBase* AudioManager::play_sample(const std::string& name, const glm::vec3& position, float volume)
{
    SoundBase* sound = get_sample(name);
    sound->set_volume(volume);
    sound->set_relative(false);
    sound->set_direct_channels(false);
    sound->set_position(position.x, position.y, position.z);
    sound->set_attenuation(0.5f);
    sound->set_min_distance(100.0f);
    sound->play();
    return sound;
}

SoundBase* AudioManager::play_sample(const std::string& name, float volume)
{
    SoundBase* sound = get_sample(name);
    sound->set_volume(volume);
    sound->set_relative(true);
    sound->set_direct_channels(true);
    sound->play();
    return sound;
}

SoundBase* AudioManager::play_event_sample(const std::string& name)
{
    if (event_sound)
        event_sound->stop();
    SoundBase* sound = play_sample(name, 1.0f);
    event_sound = sound;
    if (music)
        music->set_volume(0.0f);
    return sound;
}

void AudioManager::stop_samples()
{
    for (SoundBase* sound : sounds)
        sound->stop();
}

void AudioManager::update(float)
{
    size_t kept = 0;
    for (SoundBase* sound : sounds) {
        if (sound->get_status() == SOUND_STOPPED) {
            if (sound == event_sound) {
                event_sound = nullptr;
                if (music)
                    music->set_volume(music_volume);
            }
            if (!sound->held) {
                delete sound;
                continue;
            }
        }
        sounds[kept++] = sound;
    }
    sounds.resize(kept);
}

void AudioManager::set_listener(const glm::vec3& position, float angle)
{
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    float facing = (90.0f - angle) * 0.017453292f;
    ALfloat orientation[6] = {std::cos(facing), std::sin(facing), 0.0f, 0.0f, 0.0f, 1.0f};
    alListenerfv(AL_ORIENTATION, orientation);
}

void AudioManager::hold_sound(SoundBase* sound)
{
    if (sound)
        sound->held = true;
}

void AudioManager::release_sound(SoundBase*& sound)
{
    if (!sound)
        return;
    sound->stop();
    sound->held = false;
    sound = nullptr;
}
