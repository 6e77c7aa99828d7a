#!/usr/bin/env python3
"""Measures the tones in raw mono signed 16-bit sound: prints one line per tone with its
length in seconds and its pitch in hertz (rising zero crossings over the tone)."""
import struct
import sys

def tones(samples, rate, threshold):
    """(first, last) sample of each run of sound; quiet of 5 ms or more separates two runs."""
    runs, first, last, quiet = [], None, None, 0
    for i, value in enumerate(samples):
        if abs(value) > threshold:
            if first is None:
                first = i
            last, quiet = i, 0
        elif first is not None:
            quiet += 1
            if quiet >= rate // 200:
                runs.append((first, last))
                first, quiet = None, 0
    if first is not None:
        runs.append((first, last))
    return runs

def pitch(samples, first, last, rate):
    crossings = []
    for i in range(first + 1, last + 1):
        a, b = samples[i - 1], samples[i]
        if a < 0 <= b:
            crossings.append(i - 1 + (-a) / (b - a))
    if len(crossings) < 2:
        return 0.0
    return (len(crossings) - 1) / ((crossings[-1] - crossings[0]) / rate)

def main():
    path, rate = sys.argv[1], int(sys.argv[2])
    data = open(path, "rb").read()
    samples = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
    peak = max((abs(s) for s in samples), default=0)
    for first, last in tones(samples, rate, peak * 0.1):
        print("%.4f %.2f" % ((last - first + 1) / rate, pitch(samples, first, last, rate)))

main()
