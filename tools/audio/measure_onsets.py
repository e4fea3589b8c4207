#!/usr/bin/env python3
"""Finds where sounds start in a recording and checks them against what the game played.

Reads a 16-bit PCM WAV (as `brawnfield --record-audio FILE.wav` writes it) and, beside it,
the list of what was played and when (FILE.cues.tsv). Onsets are found without knowing the
cues: the signal is differenced (which keeps the attacks and drops the held tones), its
energy is taken in short hops, and an onset is a hop whose level jumps well above the level
just before it. Each played effect is then matched to the nearest onset; effects closer
together than the finder can tell apart are matched as one group.

    tools/audio/measure_onsets.py FILE.wav [--cues FILE.cues.tsv] [--list] [--window MS] [--require PERCENT]

Prints one line per group of cues (time, sounds, onset found, lag) with --list, and a summary:
how many groups landed on an onset, the lags, and the onsets no cue explains (the music's
beats, when the recording has music). Exit code 1 when fewer than PERCENT of the groups (85 by
default) have an onset within the window: a quick run of one sound (coins picked up a twentieth
of a second apart) can hide a start under the ring of the one before, so a few go unfound.
Standard library only.
"""

import argparse
import math
import os
import statistics
import struct
import sys
import wave

HOP_SECONDS = 0.0025       # the finder's time step
LOOKBACK_SECONDS = 0.03    # an onset is a jump over the median level of this much before it
RISE_DB = 5.0              # ... by at least this much
FLOOR_DB = -55.0           # ... to at least this level (relative to full scale)
REFRACTORY_SECONDS = 0.02  # no second onset this soon after one
GROUP_SECONDS = 0.03       # cues this close together count as one event


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            sys.exit(f"{path}: only 16-bit PCM is read here")
        channels, rate, frames = w.getnchannels(), w.getframerate(), w.getnframes()
        data = w.readframes(frames)
    count = len(data) // 2
    values = struct.unpack(f"<{count}h", data[: count * 2])
    if channels == 1:
        mono = values
    else:
        mono = [sum(values[i:i + channels]) / channels for i in range(0, len(values), channels)]
    return [v / 32768.0 for v in mono], rate


def find_onsets(samples, rate):
    hop = max(1, int(round(HOP_SECONDS * rate)))
    levels = []
    previous = 0.0
    for start in range(0, len(samples) - hop + 1, hop):
        energy = 0.0
        for x in samples[start:start + hop]:
            d = x - previous
            previous = x
            energy += d * d
        levels.append(10.0 * math.log10(energy / hop + 1e-12))
    back = max(1, int(round(LOOKBACK_SECONDS / HOP_SECONDS)))
    refractory = int(round(REFRACTORY_SECONDS / HOP_SECONDS))
    onsets = []
    last = -refractory
    for n in range(1, len(levels)):
        before = statistics.median(levels[max(0, n - back):n])
        if levels[n] >= FLOOR_DB and levels[n] - before >= RISE_DB and n - last >= refractory:
            onsets.append(n * hop / rate)
            last = n
    return onsets


def read_cues(path):
    cues = []
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            if row.get("event") == "effect" and float(row.get("gain", "0")) > 0.0:
                cues.append((float(row["time"]), row["sound"]))
    return cues


def group(cues):
    groups = []
    for t, sound in sorted(cues):
        if groups and t - groups[-1][0] < GROUP_SECONDS:
            groups[-1][1].append(sound)
        else:
            groups.append((t, [sound]))
    return groups


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("wav")
    parser.add_argument("--cues", help="the cue list (default: the WAV's name with .cues.tsv)")
    parser.add_argument("--list", action="store_true", help="print every group of cues")
    parser.add_argument("--window", type=float, default=20.0,
                        help="largest distance in ms between a cue and its onset (default 20)")
    parser.add_argument("--require", type=float, default=85.0,
                        help="per cent of the groups that must land for exit code 0 (default 85)")
    args = parser.parse_args()
    cues_path = args.cues or os.path.splitext(args.wav)[0] + ".cues.tsv"

    samples, rate = read_wav(args.wav)
    onsets = find_onsets(samples, rate)
    groups = group(read_cues(cues_path))
    window = args.window / 1000.0

    lags, missed, used = [], [], set()
    by_sound = {}
    for t, sounds in groups:
        nearest = min(range(len(onsets)), key=lambda i: abs(onsets[i] - t)) if onsets else None
        lag = onsets[nearest] - t if nearest is not None else None
        ok = lag is not None and abs(lag) <= window
        if ok:
            lags.append(lag)
            used.add(nearest)
        else:
            missed.append((t, sounds, lag))
        for s in set(sounds):
            hit, total, found = by_sound.get(s, (0, 0, []))
            by_sound[s] = (hit + (1 if ok else 0), total + 1, found + ([abs(lag) * 1000.0] if ok else []))
        if args.list:
            found = f"onset {onsets[nearest]:9.4f} s, lag {lag * 1000:+6.1f} ms" if lag is not None else "no onset"
            print(f"{t:9.4f} s  {'+'.join(s.split('/')[-1] for s in sounds):40s} {found}{'' if ok else '  MISSED'}")

    print(f"{os.path.basename(args.wav)}: {len(samples) / rate:.1f} s at {rate} Hz, {len(onsets)} onsets found, "
          f"{len(groups)} groups of cues")
    close = sum(1 for x in lags if abs(x) <= 0.005)
    print(f"on their moment: {len(lags)} of {len(groups)} within {args.window:.0f} ms, {close} within 5 ms")
    if lags:
        ms = sorted(abs(x) * 1000.0 for x in lags)
        print(f"lag: median {statistics.median(ms):.1f} ms, 95th percentile {ms[int(0.95 * (len(ms) - 1))]:.1f} ms, "
              f"largest {ms[-1]:.1f} ms (the finder steps {HOP_SECONDS * 1000:.1f} ms)")
    for sound in sorted(by_sound):
        hit, total, found = by_sound[sound]
        median = f", median lag {statistics.median(found):.1f} ms" if found else ""
        print(f"  {sound:22s} {hit:4d} of {total:4d} groups{median}")
    print(f"onsets no cue explains: {len(onsets) - len(used)}")
    for t, sounds, lag in missed:
        where = f"nearest onset {lag * 1000:+.1f} ms away" if lag is not None else "no onset at all"
        print(f"  missed: {t:.4f} s {'+'.join(sounds)} ({where})")
    landed = 100.0 * len(lags) / len(groups) if groups else 100.0
    return 0 if landed >= args.require else 1


if __name__ == "__main__":
    sys.exit(main())
