/*
 * Plays in-memory PCM by mixing the started players inside SDL's audio callback. Open() starts the
 * device, NewPlayer() wraps a buffer in a State, and Play() puts that State on the device's list,
 * where the callback finds it. The list changes only under the device lock, while position and
 * playing flag are atomics, so the loop thread can read them without locking.
 */
#include "platform/audio_out.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace tv::platform {

// Shared by the device's player list (audio thread) and the Player handle (loop thread).
struct Player::State {
  std::vector<uint8_t> pcm;
  size_t frames = 0;
  std::atomic<size_t> pos_frames{0};
  std::atomic<bool> playing{false};
  // Keeps the Device alive for Close(). While listed, State and Device own each other; Close()
  // breaks that cycle.
  std::shared_ptr<AudioContext::Device> device;
  int sample_rate_hz = 0;
};

struct AudioContext::Device {
  SDL_AudioDeviceID id = 0;
  // Touched only with the device locked (SDL locks it around the callback).
  std::vector<std::shared_ptr<Player::State>> players;

  // Runs on the audio thread with the device lock held: no allocation, no waiting.
  static void callback(void* user, Uint8* stream, int len) {
    auto* dev = static_cast<Device*>(user);
    auto* out = reinterpret_cast<int16_t*>(stream);
    // A frame is two 16-bit samples, 4 bytes: a len of 4096 asks for 1024 frames.
    size_t out_frames = static_cast<size_t>(len) / 4;
    std::memset(stream, 0, static_cast<size_t>(len));
    for (const auto& p : dev->players) {
      if (!p->playing.load(std::memory_order_relaxed)) continue;
      size_t pos = p->pos_frames.load(std::memory_order_relaxed);
      // pos never passes frames, because n is capped by what is left, so the subtraction cannot
      // wrap.
      size_t n = std::min(out_frames, p->frames - pos);
      const uint8_t* src = p->pcm.data() + pos * 4;
      for (size_t i = 0; i < n * 2; ++i) {
        int16_t s = static_cast<int16_t>(src[2 * i] | (src[2 * i + 1] << 8));
        // The sum is formed as int and then clamped: 30000 + 10000 gives 32767 instead of wrapping
        // negative.
        out[i] = static_cast<int16_t>(std::clamp(out[i] + s, -32768, 32767));
      }
      p->pos_frames.store(pos + n, std::memory_order_relaxed);
      // A finished player stays listed but is skipped from now on; erasing it here could free
      // memory on the audio thread.
      if (pos + n >= p->frames) p->playing.store(false, std::memory_order_relaxed);
    }
  }
};

Result<std::shared_ptr<AudioContext>> AudioContext::Open(int sample_rate_hz) {
  // Each context holds one reference to the audio subsystem, let go when it closes, so a later
  // device (a microphone) starts the subsystem afresh with the driver asked for then.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return Error(std::string("初始化音频失败: ") + SDL_GetError());
  }
  auto device = std::make_shared<Device>();
  SDL_AudioSpec want{}, have{};
  want.freq = sample_rate_hz;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &Device::callback;
  want.userdata = device.get();
  // Allowing no changes (the last 0) makes SDL convert if the hardware differs, so the callback
  // can rely on 16-bit stereo.
  device->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device->id == 0) {
    std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return Error("打开音频设备失败: " + why);
  }
  SDL_PauseAudioDevice(device->id, 0);
  std::shared_ptr<AudioContext> cx(new AudioContext());
  cx->device_ = std::move(device);
  cx->sample_rate_hz_ = sample_rate_hz;
  return cx;
}

AudioContext::~AudioContext() {
  // Closing comes before device_ is released, because the callback holds a raw pointer to the
  // Device.
  if (device_ && device_->id) SDL_CloseAudioDevice(device_->id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::unique_ptr<Player> AudioContext::NewPlayer(std::vector<uint8_t> pcm) {
  auto state = std::make_shared<Player::State>();
  state->frames = pcm.size() / 4;
  state->pcm = std::move(pcm);
  state->device = device_;
  state->sample_rate_hz = sample_rate_hz_;
  return std::unique_ptr<Player>(new Player(std::move(state)));
}

Player::~Player() { Close(); }

void Player::Play() {
  // Nothing happens after Close(), with empty PCM or once the sound has played out; there is no
  // rewind.
  if (!state_ || state_->pos_frames.load() >= state_->frames) return;
  SDL_LockAudioDevice(state_->device->id);
  auto& list = state_->device->players;
  // A second entry would mix the sound twice and advance it at double speed.
  if (std::find(list.begin(), list.end(), state_) == list.end()) list.push_back(state_);
  state_->playing.store(true);
  SDL_UnlockAudioDevice(state_->device->id);
}

void Player::Close() {
  if (!state_) return;
  SDL_LockAudioDevice(state_->device->id);
  auto& list = state_->device->players;
  list.erase(std::remove(list.begin(), list.end(), state_), list.end());
  state_->playing.store(false);
  SDL_UnlockAudioDevice(state_->device->id);
  state_.reset();
}

bool Player::IsPlaying() const { return state_ && state_->playing.load(); }

double Player::PositionSec() const {
  if (!state_ || state_->sample_rate_hz <= 0) return 0;
  return static_cast<double>(state_->pos_frames.load()) / state_->sample_rate_hz;
}

}  // namespace tv::platform
