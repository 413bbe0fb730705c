#!/usr/bin/env python3
"""Times quillmark-cli against the physical floor and its peers (see bench/run).

Every job runs its commands alternately (A B C A B C ...) so that the machine's
drift falls on all of them alike, after one untimed warm-up round, and prints
the median of each and its ratio to the floor. Before each timed command the
corpus is restored (quillmark-cli undo after its run, a fresh copy of the
peers' photos) and written back to disk with sync, so every run does the same
work.
"""

import argparse
import datetime
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHIFT_SECONDS = 3600
TOUCH_DATE = "2020-01-01 00:00:00"
UTIME_LOOP = """
import os, sys
step = 3600 * 10**9
def shift(path):
    st = os.stat(path)
    os.utime(path, ns=(st.st_atime_ns + step, st.st_mtime_ns + step))
for root, folders, files in os.walk(sys.argv[1]):
    shift(root)
    for name in files:
        shift(os.path.join(root, name))
"""


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default="build", help="holds bin/quillmark-cli (default build)")
    parser.add_argument("--corpus", help="default bench-corpus (bench-corpus-small with --small) beside the repository")
    parser.add_argument("--small", action="store_true",
                        help="a reduced corpus (a 2,000-file tree, 20 files of a kind), to check this script")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--reps", type=int, default=5, help="timed runs of each command (default 5)")
    parser.add_argument("--peer-files", type=int, default=100,
                        help="photos of each kind the peers work on (default 100; 1000 = all)")
    parser.add_argument("--jobs", default="tree,photos,raw,memory,bytes,formats")
    parser.add_argument("--floor-threads", type=int, default=15,
                        help="threads of the tree's parallel floor (default 15)")
    parser.add_argument("--cold", action="store_true", help="drop the page cache before every timed run")
    arguments = parser.parse_args()
    arguments.jobs = arguments.jobs.split(",")
    if arguments.corpus is None:
        name = "bench-corpus-small" if arguments.small else "bench-corpus"
        arguments.corpus = os.path.join(os.path.dirname(REPO), name)
    return arguments


# ------------------------------------------------------------------ running


class Outcome:
    def __init__(self, seconds, status, max_rss_kb, stderr):
        self.seconds, self.status, self.max_rss_kb, self.stderr = seconds, status, max_rss_kb, stderr


def run_timed(argv):
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=errors)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        text = errors.read().decode(errors="replace")
    return Outcome(seconds, process.returncode, usage.ru_maxrss, text)


def run_quietly(argv):
    result = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        print(f"  warning: {' '.join(argv[:3])}... exited {result.returncode}: {result.stderr.strip()[:300]}")
    return result.returncode


def settle(cold):
    os.sync()
    if cold:
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")


class Command:
    """One command of a job. `units` is the count its time is divided by."""

    def __init__(self, name, argv, units, prepare=None, after=None):
        self.name, self.argv, self.units = name, argv, units
        self.prepare = prepare or (lambda: None)
        self.after = after or (lambda: None)
        self.samples = []
        self.rss = []

    def run(self, cold, keep):
        self.prepare()
        settle(cold)
        outcome = run_timed(self.argv)
        if outcome.status != 0:
            print(f"  warning: {self.name} exited {outcome.status}: {outcome.stderr.strip()[:300]}")
        if keep:
            self.samples.append(outcome.seconds)
            self.rss.append(outcome.max_rss_kb)
        self.after()

    def median(self):
        return statistics.median(self.samples)

    def per_unit(self):
        return self.median() / self.units


UNSUPPORTED = "not supported by this build"


def run_job(title, commands, reps, cold, note="", missing=()):
    """Times the commands; `missing` names rows this build or peer cannot do,
    printed with the reason in place of figures."""
    print(f"\n== {title}" + (f" ({note})" if note else ""), flush=True)
    for command in commands:
        command.run(cold, keep=False)
    for _ in range(reps):
        for command in commands:
            command.run(cold, keep=True)
    floor = commands[0].per_unit()
    print(f"  {'command':<48} {'median s':>9} {'per file':>11} {'x floor':>8}   runs (s)")
    for command in commands:
        runs = " ".join(f"{s:.3f}" for s in command.samples)
        print(f"  {command.name:<48} {command.median():9.3f} {format_per_unit(command.per_unit()):>11}"
              f" {command.per_unit() / floor:8.2f}   {runs}")
    for name, reason in missing:
        print(f"  {name:<48} {reason}")
    return {command.name: command for command in commands}


