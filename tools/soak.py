#!/usr/bin/env python3
"""Soak stampel-cli with damaged clips and hostile templates.

Makes a few small clips with ffmpeg, damages copies of them (byte flips,
truncations, zeroed and duplicated regions, header words set to huge values)
and writes templates at and past the reader's limits, then runs them through
probe, options, render and convert under a time and an address-space limit.
Prints every crash (ended by a signal) and hang (over the time limit: longer
for a conversion, which renders every picture of a clip) and
the peak memory of the runs. Not part of the tests: it takes minutes.

    tools/soak.py --cli build/bin/stampel-cli --mutants 300 --templates 40

Programs are started with argument lists only.
"""
import argparse
import re
import json
import os
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib


def run(args, timeout, mem_mb, cwd, env):
    """Runs `args`; returns (status, peak RSS in MB, seconds, tail of stderr)."""

    def limits():
        limit = mem_mb << 20
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        os.setsid()

    start = time.monotonic()
    err = tempfile.TemporaryFile()
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                            cwd=cwd, env=env, preexec_fn=limits)
    hung = False
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() - start > timeout:
            hung = True
            os.killpg(proc.pid, signal.SIGKILL)
            pid, status, usage = os.wait4(proc.pid, 0)
            break
        time.sleep(0.02)
    proc.returncode = 0  # reaped here
    seconds = time.monotonic() - start
    err.seek(0)
    text = err.read().decode("utf-8", "replace")
    tail = text[-300:].strip().replace("\n", " | ")
    # A task runs in a child process: its crash or runaway ends only the
    # task, and the program says so.
    child_crash = re.search(r"stopped unexpectedly \(signal (\d+)\)", text)
    if hung:
        verdict = "hang"
    elif os.WIFSIGNALED(status):
        verdict = "signal %d" % os.WTERMSIG(status)
    elif child_crash:
        verdict = "signal %s in a task" % child_crash.group(1)
    elif "stopped responding" in text:
        verdict = "hang in a task"
    else:
        verdict = "exit %d" % os.WEXITSTATUS(status)
    return verdict, usage.ru_maxrss / 1024.0, seconds, tail


def make_clips(folder):
    recipes = [
        ("a.mp4", ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                   "-shortest"]),
        ("b.mkv", ["-f", "lavfi", "-i", "testsrc2=size=256x144:rate=30:duration=2", "-c:v", "mpeg4"]),
        ("c.avi", ["-f", "lavfi", "-i", "testsrc=size=176x144:rate=15:duration=2", "-f", "lavfi", "-i",
                   "sine=duration=2", "-c:v", "mjpeg", "-c:a", "pcm_s16le", "-shortest"]),
    ]
    clips = []
    for name, args in recipes:
        path = os.path.join(folder, name)
        subprocess.run(["ffmpeg", "-v", "error", "-y"] + args + [path], check=True)
        clips.append(path)
    return clips


def mutate(data, rng):
    data = bytearray(data)
    kind = rng.choice(["flip", "truncate", "zero", "duplicate", "huge", "mix"])
    n = len(data)
    if kind in ("flip", "mix"):
        for _ in range(rng.randint(1, 64)):
            i = rng.randrange(n)
            data[i] ^= 1 << rng.randrange(8)
    if kind == "truncate":
        del data[rng.randrange(1, n):]
    if kind in ("zero", "mix"):
        i = rng.randrange(n)
        length = rng.randint(1, 4096)
        data[i:i + length] = bytes(min(length, n - i))
    if kind == "duplicate":
        i = rng.randrange(n)
        j = rng.randrange(n)
        data[j:j] = data[i:i + rng.randint(1, 8192)]
    if kind in ("huge", "mix"):
        for _ in range(rng.randint(1, 8)):
            i = rng.randrange(0, max(1, min(n, 8192) - 4)) & ~3
            data[i:i + 4] = struct.pack(">I", rng.choice([0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x00FFFFFF]))
    return kind, bytes(data)


def png(width, height, body=True):
    """A PNG of `width` x `height` (RGBA); with body False its header and a cut data chunk."""

    def chunk(tag, payload):
        return struct.pack(">I", len(payload)) + tag + payload + struct.pack(">I", zlib.crc32(tag + payload))

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    if body:
        raw = b"".join(b"\x00" + bytes(4 * width) for _ in range(height))
        data += chunk(b"IDAT", zlib.compress(raw, 1))
    else:
        data += chunk(b"IDAT", b"\x78\x01")
    return data + chunk(b"IEND", b"")


