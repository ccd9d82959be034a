#pragma once
// The OpenGL entry points of our own drawing (the palette shader and the texture uploads), loaded
// through the window library's lookup so that no GL loader library is needed.
#include <GL/gl.h>
#include <GL/glext.h>

namespace pixoria::platform::gl {

struct Api {
  void (*gen_textures)(GLsizei, GLuint*) = nullptr;
  void (*delete_textures)(GLsizei, const GLuint*) = nullptr;
  void (*bind_texture)(GLenum, GLuint) = nullptr;
  void (*tex_image_2d)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                       const void*) = nullptr;
  void (*tex_sub_image_2d)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                           const void*) = nullptr;
  void (*tex_parameter_i)(GLenum, GLenum, GLint) = nullptr;
  void (*pixel_store_i)(GLenum, GLint) = nullptr;
  void (*get_integer_v)(GLenum, GLint*) = nullptr;
  PFNGLACTIVETEXTUREPROC active_texture = nullptr;
  PFNGLCREATESHADERPROC create_shader = nullptr;
  PFNGLSHADERSOURCEPROC shader_source = nullptr;
  PFNGLCOMPILESHADERPROC compile_shader = nullptr;
  PFNGLGETSHADERIVPROC get_shader_iv = nullptr;
  PFNGLDELETESHADERPROC delete_shader = nullptr;
  PFNGLCREATEPROGRAMPROC create_program = nullptr;
  PFNGLATTACHSHADERPROC attach_shader = nullptr;
  PFNGLBINDATTRIBLOCATIONPROC bind_attrib_location = nullptr;
  PFNGLGETATTRIBLOCATIONPROC get_attrib_location = nullptr;
  PFNGLLINKPROGRAMPROC link_program = nullptr;
  PFNGLGETPROGRAMIVPROC get_program_iv = nullptr;
  PFNGLUSEPROGRAMPROC use_program = nullptr;
  PFNGLGETUNIFORMLOCATIONPROC get_uniform_location = nullptr;
  PFNGLUNIFORM1IPROC uniform_1i = nullptr;
  PFNGLUNIFORMMATRIX4FVPROC uniform_matrix_4fv = nullptr;
  PFNGLDELETEPROGRAMPROC delete_program = nullptr;
};

// Looks every entry point up with `lookup` (SDL_GL_GetProcAddress); true when all were found.
// Until then, and after a failed load, api() is null.
bool load(void* (*lookup)(const char*));
// The loaded entry points, or null when no GL context has loaded them.
const Api* api();
// Forgets the entry points (the context is gone).
void unload();

}  // namespace pixoria::platform::gl
