#include "platform/sound.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace pixoria::platform::sound {
namespace {

struct VoiceState {
  Buffer buffer;
  size_t next = 0;  // frame
  uint64_t serial = 0;
  bool active = false;
};

// The voices, shared by the window thread and SDL's audio thread.
struct Mixer {
  std::mutex mutex;
  std::array<VoiceState, 2> voices;
  uint64_t serials = 0;
  SDL_AudioDeviceID device = 0;
  int device_frames = 0;
};

// Never destroyed: SDL's audio thread may still call `fill` while the process exits, after the
// static objects are gone, so the mixer must outlive every static destructor.
Mixer& mixer() {
  static Mixer& m = *new Mixer;
  return m;
}

void fill(void*, Uint8* stream, int len) {
  auto* out = reinterpret_cast<int16_t*>(stream);
  const size_t frames = size_t(len) / 4;
  Mixer& m = mixer();
  std::lock_guard lock(m.mutex);
  for (size_t f = 0; f < frames; ++f) {
    int32_t left = 0, right = 0;
    for (VoiceState& v : m.voices) {
      if (!v.active) continue;
      if (v.next >= v.buffer.frames) {
        v.active = false;
        v.buffer = {};  // the sound is released once it has played
        continue;
      }
      left += v.buffer.samples[v.next * 2];
      right += v.buffer.samples[v.next * 2 + 1];
      ++v.next;
    }
    out[f * 2] = int16_t(std::clamp(left, -32768, 32767));
    out[f * 2 + 1] = int16_t(std::clamp(right, -32768, 32767));
  }
}

// Opens the device once; holds the mixer's lock.
std::expected<void, std::string> open_device(Mixer& m) {
  if (m.device != 0) return {};
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(std::string(SDL_GetError()));
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 2048;
  want.callback = fill;
  SDL_AudioSpec got{};
  // No change allowed: SDL converts to what the hardware takes.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (id == 0) {
    std::string error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return std::unexpected(error);
  }
  m.device = id;
  m.device_frames = got.samples;
  SDL_PauseAudioDevice(id, 0);
  return {};
}

}  // namespace

std::expected<Playing, std::string> play(Voice voice, Buffer buffer) {
  Mixer& m = mixer();
  // Held from the opening to the voice's start, so that the device's first frames are the
  // sound's: its callback waits for the lock meanwhile.
  std::lock_guard lock(m.mutex);
  if (auto opened = open_device(m); !opened) return std::unexpected(opened.error());
  VoiceState& v = m.voices[size_t(voice)];
  v.buffer = std::move(buffer);
  v.next = 0;
  v.serial = ++m.serials;
  v.active = true;
  return Playing{voice, v.serial, double(m.device_frames) / kRate};
}

bool playing(const Playing& p) {
  Mixer& m = mixer();
  std::lock_guard lock(m.mutex);
  const VoiceState& v = m.voices[size_t(p.voice)];
  return v.active && v.serial == p.serial;
}

void stop(const Playing& p) {
  Mixer& m = mixer();
  std::lock_guard lock(m.mutex);
  VoiceState& v = m.voices[size_t(p.voice)];
  if (v.serial != p.serial) return;
  v.active = false;
  v.buffer = {};
}

}  // namespace pixoria::platform::sound
