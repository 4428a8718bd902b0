#!/usr/bin/env python3
"""Makes the hub's three sound clips: a soft, seamlessly looping 8 s background pad and two short effects.

Run once from anywhere (python3 make_sounds.py); the WAV files land beside this script. The output depends on
nothing but this file, so running it again gives the same bytes.
"""
import math
import os
import struct
import wave

RATE = 22050
HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = min(1.0, 0.95 / peak)
    frames = b"".join(struct.pack("<h", int(round(s * scale * 32767))) for s in samples)
    with wave.open(os.path.join(HERE, name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def background():
    # Every partial completes whole cycles in the 8 s loop and every envelope repeats with it, so the end
    # joins the start without a click.
    length = 8.0
    n = int(RATE * length)
    chord_a = [220.0, 261.625, 329.625]          # A minor
    chord_b = [174.625, 220.0, 261.625]          # F major
    plucks = [440.0, 659.25, 523.25, 659.25, 392.0, 587.375, 523.25, 440.0]
    out = []
    for i in range(n):
        t = i / RATE
        wa = 0.5 + 0.5 * math.cos(2 * math.pi * t / length)
        wb = 1 - wa
        pad = 0.0
        for f in chord_a:
            pad += wa * (math.sin(2 * math.pi * f * t) + 0.25 * math.sin(4 * math.pi * f * t))
        for f in chord_b:
            pad += wb * (math.sin(2 * math.pi * f * t) + 0.25 * math.sin(4 * math.pi * f * t))
        shimmer = (0.5 + 0.5 * math.sin(2 * math.pi * t / 2)) * math.sin(2 * math.pi * 659.25 * t)
        bell = 0.0
        for k, f in enumerate(plucks):
            dt = (t - k) % length
            attack = min(1.0, dt / 0.006)
            bell += attack * math.exp(-dt / 0.45) * math.sin(2 * math.pi * f * dt)
        out.append(0.11 * pad + 0.04 * shimmer + 0.22 * bell)
    return out


def click():
    n = int(RATE * 0.045)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, t / 0.002) * math.exp(-t / 0.009)
        out.append(env * (math.sin(2 * math.pi * 1500 * t) + 0.4 * math.sin(2 * math.pi * 3000 * t)))
    return out


def close():
    n = int(RATE * 0.16)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = 880 - 380 * (t / 0.16)
        phase += 2 * math.pi * f / RATE
        env = min(1.0, t / 0.004) * math.exp(-t / 0.05)
        out.append(env * math.sin(phase))
    return out


if __name__ == "__main__":
    write("bg.wav", background())
    write("click.wav", click())
    write("close.wav", close())
