#!/usr/bin/env python3
"""Rewrites a release archive that CPack made (.zip or .tar.gz) so that its
bytes depend on its contents alone: entries in name order (CPack takes them
in the file system's directory order), every time stamp SOURCE_DATE_EPOCH,
owner root (0), mode 0755 for directories and programs and 0644 for the
rest, and no name or time in the gzip header.

    normalise-archive.py ARCHIVE
"""

import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def mode_of(is_directory, executable):
    return 0o755 if is_directory or executable else 0o644


def normalise_tar(path, epoch):
    with tarfile.open(path, "r:gz") as source:
        members = [(member, source.extractfile(member).read() if member.isfile() else None)
                   for member in source.getmembers()]
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as target:
        for member, data in sorted(members, key=lambda item: item[0].name):
            if not (member.isfile() or member.isdir()):
                raise SystemExit(f"{path}: {member.name} is neither a file nor a directory")
            member.mtime = epoch
            member.uid = member.gid = 0
            member.uname = member.gname = "root"
            member.mode = mode_of(member.isdir(), member.mode & 0o111)
            target.addfile(member, io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0,
                                                compresslevel=9) as packed:
        packed.write(buffer.getvalue())


def normalise_zip(path, epoch):
    with zipfile.ZipFile(path) as source:
        entries = [(info, source.read(info)) for info in source.infolist()]
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # a ZIP holds no time before 1980
    with zipfile.ZipFile(path, "w") as target:
        for info, data in sorted(entries, key=lambda item: item[0].filename):
            directory = info.is_dir()
            entry = zipfile.ZipInfo(info.filename, date_time=stamp)
            entry.create_system = 3  # Unix, so that the modes below are read
            kind = 0o040000 if directory else 0o100000
            entry.external_attr = (kind | mode_of(directory, (info.external_attr >> 16) & 0o111)) << 16
            entry.compress_type = zipfile.ZIP_STORED if directory else zipfile.ZIP_DEFLATED
            target.writestr(entry, data, compresslevel=9)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        raise SystemExit("normalise-archive: SOURCE_DATE_EPOCH must hold the commit's time in seconds")
    path = sys.argv[1]
    if path.endswith(".tar.gz"):
        normalise_tar(path, int(epoch))
    elif path.endswith(".zip"):
        normalise_zip(path, int(epoch))
    else:
        raise SystemExit(f"normalise-archive: {path} is neither .zip nor .tar.gz")
    return 0


if __name__ == "__main__":
    sys.exit(main())
