"""Start-up of KivOne beside the desktop chat clients of Debian, each on the same Xvfb screen.

Every run starts one client with a fresh home, its own session bus and an unlocked
gnome-keyring, then watches the screen (Xvfb's framebuffer, mapped from its -fbdir file) every
20 ms. The client has settled once a picture that is not blank has stayed the same for HOLD
seconds; its time is the time of that picture's first frame, and its CPU time and memory are
taken when that frame was seen. A change of fewer than CARET_PIXELS pixels (a blinking text caret,
a small busy spinner in a status bar) does not count.

Usage: measure.py <kivone executable> <output dir> <runs>
"""
import re
import mmap
import os
import secrets
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

SCREEN = (1280, 1024)
TICK = 0.020          # seconds between two looks at the screen
HOLD = 1.0            # a picture unchanged this long is the settled screen
CARET_PIXELS = 400    # fewer changed pixels than this is the same picture (a blinking caret)
MIN_COLOURS = 16      # fewer distinct colours than this is blank (black root, an undrawn window)
LATER = 3.0           # seconds a settled screen is watched for once more, in one run per client
DEADLINE = 45.0       # a client not settled by then has failed this run
CLK_TCK = os.sysconf("SC_CLK_TCK")


class Framebuffer:
    """The screen's pixels, read straight from the XWD file Xvfb keeps them in."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.map = mmap.mmap(f.fileno(), 0, prot=mmap.PROT_READ)
        header = struct.unpack(">25I", self.map[:100])
        header_size, width, height, byte_order, bits, stride, ncolours = (
            header[0], header[4], header[5], header[7], header[11], header[12], header[19])
        if bits != 32:
            sys.exit(f"expected a 32-bit framebuffer, Xvfb made a {bits}-bit one")
        offset = header_size + ncolours * 12
        rows = np.frombuffer(self.map, dtype=np.uint8, count=stride * height, offset=offset)
        self.pixels = rows.reshape(height, stride)[:, :width * 4].view(
            "<u4" if byte_order == 0 else ">u4")

    def changed_pixels(self, picture):
        return int(np.count_nonzero(self.pixels != picture))

    def copy(self):
        return self.pixels.copy()

    def close(self):
        self.pixels = None
        self.map.close()


def blank(picture):
    return len(np.unique(picture[::2, ::2])) < MIN_COLOURS


def save_png(picture, path):
    rgb = (picture & 0xFFFFFF).astype("<u4").tobytes()
    Image.frombuffer("RGBX", (picture.shape[1], picture.shape[0]), rgb, "raw", "BGRX").convert("RGB").save(path)


def reap_children():
    try:
        while os.waitpid(-1, os.WNOHANG)[0]:
            pass
    except ChildProcessError:
        pass


class Processes:
    """The processes of one run: those it started itself, and every process whose environment
    carries the run's marker, which daemons keep when they detach and bus-activated services
    inherit from the bus."""

    def __init__(self, marker):
        self.needle = f"PEERS_RUN={marker}".encode() + b"\0"
        self.started = {}   # pid -> start time, of the processes the run started itself
        self.known = {}   # pid -> (start time, whether it belongs to the run); pids are reused

    def pids(self):
        found = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            pid = int(name)
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if fields[0] in "ZX":
                    continue
                began = fields[19]
                if self.started.get(pid) == began:
                    found.append(pid)
                    continue
                if self.known.get(pid, (None,))[0] != began:
                    with open(f"/proc/{pid}/environ", "rb") as f:
                        environ = f.read()
                    # A process in the middle of exec shows no environment yet: asked again next time.
                    if not environ:
                        continue
                    self.known[pid] = (began, self.needle in environ)
                if self.known[pid][1]:
                    found.append(pid)
            except (OSError, IndexError):
                continue
        return found

    def add(self, pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                self.started[pid] = f.read().rsplit(")", 1)[1].split()[19]
        except OSError:
            pass

    def usage(self, pids):
        """CPU seconds (with reaped children) and the sums of PSS and RSS in MB."""
        cpu = pss = rss = 0
        for pid in pids:
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                cpu += sum(int(v) for v in fields[11:15])
                with open(f"/proc/{pid}/smaps_rollup") as f:
                    for line in f:
                        if line.startswith("Pss:"):
                            pss += int(line.split()[1])
                        elif line.startswith("Rss:"):
                            rss += int(line.split()[1])
            except (OSError, IndexError):
                continue
        return {"cpu": cpu / CLK_TCK, "pss": pss / 1024, "rss": rss / 1024, "procs": len(pids)}

    def kill(self):
        for _ in range(50):
            pids = self.pids()
            if not pids:
                return
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.05)
            reap_children()
        sys.exit("could not end the processes of a run")


def environment(home, display, marker):
    env = {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "LANG": "C.UTF-8",
        "HOME": home,
        "XDG_CONFIG_HOME": f"{home}/.config",
        "XDG_DATA_HOME": f"{home}/.local/share",
        "XDG_CACHE_HOME": f"{home}/.cache",
        "XDG_STATE_HOME": f"{home}/.local/state",
        "XDG_RUNTIME_DIR": f"{home}/run",
        "XDG_SESSION_TYPE": "x11",
        "DISPLAY": display,
        "QT_QPA_PLATFORM": "xcb",
        "PEERS_RUN": marker,
    }
    for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        os.makedirs(env[key])
    os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
    return env


def start_bus(env):
    """The run's own session bus."""
    address = f"unix:path={env['XDG_RUNTIME_DIR']}/bus"
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    return subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--address={address}"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def start_keyring(env):
    """gnome-keyring unlocked on the run's bus, holding the Secret Service name before the clock starts."""
    deadline = time.monotonic() + 10
    while not os.path.exists(f"{env['XDG_RUNTIME_DIR']}/bus"):
        if time.monotonic() > deadline:
            sys.exit("the session bus did not start")
        time.sleep(0.01)
    subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"peers", env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20, check=True)
    ask = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
           "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"]
    while "boolean true" not in subprocess.run(ask, env=env, capture_output=True, text=True).stdout:
        if time.monotonic() > deadline:
            sys.exit("gnome-keyring did not take the Secret Service name")
        time.sleep(0.02)


