// The audio manager: music, cached samples, positional and event sounds, the listener.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/glm.hpp>

#include "audio.h"

class ConfigFile;

// The client's one audio object, created by the GameManager and kept for the
// whole run; it owns the music, the cached samples and every sound it hands out.
class AudioManager
{
public:
    explicit AudioManager(ConfigFile* config);
    ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    void play_music(const std::string& name, float volume);
    void stop_music();

    // A new sound of that name, not yet playing. The manager keeps ownership
    // and deletes it in the first update that finds it stopped, unless it is
    // held (see hold_sound).
    SoundBase* get_sample(const std::string& name);
    // Positional, in world units (Z up).
    SoundBase* play_sample(const std::string& name, const glm::vec3& position, float volume);
    // Heard at the listener.
    SoundBase* play_sample(const std::string& name, float volume);
    // Silences the music while it plays.
    SoundBase* play_event_sample(const std::string& name);
    void stop_samples();
    // Deletes every stopped sound that is not held. dt is not used.
    void update(float dt);
    // angle in degrees: 0 faces +Y, 90 faces +X.
    void set_listener(const glm::vec3& position, float angle);

    // For a holder that keeps a sound across frames (a rocket's or a train's
    // loop): the sound is not deleted while held, even when it reads stopped
    // (no device, no source, no file). Null is ignored.
    void hold_sound(SoundBase* sound);
    // Stops a held sound, lets the next update delete it and clears the
    // holder's pointer; safe to call again with the cleared pointer.
    void release_sound(SoundBase*& sound);

    SoundStream* music = nullptr;
    std::unordered_map<std::string, Sample*> samples; // loads that succeeded
    std::vector<SoundBase*> sounds;
    SoundBase* event_sound = nullptr; // one of sounds
    float music_volume = 0.0f;
    ConfigFile* config; // not owned
    std::string music_name;

private:
    // What every sound that cannot load is made on: no buffer, plays nothing.
    Sample* empty_sample;
    // Names whose file failed to load, so that each is reported once; capped,
    // because names arrive from the network.
    std::unordered_set<std::string> failed_names;
};
