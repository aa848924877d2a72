#!/usr/bin/python3
"""The release archive as a user gets it: made twice from the same build, the
same bytes; unpacked by unzip into a fresh folder, the expected files, each a
regular file of mode 0644 matching SHA256SUMS; the entries stored, so that the
bytes do not depend on the local zlib; the archive's own sum beside it, checked by sha256sum -c; the readmes in CRLF, the Japanese one decoding as code page 932;
and the unpacked DLL, loaded under Wine, carrying the project's version in
both languages and reading an icon."""
import argparse
import hashlib
import os
import stat
import subprocess
import sys
import tempfile
import zipfile

# Behind the plug-ins, in archive order.
REST = ["icoread.h", "LICENSE", "readme-ja.txt", "readme-en.txt", "SHA256SUMS"]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--dll", required=True, action="append", help="each plug-in, in archive order")
    p.add_argument("--runner", required=True)
    p.add_argument("--version-test", required=True)
    args = p.parse_args()
    plugins = [os.path.basename(d)[: -len(".dll")] for d in args.dll]
    want = [p + ".dll" for p in plugins] + REST
    with open(os.path.join(args.root, "VERSION")) as f:
        version = f.read().strip()
    failures = []
    with tempfile.TemporaryDirectory() as work:
        made = []
        for n in (1, 2):
            out = os.path.join(work, f"run{n}", f"icoread-{version}-win32.zip")
            subprocess.run([sys.executable, os.path.join(args.root, "tools", "dist.py"), args.root, out, *args.dll],
                           check=True, stdout=subprocess.DEVNULL)
            with open(out, "rb") as f:
                made.append(f.read())
        if made[0] != made[1]:
            failures.append("two runs gave different archives")
        run1 = os.path.join(work, "run1")
        check = subprocess.run(["sha256sum", "-c", f"icoread-{version}-win32.zip.sha256"], cwd=run1,
                               capture_output=True, text=True)
        if check.returncode != 0:
            failures.append(f"sha256sum -c on the archive's sum file: {check.stdout}{check.stderr}")
        folder = os.path.join(work, "unpacked")
        with zipfile.ZipFile(os.path.join(work, "run1", f"icoread-{version}-win32.zip")) as z:
            names = z.namelist()
            compressed = [i.filename for i in z.infolist() if i.compress_type != zipfile.ZIP_STORED]
            if compressed:
                failures.append(f"entries compressed, so their bytes depend on the zlib: {compressed}")
        # unzip, unlike Python's zipfile, gives each file the mode the archive stores.
        subprocess.run(["unzip", "-q", os.path.join(run1, f"icoread-{version}-win32.zip"), "-d", folder], check=True)
        if names != want:
            failures.append(f"files: have {names}, want {want}")
        for name in sorted(os.listdir(folder)):
            mode = os.lstat(os.path.join(folder, name)).st_mode
            if not stat.S_ISREG(mode) or stat.S_IMODE(mode) != 0o644:
                failures.append(f"{name} unpacked: have mode {stat.filemode(mode)}, want -rw-r--r--")
        sums = {}
        with open(os.path.join(folder, "SHA256SUMS")) as f:
            for line in f:
                digest, name = line.rstrip("\n").split("  ", 1)
                sums[name] = digest
        for name in want[:-1]:
            with open(os.path.join(folder, name), "rb") as f:
                have = hashlib.sha256(f.read()).hexdigest()
            if sums.get(name) != have:
                failures.append(f"{name}: sum {have}, SHA256SUMS says {sums.get(name)}")
        # Each readme says which one plug-in to install.
        for name, encoding, words in (("readme-ja.txt", "cp932", ["アイコン", "どちらを入れるか", "インストール",
                                                                  "icoread-any32.dll", "ライセンス"]),
                                      ("readme-en.txt", "ascii", ["Which one to install", "never both",
                                                                  "icoread-any32.dll", "Installing", "licence"])):
            with open(os.path.join(folder, name), "rb") as f:
                raw = f.read()
            if raw.count(b"\n") != raw.count(b"\r\n") or raw.count(b"\r") != raw.count(b"\r\n"):
                failures.append(f"{name}: not CRLF throughout")
            try:
                body = raw.decode(encoding)
            except UnicodeDecodeError as e:
                failures.append(f"{name}: not {encoding}: {e}")
                continue
            missing = [w for w in words + [version] if w not in body]
            if missing:
                failures.append(f"{name}: lacks {missing}")
        # Each unpacked DLL under Wine, where Z: is the root of the file system.
        for plugin in plugins:
            dll = "Z:" + os.path.abspath(os.path.join(folder, plugin + ".dll")).replace("/", "\\")
            env = dict(os.environ, ICOREAD_DLL=dll, ICOREAD_PLUGIN=plugin)
            r = subprocess.run([args.runner, args.version_test], env=env, capture_output=True, text=True)
            if r.returncode != 0:
                failures.append(f"the unpacked {plugin}.dll under Wine:\n{r.stdout}{r.stderr}")
    for f in failures:
        print(f)
    print(f"release archive: {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