def format_per_unit(seconds):
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.2f} ms"
    return f"{seconds * 1e6:.2f} us"


# ------------------------------------------------------------------ corpus


def read_corpus_info(corpus):
    with open(os.path.join(corpus, "corpus.txt")) as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def files_in(folder):
    return sorted(os.path.join(folder, name) for name in os.listdir(folder))


def content_hash(path):
    """The file's hash, read without moving its access time."""
    descriptor = os.open(path, os.O_RDONLY | os.O_NOATIME)
    with os.fdopen(descriptor, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def sample_state(paths, with_content):
    """Stamps to the second (Quillmark drops fractions) and content hashes of a
    few files, to check a restore."""
    state = {}
    for path in paths:
        st = os.stat(path)
        entry = (st.st_atime_ns // 10**9, st.st_mtime_ns // 10**9)
        if with_content:
            entry += (content_hash(path),)
        state[path] = entry
    return state


class Quillmark:
    """quillmark-cli run on a target, undone after each run and checked."""

    def __init__(self, cli, log, stamps, samples, with_content):
        self.cli, self.log, self.stamps = cli, log, stamps
        self.samples, self.with_content = samples, with_content
        self.before = None
        self.mismatches = 0
        self.undo_seconds = []

    def run_argv(self, path, extra=()):
        return [self.cli, "run", "--path", path, "--shift", "1", "--stamps", self.stamps, "--log", self.log,
                *extra]

    def command(self, name, path, units, extra=()):
        return Command(name, self.run_argv(path, extra), units, prepare=self.snapshot, after=self.undo)

    def snapshot(self):
        self.before = sample_state(self.samples, self.with_content)

    def undo(self):
        outcome = run_timed([self.cli, "undo", "--log", self.log])
        if outcome.status != 0:
            print(f"  warning: undo exited {outcome.status}: {outcome.stderr.strip()[:300]}")
        self.undo_seconds.append(outcome.seconds)
        after = sample_state(self.samples, self.with_content)
        self.mismatches += sum(1 for path in self.samples if after[path] != self.before[path])

    def report(self):
        verdict = "every sampled file restored" if self.mismatches == 0 else f"{self.mismatches} sampled files NOT restored"
        print(f"  quillmark-cli undo: median {statistics.median(self.undo_seconds):.3f} s; {verdict}")


def refresh_copies(source, target):
    def refresh():
        if os.path.isdir(target):
            shutil.rmtree(target)
        shutil.copytree(source, target)

    return refresh


def make_peer_sources(corpus, work, count):
    """Pristine copies of the first `count` photos of each kind, made once."""
    sources = {}
    for kind in ("xmp", "noxmp"):
        source = os.path.join(work, f"peer-source-{count}", kind)
        if not os.path.isdir(source):
            os.makedirs(source)
            for path in files_in(os.path.join(corpus, "photos", kind))[:count]:
                shutil.copy2(path, source)
        sources[kind] = source
    return sources


# ------------------------------------------------------------------ jobs


def tree_job(tools, corpus, arguments):
    tree = os.path.join(corpus, "tree")
    entries = sum(1 + len(files) for _, _, files in os.walk(tree))
    folders = files_in(os.path.join(tree, "g3"))
    sampled = os.path.join(tree, "g3", "d042")  # the reduced corpus has fewer folders
    sampled = sampled if sampled in folders else folders[len(folders) // 2]
    samples = files_in(sampled)[:20] + [os.path.join(tree, "g9")]
    quillmark = Quillmark(tools.cli, tools.log, "modified,access", samples, with_content=False)
    threads = arguments.floor_threads
    commands = [
        Command("floor (stat + utimensat)", [tools.floor, "tree", tree, str(SHIFT_SECONDS)], entries),
        Command(f"floor, {threads} threads (stat + utimensat)",
                [tools.floor, "tree", tree, str(SHIFT_SECONDS), str(threads)], entries),
    ]
    missing = []
    if tools.parallel:
        for jobs in (1, 4, 8):
            commands.append(quillmark.command(f"quillmark-cli --jobs {jobs} (modified,access +1 h)", tree,
                                              entries, ["--jobs", str(jobs)]))
    else:
        commands.append(quillmark.command("quillmark-cli run (modified,access +1 h)", tree, entries))
        missing = [(f"quillmark-cli --jobs {jobs}", UNSUPPORTED) for jobs in (4, 8)]
    commands += [
        Command("find -print0 | xargs -0 touch -m -d (fixed)",
                ["bash", "-c", f'find "$1" -print0 | xargs -0 touch -m -d "{TOUCH_DATE}"', "-", tree], entries),
        Command("python os.utime loop (+1 h)", [sys.executable, "-c", UTIME_LOOP, tree], entries),
    ]
    results = run_job(f"plain tree: {entries} entries (files and folders)", commands, arguments.reps,
                      arguments.cold, tools.cache_note, missing)
    quillmark.report()
    return results


def photo_job(tools, corpus, arguments, kind, peer_sources):
    folder = os.path.join(corpus, "photos", kind)
    photos = files_in(folder)
    offset = tools.info["exif_date_offset"]
    samples = photos[:: max(1, len(photos) // 20)]
    quillmark = Quillmark(tools.cli, tools.log, "modified,access,taken", samples, with_content=True)
    peer_count = len(os.listdir(peer_sources[kind]))
    peer_dir = os.path.join(tools.work, "peer", kind)
    peer_files = [os.path.join(peer_dir, os.path.basename(p)) for p in files_in(peer_sources[kind])]
    refresh = refresh_copies(peer_sources[kind], peer_dir)
    commands = [
        Command("floor (stat+utimensat, 64 KiB read, pwrite 19)",
                [tools.floor, "photos", folder, str(SHIFT_SECONDS), offset], len(photos)),
        quillmark.command("quillmark-cli run (modified,access,taken +1 h)", folder, len(photos)),
        Command(f"exiftool -AllDates+=1 ({peer_count} photos)",
                ["exiftool", "-q", "-q", "-overwrite_original_in_place", "-AllDates+=1", peer_dir],
                peer_count, prepare=refresh),
        Command(f"exiv2 -a 1 ad ({peer_count} photos)", ["exiv2", "-a", "1", "ad", *peer_files],
                peer_count, prepare=refresh),
    ]
    if kind == "noxmp":
        commands.insert(1, Command("floor, read to end (stat+utimensat, read)",
                                   [tools.floor, "raw", folder, str(SHIFT_SECONDS)], len(photos)))
    note = f"{tools.cache_note}; peers on {peer_count} of them, compared per photo"
    label = "with an XMP CreateDate" if kind == "xmp" else "without XMP (searched to the end)"
    results = run_job(f"photos {label}: {len(photos)} JPEG, 2-5 MB", commands, arguments.reps,
                      arguments.cold, note)
    quillmark.report()
    return results


def raw_job(tools, corpus, arguments):
    folder = os.path.join(corpus, "raw")
    raws = files_in(folder)
    samples = raws[::20]
    quillmark = Quillmark(tools.cli, tools.log, "modified,access,taken", samples, with_content=True)
    commands = [
        Command("floor (stat+utimensat, read to end)", [tools.floor, "raw", folder, str(SHIFT_SECONDS)],
                len(raws)),
        Command("cat > /dev/null", ["bash", "-c", 'cat "$@" > /dev/null', "-", *raws], len(raws)),
        quillmark.command("quillmark-cli run (modified,access,taken +1 h)", folder, len(raws)),
    ]
    size = os.path.getsize(raws[0]) // (1024 * 1024)
    results = run_job(f"raw files: {len(raws)} .nef of {size} MiB, no XMP", commands, arguments.reps,
                      arguments.cold, tools.cache_note)
    quillmark.report()
    return results


def peak_rss_kb(argv):
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-v", "-o", report.name, *argv],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report.read())
    return int(match.group(1)) if match else -1


def count_files(path):
    return sum(len(files) for _, _, files in os.walk(path))


def raw_label(corpus, name):
    folder = os.path.join(corpus, name)
    size = os.path.getsize(files_in(folder)[0]) / (1024 * 1024)
    return f"raw, {count_files(folder)} files of {size:g} MiB"


def memory_job(tools, corpus):
    """Peak resident sizes, keyed by case; the labels carry the corpus's own
    counts (the full corpus: 10,000 and 100,000 files, 1 and 25 MiB)."""
    print("\n== peak resident size of quillmark-cli run (/usr/bin/time -v)")
    small_tree, tree = os.path.join(corpus, "tree", "g0"), os.path.join(corpus, "tree")
    cases = [
        ("tree-small", f"tree, {count_files(small_tree):,} files", small_tree, "modified,access", []),
        ("tree", f"tree, {count_files(tree):,} files", tree, "modified,access", []),
        ("raw-small", raw_label(corpus, "raw-1m"), os.path.join(corpus, "raw-1m"), "modified,access,taken", []),
        ("raw", raw_label(corpus, "raw"), os.path.join(corpus, "raw"), "modified,access,taken", []),
        ("noxmp", f"photos, {count_files(os.path.join(corpus, 'photos', 'noxmp')):,} without XMP",
         os.path.join(corpus, "photos", "noxmp"), "modified,access,taken", []),
        ("tree-small-jobs8", f"tree, {count_files(small_tree):,} files, --jobs 8", small_tree, "modified,access",
         ["--jobs", "8"]),
        ("tree-jobs8", f"tree, {count_files(tree):,} files, --jobs 8", tree, "modified,access", ["--jobs", "8"]),
    ]
    figures = {}
    for key, label, path, stamps, extra in cases:
        if extra and not tools.parallel:
            print(f"  {label:<36} {UNSUPPORTED}")
            continue
        argv = [tools.cli, "run", "--path", path, "--shift", "1", "--stamps", stamps, "--log", tools.log, *extra]
        figures[key] = peak_rss_kb(argv)
        figures[key + "-label"] = label
        run_quietly([tools.cli, "undo", "--log", tools.log])
        print(f"  {label:<36} {figures[key]:>8} KiB")
    return figures


WRITE_CALL = re.compile(r"^(?:\d+\s+)?(p?writev?2?|pwrite64)\((\d+)<(.*?)>,.*\)\s+=\s+(\d+)")


def count_written(trace, files):
    """Bytes written by write-family calls, into the given files and elsewhere."""
    into_files, elsewhere, calls = {}, {}, 0
    with open(trace, errors="replace") as f:
        for line in f:
            match = WRITE_CALL.match(line)
            if not match:
                continue
            path, count = match.group(3), int(match.group(4))
            if path in files:
                into_files[path] = into_files.get(path, 0) + count
                calls += 1
            else:
                elsewhere[path] = elsewhere.get(path, 0) + count
    return into_files, elsewhere, calls


def traced_writes(argv, files):
    with tempfile.NamedTemporaryFile("r") as trace:
        subprocess.run(["strace", "-f", "-qq", "-y", "-o", trace.name,
                        "-e", "trace=write,pwrite64,writev,pwritev,pwritev2", *argv],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return count_written(trace.name, files)


def bytes_job(tools, corpus, peer_sources):
    print("\n== bytes written per photo (strace of the write calls)")
    figures = {}
    for kind in ("xmp", "noxmp"):
        folder = os.path.join(corpus, "photos", kind)
        photos = files_in(folder)
        argv = [tools.cli, "run", "--path", folder, "--shift", "1", "--stamps", "modified,access,taken",
                "--log", tools.log]
        into, elsewhere, calls = traced_writes(argv, set(photos))
        log_bytes = elsewhere.get(os.path.realpath(tools.log), 0) or os.path.getsize(tools.log)
        run_quietly([tools.cli, "undo", "--log", tools.log])
        per_photo = sum(into.values()) / len(photos)
        largest = max(into.values(), default=0)
        figures[kind] = (per_photo, largest, log_bytes / len(photos))
        print(f"  quillmark-cli, {kind:<6}: {per_photo:7.1f} bytes into each photo (largest {largest},"
              f" {calls / len(photos):.1f} write calls), log {log_bytes / len(photos):.1f} bytes per photo")
    for name, make_argv in (
        ("exiftool", lambda d, fs: ["exiftool", "-q", "-q", "-overwrite_original_in_place", "-AllDates+=1", d]),
        ("exiv2", lambda d, fs: ["exiv2", "-a", "1", "ad", *fs]),
    ):
        peer_dir = os.path.join(tools.work, "peer", "xmp")
        refresh_copies(peer_sources["xmp"], peer_dir)()
        peer_files = files_in(peer_dir)
        with tempfile.NamedTemporaryFile("r") as trace:
            subprocess.run(["strace", "-f", "-qq", "-y", "-o", trace.name,
                            "-e", "trace=write,pwrite64,writev,pwritev,pwritev2", *make_argv(peer_dir, peer_files)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _, elsewhere, _ = count_written(trace.name, set())
        written = sum(count for path, count in elsewhere.items() if path.startswith(peer_dir))
        print(f"  {name:<22}: {written / len(peer_files):10.0f} bytes per photo (whole file rewritten)")
    return figures


def syscall_profile(tools, corpus):
    print("\n== system calls per entry of quillmark-cli run (strace -c)")
    cases = [
        ("tree g0", os.path.join(corpus, "tree", "g0"), "modified,access"),
        ("photos xmp", os.path.join(corpus, "photos", "xmp"), "modified,access,taken"),
        ("raw", os.path.join(corpus, "raw"), "modified,access,taken"),
    ]
    for label, path, stamps in cases:
        entries = sum(1 + len(files) for _, _, files in os.walk(path))
        argv = [tools.cli, "run", "--path", path, "--shift", "1", "--stamps", stamps, "--log", tools.log]
        with tempfile.NamedTemporaryFile("r") as trace:
            subprocess.run(["strace", "-f", "-c", "-o", trace.name, *argv],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            counts = []
            for line in trace.read().splitlines():
                fields = line.split()
                if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                    counts.append((int(fields[3]), fields[-1]))
        run_quietly([tools.cli, "undo", "--log", tools.log])
        counts.sort(reverse=True)
        shown = ", ".join(f"{name} {calls / entries:.2f}" for calls, name in counts[:10])
        print(f"  {label:<11} ({entries} entries): {shown}")


# ------------------------------------------------------------------ formats


def supports_jobs(cli):
    """Whether this build's run takes --jobs (its help lists the option)."""
    result = subprocess.run([cli, "run", "--help"], capture_output=True, text=True)
    return re.search(r"(?<![\w-])--jobs\b", result.stdout + result.stderr) is not None


def read_formats(corpus):
    """Per format (in the corpus's order) its settings from formats.txt."""
    formats = {}
    with open(os.path.join(corpus, "formats", "formats.txt")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            name, dot, field = key.partition(".")
            if dot:
                formats.setdefault(name, {})[field] = value
    return formats


def taken_seconds(path, tag):
    """The file's date taken as exiftool reads it, in seconds, or None."""
    result = subprocess.run(["exiftool", "-s3", "-d", "%s", f"-{tag}", path], capture_output=True, text=True)
    text = result.stdout.strip()
    return int(text) if text.lstrip("-").isdigit() else None


def moves_taken(make_argv, sample, tag, work):
    """Whether the command moves the date taken of a copy of `sample` by the
    shift (so a build or peer that skips the format is not timed)."""
    probe = os.path.join(work, "probe")
    if os.path.isdir(probe):
        shutil.rmtree(probe)
    os.makedirs(probe)
    path = os.path.join(probe, os.path.basename(sample))
    shutil.copy2(sample, path)
    before = taken_seconds(path, tag)
    subprocess.run(make_argv(probe, [path]), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = taken_seconds(path, tag)
    shutil.rmtree(probe)
    return before is not None and after is not None and after - before == SHIFT_SECONDS


def format_peers(video):
    """The peers' commands on a folder and its files: name, row, argv maker
    (for videos exiftool also moves the track and media creation times, as
    Quillmark does)."""
    extra = ["-TrackCreateDate+=1", "-MediaCreateDate+=1"] if video else []
    return [
        ("exiftool", "exiftool -AllDates+=1" + (" +tracks" if video else ""),
         lambda folder, files: ["exiftool", "-q", "-q", "-overwrite_original_in_place", "-AllDates+=1", *extra,
                                folder]),
        ("exiv2", "exiv2 -a 1 ad", lambda folder, files: ["exiv2", "-a", "1", "ad", *files]),
    ]


def peer_copies(tools, folder, name, count):
    """Pristine copies of the first `count` files of a format, made once."""
    source = os.path.join(tools.work, f"peer-source-{count}", "formats", name)
    if not os.path.isdir(source):
        os.makedirs(source)
        for path in files_in(folder)[:count]:
            shutil.copy2(path, source)
    return source


def peer_bytes(make_argv, source, target):
    """Bytes a peer writes per file under its working folder (strace)."""
    refresh_copies(source, target)()
    files = files_in(target)
    with tempfile.NamedTemporaryFile("r") as trace:
        subprocess.run(["strace", "-f", "-qq", "-y", "-o", trace.name,
                        "-e", "trace=write,pwrite64,writev,pwritev,pwritev2", *make_argv(target, files)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, elsewhere, _ = count_written(trace.name, set())
    return sum(count for path, count in elsewhere.items() if path.startswith(target)) / len(files)


def format_job(tools, corpus, arguments, name, settings):
    folder = os.path.join(corpus, "formats", name)
    paths = files_in(folder)
    tag = settings["taken_tag"]
    probe_log = os.path.join(tools.work, "probe.log")
    qm_row = "quillmark-cli run (modified,access,taken +1 h)"

    def quillmark_argv(target, files):
        return [tools.cli, "run", "--path", target, "--shift", "1", "--stamps", "modified,access,taken",
                "--log", probe_log]

    supported = moves_taken(quillmark_argv, paths[0], tag, tools.work)
    peer_count = min(arguments.peer_files, len(paths))
    source = peer_copies(tools, folder, name, peer_count)
    peer_dir = os.path.join(tools.work, "peer", "formats", name)
    peer_files = [os.path.join(peer_dir, os.path.basename(p)) for p in files_in(source)]
    quillmark = Quillmark(tools.cli, tools.log, "modified,access,taken", paths[:: max(1, len(paths) // 10)],
                          with_content=True)
    commands = [Command("floor (stat+utimensat, pread, pwrite dates)",
                        [tools.floor, "dates", folder, str(SHIFT_SECONDS), settings["reads"], settings["writes"]],
                        len(paths))]
    missing = []
    if supported:
        commands.append(quillmark.command(qm_row, folder, len(paths)))
    else:
        missing.append((qm_row, UNSUPPORTED))
    peers = {}
    for peer, row, make_argv in format_peers(tag.startswith("QuickTime")):
        label = f"{row} ({peer_count} files)"
        if moves_taken(make_argv, paths[0], tag, tools.work):
            peers[peer] = (label, make_argv)
            commands.append(Command(label, make_argv(peer_dir, peer_files), peer_count,
                                    prepare=refresh_copies(source, peer_dir)))
        else:
            missing.append((label, "does not write this format's date taken"))
    size = int(settings["size"]) / 1e6
    note = f"{tools.cache_note}; floor reads {settings['reads']}, writes {settings['writes']}"
    results = run_job(f"{settings['label']}: {len(paths)} .{settings['extension']} of {size:.2f} MB", commands,
                      arguments.reps, arguments.cold, note, missing)
    floor = commands[0].name
    written = []
    if supported:
        quillmark.report()
        argv = quillmark.run_argv(folder)
        into, elsewhere, calls = traced_writes(argv, set(paths))
        log_bytes = elsewhere.get(os.path.realpath(tools.log), 0) or os.path.getsize(tools.log)
        run_quietly([tools.cli, "undo", "--log", tools.log])
        per_file = sum(into.values()) / len(paths)
        written.append(f"quillmark-cli {per_file:.1f} bytes into each file (largest {max(into.values(), default=0)}, "
                       f"{calls / len(paths):.1f} write calls) + {log_bytes / len(paths):.1f} log bytes")
    for peer, (label, make_argv) in peers.items():
        count = peer_bytes(make_argv, source, peer_dir)
        # exiv2 changes some formats through a memory map, which strace does not see.
        written.append(f"{peer} {count:.0f}" if count else f"{peer} none seen by strace (it writes through a memory map)")
    print("  bytes written per file: " + ("; ".join(written) if written else "none measured"))
    summary = f"{name}: "
    if supported:
        qm = find(results, "quillmark")
        summary += f"quillmark-cli {ratio(results, qm, floor):.2f} x the read floor"
        summary += "".join(f", {peer} {slower(ratio(results, label, qm))}" for peer, (label, _) in peers.items())
        summary += f"; {written[0]}"
    else:
        summary += f"quillmark-cli {UNSUPPORTED}; floor {format_per_unit(results[floor].per_unit())} per file"
        summary += "".join(f", {peer} {ratio(results, label, floor):.1f} x floor" for peer, (label, _) in peers.items())
    return summary


def slower(times):
    return f"{times:.0f} x slower" if times >= 10 else f"{times:.2f} x its time"


def formats_jobs(tools, corpus, arguments):
    return [format_job(tools, corpus, arguments, name, settings)
            for name, settings in read_formats(corpus).items()]


# ------------------------------------------------------------------ report


def ratio(results, name, over):
    return results[name].per_unit() / results[over].per_unit()


def find(results, prefix):
    return next(name for name in results if name.startswith(prefix))


def verdict(ok):
    return "met" if ok else "MISSED"


def summarize(all_results, memory, written, format_lines=()):
    lines = []
    if "tree" in all_results:
        r = all_results["tree"]
        qm, floor, touch, py = find(r, "quillmark"), find(r, "floor"), find(r, "find"), find(r, "python")
        lines.append(f"plain tree: quillmark-cli {ratio(r, qm, floor):.2f} x floor (target <= 1.15, "
                     f"{verdict(ratio(r, qm, floor) <= 1.15)}); xargs touch {ratio(r, touch, floor):.2f} x, "
                     f"python os.utime {ratio(r, py, floor):.2f} x; quillmark-cli faster than xargs touch: "
                     f"{verdict(ratio(r, qm, touch) < 1)}")
        threaded = find(r, "floor, ")
        line = f"plain tree in parallel: {threaded} {ratio(r, threaded, floor):.2f} x the one-thread floor; "
        if any("--jobs 8" in name for name in r):
            four, eight = find(r, "quillmark-cli --jobs 4"), find(r, "quillmark-cli --jobs 8")
            line += (f"quillmark-cli --jobs 4 {ratio(r, four, floor):.2f} x, --jobs 8 {ratio(r, eight, floor):.2f} x "
                     f"(target <= 0.35, {verdict(ratio(r, eight, floor) <= 0.35)})")
        else:
            line += f"quillmark-cli --jobs: {UNSUPPORTED}"
        lines.append(line)
    for kind in ("xmp", "noxmp"):
        key = f"photos-{kind}"
        if key not in all_results:
            continue
        r = all_results[key]
        qm, floor = find(r, "quillmark"), find(r, "floor (stat")
        ex, e2 = find(r, "exiftool"), find(r, "exiv2")
        line = (f"photos {kind}: quillmark-cli {ratio(r, qm, floor):.2f} x photo floor"
                + (f" (target <= 3, {verdict(ratio(r, qm, floor) <= 3)})" if kind == "xmp" else "")
                + f"; exiftool {ratio(r, ex, qm):.0f} x and exiv2 {ratio(r, e2, qm):.0f} x slower per photo")
        if kind == "noxmp":
            line += f"; {ratio(r, qm, find(r, 'floor, read')):.2f} x the read-to-end floor"
        lines.append(line)
    if "raw" in all_results:
        r = all_results["raw"]
        qm, cat, floor = find(r, "quillmark"), find(r, "cat"), find(r, "floor")
        lines.append(f"raw files: quillmark-cli {ratio(r, qm, cat):.2f} x cat (target <= 1.2, "
                     f"{verdict(ratio(r, qm, cat) <= 1.2)}), {ratio(r, qm, floor):.2f} x the read floor")
    if memory:
        # Independent: ten times the files adds less than 1 MiB, files 25 times
        # the size add less than the search window (1 MiB) and 1 MiB more.
        m = memory
        count = m["tree"] - m["tree-small"]
        size = m["raw"] - m["raw-small"]
        lines.append(f"peak memory: {m['tree-small']} KiB at {m['tree-small-label']}, "
                     f"{m['tree']} KiB at {m['tree-label']} ({count:+d} KiB); "
                     f"{m['raw-small']} KiB at {m['raw-small-label']}, "
                     f"{m['raw']} KiB at {m['raw-label']} ({size:+d} KiB); "
                     f"independent of count and size: {verdict(count < 1024 and size < 2048)}")
        if "tree-jobs8" in m:
            growth = m["tree-jobs8"] - m["tree-small-jobs8"]
            lines.append(f"peak memory with --jobs 8: {m['tree-small-jobs8']} KiB at {m['tree-small-label']}, "
                         f"{m['tree-jobs8']} KiB at {m['tree-label']} ({growth:+d} KiB; target <= 20 MB, "
                         f"{verdict(m['tree-jobs8'] <= 20 * 1024)})")
        else:
            lines.append(f"peak memory with --jobs 8: {UNSUPPORTED}")
    if written:
        per_photo, largest, record = written["xmp"]
        lines.append(f"bytes written per photo with XMP: {per_photo:.0f} into the photo (largest {largest}) "
                     f"+ {record:.0f} log bytes (target <= 64 + record, {verdict(largest <= 64)})")
    lines += format_lines
    print("\n== summary")
    for line in lines:
        print("  " + line)
    return lines


class Tools:
    pass


def find_floor(build_dir, work):
    built = os.path.join(build_dir, "bin", "qm_bench_floor")
    if os.access(built, os.X_OK):
        return built
    compiled = os.path.join(work, "qm_bench_floor")
    subprocess.run(["cc", "-O2", "-pthread", "-o", compiled, os.path.join(REPO, "bench", "floor.c")], check=True)
    return compiled


def describe_machine(tools, arguments):
    commit = subprocess.run(["git", "-C", REPO, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    version = subprocess.run([tools.cli, "--version"], capture_output=True, text=True).stdout.strip()
    exiv2 = subprocess.run(["exiv2", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    exiftool = subprocess.run(["exiftool", "-ver"], capture_output=True, text=True).stdout.strip()
    print(f"date {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, {os.cpu_count()} cores "
          f"(nproc {len(os.sched_getaffinity(0))}), {os.uname().sysname} {os.uname().release}, commit {commit}")
    print(f"quillmark-cli: {version}; exiftool {exiftool}; {exiv2}")
    size = subprocess.run(["du", "-sh", "--exclude=work", arguments.corpus], capture_output=True,
                          text=True).stdout.split("\t")[0]
    print(f"corpus {arguments.corpus} ({size} on disk), {arguments.reps} timed runs per command "
          f"after one warm-up, {tools.cache_note}")


def main():
    arguments = parse_arguments()
    build_dir = os.path.join(REPO, arguments.build_dir)
    arguments.corpus = os.path.realpath(arguments.corpus)
    # The formats job alone needs only the formats folder of the corpus.
    formats_only = arguments.jobs == ["formats"]
    subprocess.run([os.path.join(REPO, "bench", "make_corpus"), "--seed", str(arguments.seed),
                    *(["--small"] if arguments.small else []),
                    *(["--formats-only"] if formats_only else []), arguments.corpus], check=True)
    tools = Tools()
    tools.work = os.path.join(arguments.corpus, "work")
    os.makedirs(tools.work, exist_ok=True)
    tools.cli = os.path.join(build_dir, "bin", "quillmark-cli")
    tools.floor = find_floor(build_dir, tools.work)
    tools.log = os.path.join(tools.work, "quillmark.log")
    tools.info = {} if formats_only else read_corpus_info(arguments.corpus)
    tools.cache_note = "page cache dropped before every run" if arguments.cold else "warm page cache"
    tools.parallel = supports_jobs(tools.cli)
    describe_machine(tools, arguments)
    peer_sources = {} if formats_only else make_peer_sources(arguments.corpus, tools.work, arguments.peer_files)

    results, memory, written, format_lines = {}, None, None, []
    if "tree" in arguments.jobs:
        results["tree"] = tree_job(tools, arguments.corpus, arguments)
    if "photos" in arguments.jobs:
        for kind in ("xmp", "noxmp"):
            results[f"photos-{kind}"] = photo_job(tools, arguments.corpus, arguments, kind, peer_sources)
    if "raw" in arguments.jobs:
        results["raw"] = raw_job(tools, arguments.corpus, arguments)
    if "memory" in arguments.jobs:
        memory = memory_job(tools, arguments.corpus)
    if "bytes" in arguments.jobs:
        written = bytes_job(tools, arguments.corpus, peer_sources)
        syscall_profile(tools, arguments.corpus)
    if "formats" in arguments.jobs:
        format_lines = formats_jobs(tools, arguments.corpus, arguments)
    summarize(results, memory, written, format_lines)


if __name__ == "__main__":
    main()
