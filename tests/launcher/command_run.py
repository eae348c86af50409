"""The pxhost command (bin/pxhost) as its tests run and judge it: a run
with its lines read as they come, its children seen through /proc, stops
sent to it, a time limit that only guards against a hang, and the checks
every end must pass.

The rules, from `pxhost --help` and the README:
  - the exit code is one of pxhost.exe's, 0 to 9;
  - every line on standard error starts "pxhost: "; "pxhost: progress"
    lines are progress and are not counted;
  - exit 0: the output is under its name and is what the "wrote" line
    says, as ffprobe reads it back;
  - any other end: nothing under the output's name (nor a partial one),
    nothing left in the run's temporary folder or in /dev/shm.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import threading
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from wine_environment import wine_environment  # noqa: E402  (the one Wine environment)
COMMAND = os.path.join(ROOT, "bin", "pxhost")
EXIT_CODES = range(0, 10)
EXIT_STOPPED = 6

PROGRESS = re.compile(r"^pxhost: progress ")
# Lines said before the run about what it will do; a refusal or a stop is
# the one line besides them.
NOTES = re.compile(r"^pxhost: (decoded frames kept in |decoded in order into |no sound: |making the Wine prefix |note: |indexing )")
WROTE = re.compile(r"^pxhost: wrote (.+): (\d+) frames? of (\d+)x(\d+)\b")
KEPT = re.compile(r"\bkept (?:the )?(\d+) frames?\b[^;]*? in (\S.*)$")
# A Unix path that goes on with a Windows backslash, or a Wine drive path.
WINDOWS_PATH = re.compile(r"/[^\s:'\"]*\\|\b[A-Za-z]:\\")


def win32_environment(win32_build, tmpdir, extra=None):
    """The environment of one command: the build it runs, the temporary
    folder it keeps its frames in, and beside it the folder it keeps its
    logs in (not the user's own)."""
    env = dict(os.environ)
    env.update({"PXHOST_WIN32_BUILD": win32_build, "TMPDIR": tmpdir,
                "XDG_STATE_HOME": os.path.join(os.path.dirname(os.path.abspath(tmpdir)), "state")})
    env.pop("DISPLAY", None)
    env.update(extra or {})
    return env


def own_win32_build(win32_build, folder):
    """A build folder whose programs are those of win32_build but whose Wine
    prefix is its own, so that a test may end that prefix's server."""
    os.makedirs(folder, exist_ok=True)
    for name in ("bin", "plug-ins"):
        link = os.path.join(folder, name)
        if not os.path.islink(link):
            os.symlink(os.path.join(os.path.abspath(win32_build), name), link)
    prefix = os.path.join(folder, "wineprefix")
    subprocess.run([os.path.join(ROOT, "scripts", "wine-prefix"), prefix], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return folder


def end_wine_server(prefix):
    """Ends the Wine server of a prefix of the test's own: its next command
    starts cold."""
    subprocess.run(["wineserver", "-k"], env=wine_environment(prefix), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=wine_environment(prefix), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)


def shown(argv):
    """A command as a shell would take it back."""
    def quote(word):
        return word if re.fullmatch(r"[\w@%+=:,./-]+", word) else "'" + word.replace("'", "'\\''") + "'"
    return " ".join(quote(w) for w in argv)


class CommandRun:
    """One pxhost command, started at once, in a process group of its own."""

    def __init__(self, args, cwd, env, stdin=None, stdin_data=None, preexec=None):
        self.argv = [COMMAND] + list(args)
        self.cwd = cwd
        # What a repeat needs besides the words.
        self.shown_env = {k: v for k, v in env.items()
                          if k in ("PXHOST_WIN32_BUILD", "TMPDIR", "XDG_STATE_HOME") or k.startswith("PXCPY_")}
        self.started = time.monotonic()
        self.events = []     # (seconds since the start, line), every line of standard error
        self.signals = []    # (seconds since the start, signal name)
        self.code = None
        self.hung = False
        self.at_hang = []
        self.proc = subprocess.Popen(self.argv, cwd=cwd, env=env, start_new_session=True,
                                     stdin=subprocess.PIPE if stdin_data is not None else
                                     (stdin if stdin is not None else subprocess.DEVNULL),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=preexec)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # What the run's programs hold in /dev/shm, seen while it runs: what
        # is still there at its end is the run's leftover, whoever else on
        # the machine uses /dev/shm meanwhile.
        self.shm_seen = set()
        self.sampler = threading.Thread(target=self._sample_shm, daemon=True)
        self.sampler.start()
        self.feeder = None
        if stdin_data is not None:
            self.feeder = threading.Thread(target=self._feed, args=(stdin_data,), daemon=True)
            self.feeder.start()

    def _read(self):
        for raw in self.proc.stderr:
            self.events.append((time.monotonic() - self.started, raw.decode("utf-8", "replace").rstrip("\r\n")))

    def _sample_shm(self):
        while self.proc.poll() is None:
            self.shm_seen |= shm_held_by(session_programs(self.proc.pid))
            time.sleep(0.05)

    def _feed(self, data):
        try:
            self.proc.stdin.write(data)
        except (BrokenPipeError, OSError):
            pass
        try:
            self.proc.stdin.close()
        except (BrokenPipeError, OSError):
            pass

    # -- while it runs ------------------------------------------------------

    def running(self):
        return self.proc.poll() is None

    def children(self):
        """(pid, command line) of the command's children now."""
        found = []
        try:
            with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                pids = [int(p) for p in f.read().split()]
        except OSError:
            return found
        for pid in pids:
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    found.append((pid, f.read().replace(b"\0", b" ").decode("utf-8", "replace")))
            except OSError:
                pass
        return found

    def wait_for(self, test, limit):
        """Waits until test(self) holds, the command ends or limit seconds
        pass; true when test held while it ran."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if not self.running():
                return False
            if test(self):
                return True
            time.sleep(0.005)
        return False

    def has_child(self, pattern):
        return any(re.search(pattern, cmd) for _, cmd in self.children())

    def has_line(self, pattern):
        return any(re.search(pattern, text) for _, text in self.events)

    def send(self, sig, group=False):
        """A stop as a user sends it: kill PID, or the terminal's group."""
        if not self.running():
            return False
        self.signals.append((time.monotonic() - self.started, signal.Signals(sig).name))
        try:
            if group:
                os.killpg(self.proc.pid, sig)
            else:
                self.proc.send_signal(sig)
        except ProcessLookupError:
            return False
        return True

    def kill_hard(self):
        """kill -9 of the command alone; its run's programs end with it."""
        if self.running():
            os.kill(self.proc.pid, signal.SIGKILL)

    def wait(self, limit):
        """The exit code as a shell shows it (128 + the signal that ended
        it); None after a hang, the command then killed."""
        try:
            code = self.proc.wait(timeout=limit)
            self.code = 128 - code if code < 0 else code
        except subprocess.TimeoutExpired:
            self.hung = True
            self.at_hang = [cmd[:100] for _, cmd in self.children()]
            self.kill_hard()
            self.proc.wait()
        self.reader.join(timeout=5)
        self.sampler.join(timeout=5)
        if self.feeder:
            self.feeder.join(timeout=5)
        return None if self.hung else self.code

    # -- afterwards -----------------------------------------------------------

    def elapsed(self):
        return time.monotonic() - self.started

    def lines(self):
        """Every line of standard error but progress."""
        return [text for _, text in self.events if not PROGRESS.match(text)]

    def said(self):
        """The lines that count: neither progress nor the notes said before the run."""
        return [l for l in self.lines() if not NOTES.match(l)]

    def progress(self):
        return [(t, text) for t, text in self.events if PROGRESS.match(text)]

    def text(self):
        return " | ".join(self.lines())[:600]

    def repeat(self):
        """The command as it can be typed again."""
        return "(cd %s && %s %s)" % (shown([self.cwd]), " ".join("%s=%s" % (k, shown([v])) for k, v in
                                                               sorted(self.shown_env.items())), shown(self.argv))


class RunFolders:
    """A run's own folders: its working folder, where its output goes, and
    beside it its temporary folder (TMPDIR). What is in them afterwards
    besides the inputs and the output is what the run left."""

    def __init__(self, work, name, win32_build):
        self.dir = os.path.join(work, name)
        self.tmp = self.dir + ".tmp"
        self.win32_build = win32_build
        os.makedirs(self.dir)
        os.makedirs(self.tmp)
        self.allowed = set()   # names in dir that are not the run's leftovers

    def path(self, name):
        return os.path.join(self.dir, name)

    def start(self, args, extra_env=None, **kw):
        return CommandRun(args, self.dir, win32_environment(self.win32_build, self.tmp, extra_env), **kw)

    def left(self, run, output=None, logs=()):
        """What the run left beside its output, in its temporary folder (a
        folder once, unless a log a line names is in it) and in /dev/shm."""
        allowed = set(self.allowed)
        if output:
            allowed.add(os.path.basename(output.rstrip("/")))
        found = leftovers(self.dir, allowed)
        named = [os.path.relpath(l, self.tmp) for l in logs if l.startswith(self.tmp + "/")]

        def walk(rel):
            for n in sorted(os.listdir(os.path.join(self.tmp, rel))):
                r = os.path.join(rel, n) if rel else n
                full = os.path.join(self.tmp, r)
                if r in named:
                    continue
                if os.path.isdir(full) and any(l.startswith(r + "/") for l in named):
                    walk(r)
                elif os.path.isdir(full):
                    found.append("TMPDIR/%s/ (%d files)" % (r, sum(len(f) for _, _, f in os.walk(full))))
                else:
                    found.append("TMPDIR/" + r)
        walk("")
        return found + shm_left(run)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        shutil.rmtree(self.tmp, ignore_errors=True)


# -- what every end must pass ---------------------------------------------------

def line_problems(run):
    """The rules for the lines of any run."""
    problems = []
    for _, text in run.events:
        if not text.startswith("pxhost: "):
            problems.append("a line not of pxhost: %r" % text[:200])
        elif WINDOWS_PATH.search(text):
            problems.append("a Windows path in a line: %r" % text[:200])
    return problems


def code_problems(run):
    if run.hung:
        return ["no end within the time limit (killed; its programs then: %s)" %
                (" | ".join(run.at_hang) or "none")]
    if run.code not in EXIT_CODES:
        how = " (ended by %s)" % signal.Signals(run.code - 128).name if 128 < run.code < 160 else ""
        return ["exit code %s%s, none of pxhost's (0-9)%s" % (run.code, how, "" if run.said() else ", without a line")]
    return []


def wrote_line(run):
    """(name, frames, width, height) of the last "wrote" line, or None."""
    for text in reversed(run.lines()):
        m = WROTE.match(text)
        if m:
            return m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4))
    return None


