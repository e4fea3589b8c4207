#!/usr/bin/env python3
"""Synthesizes the game's sound effects and its music loop as WAV files (16-bit PCM, mono).

Pure Python (standard library only) and deterministic: every random draw comes from a seeded
generator, so running it again writes the same files. Every effect starts with a sharp attack
in its first milliseconds, so it lands on its moment (and an onset finder sees it there).
The sounds are this project's own work, dedicated to the public domain (CC0 1.0, see
resources/Audio/LICENSE).

    tools/audio/synth_sounds.py [output folder, default resources/Audio]
"""

import argparse
import math
import os
import random
import struct
import wave

EFFECT_RATE = 44100
MUSIC_RATE = 22050
TAU = 2.0 * math.pi


# --- Building blocks ------------------------------------------------------------------------------

def silence(seconds, rate=EFFECT_RATE):
    return [0.0] * int(round(seconds * rate))


def add(buffer, samples, at=0.0, rate=EFFECT_RATE, gain=1.0, wrap=False):
    """Mixes `samples` into `buffer` from `at` seconds on; with `wrap` the tail comes round to
    the start (a seamless loop)."""
    start = int(round(at * rate))
    n = len(buffer)
    for i, s in enumerate(samples):
        j = start + i
        if j >= n:
            if not wrap:
                break
            j %= n
        buffer[j] += s * gain


def tone(freq, seconds, rate=EFFECT_RATE, shape="sine", sweep_to=None, vibrato=(0.0, 0.0), phase=0.0):
    """An oscillator, its frequency gliding exponentially to `sweep_to` over its length;
    vibrato = (rate in Hz, depth in semitones)."""
    n = int(round(seconds * rate))
    out = []
    ph = phase
    for i in range(n):
        t = i / rate
        f = freq
        if sweep_to:
            f = freq * (sweep_to / freq) ** (i / max(n - 1, 1))
        if vibrato[1]:
            f *= 2.0 ** (vibrato[1] * math.sin(TAU * vibrato[0] * t) / 12.0)
        ph += f / rate
        x = ph % 1.0
        if shape == "sine":
            v = math.sin(TAU * x)
        elif shape == "triangle":
            v = 4.0 * abs(x - 0.5) - 1.0
        elif shape == "square":  # a few odd harmonics: round, not buzzy
            v = sum(math.sin(TAU * k * x) / k for k in (1, 3, 5, 7) if k * f < rate / 2) * 0.9
        elif shape == "saw":
            v = sum(math.sin(TAU * k * x) / k for k in range(1, 9) if k * f < rate / 2) * 0.6
        else:
            raise ValueError(shape)
        out.append(v)
    return out


def noise(seconds, rng, rate=EFFECT_RATE):
    return [rng.uniform(-1.0, 1.0) for _ in range(int(round(seconds * rate)))]


def envelope(samples, attack, decay, rate=EFFECT_RATE, hold=0.0, sustain=0.0, release=None):
    """Linear attack, then exponential decay (time constant `decay`) towards `sustain`,
    after `hold` seconds at full level; `release` fades the last seconds to zero."""
    n = len(samples)
    out = []
    for i, s in enumerate(samples):
        t = i / rate
        if t < attack:
            g = t / attack if attack > 0 else 1.0
        elif t < attack + hold:
            g = 1.0
        else:
            g = sustain + (1.0 - sustain) * math.exp(-(t - attack - hold) / decay)
        if release:
            left = (n - i) / rate
            if left < release:
                g *= left / release
        out.append(s * g)
    return out


def lowpass(samples, cutoff, rate=EFFECT_RATE):
    a = 1.0 - math.exp(-TAU * cutoff / rate)
    y = 0.0
    out = []
    for s in samples:
        y += a * (s - y)
        out.append(y)
    return out


def highpass(samples, cutoff, rate=EFFECT_RATE):
    low = lowpass(samples, cutoff, rate)
    return [s - l for s, l in zip(samples, low)]


