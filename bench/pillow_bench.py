"""Times Pillow's open, load and box-filtered resize to 32 x 32 of each file
given, the work a host would do with another decoder to show the same icon,
and prints {file name: median microseconds} as JSON. Run with the system's
Python, which has Pillow."""
import json
import os
import statistics
import sys
import time
import warnings

from PIL import Image

# A directory entry's size 0 stands for 256 and for any larger image too, so
# Pillow warns of a 512 x 512 one.
warnings.filterwarnings("ignore", "Image was not the expected size")


def once(path):
    with Image.open(path) as im:
        im.load()
        return im.resize((32, 32), Image.BOX)


def median_us(path, repetitions=15, min_seconds=0.2):
    once(path)  # warm-up
    medians = []
    for _ in range(repetitions):
        n, start = 0, time.perf_counter()
        while True:
            once(path)
            n += 1
            elapsed = time.perf_counter() - start
            if elapsed >= min_seconds / repetitions:
                break
        medians.append(elapsed / n * 1e6)
    return statistics.median(medians)


if __name__ == "__main__":
    print(json.dumps({os.path.basename(p): median_us(p) for p in sys.argv[1:]}))
