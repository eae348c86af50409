#!/usr/bin/env python3
"""The pxhost command held to its promises on its users' worst days:
full disks, damaged movies, the same file in and out, names in encoder
options, stops in every phase, leftovers of a killed run, long names,
several sound tracks, deep and alpha pictures, progress and time ranges.

One table of cases over small inputs ffmpeg makes at the start (damaged
mp4s are made by patching the named fields of a real one). Every run,
whatever the case, must end with one of pxhost's exit codes (0-9), every
line must start with "pxhost: " and none may show a Windows path; exit 0
needs the output under its name to be what the "wrote" line says, as
ffprobe counts it back (frames, size, the picture's duration within one
frame, the sound's within 0.1 s of the picture's); any other end needs
one line (besides the notes said before the run) and nothing under the
output's name nor in the run's temporary folder. A case adds what it
promises besides. Each run has a time limit, which guards against hangs
only.

The cases run in a Wine prefix of the test's own (made once beside the
build, OWN_BUILD/wineprefix), so that the cold start can be had by ending
that prefix's server without touching anyone else's.

  promises_test.py [--win32 BUILD] [--own-build DIR] [--only NAME...] [--list]
                   [--long] [--keep DIR]

--long adds the stop while the prefix is being made (about 30 s) and
more repeats. Small disks are tmpfs mounts where mount is allowed, else a
file-size limit; the summary says which ran.
"""

import argparse
import hashlib
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import command_run as cr  # noqa: E402
import movie_boxes as mb  # noqa: E402

STOPS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
STOP_LIMIT = 5.0      # seconds from a stop to the command's end: a hang check
PAGE = 4096
# What the line of a full disk (or of a file-size limit) says.
FULL = r"full|space|too large|cannot be written"