def bandpass(samples, centre, q, rate=EFFECT_RATE, sweep_to=None):
    """A resonant band-pass (RBJ biquad), its centre gliding to `sweep_to`."""
    out = []
    x1 = x2 = y1 = y2 = 0.0
    n = len(samples)
    for i, x in enumerate(samples):
        f = centre if not sweep_to else centre * (sweep_to / centre) ** (i / max(n - 1, 1))
        w = TAU * min(f, rate * 0.45) / rate
        alpha = math.sin(w) / (2.0 * q)
        b0, b2 = alpha, -alpha
        a0, a1, a2 = 1.0 + alpha, -2.0 * math.cos(w), 1.0 - alpha
        y = (b0 * x + b2 * x2 - a1 * y1 - a2 * y2) / a0
        x2, x1 = x1, x
        y2, y1 = y1, y
        out.append(y)
    return out


def mix(*parts):
    n = max(len(p) for p, _ in parts)
    out = [0.0] * n
    for p, g in parts:
        for i, s in enumerate(p):
            out[i] += s * g
    return out


def click(seconds=0.004, rate=EFFECT_RATE, rng=None):
    """A short bright transient: what makes an effect start on its sample."""
    rng = rng or random.Random(1)
    return envelope(highpass(noise(seconds, rng, rate), 2000.0, rate), 0.0002, seconds / 3.0, rate)


def note(name):
    """'C5' -> Hz (A4 = 440)."""
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semis = names[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        semis += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        semis -= 1
        rest = rest[1:]
    octave = int(rest)
    return 440.0 * 2.0 ** ((semis + 12 * (octave - 4)) / 12.0)


def normalize(samples, peak=0.89):
    top = max(abs(s) for s in samples) or 1.0
    return [s * peak / top for s in samples]


def write_wav(folder, name, samples, rate=EFFECT_RATE, peak=0.89):
    samples = normalize(samples, peak)
    data = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(s * 32767))))) for s in samples)
    path = os.path.join(folder, name)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data)
    print(f"{path}: {len(samples) / rate:.2f} s")


# --- Effects --------------------------------------------------------------------------------------

def collect():
    # A coin's "bling": a bright first note, then the bell note a fourth above. Both start
    # hard, so a quick run of pickups stays a run of distinct blings.
    first = envelope(mix((tone(note("B5"), 0.07, shape="triangle"), 1.0), (tone(note("B5") * 2.0, 0.07), 0.3)),
                     0.0005, 0.025)
    bell = mix((tone(note("E6"), 0.25), 1.0), (tone(note("E6") * 2.0, 0.25), 0.35),
               (tone(note("E6") * 3.01, 0.25), 0.12))
    out = silence(0.28)
    add(out, click(), gain=0.7)
    add(out, first, gain=0.9)
    add(out, envelope(bell, 0.001, 0.06), at=0.04, gain=0.8)
    return out


def door_spend():
    # A coin dropped into a slot: a clink over a short wooden knock.
    rng = random.Random(11)
    knock = envelope(tone(520.0, 0.12, sweep_to=260.0), 0.001, 0.03)
    clink = envelope(mix((tone(2350.0, 0.1), 1.0), (tone(3720.0, 0.1), 0.5)), 0.0005, 0.025)
    thud = envelope(lowpass(noise(0.08, rng), 900.0), 0.0005, 0.015)
    return mix((knock, 0.7), (clink, 0.35), (thud, 0.5), (click(), 0.2))


def body_grow():
    # A rubbery inflating "bloop" with a wobble.
    body = tone(170.0, 0.3, shape="triangle", sweep_to=430.0, vibrato=(14.0, 0.6))
    sub = tone(85.0, 0.3, sweep_to=215.0)
    out = envelope(mix((body, 0.8), (sub, 0.5)), 0.003, 0.09, hold=0.08)
    return mix((out, 1.0), (click(), 0.15))


def body_shrink():
    # The inflate turned round: a sinking deflate with air escaping.
    rng = random.Random(12)
    body = tone(420.0, 0.34, shape="triangle", sweep_to=140.0, vibrato=(18.0, 0.8))
    air = bandpass(noise(0.34, rng), 2500.0, 1.5, sweep_to=900.0)
    out = mix((envelope(body, 0.003, 0.12, hold=0.05), 0.8), (envelope(air, 0.01, 0.1), 0.35))
    return mix((out, 1.0), (click(), 0.15))