def kept_line(run):
    """(frames, name) of the "kept the N frames" line, or None."""
    for text in reversed(run.lines()):
        m = KEPT.search(text)
        if m:
            return int(m.group(1)), m.group(2)
    return None


def ffprobe_json(path, *entries):
    done = subprocess.run(["ffprobe", "-v", "error", "-of", "json", *entries, path], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if done.returncode != 0:
        return None
    return json.loads(done.stdout.decode("utf-8", "replace") or "{}")


def fraction(text):
    try:
        num, den = (int(x) for x in str(text).split("/"))
        return num / den if num > 0 and den > 0 else None
    except ValueError:
        return None


def stream_start(stream):
    try:
        return float(stream.get("start_time"))
    except (TypeError, ValueError):
        return None


def stream_seconds(stream, fmt):
    """A stream's duration: its own; else Matroska's DURATION tag, or the
    file's, each the time of its end, less the stream's start."""
    if stream.get("duration") not in (None, "N/A"):
        return float(stream["duration"])
    end = None
    tag = (stream.get("tags") or {}).get("DURATION")
    if tag:
        h, m, sec = tag.split(":")
        end = int(h) * 3600 + int(m) * 60 + float(sec)
    elif fmt and fmt.get("duration") not in (None, "N/A"):
        end = float(fmt["duration"]) + (stream_start(fmt) or 0)
    if end is None:
        return None
    return end - (stream_start(stream) or 0)


def probe_movie(path):
    """What ffprobe reads back from a movie file: its first picture stream
    (frames counted by decoding) and its sound streams."""
    info = ffprobe_json(path, "-count_frames", "-show_entries",
                        "stream=index,codec_type,codec_name,width,height,r_frame_rate,avg_frame_rate,"
                        "nb_read_frames,duration,start_time,sample_rate,channels,pix_fmt:stream_tags=DURATION:"
                        "format=duration,start_time,format_name")
    if info is None:
        return None
    streams = info.get("streams", [])
    fmt = info.get("format", {})
    video = next((s for s in streams if s.get("codec_type") == "video"), None)
    audio = [s for s in streams if s.get("codec_type") == "audio"]
    result = {"video": None, "audio": [], "format": fmt.get("format_name", "")}
    if video:
        result["video"] = {"codec": video.get("codec_name"), "width": video.get("width"),
                           "height": video.get("height"), "frames": int(video.get("nb_read_frames") or 0),
                           "rate": fraction(video.get("r_frame_rate")) or fraction(video.get("avg_frame_rate")),
                           "average": fraction(video.get("avg_frame_rate")),
                           "seconds": stream_seconds(video, fmt), "start": stream_start(video),
                           "pix_fmt": video.get("pix_fmt")}
    for s in audio:
        result["audio"].append({"codec": s.get("codec_name"), "seconds": stream_seconds(s, None),
                                "start": stream_start(s),
                                "sample_rate": int(s.get("sample_rate") or 0), "channels": s.get("channels")})
    return result


def evenly_spaced(path, step):
    """Whether the picture's frames all come `step` seconds apart."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                          "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    times = sorted(float(t) for t in out.split() if t and t != "N/A")
    steps = [b - a for a, b in zip(times, times[1:])]
    return not steps or max(abs(d - step) for d in steps) < 2e-3


def sound_against_picture(path):
    """Where a movie's first sound track starts after its picture (its first
    packet from the picture's start on: sound lost before it is no sound),
    and how much sooner it ends, in seconds (0 when it does not, None
    unknown)."""
    p = probe_movie(path)
    if not p or not p["video"] or not p["audio"]:
        return None, None
    v, a = p["video"], p["audio"][0]
    late = None
    if v["start"] is not None:
        out = subprocess.run(["ffprobe", "-v", "quiet", "-select_streams", "a:0", "-show_entries", "packet=pts_time",
                              "-of", "csv=p=0", path], capture_output=True, text=True).stdout
        fields = (line.split(",")[0] for line in out.split())
        times = sorted(float(t) for t in fields if t and t != "N/A")
        within = [t for t in times if t >= v["start"] - 1e-3]
        late = within[0] - v["start"] if within else None
    ends = None
    if late is not None and a["seconds"] is not None and v["seconds"] is not None:
        ends = max(0.0, (v["start"] + v["seconds"]) - (a["start"] + a["seconds"]))
    return late, ends


def picture_problems(path, frames, width, height, expect_sound=None, said=(), source=None):
    """What is wrong with a movie file that should hold `frames` frames of
    width x height: ffprobe's count, size, duration (within one frame), and
    the sound's start and duration against the picture's (within 0.1 s; a
    `source` whose own sound starts later or ends sooner may pass that on).
    With expect_sound, a movie without sound needs a line about it."""
    if os.path.isdir(path):
        return folder_problems(path, frames, width, height)
    if path.endswith((".raw", ".bgr")):
        size = os.path.getsize(path)
        return [] if size == frames * width * height * 3 else \
            ["%s: %d bytes, not %d frames of %dx%d" % (os.path.basename(path), size, frames, width, height)]
    p = probe_movie(path)
    name = os.path.basename(path)
    if p is None or p["video"] is None:
        return ["%s: ffprobe reads no picture from it" % name]
    v = p["video"]
    problems = []
    if v["frames"] != frames:
        problems.append("%s: ffprobe decodes %d frames, the line says %d" % (name, v["frames"], frames))
    if (v["width"], v["height"]) != (width, height):
        problems.append("%s: %sx%s, the line says %dx%d" % (name, v["width"], v["height"], width, height))
    # Frames at one rate last that many frames; frames that keep a movie's
    # own varying times last what they last.
    if v["rate"] and evenly_spaced(path, 1.0 / v["rate"]) and v["seconds"] is not None and frames > 0:
        expected = frames / v["rate"]
        if abs(v["seconds"] - expected) > 1.0 / v["rate"] + 1e-3:
            problems.append("%s: the picture lasts %.3f s, %d frames at %.3f/s last %.3f s" %
                            (name, v["seconds"], frames, v["rate"], expected))
    source_late, source_short = sound_against_picture(source) if source and p["audio"] else (None, None)
    for k, a in enumerate(p["audio"]):
        late = a["start"] - v["start"] if a["start"] is not None and v["start"] is not None else None
        if late is not None and abs(late) > 0.1 and not (source_late is not None and abs(late - source_late) <= 0.1):
            problems.append("%s: sound track %d starts at %.3f s, the picture at %.3f s" %
                            (name, k + 1, a["start"], v["start"]))
        if a["seconds"] is None or v["seconds"] is None:
            continue
        short_said = any(re.search(r"sound ends .* before the picture", l) for l in said)
        # Sound that starts later as the source's does, and ends with it.
        as_source = source_late is not None and source_short is not None and late is not None and \
            abs((v["start"] + v["seconds"]) - (a["start"] + a["seconds"]) - source_short) <= 0.1
        if abs(a["seconds"] - v["seconds"]) > 0.1 and not (a["seconds"] < v["seconds"] and (short_said or as_source)):
            problems.append("%s: sound track %d lasts %.3f s, the picture %.3f s" %
                            (name, k + 1, a["seconds"], v["seconds"]))
    if expect_sound and not p["audio"] and not any("sound" in l for l in said):
        problems.append("%s: no sound, and no line says why" % name)
    return problems


def folder_problems(path, frames, width, height):
    files = sorted(f for f in os.listdir(path) if f.lower().endswith(".bmp"))
    problems = []
    if len(files) != frames:
        problems.append("%s/: %d BMP files, the line says %d frames" % (os.path.basename(path), len(files), frames))
    if files:
        info = ffprobe_json(os.path.join(path, files[0]), "-show_entries", "stream=width,height")
        s = (info or {}).get("streams", [{}])[0]
        if (s.get("width"), s.get("height")) != (width, height):
            problems.append("%s: %sx%s, the line says %dx%d" % (files[0], s.get("width"), s.get("height"),
                                                                width, height))
    return problems


def decoded_frames(path):
    """The frames ffmpeg decodes from a movie file (what a player shows)."""
    out = subprocess.run(["ffmpeg", "-v", "quiet", "-nostdin", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                          "-f", "framemd5", "-"], capture_output=True, text=True).stdout
    return sum(1 for l in out.splitlines() if l and not l.startswith("#"))


def written_problems(run, output, expect_sound=None, source=None):
    """Exit 0: the "wrote" line names the output and the output is what it
    says; its sound as the source's (picture_problems)."""
    wrote = wrote_line(run)
    if wrote is None:
        return ["exit 0 without a \"wrote\" line"]
    name, frames, width, height = wrote
    if not os.path.exists(output):
        return ["exit 0 and the line \"wrote %s\", but nothing is under that name" % name]
    return picture_problems(output, frames, width, height, expect_sound, run.lines(), source)


def kept_problems(run, output):
    """--keep-partial after a failure or a stop: the kept file holds the
    frames the line says, or nothing is there."""
    kept = kept_line(run)
    exists = os.path.exists(output)
    if kept is None:
        return ["%s kept without a line saying how many frames" % os.path.basename(output)] if exists else []
    if not exists:
        return ["the line says %d frames were kept, but nothing is under the output's name" % kept[0]]
    if kept[0] == 0:
        return []
    p = probe_movie(output) if not os.path.isdir(output) else None
    width = p["video"]["width"] if p and p["video"] else 0
    height = p["video"]["height"] if p and p["video"] else 0
    if os.path.isdir(output):
        first = sorted(os.listdir(output))[:1]
        info = ffprobe_json(os.path.join(output, first[0]), "-show_entries", "stream=width,height") if first else None
        s = (info or {}).get("streams", [{}])[0]
        width, height = s.get("width") or 0, s.get("height") or 0
    return picture_problems(output, kept[0], width, height)


def leftovers(folder, allowed=()):
    """What is in folder besides the allowed names (recursively listed once)."""
    found = []
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name in allowed:
            continue
        found.append(name + ("/" if os.path.isdir(os.path.join(folder, name)) else ""))
    return found


def session_programs(session):
    """The pids of the running programs of a session."""
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if len(fields) > 3 and fields[3] == str(session) and fields[0] != "Z":
            pids.append(int(pid))
    return pids


def shm_held_by(pids):
    """The entries of /dev/shm (files or folders) these programs have open
    or mapped, themselves or a file in them."""
    held = set()

    def note(name):
        if name.startswith("/dev/shm/"):
            held.add("/dev/shm/" + name[len("/dev/shm/"):].split("/", 1)[0].replace(" (deleted)", ""))
    for pid in pids:
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                try:
                    note(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
                except OSError:
                    pass
            with open("/proc/%d/maps" % pid) as f:
                for line in f:
                    fields = line.split(None, 5)
                    if len(fields) == 6:
                        note(fields[5].strip())
        except OSError:
            continue
    return held


def programs_left(run, grace=2.0):
    """Programs of the run still running after the command ended: those in
    the session it was started in (the Wine server and the prefix's
    services have sessions of their own). Waits up to grace seconds."""
    end = time.monotonic() + grace
    while True:
        found = []
        for pid in session_programs(run.proc.pid):
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    found.append("%d (%s)" % (pid, f.read().replace(b"\0", b" ").decode("utf-8", "replace")[:120]))
            except OSError:
                pass
        if not found or time.monotonic() > end:
            return found
        time.sleep(0.1)


def shm_left(run):
    """What the run held in /dev/shm and left there."""
    return sorted(p for p in run.shm_seen if os.path.exists(p))


def logs_named(lines):
    """The files a line names as a log (an absolute path ending in .log)."""
    return [m.group(0) for l in lines for m in re.finditer(r"/[^\s'\"():;,]+\.log\b", l)]