def gif(frames):
    """A 1x1 GIF animation with `frames` frames."""
    out = bytearray(b"GIF89a" + struct.pack("<HH", 1, 1) + b"\x80\x00\x00" + b"\x00\x00\x00\xff\xff\xff")
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for _ in range(frames):
        out += b"\x21\xf9\x04\x00\x02\x00\x00\x00"
        out += b"\x2c" + struct.pack("<HHHH", 0, 0, 1, 1) + b"\x00" + b"\x02\x02\x44\x01\x00"
    return bytes(out + b"\x3b")


def text_layer(**fields):
    layer = {"kind": "text", "Lines": ["Sample"]}
    layer.update(fields)
    return layer


def shape_layer(**fields):
    layer = {"kind": "shape", "ShapeKind": 0, "Points": [[10, 10], [100, 80]]}
    layer.update(fields)
    return layer


def hostile_templates(folder, rng, count):
    big_png = os.path.join(folder, "big.png")
    with open(big_png, "wb") as f:
        f.write(png(30000, 30000, body=False))
    mid_png = os.path.join(folder, "mid.png")
    with open(mid_png, "wb") as f:
        f.write(png(6000, 6000))
    many_gif = os.path.join(folder, "many.gif")
    with open(many_gif, "wb") as f:
        f.write(gif(5000))
    some_gif = os.path.join(folder, "some.gif")
    with open(some_gif, "wb") as f:
        f.write(gif(900))

    def far(k):
        return [[rng.choice([-32767, 32767, rng.uniform(-32767, 32767)]),
                 rng.choice([-32767, 32767, rng.uniform(-32767, 32767)])] for _ in range(k)]

    fixed = [
        ("text 100x10000 W", [text_layer(Lines=["W" * 10000] * 100, FontSize=12)]),
        ("text 1000x10000 W", [text_layer(Lines=["W" * 10000] * 1000, FontSize=12)]),
        ("text 1000x10000 tiny", [text_layer(Lines=["W" * 10000] * 1000, FontSize=1)]),
        ("text outlined", [text_layer(Lines=["W" * 10000] * 200, Stroke=True, StrokeWidth=1000)]),
        ("text outlined tiny", [text_layer(Lines=["W" * 1000] * 1000, FontSize=1, Stroke=True, StrokeWidth=10)]),
        ("text arc", [text_layer(Lines=["W" * 10000] * 300, Circle=True, CircleRadiusX=100000,
                                 CircleRadiusY=100000)]),
        ("text scroll", [text_layer(Lines=["W" * 10000] * 300, Scroll=True, ScrollLength=100000)]),
        ("text tiled", [text_layer(Lines=["W" * 10000] * 300, Tile=True, Rotation=45)]),
        ("text huge font", [text_layer(Lines=["W" * 100] * 10, FontSize=100000)]),
        ("text shadow rotated", [text_layer(Lines=["\u0645\u0631\u062d\u0628\u0627 e\u0301" * 1000] * 100,
                                            Shadow=True, ShadowDistance=-1000, Rotation=359)]),
        ("shape 100k far wide", [shape_layer(Points=far(100000), LineWidth=1000)]),
        ("shape 100k closed filled", [shape_layer(Points=far(100000), LineWidth=1000, Closed=True,
                                                  Filled=True)]),
        ("shape bezier 100k", [shape_layer(ShapeKind=1, Points=far(100000), LineWidth=1000, Arrow=True,
                                           ArrowSize=1000)]),
        ("shape ellipse far", [shape_layer(ShapeKind=3, Points=[[-32767, -32767], [32767, 32767]],
                                           LineWidth=1000, Filled=True)]),
        ("picture 30000 square", [{"kind": "image", "FileName": big_png}]),
        ("picture 6000 square", [{"kind": "image", "FileName": mid_png}]),
        ("picture 5000 frames", [{"kind": "image", "FileName": many_gif}]),
        ("picture 900 frames", [{"kind": "image", "FileName": some_gif, "Loop": True}]),
        ("many layers", [text_layer(Lines=["x" * 100]) for _ in range(1000)]),
    ]
    templates = []
    for name, layers in fixed:
        templates.append((name, json.dumps({"version": 1, "layers": layers})))
    # Keys at the limit and structural garbage.
    templates.append(("100k keys", json.dumps({"layers": [text_layer(keys=[{"KeyTime": i, "Opacity": i % 256}
                                                                         for i in range(100000)])]})))
    templates.append(("deep nesting", "[" * 100000 + "]" * 100000))
    templates.append(("huge numbers", json.dumps({"layers": [text_layer(FontSize=1e308, PosX=-1e308)]})))
    templates.append(("not json", "\x00\xff" * 1000))
    templates.append(("future version", json.dumps({"version": 99, "layers": []})))
    fields = ["FontSize", "PosX", "PosY", "Opacity", "Rotation", "StrokeWidth", "ShadowDistance",
              "CharSpacing", "ScaleW", "ScaleH", "LineSpacing", "ScrollSpeed", "TileSpacing",
              "CircleStart", "CircleEnd", "ScrollLength"]
    values = [0, -1, 1, 255, 256, 1000, -1000, 100000, -100000, 2147483647, -2147483648, 1e20, 0.5, "x",
              None, [], {}]
    while len(templates) < count:
        layer = text_layer(Lines=["W" * rng.choice([1, 100, 10000])] * rng.choice([1, 10, 100]))
        for _ in range(rng.randint(1, 6)):
            layer[rng.choice(fields)] = rng.choice(values)
        for flag in ("Stroke", "Shadow", "Circle", "Scroll", "Tile", "Bold", "Italic", "AutoSize"):
            if rng.random() < 0.2:
                layer[flag] = True
        templates.append(("random %d" % len(templates), json.dumps({"version": 1, "layers": [layer]})))
    return templates


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--mutants", type=int, default=300)
    parser.add_argument("--templates", type=int, default=40)
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds per run")
    parser.add_argument("--convert-timeout", type=float, default=180.0,
                        help="seconds per convert run: a clip is 60 pictures at most, and a picture at the "
                             "template limits may take a few seconds")
    parser.add_argument("--mem-mb", type=int, default=8192, help="address space per run")
    parser.add_argument("--seed", type=int, default=20)
    parser.add_argument("--convert-every", type=int, default=5, help="convert every n-th mutant")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    cli = os.path.abspath(args.cli)
    work = tempfile.mkdtemp(prefix="stampel-soak-")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_CACHE_HOME=os.path.join(work, "cache"))
    outdir = os.path.join(work, "out")
    os.makedirs(outdir)
    results = []

    def record(what, args_list):
        timeout = args.convert_timeout if "convert" in args_list else args.timeout
        verdict, peak, seconds, tail = run(args_list, timeout, args.mem_mb, work, env)
        results.append((what, verdict, peak, seconds))
        bad = verdict.startswith("hang") or verdict.startswith("signal")
        if bad or peak > 1024:
            print("%-8s %-48s %7.0f MB %6.1f s  %s" % (verdict, what, peak, seconds, tail), flush=True)
        for name in os.listdir(outdir):
            os.remove(os.path.join(outdir, name))

    clips = make_clips(work)
    simple = os.path.join(work, "simple.json")
    with open(simple, "w") as f:
        json.dump({"version": 1, "layers": [text_layer(Lines=["Soak"], Stroke=True, Shadow=True),
                                            shape_layer(LineWidth=5)],
                   "output": {"Format": ".mp4"}}, f)
    png_out = os.path.join(work, "frame.png")

    for i in range(args.mutants):
        source = rng.choice(clips)
        with open(source, "rb") as f:
            kind, data = mutate(f.read(), rng)
        path = os.path.join(work, "m%04d%s" % (i, os.path.splitext(source)[1]))
        with open(path, "wb") as f:
            f.write(data)
        what = "mutant %d (%s of %s)" % (i, kind, os.path.basename(source))
        record(what + " probe", [cli, "probe", path])
        record(what + " render", [cli, "render", simple, "--input", path, "--at", "%.2f" % rng.uniform(0, 2.5),
                                  "--out", png_out])
        if i % args.convert_every == 0:
            record(what + " convert", [cli, "convert", simple, path, "--out-dir", outdir])
        os.remove(path)

    for i, (name, text) in enumerate(hostile_templates(work, rng, args.templates)):
        path = os.path.join(work, "t%03d.json" % i)
        with open(path, "w") as f:
            f.write(text)
        record("template %s options" % name, [cli, "options", path, clips[0]])
        record("template %s render" % name, [cli, "render", path, "--input", clips[0], "--at", "1", "--out",
                                            png_out])
        record("template %s convert" % name, [cli, "convert", path, clips[1], "--out-dir", outdir])

    crashes = sum(1 for r in results if r[1].startswith("signal"))
    hangs = sum(1 for r in results if r[1].startswith("hang"))
    peak = max(results, key=lambda r: r[2])
    slowest = max(results, key=lambda r: r[3])
    print("runs %d  crashes %d  hangs %d  peak %.0f MB (%s)  slowest %.1f s (%s)" % (
        len(results), crashes, hangs, peak[2], peak[0], slowest[3], slowest[0]))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if crashes or hangs else 0


if __name__ == "__main__":
    sys.exit(main())
