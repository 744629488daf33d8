#include "tonegen/Engine.h"

#include <cstring>

namespace tonegen::engine {

std::size_t Format::bytesPerSample() const {
  switch (type) {
    case SampleType::S16: return 2;
    case SampleType::U8: return 1;
    case SampleType::F32: return 4;
  }
  return 2;
}

void validate(const Voice&, const Format&) {}

struct Renderer::State {
  Format format;
  uint64_t position = 0;
  uint64_t voiceFrame = 0;
};

Renderer::Renderer(const Format& format) : d(std::make_unique<State>()) { d->format = format; }
Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
const Format& Renderer::format() const { return d->format; }
void Renderer::start(const Voice&) { d->voiceFrame = 0; }
void Renderer::change(const Voice&, uint64_t) { d->voiceFrame = 0; }
void Renderer::render(void* out, std::size_t frames) {
  std::memset(out, d->format.type == SampleType::U8 ? 128 : 0, frames * d->format.bytesPerFrame());
  d->position += frames;
  d->voiceFrame += frames;
}
uint64_t Renderer::position() const { return d->position; }
uint64_t Renderer::voiceFrame() const { return d->voiceFrame; }
bool Renderer::finished() const { return false; }

Voice voiceFromSettings(const TToneGen&, bool) { return {}; }
Format formatFromSettings(const TToneGen&) { return {}; }
std::vector<uint8_t> renderSettings(const TToneGen&, bool) { return {}; }

}  // namespace tonegen::engine
