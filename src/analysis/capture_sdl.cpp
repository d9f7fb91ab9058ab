// SDL2 implementation of the capture interface.
#include <SDL2/SDL.h>

#include "analysis/capture_device.h"

namespace tv {

namespace {

// Owns one opened SDL device and the callback its audio thread reaches through a raw pointer, so
// the two must live and die together.
class SDLCaptureDevice : public CaptureDevice {
 public:
  SDLCaptureDevice(SDL_AudioDeviceID id, std::unique_ptr<CaptureCallback> callback)
      : id_(id), callback_(std::move(callback)) {}
  // The body runs before the members are destroyed, so the device is closed while callback_ still
  // exists.
  ~SDLCaptureDevice() override { SDL_CloseAudioDevice(id_); }  // waits for the callback

  Status Start() override {
    SDL_PauseAudioDevice(id_, 0);
    // SDL_PauseAudioDevice returns nothing, so reading the status back is how a device that did
    // not start is noticed.
    if (SDL_GetAudioDeviceStatus(id_) != SDL_AUDIO_PLAYING) {
      return Error(SDL_GetError());
    }
    return Ok();
  }
  void Stop() override { SDL_PauseAudioDevice(id_, 1); }

  // Static because SDL takes a plain C function pointer; user is the CaptureCallback that Open
  // stored in want.userdata.
  static void SDLCALL deliver(void* user, Uint8* stream, int len) {
    if (len <= 0) return;
    (*static_cast<CaptureCallback*>(user))(
        std::span<const uint8_t>(stream, static_cast<size_t>(len)));
  }

 private:
  SDL_AudioDeviceID id_;
  std::unique_ptr<CaptureCallback> callback_;  // stable address handed to SDL
};

class SDLCaptureBackend : public CaptureBackend {
 public:
  // Balances the init in NewSDLCaptureBackend. Destroy open streams first, since the last quit
  // shuts SDL audio down under them.
  ~SDLCaptureBackend() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

  Result<std::vector<MicDevice>> ListDevices() override {
    const int count = SDL_GetNumAudioDevices(1);
    if (count < 0) return Error(SDL_GetError());
    std::string defaultName;
    char* name = nullptr;
    SDL_AudioSpec spec;
    const bool knowsDefault = SDL_GetDefaultAudioInfo(&name, &spec, 1) == 0 && name;
    if (knowsDefault) defaultName = name;
    // SDL allocated this name, so it is freed here once copied; null is fine.
    SDL_free(name);
    std::vector<MicDevice> devices;
    for (int i = 0; i < count; ++i) {
      const char* n = SDL_GetAudioDeviceName(i, 1);
      MicDevice d;
      d.Name = n ? std::string(n).substr(0, 256) : std::string();
      // Kept at full length, unlike Name, because Open hands it back to SDL to select the device.
      d.ID = n ? n : "";
      // Drivers that cannot name their default list just the one device a default open uses.
      d.IsDefault = knowsDefault ? d.Name == defaultName : count == 1;
      devices.push_back(std::move(d));
    }
    return devices;
  }

  Result<std::unique_ptr<CaptureDevice>> Open(const CaptureConfig& config,
                                              CaptureCallback callback) override {
    auto holder = std::make_unique<CaptureCallback>(std::move(callback));
    SDL_AudioSpec want{};
    want.freq = config.sampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(config.channels);
    want.callback = &SDLCaptureDevice::deliver;
    want.userdata = holder.get();
    SDL_AudioSpec have{};
    // With no changes allowed (the final 0), SDL converts to the requested format. The device
    // opens paused, so no buffer arrives before Start.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(
        config.deviceID ? config.deviceID->c_str() : nullptr, 1, &want, &have, 0);
    if (id == 0) return Error(SDL_GetError());
    return std::unique_ptr<CaptureDevice>(new SDLCaptureDevice(id, std::move(holder)));
  }
};

}  // namespace

Result<std::unique_ptr<CaptureBackend>> NewSDLCaptureBackend() {
  // A failed init returns before a backend exists, so its destructor never quits a subsystem that
  // was not started.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Error(SDL_GetError());
  return std::unique_ptr<CaptureBackend>(new SDLCaptureBackend());
}

}  // namespace tv
