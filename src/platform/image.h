// Picture decoding (BMP, PNG, JPEG, WebP and whatever else SDL2_image reads) into the
// canvas's Image form. Needs no window.
#pragma once

#include <string>

#include "core/error.h"
#include "platform/canvas.h"

namespace tv::platform {

Result<ImagePtr> DecodeImageFile(const std::string& path);
// An image from RGBA bytes (width × height × 4), e.g. for tests and generated pictures.
ImagePtr MakeImage(int width, int height, std::vector<uint8_t> rgba);

}  // namespace tv::platform
