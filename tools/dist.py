#!/usr/bin/env python3
"""Writes the release archive icoread-VERSION-win32.zip: the two plug-ins
(icoread.dll and icoread-any32.dll, of which a user installs one), the host
header, the licence, the readmes as plain text with CRLF line ends (the
Japanese one in Shift-JIS, code page 932, which Notepad on every Windows
shows), and SHA256SUMS over the other files. The same inputs give the same
bytes: fixed file order, timestamps and attributes, and entries stored
uncompressed, so that no zlib's deflate output shapes the archive. Beside it
goes OUT.zip.sha256, the archive's own sum in the form `sha256sum -c` reads.

    dist.py ROOT OUT.zip DLL...
"""
import hashlib
import os
import stat
import sys
import zipfile

# Zip timestamps are local times without a zone; the earliest one a zip can
# hold keeps the archive the same wherever and whenever it is made.
STAMP = (1980, 1, 1, 0, 0, 0)


def text(path, version, encoding):
    with open(path, encoding="utf-8") as f:
        body = f.read().replace("{version}", version)
    return body.replace("\r\n", "\n").replace("\n", "\r\n").encode(encoding)


def main(root, out, *dlls):
    with open(os.path.join(root, "VERSION")) as f:
        version = f.read().strip()
    with open(os.path.join(root, "include", "icoread.h"), "rb") as f:
        header = f.read()
    with open(os.path.join(root, "LICENSE"), "rb") as f:
        licence = f.read()
    files = []
    for dll in dlls:
        with open(dll, "rb") as f:
            files.append((os.path.basename(dll), f.read()))
    files += [
        ("icoread.h", header),
        ("LICENSE", licence),
        ("readme-ja.txt", text(os.path.join(root, "docs", "readme-ja.txt"), version, "cp932")),
        ("readme-en.txt", text(os.path.join(root, "docs", "readme-en.txt"), version, "ascii")),
    ]
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files)
    files.append(("SHA256SUMS", sums.encode("ascii")))
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with zipfile.ZipFile(out + ".tmp", "w") as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, STAMP)
            # Unix attributes, the same on every host: a regular file of mode
            # 0644. MS-DOS ones carry no mode, and unzip then makes the file 0600.
            info.create_system = 3
            info.external_attr = (stat.S_IFREG | 0o644) << 16
            info.compress_type = zipfile.ZIP_STORED
            z.writestr(info, data)
    os.replace(out + ".tmp", out)
    with open(out, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(out + ".sha256", "w", encoding="ascii", newline="\n") as f:
        f.write(f"{digest}  {os.path.basename(out)}\n")
    print(out)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
