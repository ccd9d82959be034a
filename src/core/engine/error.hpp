#pragma once
// The core library's error: six kinds, each shown as its French text.
#include <cstdint>
#include <expected>
#include <string>

namespace pixoria {

struct CoreError {
  enum class Kind { InvalidColor, Iff, Image, Io, Unsupported, Message };
  Kind kind = Kind::Message;
  std::string detail;  // colour text, IFF text, codec text, system text, format, or the message

  static CoreError invalid_color(std::string text) { return {Kind::InvalidColor, std::move(text)}; }
  static CoreError iff(std::string text) { return {Kind::Iff, std::move(text)}; }
  static CoreError image(std::string text) { return {Kind::Image, std::move(text)}; }
  static CoreError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static CoreError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }
  static CoreError message(std::string text) { return {Kind::Message, std::move(text)}; }

  // The French display text shown to the user unchanged.
  std::string text() const;
  bool operator==(const CoreError&) const = default;
};

template <class T>
using CoreResult = std::expected<T, CoreError>;

inline std::unexpected<CoreError> fail(CoreError e) {
  return std::unexpected<CoreError>(std::move(e));
}

// The invariant of a picture buffer: neither side zero and exactly `per_pixel` bytes (at least
// one) for each pixel. Refused as "taille cohérente" of the kind given (image errors in the codec).
CoreResult<void> check_picture_size(uint64_t width, uint64_t height, uint64_t per_pixel,
                                    uint64_t bytes,
                                    CoreError::Kind kind = CoreError::Kind::Message);

}  // namespace pixoria