def wall_break():
    # Bricks giving way: a low thump, a crash of noise, then bricks clattering down.
    rng = random.Random(21)
    out = silence(0.9)
    thump = envelope(tone(95.0, 0.35, sweep_to=40.0), 0.001, 0.09)
    crash = envelope(lowpass(noise(0.9, rng), 2600.0), 0.001, 0.16)
    add(out, thump, gain=1.0)
    add(out, crash, gain=0.75)
    add(out, click(0.006, rng=rng), gain=0.6)
    for _ in range(14):  # bricks landing
        at = rng.uniform(0.08, 0.7)
        f = rng.uniform(260.0, 620.0)
        knock = envelope(mix((tone(f, 0.07, sweep_to=f * 0.7), 1.0),
                             (bandpass(noise(0.07, rng), f * 3.0, 4.0), 0.6)), 0.0008, 0.015)
        add(out, knock, at=at, gain=rng.uniform(0.15, 0.4) * (1.0 - at))
    return out


def wall_hold():
    # Running head first into a wall that holds: a dull thud, a wobble, a loose brick knocking.
    rng = random.Random(22)
    thud = envelope(tone(140.0, 0.4, sweep_to=55.0), 0.001, 0.08)
    body = envelope(lowpass(noise(0.4, rng), 500.0), 0.001, 0.05)
    wobble = envelope(tone(230.0, 0.45, shape="triangle", vibrato=(11.0, 1.5)), 0.01, 0.12)
    knock = envelope(mix((tone(380.0, 0.08, sweep_to=300.0), 1.0), (bandpass(noise(0.08, rng), 1100.0, 4.0), 0.5)),
                     0.0008, 0.02)
    out = mix((thud, 1.0), (body, 0.7), (wobble, 0.25), (click(0.004, rng=rng), 0.4))
    add(out, knock, at=0.18, gain=0.25)
    return out


def jump():
    # A springboard: a twang rising fast, with a puff of air.
    rng = random.Random(31)
    spring = tone(210.0, 0.38, shape="triangle", sweep_to=760.0, vibrato=(22.0, 1.2))
    air = bandpass(noise(0.38, rng), 700.0, 1.2, sweep_to=3200.0)
    return mix((envelope(spring, 0.002, 0.13, hold=0.04), 0.8), (envelope(air, 0.004, 0.12), 0.4),
               (click(), 0.3))


def slide():
    # Sliding along the rails: a scrape that starts with a clack and whooshes away.
    rng = random.Random(41)
    scrape = bandpass(noise(0.6, rng), 1800.0, 3.0, sweep_to=3600.0)
    whoosh = bandpass(noise(0.6, rng), 500.0, 0.9, sweep_to=1500.0)
    clack = envelope(tone(900.0, 0.05, sweep_to=600.0), 0.0005, 0.012)
    body = envelope(mix((scrape, 0.6), (whoosh, 0.9)), 0.004, 0.2, hold=0.15, release=0.12)
    return mix((body, 1.0), (clack, 0.6), (click(), 0.35))


def cutter_hit():
    # A saw through the stack: a metallic "shing" (inharmonic partials) and a scatter of coins.
    rng = random.Random(51)
    base = 1180.0
    metal = mix(*[(envelope(tone(base * r, 0.5), 0.0005, d), g)
                  for r, d, g in ((1.0, 0.16, 1.0), (2.76, 0.1, 0.6), (5.4, 0.06, 0.4), (8.93, 0.04, 0.25))])
    grind = envelope(bandpass(noise(0.5, rng), 4200.0, 2.0), 0.0005, 0.05)
    out = mix((metal, 0.7), (grind, 0.5), (click(0.006, rng=rng), 0.5))
    for k in range(5):  # coins knocked off
        f = rng.uniform(2000.0, 3200.0)
        add(out, envelope(tone(f, 0.08), 0.0005, 0.02), at=0.06 + 0.05 * k, gain=0.15)
    return out


