/*
 * Looks up each OpenGL entry point by name through the caller's lookup into a scratch Api, and
 * publishes that table only when every name was found. Every lookup is tried, even after one
 * fails. A failed load hides any table from an earlier load, because api() checks only the flag.
 * unload() clears just that flag, so the old pointers stay in memory but can't be reached until
 * the next successful load replaces them.
 */
#include "platform/gl.hpp"

namespace pixoria::platform::gl {
namespace {

Api g_api;
bool g_loaded = false;

// Casts the untyped result to the member's own function-pointer type F; a name the lookup can't
// resolve leaves that member null and yields false.
template <class F>
bool find(void* (*lookup)(const char*), const char* name, F& out) {
  out = reinterpret_cast<F>(lookup(name));
  return out != nullptr;
}

}  // namespace

bool load(void* (*lookup)(const char*)) {
  Api a;
  // `ok &=` collects every result instead of returning at the first miss, so all names are still
  // looked up after one is missing.
  bool ok = true;
  ok &= find(lookup, "glGenTextures", a.gen_textures);
  ok &= find(lookup, "glDeleteTextures", a.delete_textures);
  ok &= find(lookup, "glBindTexture", a.bind_texture);
  ok &= find(lookup, "glTexImage2D", a.tex_image_2d);
  ok &= find(lookup, "glTexSubImage2D", a.tex_sub_image_2d);
  ok &= find(lookup, "glTexParameteri", a.tex_parameter_i);
  ok &= find(lookup, "glPixelStorei", a.pixel_store_i);
  ok &= find(lookup, "glGetIntegerv", a.get_integer_v);
  ok &= find(lookup, "glActiveTexture", a.active_texture);
  ok &= find(lookup, "glCreateShader", a.create_shader);
  ok &= find(lookup, "glShaderSource", a.shader_source);
  ok &= find(lookup, "glCompileShader", a.compile_shader);
  ok &= find(lookup, "glGetShaderiv", a.get_shader_iv);
  ok &= find(lookup, "glDeleteShader", a.delete_shader);
  ok &= find(lookup, "glCreateProgram", a.create_program);
  ok &= find(lookup, "glAttachShader", a.attach_shader);
  ok &= find(lookup, "glBindAttribLocation", a.bind_attrib_location);
  ok &= find(lookup, "glGetAttribLocation", a.get_attrib_location);
  ok &= find(lookup, "glLinkProgram", a.link_program);
  ok &= find(lookup, "glGetProgramiv", a.get_program_iv);
  ok &= find(lookup, "glUseProgram", a.use_program);
  ok &= find(lookup, "glGetUniformLocation", a.get_uniform_location);
  ok &= find(lookup, "glUniform1i", a.uniform_1i);
  ok &= find(lookup, "glUniformMatrix4fv", a.uniform_matrix_4fv);
  ok &= find(lookup, "glDeleteProgram", a.delete_program);
  // Set even on failure, so a partial load leaves api() null rather than exposing a half-filled
  // table.
  g_loaded = ok;
  if (ok) g_api = a;
  return ok;
}

const Api* api() { return g_loaded ? &g_api : nullptr; }

void unload() { g_loaded = false; }

}  // namespace pixoria::platform::gl