def wait_blank_screen(fb, after="start", shot_dir=None):
    deadline = time.monotonic() + 10
    while np.count_nonzero(fb.pixels & 0xFFFFFF):
        if time.monotonic() > deadline:
            if shot_dir:
                save_png(fb.copy(), f"{shot_dir}/uncleared.png")
            sys.exit(f"the screen did not clear after {after} ({np.count_nonzero(fb.pixels & 0xFFFFFF)} pixels left)")
        time.sleep(0.05)


def changed_later(fb, picture, seconds):
    """When the screen changed from the settled picture within seconds from now, or None."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if fb.changed_pixels(picture) >= CARET_PIXELS:
            return time.monotonic()
        time.sleep(TICK)
    return None


def slug(name):
    """A name fit for a file or a D-Bus address (which a comma would break)."""
    return re.sub("[^a-z0-9]+", "-", name.lower()).strip("-")


def run_once(name, command, fb, display, shot=None):
    """Starts one client and watches it settle; returns its figures or None with a reason.
    With shot, the settled screen is saved there and the screen is watched for LATER seconds
    more, to tell whether the settled screen was really the client's first usable one."""
    marker = secrets.token_hex(8)
    home = tempfile.mkdtemp(prefix=f"peers-{slug(name)}-")
    procs = Processes(marker)
    try:
        env = environment(home, display, marker)
        procs.add(start_bus(env).pid)
        start_keyring(env)
        infrastructure = set(procs.pids())
        with open(f"{home}/client.log", "wb") as log:
            start = time.monotonic()
            client = subprocess.Popen(command, env=env, cwd=home, stdin=subprocess.DEVNULL,
                                      stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        procs.add(client.pid)
        picture, since, usage, checked_blank = None, start, None, False
        while True:
            now = time.monotonic()
            if picture is None or fb.changed_pixels(picture) >= CARET_PIXELS:
                picture, since, checked_blank = fb.copy(), now, False
                usage = procs.usage([p for p in procs.pids() if p not in infrastructure])
            elif now - since >= HOLD and not checked_blank:
                if not blank(picture):
                    break
                checked_blank = True
            if client.poll() is not None:
                with open(f"{home}/client.log", errors="replace") as log:
                    return None, f"{name} exited with {client.returncode} before settling: {log.read()[-1500:]}"
            if now - start > DEADLINE:
                if shot:
                    save_png(fb.copy(), shot.replace(".png", "-unsettled.png"))
                return None, f"{name} did not settle within {DEADLINE:.0f} s"
            time.sleep(max(0.0, now + TICK - time.monotonic()))
        figures = {"s": since - start, **usage}
        if shot:
            save_png(picture, shot)
            later = changed_later(fb, picture, LATER)
            if later is not None:
                time.sleep(HOLD)
                save_png(fb.copy(), shot.replace(".png", "-later.png"))
                figures["later"] = later - since
        return figures, None
    finally:
        procs.kill()
        shutil.rmtree(home, ignore_errors=True)
        wait_blank_screen(fb, name, os.path.dirname(shot) if shot else None)


def start_xvfb(fbdir):
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                             "-br", "-nocursor", "-fbdir", fbdir, "-nolisten", "tcp", "+extension", "GLX"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        sys.exit("Xvfb did not start")
    return xvfb, f":{number}"


# Rows measured alike but compared with no peer: what any Qt Quick window costs on this machine
# (Qt's defaults: OpenGL, which without a GPU is Mesa's llvmpipe), and the app made to draw with
# OpenGL too where it would choose Qt Quick's software renderer.
FLOOR = "Bare Qt Quick window (floor)"
OPENGL = "KivOne on OpenGL"


def main():
    kivone, bare, out, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    clients = [("KivOne", [kivone]),
               (FLOOR, [bare, "stay"]),
               (OPENGL, ["env", "QSG_RHI_BACKEND=opengl", kivone]),
               ("Quaternion", ["quaternion"]),
               ("nheko", ["nheko"]),
               ("NeoChat", ["neochat"]),
               ("Telegram Desktop", ["telegram-desktop"])]
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        if old.endswith(".png"):
            os.remove(f"{out}/{old}")
    fbdir = tempfile.mkdtemp(prefix="peers-fb-")
    xvfb, display = start_xvfb(fbdir)
    began, loads = time.monotonic(), [os.getloadavg()[0]]
    results = {name: [] for name, _ in clients}
    failures = {name: [] for name, _ in clients}
    try:
        fb = Framebuffer(f"{fbdir}/Xvfb_screen0")
        wait_blank_screen(fb)
        # One round unmeasured: the page cache then holds every client's libraries alike.
        for round_ in range(runs + 1):
            for name, command in clients:
                shot = f"{out}/{slug(name)}.png" if round_ == 1 else None
                figures, failure = run_once(name, command, fb, display, shot)
                if round_ == 0:
                    continue
                if figures:
                    results[name].append(figures)
                else:
                    failures[name].append(failure)
                    print(f"peers: {failure}", file=sys.stderr)
        fb.close()
    finally:
        xvfb.terminate()
        xvfb.wait(10)
        shutil.rmtree(fbdir, ignore_errors=True)
    loads.append(os.getloadavg()[0])
    report(clients, results, failures, runs, loads, time.monotonic() - began)


def report(clients, results, failures, runs, loads, took):
    print(f"Start-up beside the chat clients of Debian 12: {runs} interleaved runs each, one Xvfb screen "
          f"({SCREEN[0]}x{SCREEN[1]}, no window manager, Mesa), a fresh home, session bus and unlocked "
          f"gnome-keyring per run; no server for any client. Settled = the first frame of a picture that "
          f"then stays unchanged for {HOLD:.0f} s (screen read every {TICK * 1000:.0f} ms). CPU and memory "
          f"are the sums over the client's processes (with any the bus started for it) at that frame. "
          f"Load average {loads[0]:.1f} at the start, {loads[1]:.1f} at the end; {took:.0f} s in all.")
    print()
    print("| Client | Start → settled, s (median) | min–max | CPU user+sys, s | RSS, MB | PSS, MB | processes | runs |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    medians = {}
    for name, _ in clients:
        samples = results[name]
        if not samples:
            print(f"| {name} | failed | | | | | | 0/{runs} |")
            continue
        m = {key: statistics.median(s[key] for s in samples) for key in ("s", "cpu", "rss", "pss", "procs")}
        medians[name] = m
        times = [s["s"] for s in samples]
        print(f"| {name} | {m['s']:.2f} | {min(times):.2f}–{max(times):.2f} | {m['cpu']:.2f} | "
              f"{m['rss']:.0f} | {m['pss']:.0f} | {m['procs']:.0f} | {len(samples)}/{runs} |")
    print()
    print("RSS is the memory figure compared: PSS also splits the pages a client shares with any other "
          "process of the machine, so on a shared machine it moves with what else runs (Qt libraries of "
          "another program).")
    for name, _ in clients:
        for s in results[name]:
            if "later" in s:
                print(f"\n{name} changed again {s['later']:.1f} s after its settled frame (screenshot -later.png).")
    for name, reasons in failures.items():
        for reason in reasons:
            print(f"\n{reason.splitlines()[0]}")
    print()
    peers = {name: m for name, m in medians.items() if name not in ("KivOne", FLOOR, OPENGL)}
    if "KivOne" not in medians or not peers:
        print("No comparison: KivOne or every peer failed.")
        return
    own = medians["KivOne"]
    fastest = min(peers, key=lambda n: peers[n]["s"])
    lightest = min(peers, key=lambda n: peers[n]["rss"])
    print(f"@summary|start → first settled screen, s (goal ratio ≤ 0.8)|{own['s']:.2f}|fastest peer ({fastest})|"
          f"{peers[fastest]['s']:.2f}|{own['s'] / peers[fastest]['s']:.2f}")
    print(f"@summary|resident memory (RSS) at the first screen, MB (goal ratio ≤ 0.9)|{own['rss']:.0f}|"
          f"lightest peer ({lightest})|{peers[lightest]['rss']:.0f}|{own['rss'] / peers[lightest]['rss']:.2f}")
    if FLOOR in medians:
        floor = medians[FLOOR]
        print(f"@summary|bare Qt Quick window: start → settled, s (the floor of that ratio)|{floor['s']:.2f}|"
              f"fastest peer ({fastest})|{peers[fastest]['s']:.2f}|{floor['s'] / peers[fastest]['s']:.2f}")
        print(f"@summary|bare Qt Quick window: RSS, MB (the floor of that ratio)|{floor['rss']:.0f}|"
              f"lightest peer ({lightest})|{peers[lightest]['rss']:.0f}|{floor['rss'] / peers[lightest]['rss']:.2f}")


if __name__ == "__main__":
    main()
