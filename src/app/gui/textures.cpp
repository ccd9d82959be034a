/*
 * Keeps window pictures on the GPU as grids of GL textures no wider than the driver's limit.
 * Indexed pictures go up as 8-bit registers that a palette-lookup program maps through a 256x1
 * palette texture. init_gl compiles that program with provisional attribute locations, and the
 * first draw callback relinks it to the backend's locations. GuiTexture::update queues surface
 * tiles whose version changed and sends them, under a time budget, to the driver or to a test
 * sink. draw_texture wraps a texture's images in callbacks that swap programs. All of this shares
 * g_prog, g_gl_ready and g_sink, so init_gl must run before textures are built and shutdown_gl
 * before the context goes.
 */
#include "app/gui/textures.hpp"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "app/crash.hpp"
#include "core/engine/numeric.hpp"
#include "platform/gl.hpp"

namespace pixoria::gui {
namespace {

// Pieces are whole multiples of this side, so every surface tile lies inside exactly one piece.
constexpr uint32_t kTile = Surface::kTileSize;

// The palette lookup program, shared by every indexed texture.
struct PaletteProgram {
  GLuint program = 0;
  // Uniform locations stay -1 until a link finds them and are read again after every link.
  GLint proj = -1;
  GLint texture = -1;
  GLint palette = -1;
  bool matched = false;  // attribute locations checked against the backend's program
  // Set when the relink at first draw fails; palette_shader is false from then on.
  bool failed = false;
  // GL_MAX_TEXTURE_SIZE as read by init_gl; 0 until then, and piece_side falls back to 16384.
  GLint max_size = 0;
};
PaletteProgram g_prog;
// True from an init_gl that found the GL entry points until shutdown_gl; GuiTexture calls the
// driver only while it holds.
bool g_gl_ready = false;

// Same inputs and uniform names as the backend's vertex shader, so the backend's vertex array and
// projection feed it unchanged.
constexpr const char* kVertex =
    "#version 130\n"
    "uniform mat4 ProjMtx;\n"
    "in vec2 Position;\n"
    "in vec2 UV;\n"
    "in vec4 Color;\n"
    "out vec2 Frag_UV;\n"
    "out vec4 Frag_Color;\n"
    "void main() {\n"
    "  Frag_UV = UV;\n"
    "  Frag_Color = Color;\n"
    "  gl_Position = ProjMtx * vec4(Position.xy, 0.0, 1.0);\n"
    "}\n";
// The red channel holds register/255, and (i*255 + 0.5)/256 samples the centre of palette texel i.
// For example, register 3 reads at 3.5/256. The palette's alpha is ignored, and the vertex colour
// (the tint) multiplies the result.
constexpr const char* kFragment =
    "#version 130\n"
    "uniform sampler2D Texture;\n"
    "uniform sampler2D Palette;\n"
    "in vec2 Frag_UV;\n"
    "in vec4 Frag_Color;\n"
    "out vec4 Out_Color;\n"
    "void main() {\n"
    "  float i = texture(Texture, Frag_UV).r;\n"
    "  vec3 c = texture(Palette, vec2((i * 255.0 + 0.5) / 256.0, 0.5)).rgb;\n"
    "  Out_Color = Frag_Color * vec4(c, 1.0);\n"
    "}\n";

// Returns 0 and deletes the shader when compilation fails; the log is not read.
GLuint compile(const platform::gl::Api& g, GLenum kind, const char* text) {
  GLuint s = g.create_shader(kind);
  g.shader_source(s, 1, &text, nullptr);
  g.compile_shader(s);
  GLint ok = 0;
  g.get_shader_iv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    g.delete_shader(s);
    return 0;
  }
  return s;
}

// Attribute bindings take effect at link, so they are set first. Relinking the same program with
// other locations is how it is later matched to the backend.
bool link_with(const platform::gl::Api& g, GLint pos, GLint uv, GLint col) {
  g.bind_attrib_location(g_prog.program, GLuint(pos), "Position");
  g.bind_attrib_location(g_prog.program, GLuint(uv), "UV");
  g.bind_attrib_location(g_prog.program, GLuint(col), "Color");
  g.link_program(g_prog.program);
  GLint ok = 0;
  g.get_program_iv(g_prog.program, GL_LINK_STATUS, &ok);
  if (!ok) return false;
  g_prog.proj = g.get_uniform_location(g_prog.program, "ProjMtx");
  g_prog.texture = g.get_uniform_location(g_prog.program, "Texture");
  g_prog.palette = g.get_uniform_location(g_prog.program, "Palette");
  return true;
}

bool palette_shader() { return g_gl_ready && g_prog.program != 0 && !g_prog.failed; }

// Binds the palette program in place of the backend's for the following images.
void use_palette_program(const ImDrawList*, const ImDrawCmd* cmd) {
  const platform::gl::Api* g = platform::gl::api();
  if (g == nullptr || !palette_shader()) return;
  // The program bound when the callback first runs is the backend's, whose locations decide where
  // the vertex attributes arrive.
  if (!g_prog.matched) {
    // Our attributes must sit where the backend's vertex array puts them.
    GLint current = 0;
    g->get_integer_v(GL_CURRENT_PROGRAM, &current);
    const GLint pos = g->get_attrib_location(GLuint(current), "Position");
    const GLint uv = g->get_attrib_location(GLuint(current), "UV");
    const GLint col = g->get_attrib_location(GLuint(current), "Color");
    // Marked before linking so a failure is not retried on every draw.
    g_prog.matched = true;
    if (pos < 0 || uv < 0 || col < 0 || !link_with(*g, pos, uv, col)) {
      g_prog.failed = true;
      return;
    }
  }
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return;
  const float l = data->DisplayPos.x, r = data->DisplayPos.x + data->DisplaySize.x;
  const float t = data->DisplayPos.y, b = data->DisplayPos.y + data->DisplaySize.y;
  // Same projection as the backend: x from l..r and y from t..b map to -1..1, with the top at +1.
  // For l = 0 and r = 800, x = 400 lands at 0.
  const float ortho[4][4] = {
      {2.0f / (r - l), 0.0f, 0.0f, 0.0f},
      {0.0f, 2.0f / (t - b), 0.0f, 0.0f},
      {0.0f, 0.0f, -1.0f, 0.0f},
      {(r + l) / (l - r), (t + b) / (b - t), 0.0f, 1.0f},
  };
  g->use_program(g_prog.program);
  g->uniform_matrix_4fv(g_prog.proj, 1, GL_FALSE, &ortho[0][0]);
  // The palette goes into unit 1 and unit 0 is left active, so the backend keeps binding each
  // image's texture to unit 0 as usual.
  g->uniform_1i(g_prog.texture, 0);
  g->uniform_1i(g_prog.palette, 1);
  g->active_texture(GL_TEXTURE1);
  // draw_texture passes the palette texture's GL name as the callback data.
  g->bind_texture(GL_TEXTURE_2D, GLuint(reinterpret_cast<uintptr_t>(cmd->UserCallbackData)));
  g->active_texture(GL_TEXTURE0);
}

// Allocates storage without data and leaves the texture bound. Nearest filtering keeps register
// numbers from being blended, and MAX_LEVEL 0 makes the single level complete without mipmaps.
GLuint new_gl_texture(const platform::gl::Api& g, GLint internal, uint32_t w, uint32_t h,
                      GLenum format) {
  GLuint name = 0;
  g.gen_textures(1, &name);
  g.bind_texture(GL_TEXTURE_2D, name);
  g.tex_parameter_i(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  g.tex_parameter_i(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  g.tex_parameter_i(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  g.tex_parameter_i(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  g.tex_parameter_i(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  g.tex_image_2d(GL_TEXTURE_2D, 0, internal, GLsizei(w), GLsizei(h), 0, format, GL_UNSIGNED_BYTE,
                 nullptr);
  return name;
}

// Where tiles go in place of the driver, in tests.
UploadSink* g_sink = nullptr;

// The driver tiles are sent to: none without a renderer, nor while a sink takes them.
const platform::gl::Api* tile_driver() {
  return g_gl_ready && g_sink == nullptr ? platform::gl::api() : nullptr;
}

// A version no tile carries: the tile was never sent, or what was sent is stale.
constexpr uint64_t kNeverSent = ~uint64_t{0};

// Indexed surfaces are kept as registers and looked up in the palette program when there is one,
// and without a renderer (their keys and sizes only); otherwise they are converted to RGBA.
bool palette_lookup() {
  // A test sink decides. Otherwise lookup applies when the program is usable, or when there is no
  // renderer at all and only keys and sizes matter.
  if (g_sink != nullptr) return g_sink->lookup;
  return palette_shader() || !g_gl_ready;
}

// The side of the GL pieces: the driver's limit rounded down to whole surface tiles.
uint32_t piece_side() {
  // Rounded down to whole tiles, and at least one tile even below the limit. With a limit of 1000
  // and 64-pixel tiles, the side is 960.
  const GLint max = g_prog.max_size > 0 ? g_prog.max_size : 16384;
  return std::max<uint32_t>(kTile, uint32_t(max) / kTile * kTile);
}

}  // namespace

bool init_gl() {
  const platform::gl::Api* g = platform::gl::api();
  // Drops the program and locations from any earlier context before looking at the new one.
  g_prog = PaletteProgram{};
  g_gl_ready = g != nullptr;
  if (!g_gl_ready) return false;
  g->get_integer_v(GL_MAX_TEXTURE_SIZE, &g_prog.max_size);
  const GLuint vs = compile(*g, GL_VERTEX_SHADER, kVertex);
  const GLuint fs = compile(*g, GL_FRAGMENT_SHADER, kFragment);
  if (vs != 0 && fs != 0) {
    g_prog.program = g->create_program();
    g->attach_shader(g_prog.program, vs);
    g->attach_shader(g_prog.program, fs);
    // Locations 0, 1 and 2 are provisional; use_palette_program relinks with the backend's own
    // locations.
    if (!link_with(*g, 0, 1, 2)) {
      g->delete_program(g_prog.program);
      g_prog.program = 0;
    }
  }
  // The linked program keeps what it needs, so the shader objects can go in every case.
  if (vs != 0) g->delete_shader(vs);
  if (fs != 0) g->delete_shader(fs);
  return g_prog.program != 0;
}

void shutdown_gl() {
  if (const platform::gl::Api* g = platform::gl::api(); g != nullptr && g_prog.program != 0) {
    g->delete_program(g_prog.program);
  }
  g_prog = PaletteProgram{};
  g_gl_ready = false;
}

void set_max_texture_side_for_tests(int32_t side) { g_prog.max_size = side; }

void set_upload_sink_for_tests(UploadSink* sink) { g_sink = sink; }

// True when GL is ready but no usable program exists, because compile or link failed at init or
// the relink at first draw failed.
bool palette_program_failed() { return g_gl_ready && !palette_shader(); }

// ---- GuiTexture ----

GuiTexture::GuiTexture(GuiTexture&& o) noexcept { *this = std::move(o); }

// Frees this texture's GL names first, takes the other's, then empties the other's pieces and
// palette texture so its destructor deletes nothing. The move constructor relies on release being
// harmless on a default-constructed texture.
GuiTexture& GuiTexture::operator=(GuiTexture&& o) noexcept {
  if (this == &o) return *this;
  release();
  name_ = std::move(o.name_);
  width_ = o.width_;
  height_ = o.height_;
  indexed_ = o.indexed_;
  patched_ = o.patched_;
  converted_ = o.converted_;
  pieces_ = std::move(o.pieces_);
  palette_gl_ = o.palette_gl_;
  palette_ = o.palette_;
  tile_versions_ = std::move(o.tile_versions_);
  waiting_ = std::move(o.waiting_);
  queued_ = std::move(o.queued_);
  last_upload_ = o.last_upload_;
  o.pieces_.clear();
  o.palette_gl_ = 0;
  o.width_ = o.height_ = 0;
  return *this;
}

GuiTexture::~GuiTexture() { release(); }

// GL names are deleted only while GL is ready; otherwise they are just forgotten. Clearing
// tile_versions_ makes the next update mark every tile unsent, so all of them go to the new
// textures.
void GuiTexture::release() {
  const platform::gl::Api* g = g_gl_ready ? platform::gl::api() : nullptr;
  if (g != nullptr) {
    for (const auto& p : pieces_) {
      if (p.gl_name != 0) g->delete_textures(1, &p.gl_name);
    }
    if (palette_gl_ != 0) g->delete_textures(1, &palette_gl_);
  }
  pieces_.clear();
  patched_ = false;
  palette_gl_ = 0;
  palette_.reset();
  converted_ = false;
  tile_versions_.clear();
  waiting_.clear();
  queued_.clear();
}

void GuiTexture::reshape(uint32_t width, uint32_t height, bool indexed) {
  release();
  width_ = width;
  height_ = height;
  indexed_ = indexed;
  const uint32_t side = piece_side();
  const platform::gl::Api* g = g_gl_ready ? platform::gl::api() : nullptr;
  // Pieces are laid row by row, which is the order send_tile indexes. A width of 1000 with side
  // 960 gives pieces at x 0 (w 960) and x 960 (w 40).
  for (uint32_t y = 0; y < height; y += side) {
    for (uint32_t x = 0; x < width; x += side) {
      TexturePiece p{x, y, std::min(side, width - x), std::min(side, height - y), 0};
      if (g != nullptr) {
        p.gl_name = indexed ? new_gl_texture(*g, GL_R8, p.w, p.h, GL_RED)
                            : new_gl_texture(*g, GL_RGBA8, p.w, p.h, GL_RGBA);
      }
      pieces_.push_back(p);
    }
  }
  if (indexed && g != nullptr) palette_gl_ = new_gl_texture(*g, GL_RGB8, 256, 1, GL_RGB);
}

void GuiTexture::update(const Surface& s, const Palette& palette, std::chrono::nanoseconds budget) {
  using Steady = std::chrono::steady_clock;
  const auto start = Steady::now();
  last_upload_ = 0;
  // Without the palette program an indexed surface is shown through RGBA tiles.
  const bool lookup = s.is_indexed() && palette_lookup();
  const bool convert = s.is_indexed() && !lookup;
  if (pieces_.empty() || patched_ || width_ != s.width() || height_ != s.height() ||
      indexed_ != lookup || converted_ != convert) {
    reshape(s.width(), s.height(), lookup);
    converted_ = convert;
  }
  const size_t tiles = size_t(s.tiles_x()) * s.tiles_y();
  // After a reshape the versions are empty, so every tile starts as unsent and the old queue is
  // dropped.
  if (tile_versions_.size() != tiles) {
    tile_versions_.assign(tiles, kNeverSent);
    queued_.assign(tiles, 0);
    waiting_.clear();
  }
  // A converted tile holds the palette's colours: a new palette makes every tile stale.
  if (convert && (!palette_ || *palette_ != palette)) {
    palette_ = palette;
    std::fill(tile_versions_.begin(), tile_versions_.end(), kNeverSent);
  }
  for (uint32_t ty = 0; ty < s.tiles_y(); ++ty) {
    for (uint32_t tx = 0; tx < s.tiles_x(); ++tx) {
      const size_t i = size_t(ty) * s.tiles_x() + tx;
      // A tile already waiting is not queued twice. Its version is read again when it is sent, so
      // the newest content goes.
      if (queued_[i] || tile_versions_[i] == s.tile_version(tx, ty)) continue;
      queued_[i] = 1;
      waiting_.push_back(uint32_t(i));
    }
  }
  const platform::gl::Api* g = tile_driver();
  if (g != nullptr) {
    // Tile rows are sent tightly packed, tw pixels each, as send_tile supplies them.
    g->pixel_store_i(GL_UNPACK_ALIGNMENT, 1);
    g->pixel_store_i(GL_UNPACK_ROW_LENGTH, 0);
  }
  // Without a driver (nor a sink) nothing is sent, and nothing needs to wait.
  const bool costly = g != nullptr || g_sink != nullptr;
  bool sent = false;
  // What the last tile took: the next is sent only if a tile as costly still fits the budget,
  // so that the budget bounds the update instead of being overrun by the tile that crosses it.
  Steady::duration last_tile{0};
  while (!waiting_.empty()) {
    // The first tile is always sent. For example, with a budget of 2 ms, 1.5 ms spent and a last
    // tile of 0.6 ms, the loop stops because 0.6 ms no longer fits in the 0.5 ms left.
    if (sent && costly) {
      const auto spent = Steady::now() - start;
      if (spent >= budget || last_tile >= budget - spent) break;
    }
    const uint32_t i = waiting_.front();
    waiting_.pop_front();
    queued_[i] = 0;
    const uint32_t tx = i % s.tiles_x(), ty = i / s.tiles_x();
    const uint64_t version = s.tile_version(tx, ty);
    // Changed and changed back (an undo brings back the tile that was sent).
    if (tile_versions_[i] == version) continue;
    tile_versions_[i] = version;
    const auto tile_start = Steady::now();
    send_tile(s, palette, tx, ty);
    last_tile = Steady::now() - tile_start;
    sent = true;
  }
  // The palette goes up after the tiles, only when it differs from the last one sent. In lookup
  // mode palette_ holds the uploaded palette; in convert mode it holds the one the tiles were
  // converted with.
  if (lookup && (!palette_ || *palette_ != palette)) {
    palette_ = palette;
    last_upload_ += palette.size();
    if (g_sink != nullptr) g_sink->palette(*this, palette);
    if (g != nullptr) {
      g->bind_texture(GL_TEXTURE_2D, palette_gl_);
      g->tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGB, GL_UNSIGNED_BYTE, palette.data());
    }
  }
}

void GuiTexture::send_tile(const Surface& s, const Palette& palette, uint32_t tx, uint32_t ty) {
  const uint32_t x0 = tx * kTile, y0 = ty * kTile;
  const uint32_t tw = std::min(kTile, width_ - x0), th = std::min(kTile, height_ - y0);
  // One byte per pixel for registers, four for RGBA; edge tiles are clipped, so a 64x64 RGBA tile
  // counts 16384 bytes.
  last_upload_ += uint64_t(tw) * th * (indexed_ ? 1 : 4);
  const platform::gl::Api* g = tile_driver();
  if (g == nullptr && g_sink == nullptr) return;
  // A tile keeps its rows one after the other: the first row's pointer reaches them all.
  const void* first = nullptr;
  if (indexed_) {
    s.for_row_index(y0, x0, x0 + tw - 1,
                    [&](const uint8_t* row, uint32_t, uint32_t) { first = row; });
  } else if (converted_) {
    // Each row is converted into scratch_ at tw words apart, giving the packed rows the unpack
    // settings expect. scratch_ is a member, so the pointer stays valid through the upload.
    scratch_.resize(size_t(tw) * th);
    for (uint32_t r = 0; r < th; ++r) {
      s.for_row_index(y0 + r, x0, x0 + tw - 1, [&](const uint8_t* row, uint32_t, uint32_t n) {
        uint32_t* out = scratch_.data() + size_t(r) * tw;
        for (uint32_t k = 0; k < n; ++k) out[k] = color::register_rgba(palette, row[k]);
      });
    }
    first = scratch_.data();
  } else {
    s.for_row_rgba(y0, x0, x0 + tw - 1,
                   [&](const uint32_t* row, uint32_t, uint32_t) { first = row; });
  }
  if (g_sink != nullptr) {
    g_sink->tile(*this, x0, y0, tw, th, indexed_, first);
    return;
  }
  // A piece's side is a multiple of the tile side, so the tile's corner picks its piece. With
  // width 1000 and side 960 there are 2 piece columns, and a tile at x0 960 falls in column 1 at
  // offset 0.
  const uint32_t side = piece_side();
  const size_t pieces_x = (width_ + side - 1) / side;
  const TexturePiece& p = pieces_[(y0 / side) * pieces_x + x0 / side];
  g->bind_texture(GL_TEXTURE_2D, p.gl_name);
  g->tex_sub_image_2d(GL_TEXTURE_2D, 0, GLint(x0 - p.x), GLint(y0 - p.y), GLsizei(tw),
                      GLsizei(th), indexed_ ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, first);
}

void GuiTexture::update_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> bytes) {
  if (bytes.size() != size_t(width) * height * 4) {
    crash::fatal("texture : image RGBA de taille incohérente");
  }
  // Textures are rebuilt only when the size or kind changes, or when the last picture was patches.
  if (pieces_.empty() || patched_ || width_ != width || height_ != height || indexed_) {
    reshape(width, height, false);
  }
  // A picture given whole has no tile versions to compare, nor tiles left to send.
  tile_versions_.clear();
  waiting_.clear();
  queued_.clear();
  last_upload_ = bytes.size();
  const platform::gl::Api* g = g_gl_ready ? platform::gl::api() : nullptr;
  if (g == nullptr) return;
  g->pixel_store_i(GL_UNPACK_ALIGNMENT, 1);
  // Row length is the whole picture's width, so each piece reads its sub-rectangle straight out of
  // the full byte array.
  g->pixel_store_i(GL_UNPACK_ROW_LENGTH, GLint(width));
  for (const auto& p : pieces_) {
    g->bind_texture(GL_TEXTURE_2D, p.gl_name);
    g->tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, GLsizei(p.w), GLsizei(p.h), GL_RGBA,
                        GL_UNSIGNED_BYTE, bytes.data() + (size_t(p.y) * width + p.x) * 4);
  }
  // Put back to 0 because tile and patch uploads assume tightly packed rows.
  g->pixel_store_i(GL_UNPACK_ROW_LENGTH, 0);
}

void GuiTexture::update_rgba(uint32_t width, uint32_t height, std::span<const uint32_t> words) {
  // A word with red in its low byte lies in memory as the bytes R, G, B, A.
  static_assert(std::endian::native == std::endian::little);
  update_rgba(width, height,
              std::span(reinterpret_cast<const uint8_t*>(words.data()), words.size_bytes()));
}

void GuiTexture::update_rgba_patches(uint32_t width, uint32_t height,
                                     std::span<const RgbaPatch> patches) {
  // Always rebuilt, one piece per patch. patched_ makes the next update or update_rgba reshape to
  // a full grid.
  release();
  width_ = width;
  height_ = height;
  indexed_ = false;
  patched_ = true;
  last_upload_ = 0;
  const platform::gl::Api* g = g_gl_ready ? platform::gl::api() : nullptr;
  if (g != nullptr) {
    g->pixel_store_i(GL_UNPACK_ALIGNMENT, 1);
    g->pixel_store_i(GL_UNPACK_ROW_LENGTH, 0);
  }
  for (const RgbaPatch& patch : patches) {
    // Sums are taken in 64 bits so x + w cannot wrap past the check.
    if (patch.w == 0 || patch.h == 0 || patch.words.size() != size_t(patch.w) * patch.h ||
        uint64_t(patch.x) + patch.w > width || uint64_t(patch.y) + patch.h > height) {
      crash::fatal("texture : morceau RGBA hors de l'image");
    }
    TexturePiece p{patch.x, patch.y, patch.w, patch.h, 0};
    last_upload_ += patch.words.size_bytes();
    if (g != nullptr) {
      p.gl_name = new_gl_texture(*g, GL_RGBA8, p.w, p.h, GL_RGBA);
      // new_gl_texture left the new texture bound, so this fills it.
      g->tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, GLsizei(p.w), GLsizei(p.h), GL_RGBA,
                          GL_UNSIGNED_BYTE, patch.words.data());
    }
    pieces_.push_back(p);
  }
}

void draw_texture(ImDrawList* draw, const GuiTexture& t, const ImVec2& p0, const ImVec2& p1,
                  uint32_t tint) {
  if (draw == nullptr || t.width_ == 0 || t.height_ == 0) return;
  // The callback before the images binds the palette program, and ImDrawCallback_ResetRenderState
  // after them returns the backend to its own program for later draws.
  const bool lookup = t.indexed_ && palette_shader();
  if (lookup) {
    draw->AddCallback(use_palette_program, reinterpret_cast<void*>(uintptr_t(t.palette_gl_)));
  }
  // Each piece is drawn with full UVs at its scaled place. A 1000-wide texture drawn 500 points
  // wide gives sx 0.5, so the piece at x 960 starts 480 points right of p0.
  const float sx = (p1.x - p0.x) / float(t.width_), sy = (p1.y - p0.y) / float(t.height_);
  for (const auto& p : t.pieces_) {
    const ImVec2 a(p0.x + float(p.x) * sx, p0.y + float(p.y) * sy);
    const ImVec2 b(p0.x + float(p.x + p.w) * sx, p0.y + float(p.y + p.h) * sy);
    draw->AddImage(reinterpret_cast<ImTextureID>(uintptr_t(p.gl_name)), a, b, ImVec2(0, 0),
                   ImVec2(1, 1), tint);
  }
  if (lookup) draw->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

}  // namespace pixoria::gui
