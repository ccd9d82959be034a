#!/bin/sh
# Fails when the core library defines or references a window, OpenGL or GUI symbol.
lib="$1"
bad=$(nm -C "$lib" 2>/dev/null | grep -E ' (U|T|W|D|B) ' | grep -Ei '(^| )(SDL_|gl[A-Z]|glX|ImGui|gtk_|gdk_)' | head -5)
if [ -n "$bad" ]; then
  echo "pixoria_core links GUI symbols:"; echo "$bad"; exit 1
fi
nm "$lib" >/dev/null || exit 1
echo "pixoria_core is free of SDL, OpenGL and ImGui symbols"
