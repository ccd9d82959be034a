#!/bin/sh
# Times our A500 rendering of a MOD file to WAV against openmpt123's A500 emulation on the same
# songs: the busy song of paula_songs.hpp (four channels, notes on half the cells, looped
# instruments, effects, the LED filter on for a part), the same with finetunes, E commands,
# loops and delays, a wavetable song swapping instruments on every row, one short one-shot note
# and a minute of silence. Figures are the best of five runs in processor time; "x real time" is the song's
# length over that time. Then how near our sound is to openmpt123's on tones and notes: the
# residual of our mono sum after the peer's at its best lag and gain is taken away, in dB (the
# peer resamples band-limited where Paula's images alias).
# Usage: bench/paula_vs_openmpt.sh BUILD_DIR (a Release build with -DPIXORIA_BENCH=ON)
set -e
build=${1:?usage: paula_vs_openmpt.sh BUILD_DIR}
render="$build/bench/mod_render"
[ -x "$render" ] || { echo "paula_vs_openmpt : $render absent" >&2; exit 1; }
for t in openmpt123 soxi; do
  command -v "$t" >/dev/null || { echo "paula_vs_openmpt : $t absent" >&2; exit 1; }
done
. "$(dirname "$0")/timing.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

echo "A500 rendering to WAV against openmpt123"
for song in busy rules table note silence; do
  mod="$work/$song.mod"
  "$render" --song "$song" "$mod"
  ours=$(best_ms "$render" "$mod" "$work/ours.wav")
  peer=$(best_ms openmpt123 --quiet --force --render --samplerate 44100 --no-float \
    --ctl render.resampler.emulate_amiga=1 --ctl render.resampler.emulate_amiga_type=a500 "$mod")
  seconds=$(soxi -D "$work/ours.wav")
  echo "$song $seconds $ours $peer" | awk '{
    printf "  %-8s %6.1f s of sound: ours %8.1f ms (%6.0fx real time)   openmpt123 %8.1f ms (%5.0fx)   ratio %5.1fx\n",
      $1, $2, $3, $2 * 1000 / $3, $4, $2 * 1000 / $4, $4 / $3 }'
done

echo "Sound against openmpt123's A500 (residual, dB; lower is nearer)"
for song in sine2 sines4 square dense effects; do
  mod="$work/$song.mod"
  "$render" --song "$song" "$mod"
  "$render" "$mod" "$work/ours.wav"
  openmpt123 --quiet --force --render --samplerate 44100 --no-float \
    --ctl render.resampler.emulate_amiga=1 --ctl render.resampler.emulate_amiga_type=a500 "$mod" \
    >/dev/null 2>&1
  echo "  $song $("$render" --residual "$work/ours.wav" "$mod.wav")"
done