def finish():
    # Crossing the line: a bright rising arpeggio that opens into a held major chord.
    out = silence(1.5)
    add(out, click(), gain=0.3)
    arpeggio = ["C5", "E5", "G5", "C6"]
    for k, name in enumerate(arpeggio):
        f = note(name)
        voice = mix((tone(f, 0.3, shape="square"), 0.5), (tone(f * 2.0, 0.3), 0.2))
        add(out, envelope(lowpass(voice, 5000.0), 0.002, 0.08), at=0.09 * k, gain=0.6)
    for name in ("C5", "E5", "G5", "C6"):
        f = note(name)
        chord = mix((tone(f, 1.1, shape="saw", vibrato=(5.0, 0.08)), 0.4), (tone(f, 1.1, shape="square"), 0.3))
        add(out, envelope(lowpass(chord, 4000.0), 0.01, 0.45, hold=0.25, release=0.2), at=0.36, gain=0.35)
    return out


def level_failed():
    # A falling "wah, wah, wah, waaah".
    out = silence(1.4)
    add(out, click(), gain=0.2)
    for k, (name, length) in enumerate((("G4", 0.22), ("F#4", 0.22), ("F4", 0.22), ("E4", 0.7))):
        f = note(name)
        v = tone(f, length, shape="saw", vibrato=(6.0, 0.25 if k == 3 else 0.0))
        v = lowpass(v, 1600.0)
        add(out, envelope(v, 0.004, 0.25 if k == 3 else 0.1, hold=0.05, release=0.05), at=0.25 * k, gain=0.6)
    return out


def finale_gate():
    # A multiplier gate swinging open: a bright bell chord over a whoosh.
    rng = random.Random(61)
    out = silence(0.9)
    for name, g in (("G5", 1.0), ("D6", 0.7), ("G6", 0.5)):
        f = note(name)
        bell = mix((tone(f, 0.9), 1.0), (tone(f * 2.0, 0.9), 0.3), (tone(f * 3.0, 0.9), 0.1))
        add(out, envelope(bell, 0.001, 0.25), gain=0.4 * g)
    whoosh = bandpass(noise(0.5, rng), 400.0, 1.0, sweep_to=2400.0)
    add(out, envelope(whoosh, 0.01, 0.15), gain=0.3)
    add(out, click(), gain=0.35)
    return out


def reward_tick():
    # One step of a counter: a tiny, dry tick.
    body = envelope(tone(1850.0, 0.035, shape="triangle"), 0.0003, 0.008)
    return mix((body, 1.0), (click(0.002), 0.4))


def coin_burst():
    # The reward bursting into coins: a shimmering swoosh of many tiny clinks.
    rng = random.Random(71)
    out = silence(0.6)
    swoosh = bandpass(noise(0.6, rng), 1500.0, 1.0, sweep_to=5000.0)
    add(out, envelope(swoosh, 0.003, 0.16), gain=0.5)
    add(out, click(0.005, rng=rng), gain=0.5)
    for _ in range(16):
        f = rng.uniform(2200.0, 4200.0)
        at = rng.uniform(0.0, 0.35)
        add(out, envelope(tone(f, 0.06), 0.0005, 0.015), at=at, gain=0.18)
    return out


def coin_arrive():
    # A coin landing in the purse.
    clink = mix((tone(2637.0, 0.14), 1.0), (tone(3951.0, 0.14), 0.45), (tone(5274.0, 0.14), 0.2))
    return mix((envelope(clink, 0.0005, 0.035), 1.0), (click(0.002), 0.3))


def button():
    # A soft UI pop.
    pop = envelope(tone(980.0, 0.08, sweep_to=520.0), 0.0005, 0.02)
    return mix((pop, 1.0), (click(0.002), 0.25))


# --- Music ----------------------------------------------------------------------------------------