def ffmpeg(*args, cwd=None):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True, cwd=cwd, stdin=subprocess.DEVNULL)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_inputs(folder):
    """The small movies every case takes its inputs from."""
    lavfi = ["-f", "lavfi", "-i"]
    h264 = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"]
    at = lambda name: os.path.join(folder, name)  # noqa: E731
    ffmpeg(*lavfi, "testsrc=s=320x240:r=30000/1001", *lavfi, "sine=frequency=440", "-t", "2", *h264,
           "-c:a", "aac", at("sound.mp4"))
    ffmpeg("-i", at("sound.mp4"), "-c", "copy", "-movflags", "+faststart", at("fast.mp4"))
    ffmpeg("-t", "2", *lavfi, "testsrc=s=320x240:r=30000/1001", "-t", "0.5", *lavfi, "sine=frequency=440", *h264,
           "-c:a", "aac", at("short-sound.mp4"))
    data = open(at("fast.mp4"), "rb").read()
    open(at("half.mp4"), "wb").write(data[:len(data) // 2])
    valid = open(at("sound.mp4"), "rb").read()
    for name, kind, handler, value in (("stco-sound.mp4", b"stco", b"soun", 0xFFFFFFFF),
                                       ("stsz-sound.mp4", b"stsz", b"soun", 0),
                                       ("stts-sound.mp4", b"stts", b"soun", 1),
                                       ("stsz-picture.mp4", b"stsz", b"vide", 0)):
        open(at(name), "wb").write(mb.patch_mp4_count(valid, kind, handler, value))
    ffmpeg(*lavfi, "testsrc=s=320x240:r=25", "-frames:v", "60", "-c:v", "rawvideo", "-pix_fmt", "bgr24",
           at("frames.avi"))
    ffmpeg(*lavfi, "testsrc=s=1x1:r=25", "-frames:v", "10", "-c:v", "rawvideo", "-pix_fmt", "bgr24", at("tiny.avi"))
    ffmpeg(*lavfi, "testsrc=s=160x120:r=25", *lavfi, "sine=frequency=440:sample_rate=44100", *lavfi,
           "aevalsrc=sin(880*2*PI*t)|sin(660*2*PI*t):s=48000", "-t", "1", "-map", "0", "-map", "1", "-map", "2",
           *h264, "-c:a", "aac", at("two-tracks.mp4"))
    ffmpeg(*lavfi, "testsrc=s=160x120:r=25", *lavfi, "sine=frequency=440:sample_rate=48000", "-t", "1", *h264,
           "-c:a", "pcm_s16le", at("pcm.mov"))
    ffmpeg(*lavfi, "testsrc=s=160x120:r=25", "-t", "1", "-c:v", "libx264", "-preset", "veryfast",
           "-pix_fmt", "yuv420p10le", at("ten-bit-h264.mp4"))
    ffmpeg(*lavfi, "testsrc=s=160x120:r=25", "-t", "1", "-c:v", "libx265", "-preset", "ultrafast",
           "-x265-params", "log-level=error", "-pix_fmt", "yuv420p10le", at("ten-bit-hevc.mp4"))
    ffmpeg(*lavfi, "testsrc=s=160x120:r=25", "-t", "1", "-vf", "format=rgba,colorchannelmixer=aa=0.5",
           "-c:v", "qtrle", "-pix_fmt", "argb", at("alpha.mov"))
    ffmpeg(*lavfi, "testsrc=s=853x480:r=25", "-frames:v", "10", "-c:v", "libx264", "-preset", "veryfast",
           "-pix_fmt", "yuv444p", at("odd.mp4"))
    # Variable frame rate: ten frames at 0.1 s, then one every 0.04 s from
    # 1.012 s, in a millisecond time base, so that no frame falls on 1.5 or 2.5.
    ffmpeg(*lavfi, "testsrc=s=160x120:r=30", "-frames:v", "60", "-vf",
           "settb=1/1000,setpts='(if(lt(N,10),N*0.1,1.012+(N-10)*0.04))/TB'", "-fps_mode", "vfr",
           "-enc_time_base", "1:1000", *h264, "-video_track_timescale", "1000", at("vfr.mp4"))
    # Fewer frames than x264's look-ahead at its slowest preset: pxhost.exe
    # has handed them all over long before the encoder is done.
    ffmpeg(*lavfi, "testsrc2=s=640x480:r=30", "-frames:v", "50", "-c:v", "libx264", "-preset", "ultrafast",
           "-pix_fmt", "yuv420p", at("slow-to-encode.mp4"))
    # A damaged AVI: pxhost.exe's own refusal names it.
    avi = bytearray(open(at("frames.avi"), "rb").read())
    movi = avi.find(b"movi")
    avi[movi + 8:movi + 12] = b"\xff\xff\xff\x7f"
    open(at("damaged.avi"), "wb").write(bytes(avi))
    ffmpeg("-i", at("sound.mp4"), "-f", "rawvideo", "-pix_fmt", "bgr24", at("sound.bgr"))
    # Raw H.264: no times to find a frame by, so it is decoded in order into
    # the temporary folder.
    ffmpeg("-i", at("sound.mp4"), "-map", "0:v", "-c:v", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
           at("stream.h264"))


# -- small disks ------------------------------------------------------------------

class SmallDisk:
    """A folder whose disk holds `size` bytes: a tmpfs where mount is
    allowed, else the folder as it is and a file-size limit for the
    command (its signal ignored, so that the write fails as on a full
    disk)."""
    mode = None   # "tmpfs" or "file-size limit", chosen once by choose_mode

    @staticmethod
    def choose_mode(folder, wanted=None):
        os.makedirs(folder)
        mounted = wanted != "limit" and subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=%d" % PAGE, "tmpfs", folder], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if mounted:
            subprocess.run(["umount", folder])
        SmallDisk.mode = "tmpfs" if mounted else "file-size limit"

    def __init__(self, folder, size):
        self.folder, self.size, self.mounted = folder, size, False
        os.makedirs(folder, exist_ok=True)

    def __enter__(self):
        if SmallDisk.mode == "tmpfs":
            pages = max(1, self.size // PAGE)
            self.mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0777" % (pages * PAGE),
                                           "tmpfs", self.folder], stdin=subprocess.DEVNULL).returncode == 0
            if not self.mounted:
                raise RuntimeError("cannot mount a tmpfs on " + self.folder)
        return self

    def preexec(self):
        """What the command is started with: a file-size limit, or nothing."""
        return None if self.mounted else limited(self.size)

    def __exit__(self, *exc):
        if self.mounted:
            if subprocess.run(["umount", self.folder], stderr=subprocess.DEVNULL).returncode != 0:
                subprocess.run(["umount", "-l", self.folder], stderr=subprocess.DEVNULL)


def limited(size):
    """A preexec function: files of at most size bytes, SIGXFSZ ignored."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


# -- one case -----------------------------------------------------------------------

class Case(cr.RunFolders):
    """A case's folders, its inputs copied in from the shared ones."""

    def __init__(self, ctx, name):
        super().__init__(ctx.work, name, ctx.build)
        self.ctx = ctx

    def copy(self, name, as_name=None):
        shutil.copy(os.path.join(self.ctx.inputs, name), self.path(as_name or name))
        self.allowed.add(as_name or name)
        return as_name or name


def judge(case, run, output, codes=(0,), line=None, lines=(1,), keep=False, sound=None, frames=None,
          size=None, forbidden=()):
    """The checks every end must pass, then the case's own. output: the
    output's path as the case folder sees it."""
    problems = cr.code_problems(run) + cr.line_problems(run)
    if run.hung:
        return problems
    out = case.path(output) if output else None
    said = run.said()
    if run.code not in codes:
        problems.append("exit code %d, expected %s" % (run.code, " or ".join(str(c) for c in codes)))
    for pattern in forbidden:
        if any(re.search(pattern, l) for l in run.lines()):
            problems.append("a line matching %r" % pattern)
    if run.code == 0:
        if out:
            problems += cr.written_problems(run, out, expect_sound=sound)
            wrote = cr.wrote_line(run)
            if wrote and frames is not None and wrote[1] != frames:
                problems.append("%d frames written, the input has %d" % (wrote[1], frames))
            told = "the line says %dx%d" % wrote[2:4] if wrote else ""
            if wrote and size is not None and wrote[2:4] != size and not any(told in p for p in problems):
                problems.append("%s, the output must be %dx%d" % (told, *size))
        left = case.left(run, output)
    else:
        if len(said) not in lines:
            problems.append("%d lines, expected %s" % (len(said), " or ".join(str(n) for n in lines)))
        if line and not any(re.search(line, l) for l in said):
            problems.append("no line matching %r" % line)
        if any(cr.WROTE.match(l) for l in run.lines()):
            problems.append("a \"wrote\" line, and exit code %d" % run.code)
        logs = cr.logs_named(said)
        if keep and out:
            problems += cr.kept_problems(run, out)
            left = case.left(run, output, logs)
        else:
            left = case.left(run, None, logs)
    if left:
        problems.append("left behind: " + ", ".join(left))
    stray = cr.programs_left(run)
    if stray:
        problems.append("programs of the run still run after its end: " + ", ".join(stray))
    return problems


def plain(ctx, name, args, output, limit=60, stdin_data=None, **expect):
    """A case of one run and the checks."""
    case = Case(ctx, name)
    run = case.start([a.format(i=ctx.inputs, bin=ctx.bin) for a in args], stdin_data=stdin_data)
    run.wait(limit)
    return judge(case, run, output, **expect), run


# -- the cases ----------------------------------------------------------------------

def disk_cases(ctx):
    """Full disks: the output's as it fills at the very end and during the
    run (with and without --keep-partial), the temporary folder's before
    and during the run, and two commands sharing one."""
    results = []
    reference = Case(ctx, "disk-reference")
    run = reference.start(["-p", "PXINV", "-i", ctx.inputs + "/frames.avi", "-o", "out.mp4"])
    run.wait(60)
    if run.code != 0 or not os.path.exists(reference.path("out.mp4")):
        return [("output disk: the reference run", ["exit %s: %s" % (run.code, run.text())], run)]
    reference_bytes = open(reference.path("out.mp4"), "rb").read()
    size = len(reference_bytes)
    # tmpfs counts whole pages: one page short of the file fails its last
    # page, the index at the end of the mp4; a file-size limit, its last bytes.
    at_end = (size + PAGE - 1) // PAGE * PAGE - PAGE if SmallDisk.mode == "tmpfs" else size - 64
    for name, room, keep in (("output disk fills at the very end", at_end, False),
                             ("output disk fills during the run", size // 2, False),
                             ("output disk fills during the run, --keep-partial", size // 2, True)):
        case = Case(ctx, name.replace(" ", "-").replace(",", ""))
        with SmallDisk(case.path("disk"), room) as disk:
            case.allowed.add("disk")
            args = ["-p", "PXINV", "-i", ctx.inputs + "/frames.avi", "-o", "disk/out.mp4"] + \
                (["--keep-partial"] if keep else [])
            run = case.start(args, preexec=disk.preexec())
            run.wait(60)
            problems = judge(case, run, "disk/out.mp4", codes=(5,), line=FULL,
                             lines=(1, 2) if keep else (1,), keep=keep)
            problems += ["left on the small disk: " + n for n in cr.leftovers(case.path("disk"), {"out.mp4"} if keep else ())]
            written = case.path("disk/out.mp4")
            if run.code == 0 and os.path.exists(written) and not cr.written_problems(run, written):
                made = open(written, "rb").read()
                if len(made) <= room and not reference_bytes.startswith(made):
                    # Not the reference cut short but another encoding of it
                    # that fitted: the disk did not fill.
                    problems = ["the disk did not fill (the output is %d bytes, the reference %d): no test" %
                                (len(made), size)]
        results.append((name + " (%s)" % SmallDisk.mode, problems, run))

    # The temporary folder: too small before the run, filling during it.
    case = Case(ctx, "temp-disk-too-small")
    with SmallDisk(case.tmp, 1 << 20) as disk:
        run = case.start(["-p", "PXINV", "-i", ctx.inputs + "/stream.h264", "-o", "out.mp4"],
                         preexec=disk.preexec())
        run.wait(60)
        results.append(("temporary disk too small for the decoded frames (%s)" % SmallDisk.mode,
                        judge(case, run, "out.mp4", codes=(5,), line=FULL), run))
    # Raw frames from a pipe without a count: nothing can be checked first.
    case = Case(ctx, "temp-disk-fills")
    raw = open(os.path.join(ctx.inputs, "sound.bgr"), "rb").read()
    with SmallDisk(case.tmp, 2 << 20) as disk:
        run = case.start(["-p", "PXINV", "-i", "-", "--size", "320x240", "-o", "out.mp4"], stdin_data=raw,
                         preexec=disk.preexec())
        run.wait(60)
        results.append(("temporary disk fills during the run (%s)" % SmallDisk.mode,
                        judge(case, run, "out.mp4", codes=(5,), line=FULL), run))
    # Two commands at once, room for one run's frames (13.2 MB) in the folder they share.
    if SmallDisk.mode == "tmpfs":
        shared = Case(ctx, "temp-disk-shared")
        with SmallDisk(shared.tmp, 20 << 20):
            cases = [Case(ctx, "temp-disk-shared-%d" % k) for k in (1, 2)]
            runs = []
            for c in cases:
                os.rmdir(c.tmp)
                c.tmp = shared.tmp
                runs.append(c.start(["-p", "PXINV", "-i", ctx.inputs + "/stream.h264", "-o", "out.mp4"]))
            for c, r in zip(cases, runs):
                r.wait(60)
            for k, (c, r) in enumerate(zip(cases, runs)):
                problems = judge(c, r, "out.mp4", codes=(0, 5), line=FULL)
                results.append(("two commands at once on a temporary disk for one: command %d" % (k + 1),
                                problems, r))
    return results


def damaged_sound_cases(ctx):
    """Damaged sound tracks: every frame, with or without a line about the
    sound, or a refusal; never fewer frames under exit 0."""
    results = []
    for name in ("stco-sound.mp4", "stsz-sound.mp4", "stts-sound.mp4"):
        problems, run = plain(ctx, "damaged-" + name, ["-p", "PXINV", "-i", "{i}/" + name, "-o", "out.mp4"],
                              "out.mp4", codes=(0, 1, 2, 3, 4, 5, 6, 7), frames=60)
        results.append(("mp4 whose sound track's %s count is broken" % name[:4], problems, run))
    problems, run = plain(ctx, "short-sound", ["-p", "PXINV", "-i", "{i}/short-sound.mp4", "-o", "out.mp4"],
                          "out.mp4", codes=(0, 1, 2, 3, 4, 5, 6, 7), frames=60)
    results.append(("sound of 0.5 s under 2 s of picture: every frame", problems, run))
    problems, run = plain(ctx, "damaged-stsz-picture", ["-p", "PXINV", "-i", "{i}/stsz-picture.mp4", "-o", "out.mp4"],
                          "out.mp4", codes=(3,))
    results.append(("mp4 whose picture track's stsz count is 0: refused", problems, run))
    problems, run = plain(ctx, "damaged-avi", ["-p", "PXINV", "-i", "{i}/damaged.avi", "-o", "out.mp4"],
                          "out.mp4", codes=(3,))
    results.append(("damaged AVI: pxhost.exe's refusal in the user's terms", problems, run))
    problems, run = plain(ctx, "output-folder-missing", ["-p", "PXINV", "-i", "{i}/frames.avi", "-o",
                                                         "no-such-folder/out.avi"], "no-such-folder/out.avi",
                          codes=(5,))
    results.append(("an AVI output in a folder that does not exist", problems, run))
    # A recording cut short: the frames that decode, as ffmpeg decodes them
    # (and one line says so), or a refusal of one line naming a log that
    # holds ffmpeg's own messages.
    case = Case(ctx, "damaged-half")
    run = case.start(["-p", "PXINV", "-i", ctx.inputs + "/half.mp4", "-o", "out.mp4"])
    run.wait(60)
    decoded = cr.decoded_frames(os.path.join(ctx.inputs, "half.mp4"))
    problems = judge(case, run, "out.mp4", codes=(0, 3), frames=decoded)
    if run.code == 0 and not any(re.search(r"cut short|damaged", l) for l in run.lines()):
        problems.append("the frames that decode are the movie, and no line says it is cut short")
    if run.code == 3:
        logs = cr.logs_named(run.said())
        if not logs:
            problems.append("the line names no log file")
        for log in logs:
            if not os.path.isfile(log) or os.path.getsize(log) == 0:
                problems.append("the log %s is not there or empty" % log)
    results.append(("mp4 cut in its second half: the frames that decode, or one line naming a log", problems, run))
    return results


def same_file_cases(ctx):
    """The input named again as the output: refused, the source untouched."""
    results = []
    for name, source, output, setup in (
            ("-i same.mp4 -o same.mp4 -y", "same.mp4", "same.mp4", None),
            ("-o ./tmp/../same.mp4", "same.mp4", "./tmp/../same.mp4", lambda c: os.mkdir(c.path("tmp"))),
            ("-o through a symbolic link", "same.mp4", "link.mp4", lambda c: os.symlink("same.mp4", c.path("link.mp4"))),
            ("-i same.avi -o same.avi -y (pxhost.exe's own)", "same.avi", "same.avi", None)):
        case = Case(ctx, "same-" + re.sub(r"[^a-z]+", "-", name.lower()).strip("-"))
        case.copy("sound.mp4" if source.endswith("mp4") else "frames.avi", source)
        if setup:
            setup(case)
        case.allowed |= {"tmp", "link.mp4"}
        before = digest(case.path(source))
        run = case.start(["-p", "PXINV", "-i", source, "-o", output, "-y"])
        run.wait(60)
        problems = judge(case, run, None, codes=(5,))
        if digest(case.path(source)) != before:
            problems.append("the source %s was changed" % source)
        results.append(("same file in and out: " + name, problems, run))
    return results


def encoder_option_cases(ctx):
    results = []
    for exists in (False, True):
        case = Case(ctx, "encoder-options-file" + ("-exists" if exists else ""))
        if exists:
            case.copy("pcm.mov", "victim.mp4")
            before = digest(case.path("victim.mp4"))
        run = case.start(["-p", "PXINV", "-i", ctx.inputs + "/sound.mp4", "-o", "out.mp4",
                          "--encoder-options", "-crf 20 victim.mp4"])
        run.wait(60)
        problems = judge(case, run, "out.mp4", codes=(2,), line=r"victim\.mp4")
        if exists and digest(case.path("victim.mp4")) != before:
            problems.append("victim.mp4 was changed")
        results.append(("a file name in --encoder-options%s" % (" (the file exists)" if exists else ""),
                        problems, run))
    problems, run = plain(ctx, "encoder-frames-5", ["-p", "PXINV", "-i", "{i}/sound.mp4", "-o", "out.mp4",
                                                    "--encoder-options", "-frames:v 5"], "out.mp4",
                          codes=tuple(range(10)))
    results.append(("--encoder-options \"-frames:v 5\": a documented end and one line", problems, run))
    return results


def keep_partial_cases(ctx):
    """--keep-partial after an input that stops half-way."""
    results = []
    raw = open(os.path.join(ctx.inputs, "sound.bgr"), "rb").read()
    half = raw[:30 * 320 * 240 * 3]
    for name, args, data in (
            ("a piped input that ends early", ["-i", "-", "--size", "320x240", "--frame-count", "60"], half),):
        for keep in (True, False):
            problems, run = plain(ctx, "input-fails-" + re.sub(r"\W+", "-", name) + ("-keep" if keep else ""),
                                  ["-p", "PXINV"] + args + ["-o", "out.mp4"] + (["--keep-partial"] if keep else []),
                                  "out.mp4", stdin_data=data, codes=(1, 3), lines=(1, 2) if keep else (1,),
                                  keep=keep)
            results.append(("%s%s" % (name, ", --keep-partial" if keep else ""), problems, run))
    return results


def tiny_avi_case(ctx, repeats):
    """A 1x1 uncompressed AVI to mp4, few frames: done every time."""
    failed = {}   # problem: the runs that had it
    shown = None  # a failing run, a hung one first
    for k in range(repeats):
        case = Case(ctx, "tiny-avi-%d" % k)
        run = case.start(["-p", "PXINV", "-i", ctx.inputs + "/tiny.avi", "--selection", "5", "-o", "out.mp4"])
        run.wait(10)
        problems = judge(case, run, "out.mp4", codes=(0,), size=(2, 2))
        for problem in problems:
            failed.setdefault(problem, []).append(k + 1)
        if problems and (shown is None or (run.hung and not shown.hung)):
            shown = run
    return [("1x1 AVI --selection 5 to mp4, %d times" % repeats,
             ["%s (run%s %s)" % (p, "s" if len(r) > 1 else "", ", ".join(map(str, r))) for p, r in failed.items()],
             shown)]


# The phases a stop can come in, each with what makes it (a cold Wine
# server, a source that answers nothing yet), the run that has it, and the
# sign that the command is in it (its children, its lines). A making gives
# what undoes it.
def cold(ctx, case):
    cr.end_wine_server(ctx.prefix)
    return None


def slow_source(ctx, case):
    """slow.mp4, a source that answers nothing yet, as a slow network file would."""
    os.mkfifo(case.path("slow.mp4"))
    held = os.open(case.path("slow.mp4"), os.O_RDWR | os.O_NONBLOCK)
    case.allowed.add("slow.mp4")
    return lambda: os.close(held)


def reached_encoder_alone(run):
    children = [cmd for _, cmd in run.children()]
    if any("pxhost.exe" in c for c in children):
        run.saw_pxhost = True
    # The encoder is the ffmpeg that writes the partial output.
    return getattr(run, "saw_pxhost", False) and not any("pxhost.exe" in c for c in children) and \
        any(c.startswith("ffmpeg") and ".pxhost-partial" in c for c in children)


def frames_made(count):
    """The sign that the plug-in has made `count` frames (its progress lines)."""
    def reached(run):
        done = [int(m.group(1)) for _, t in run.progress() for m in [re.search(r"(\d+)/\d+ frames", t)] if m]
        return bool(done) and max(done) >= count
    return reached


PHASES = [
    ("while the prefix warms", cold, ["-p", "PXINV", "-i", "{i}/sound.mp4", "-o", "out.mp4"],
     lambda r: r.has_child(r"wineserver|cmd /c exit")),
    ("while a pipe's decoder waits for its first bytes", slow_source, ["-p", "PXINV", "-i", "slow.mp4", "-o", "out.mp4"],
     lambda r: r.has_child(r"^ffmpeg .*-i slow\.mp4")),
    ("while the plug-in runs", None, ["-p", "{bin}/PXCPY.PXE", "-i", "{i}/sound.mp4", "-o", "out.mp4",
                                      "--progress", "lines"],
     lambda r: r.has_line(r"^pxhost: progress ")),
    ("after pxhost.exe has ended, while the encoder works", None,
     ["-p", "PXINV", "-i", "{i}/slow-to-encode.mp4", "-o", "out.mp4", "--encoder-options",
      "-preset placebo -threads 1"], reached_encoder_alone),
]


def stop(ctx, name, setup, args, reached, sig, keep=False, second=False, output="out.mp4", pass_ms=100):
    """One stop: the run started, the signal sent once the phase is
    reached, the end within STOP_LIMIT seconds."""
    case = Case(ctx, re.sub(r"\W+", "-", "stop-%s-%s%s" % (signal.Signals(sig).name, name, "-keep" if keep else "")))
    undo = setup(ctx, case) if setup else None
    run = case.start([a.format(i=ctx.inputs, bin=ctx.bin) for a in args] + (["--keep-partial"] if keep else []),
                     extra_env={"PXCPY_DELAY_MS": str(pass_ms)})
    try:
        if not run.wait_for(reached, 60):
            run.wait(60)
            return ["the phase was never reached (exit %s: %s)" % (run.code, run.text())], run
        run.send(sig)
        if second:
            time.sleep(0.05)
            run.send(sig)
        run.wait(STOP_LIMIT)
    finally:
        if undo:
            undo()
    problems = []
    if run.hung:
        problems.append("no end within %.0f s of %s" % (STOP_LIMIT, signal.Signals(sig).name))
    problems += judge(case, run, output, codes=(cr.EXIT_STOPPED,),
                      line=r"^pxhost: %s: .*stopped" % signal.Signals(sig).name, lines=(2,) if keep else (1,),
                      keep=keep, forbidden=(r"showed no dialog", r"^pxhost: wrote "))
    return problems, run


def stop_cases(ctx, rounds):
    results = []
    for phase, setup, args, reached in PHASES:
        for sig in STOPS:
            for k in range(rounds):
                problems, run = stop(ctx, phase + ("-%d" % k if rounds > 1 else ""), setup, args, reached, sig)
                results.append(("%s %s" % (signal.Signals(sig).name, phase), problems, run))
    problems, run = stop(ctx, "plug-in", None, PHASES[2][2], frames_made(10), signal.SIGINT, keep=True)
    results.append(("SIGINT while the plug-in runs, --keep-partial: two lines, the kept frames", problems, run))
    problems, run = stop(ctx, "bmp-folder", None, ["-p", "{bin}/PXCPY.PXE", "-i", "{i}/frames.avi", "-o", "out/",
                                                   "--progress", "lines"],
                         PHASES[2][3], signal.SIGINT, second=True, output="out/")
    results.append(("two SIGINTs to a BMP-folder run", problems, run))
    # A plug-in that makes no report for half a minute cannot hear the stop.
    problems, run = stop(ctx, "deaf-plug-in", None, PHASES[2][2], PHASES[2][3], signal.SIGINT, pass_ms=30000)
    results.append(("SIGINT while the plug-in makes no report for 30 s", problems, run))
    return results


def prefix_making_case(ctx):
    """A stop while the prefix is being made (the long form: ~30 s)."""
    build = os.path.join(ctx.work, "fresh-build")
    os.makedirs(build)
    for name in ("bin", "plug-ins"):
        os.symlink(os.path.join(ctx.win32, name), os.path.join(build, name))
    case = Case(ctx, "stop-while-the-prefix-is-made")
    case.win32_build = build
    run = case.start(["-p", "PXINV", "-i", ctx.inputs + "/sound.mp4", "-o", "out.mp4"])
    problems = []
    if run.wait_for(lambda r: r.has_line("making the Wine prefix"), 30):
        time.sleep(1)
        run.send(signal.SIGINT)
        run.wait(STOP_LIMIT)
        if run.hung:
            problems.append("no end within %.0f s of SIGINT" % STOP_LIMIT)
        problems += judge(case, run, "out.mp4", codes=(cr.EXIT_STOPPED,), line=r"SIGINT: .*stopped")
    else:
        run.wait(120)
        problems.append("no line about making the prefix (exit %s)" % run.code)
    # The prefix's making goes on by itself; it is the test's own to end.
    prefix = os.path.join(build, "wineprefix")
    deadline = time.monotonic() + 120
    while not os.path.exists(os.path.join(prefix, ".px-ready-null")) and time.monotonic() < deadline:
        time.sleep(0.5)
    cr.end_wine_server(prefix)
    return [("SIGINT while the prefix is being made", problems, run)]


def leftover_cases(ctx):
    """After kill -9 of a command, the next one removes what it left and
    says so in one line."""
    results = []
    for output in ("out.mp4", "out/"):
        case = Case(ctx, "killed-then-next-" + output.strip("/").replace(".", "-"))
        args = ["-p", ctx.bin + "/PXCPY.PXE", "-i", ctx.inputs + "/sound.mp4", "-o", output, "--progress", "lines"]
        run = case.start(args, extra_env={"PXCPY_DELAY_MS": "100"})
        # Under way, its partial output made.
        partial = case.path(output.rstrip("/") + ".pxhost-partial")
        if not run.wait_for(lambda r: r.has_line("progress") and os.path.exists(partial), 60):
            run.wait(60)
            results.append(("kill -9, then the next command (%s)" % output,
                            ["the run never got under way: " + run.text()], run))
            continue
        run.kill_hard()
        run.wait(10)
        # Its programs end with it.
        problems = ["programs of the killed command still run: " + p for p in cr.programs_left(run)]
        dead = cr.leftovers(case.dir) + ["TMPDIR/" + n for n in cr.leftovers(case.tmp)]
        if not dead:
            problems.append("the killed run left nothing to clean up (the case shows nothing)")
        nxt = case.start(["-p", "PXINV", "-i", ctx.inputs + "/sound.mp4", "-o", output])
        nxt.wait(60)
        problems += judge(case, nxt, output, codes=(0,))
        names = [os.path.basename(d.rstrip("/")) for d in dead]
        naming = [l for l in nxt.lines() if names and all(n in l for n in names)]
        if dead and len(naming) != 1:
            problems.append("not one line naming what the killed run left (%s)" % ", ".join(dead))
        results.append(("kill -9, then the next command (%s)" % output, problems, nxt))
    return results


def long_name_cases(ctx):
    results = []
    for ext in (".mp4", ".avi", "/"):
        name = "n" * (255 - len(ext.rstrip("/"))) + ext
        problems, run = plain(ctx, "long-name" + ext.replace(".", "-").replace("/", "-bmp"),
                              ["-p", "PXINV", "-i", "{i}/frames.avi", "--selection", "0-9", "-o", name],
                              name, codes=(0,))
        results.append(("a 255-byte output name (%s)" % ("BMP folder" if ext == "/" else ext), problems, run))
    return results


def sound_cases(ctx):
    results = []
    for name, extra, audio in (("two sound tracks to mkv", [], None),
                               ("--audio-track 2", ["--audio-track", "2"], [(48000, 2)]),
                               ("--audio-track none", ["--audio-track", "none"], []),
                               ("--audio-track all", ["--audio-track", "all"], [(44100, 1), (48000, 2)])):
        case = Case(ctx, "tracks-" + re.sub(r"\W+", "-", name))
        run = case.start(["-p", "PXINV", "-i", ctx.inputs + "/two-tracks.mp4", "-o", "out.mkv"] + extra)
        run.wait(60)
        problems = judge(case, run, "out.mkv", codes=(0,))
        p = cr.probe_movie(case.path("out.mkv")) if run.code == 0 and os.path.exists(case.path("out.mkv")) else None
        if p:
            got = [(a["sample_rate"], a["channels"]) for a in p["audio"]]
            if audio is None:
                if len(got) != 2 and not any(re.search(r"track|sound", l) for l in run.said()):
                    problems.append("%d sound tracks of 2, and no line names the one left out" % len(got))
            elif got != audio:
                problems.append("sound tracks %s, expected %s" % (got, audio))
        results.append((name, problems, run))
    case = Case(ctx, "pcm-mov")
    run = case.start(["-p", "PXINV", "-i", ctx.inputs + "/pcm.mov", "-o", "out.mov"])
    run.wait(60)
    problems = judge(case, run, "out.mov", codes=(0,), sound=True)
    p = cr.probe_movie(case.path("out.mov")) if run.code == 0 and os.path.exists(case.path("out.mov")) else None
    if p and [a["codec"] for a in p["audio"]] != ["pcm_s16le"]:
        problems.append("the sound is %s, not pcm_s16le copied" % [a["codec"] for a in p["audio"]])
    results.append(("PCM sound in a mov is copied", problems, run))
    return results


def depth_cases(ctx):
    """Pictures of more than 8 bits a colour or with alpha: one line says
    what the plug-ins see."""
    results = []
    for name, source, says in (("10-bit H.264", "ten-bit-h264.mp4", r"8 bits"),
                               ("10-bit HEVC", "ten-bit-hevc.mp4", r"8 bits"),
                               ("qtrle argb (alpha)", "alpha.mov", r"alpha")):
        case = Case(ctx, "depth-" + source.replace(".", "-"))
        run = case.start(["-p", "PXINV", "-i", ctx.inputs + "/" + source, "-o", "out.mp4"])
        run.wait(60)
        problems = judge(case, run, "out.mp4", codes=(0,), frames=25)
        told = [l for l in run.lines() if re.search(r"24[- ]bit", l) and re.search(says, l) and not cr.WROTE.match(l)]
        if len(told) != 1:
            problems.append("%d lines saying the plug-ins see 24-bit frames (%s), expected 1" % (len(told), says))
        results.append((name + ": one line on the 24-bit frames", problems, run))
    problems, run = plain(ctx, "odd-size", ["-p", "PXINV", "-i", "{i}/odd.mp4", "-o", "out.mp4"], "out.mp4",
                          codes=(0,), size=(854, 480))
    results.append(("853x480 to mp4 is said to be written as 854x480", problems, run))
    return results


def progress_case(ctx):
    """Progress by default when standard error is no terminal; the time left
    it shows is never more than a few times the real time left."""
    case = Case(ctx, "progress-default")
    run = case.start(["-p", ctx.bin + "/PXCPY.PXE", "-i", ctx.inputs + "/sound.mp4", "-o", "out.mp4"],
                     extra_env={"PXCPY_DELAY_MS": "50"})
    run.wait(60)
    problems = judge(case, run, "out.mp4", codes=(0,))
    shown = run.progress()
    if not shown:
        problems.append("no progress lines with standard error not a terminal")
    end = run.elapsed()
    for t, text in shown:
        m = re.search(r"(?:(\d+):)?(\d+):(\d\d) left", text)
        if not m:
            continue
        left = int(m.group(1) or 0) * 3600 + int(m.group(2)) * 60 + int(m.group(3))
        real = end - t
        if left > 3 * real + 2:
            problems.append("%r at %.1f s: %d s left shown, %.1f s left in fact" % (text, t, left, real))
            break
    return [("progress by default, with a true time left", problems, run)]


def frame_times(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
                          "-of", "csv=p=0", path], stdout=subprocess.PIPE, check=True).stdout.decode()
    return [float(x.strip(",")) for x in out.split() if x.strip(",")]


def frame_digests(path):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-pix_fmt",
                          "bgr24", "-"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL).stdout.decode()
    return [l.split(",")[-1].strip() for l in out.splitlines() if l and not l.startswith("#")]


def time_range_cases(ctx):
    """--ss/--to select the frames --selection would, by the movie's own
    timestamps (a variable-frame-rate mp4)."""
    times = frame_times(os.path.join(ctx.inputs, "vfr.mp4"))
    chosen = [k for k, t in enumerate(times) if 1.5 <= t < 2.5]
    first, last = chosen[0], chosen[-1]
    case = Case(ctx, "selection-reference")
    ref = case.start(["-p", "PXINV", "-i", ctx.inputs + "/vfr.mp4", "--selection", "%d-%d" % (first, last),
                      "-o", "ref.mkv", "--lossless"])
    ref.wait(60)
    results = []
    problems = judge(case, ref, "ref.mkv", codes=(0,), frames=len(chosen))
    if problems:
        return [("--selection %d-%d on a variable-rate mp4 (the reference)" % (first, last), problems, ref)]
    expected = frame_digests(case.path("ref.mkv"))
    for spelling in (("1.5", "2.5"), ("00:00:01.500", "00:00:02.500")):
        name = "--ss %s --to %s" % spelling
        problems, run = plain(ctx, "time-range-" + spelling[0].replace(":", "-"),
                              ["-p", "PXINV", "-i", "{i}/vfr.mp4", "--ss", spelling[0], "--to", spelling[1],
                               "-o", "out.mkv", "--lossless"], "out.mkv", codes=(0,), frames=len(chosen))
        out = os.path.join(ctx.work, "time-range-" + spelling[0].replace(":", "-"), "out.mkv")
        if run.code == 0 and os.path.exists(out) and frame_digests(out) != expected:
            problems.append("not the frames of --selection %d-%d" % (first, last))
        results.append((name + " selects frames %d-%d" % (first, last), problems, run))
    return results


# -- the table ---------------------------------------------------------------------

GROUPS = [
    ("stops", lambda ctx: stop_cases(ctx, 1)),
    ("disks", disk_cases),
    ("damaged", damaged_sound_cases),
    ("same-file", same_file_cases),
    ("encoder-options", encoder_option_cases),
    ("keep-partial", keep_partial_cases),
    ("tiny-avi", lambda ctx: tiny_avi_case(ctx, 100 if ctx.long else 20)),
    ("leftovers", leftover_cases),
    ("long-names", long_name_cases),
    ("sound", sound_cases),
    ("depth", depth_cases),
    ("progress", progress_case),
    ("time-range", time_range_cases),
]
LONG_GROUPS = [("stops-repeated", lambda ctx: stop_cases(ctx, 3)), ("prefix-making", prefix_making_case)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--win32", default=os.path.join(cr.ROOT, "build", "win32"))
    parser.add_argument("--own-build", help="the build folder of the test's own prefix (default: WIN32/promises)")
    parser.add_argument("--only", nargs="+", help="these groups alone")
    parser.add_argument("--list", action="store_true", help="list the groups")
    parser.add_argument("--long", action="store_true", help="the long form")
    parser.add_argument("--keep", help="keep the cases' folders here")
    parser.add_argument("--small-disks", choices=("tmpfs", "limit"), help="how small disks are made "
                        "(default: tmpfs where mount is allowed, else a file-size limit)")
    args = parser.parse_args()
    groups = GROUPS + (LONG_GROUPS if args.long else [])
    if args.list:
        print("\n".join(n for n, _ in GROUPS + LONG_GROUPS))
        return 0
    for program in ("ffmpeg", "ffprobe", "wine", "wineserver"):
        if not shutil.which(program):
            print("promises_test: %s is not installed" % program)
            return 77
    ctx = argparse.Namespace(long=args.long, win32=os.path.abspath(args.win32))
    ctx.bin = os.path.join(ctx.win32, "bin")
    ctx.build = cr.own_win32_build(ctx.win32, os.path.abspath(args.own_build or os.path.join(ctx.win32, "promises")))
    ctx.prefix = os.path.join(ctx.build, "wineprefix")
    started = time.monotonic()
    work = args.keep or tempfile.mkdtemp(prefix="pxhost-promises-")
    os.makedirs(work, exist_ok=True)
    ctx.work = work
    ctx.inputs = os.path.join(work, "inputs")
    os.makedirs(ctx.inputs)
    failed = passed = 0
    try:
        SmallDisk.choose_mode(os.path.join(work, "mount-check"), args.small_disks)
        make_inputs(ctx.inputs)
        for name, group in groups:
            if args.only and name not in args.only:
                continue
            for title, problems, run in group(ctx):
                if problems:
                    failed += 1
                    print("FAILED %s: %s" % (title, "; ".join(problems)))
                    if run is not None:
                        print("    exit %s, lines: %s" % (run.code, run.text()))
                        print("    repeat: %s" % run.repeat())
                else:
                    passed += 1
                    print("ok %s" % title)
                sys.stdout.flush()
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print("promises_test: %d passed, %d failed in %.0f s (small disks: %s)" %
          (passed, failed, time.monotonic() - started, SmallDisk.mode))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
