#!/usr/bin/env python3
"""Compares two preset surveys (brindle_preset_survey CSV output) of two builds.

    compare_surveys.py before.csv after.csv [--level 0.5] [--band 1.5]

Prints every preset and material whose level, a loud octave band (within 40 dB of the
loudest), click or dip count, or energy below 10 Hz changed by more than the given amounts."""
import csv
import sys


def load(path):
    with open(path, newline="") as f:
        return {(row["preset"], row["material"]): row for row in csv.DictReader(f)}


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    options = dict(zip(sys.argv[1::2], sys.argv[2::2]))
    level_limit = float(options.get("--level", 0.5))
    band_limit = float(options.get("--band", 1.5))
    before, after = load(args[0]), load(args[1])
    bands = [k for k in next(iter(before.values())).keys() if k.startswith("band")]
    print("| Preset | Material | Level | Peak | Largest band change | Clicks L/R | Dips L/R | Below 10 Hz |")
    print("|---|---|---|---|---|---|---|---|")
    for key in before:
        if key not in after:
            print(f"| {key[0]} | {key[1]} | missing after | | | | | |")
            continue
        b, a = before[key], after[key]
        level = float(a["levelDb"]) - float(b["levelDb"])
        peak = float(a["peakDb"]) - float(b["peakDb"])
        loudest = max(float(b[k]) for k in bands)
        changes = [(float(a[k]) - float(b[k]), k[4:]) for k in bands if float(b[k]) > loudest - 40.0]
        band = max(changes, key=lambda c: abs(c[0])) if changes else (0.0, "-")
        clicks = (int(b["clicksLeft"]), int(b["clicksRight"]), int(a["clicksLeft"]), int(a["clicksRight"]))
        dips = (int(b["dipsLeft"]), int(b["dipsRight"]), int(a["dipsLeft"]), int(a["dipsRight"]))
        sub = (float(b["below10HzDb"]), float(a["below10HzDb"]))
        notable = (abs(level) > level_limit or abs(band[0]) > band_limit or clicks[:2] != clicks[2:]
                   or abs(dips[0] + dips[1] - dips[2] - dips[3]) > 2 or (abs(sub[1] - sub[0]) > 6 and max(sub) > -60))
        if notable:
            print(f"| {key[0]} | {key[1]} | {level:+.2f} dB | {peak:+.2f} dB | {band[0]:+.2f} dB at {band[1]} Hz "
                  f"| {clicks[0]}/{clicks[1]} → {clicks[2]}/{clicks[3]} | {dips[0]}/{dips[1]} → {dips[2]}/{dips[3]} "
                  f"| {sub[0]:.1f} → {sub[1]:.1f} dB |")


if __name__ == "__main__":
    main()