def music(rate=MUSIC_RATE):
    """Four bars at 120 beats a minute in C major (C, G, Am, F), drums, bass, chord stabs and
    a lead, eight bars in all (the lead answers itself in the second half). Tails wrap round,
    so the file loops without a seam."""
    bpm = 120.0
    beat = 60.0 / bpm
    bars = 8
    length = bars * 4 * beat
    out = [0.0] * int(round(length * rate))
    rng = random.Random(81)

    def put(samples, at, gain):
        add(out, samples, at=at, rate=rate, gain=gain, wrap=True)

    kick = envelope(tone(120.0, 0.3, rate, sweep_to=42.0), 0.001, 0.11, rate)
    snare = mix((envelope(bandpass(noise(0.2, rng, rate), 1800.0, 0.8, rate), 0.001, 0.05, rate), 1.0),
                (envelope(tone(190.0, 0.2, rate), 0.001, 0.04, rate), 0.5))
    hat = envelope(highpass(noise(0.05, rng, rate), 6000.0, rate), 0.0005, 0.012, rate)

    chords = [("C3", ["C4", "E4", "G4"]), ("G2", ["B3", "D4", "G4"]), ("A2", ["C4", "E4", "A4"]),
              ("F2", ["C4", "F4", "A4"])]
    lead_a = ["E5", None, "G5", "E5", "D5", None, "C5", None, "D5", None, "E5", "G5", "A5", None, "G5", None,
              "E5", None, "C5", "D5", "E5", None, "A4", None, "C5", None, "D5", "C5", "A4", None, "C5", None]
    lead_b = ["G5", None, "A5", "G5", "E5", None, "D5", None, "B4", None, "D5", "E5", "G5", None, "D5", None,
              "C5", None, "E5", "G5", "A5", None, "G5", "E5", "F5", None, "E5", "D5", "C5", None, None, None]

    for bar in range(bars):
        t0 = bar * 4 * beat
        root, stab = chords[bar % 4]
        for b in range(4):
            t = t0 + b * beat
            put(kick, t, 0.9)
            if b in (1, 3):
                put(snare, t, 0.35)
            put(hat, t + beat / 2, 0.16)
            put(hat, t, 0.07)
        for e in range(8):  # bass in eighths, octave jump on the offbeats
            f = note(root) * (2.0 if e % 2 else 1.0)
            bass = lowpass(tone(f, beat / 2 * 0.9, rate, shape="saw"), 700.0, rate)
            put(envelope(bass, 0.003, 0.12, rate, release=0.02), t0 + e * beat / 2, 0.4)
        for b in (0.5, 1.5, 2.5, 3.5):  # stabs on the offbeats
            for name in stab:
                s = lowpass(tone(note(name), 0.2, rate, shape="square"), 2200.0, rate)
                put(envelope(s, 0.002, 0.06, rate, release=0.03), t0 + b * beat, 0.09)
        lead = lead_a if bar < 4 else lead_b
        for step in range(8):
            name = lead[(bar % 4) * 8 + step]
            if not name:
                continue
            f = note(name)
            pluck = mix((tone(f, 0.3, rate, shape="triangle"), 1.0), (tone(f * 2.0, 0.3, rate), 0.25))
            put(envelope(pluck, 0.002, 0.12, rate, release=0.03), t0 + step * beat / 2, 0.22)
    return out


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", nargs="?", default=os.path.join(root, "resources", "Audio"), help="the folder the WAV files are written to (default: resources/Audio)")
    folder = parser.parse_args().folder
    os.makedirs(folder, exist_ok=True)
    effects = {
        "Collect.wav": collect, "DoorSpend.wav": door_spend, "BodyGrow.wav": body_grow,
        "BodyShrink.wav": body_shrink, "WallBreak.wav": wall_break, "WallHold.wav": wall_hold,
        "Jump.wav": jump, "Slide.wav": slide,
        "CutterHit.wav": cutter_hit, "Finish.wav": finish, "LevelFailed.wav": level_failed,
        "FinaleGate.wav": finale_gate, "RewardTick.wav": reward_tick, "CoinBurst.wav": coin_burst,
        "CoinArrive.wav": coin_arrive, "Button.wav": button,
    }
    for name, make in effects.items():
        write_wav(folder, name, make())
    write_wav(folder, "Music.wav", music(), rate=MUSIC_RATE, peak=0.8)


if __name__ == "__main__":
    main()
