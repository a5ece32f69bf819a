"""A small file system of its own for one orvane process: a tmpfs mounted in a
mount namespace made for that process alone, so that the mount goes with the
process whatever becomes of the test (a failure, a kill, a time-out) and the
machine never sees it. The test reaches it through a descriptor of its root,
which keeps it alive after the process has ended until `close`.

SQLite resolves the links of the path it is given, which would lead it out of
that descriptor: the test reads a database through a copy (`copy_out`).

Needs root (CAP_SYS_ADMIN): ctest runs the cases that use it as root, or, for a
user who is not, as uid 0 of a user namespace of their own (tests/run_program.py).
`usable` says whether it is there."""

import ctypes
import errno
import os
import shutil
import subprocess
import tempfile

_CLONE_NEWNS = 0x00020000
_MS_REC = 0x4000
_MS_PRIVATE = 0x40000
_FILLER = "filler"


def _check(result, what):
    if result != 0:
        code = ctypes.get_errno()
        raise OSError(code, "%s: %s" % (what, os.strerror(code)))


class SmallDisk:
    def __init__(self, size_kib, files=(), full=False):
        """A tmpfs of `size_kib` KiB that starts with a copy of each of `files`,
        and with no byte left beside them when `full`."""
        self.size_kib = size_kib
        self.files = list(files)
        self.full = full
        self.mount_point = tempfile.mkdtemp()  # stays empty for every process but the one
        self.root = None

    @staticmethod
    def usable():
        """Whether this process may mount a tmpfs in a namespace of its own; the
        reason when not. Tried in a namespace that ends with the try."""
        probe = tempfile.mkdtemp()
        try:
            tried = subprocess.run(["unshare", "--mount", "--propagation", "private", "mount", "-t", "tmpfs",
                                    "-o", "size=64k", "tmpfs", probe], capture_output=True, timeout=10)
        except (OSError, subprocess.SubprocessError) as e:
            return False, str(e)
        finally:
            os.rmdir(probe)
        return tried.returncode == 0, tried.stderr.decode(errors="replace").strip()

    def path(self, name):
        """Where the program finds `name` (its own view of the mount point)."""
        return os.path.join(self.mount_point, name)

    def preexec(self):
        """Runs in the child before it becomes orvane: its own mount namespace,
        nothing of it shared back, the tmpfs, and the files copied in (with
        plain system calls: the child of a threaded parent takes no lock)."""
        libc = ctypes.CDLL(None, use_errno=True)
        _check(libc.unshare(_CLONE_NEWNS), "unshare")
        _check(libc.mount(b"none", b"/", None, _MS_REC | _MS_PRIVATE, None), "mount --make-rprivate /")
        _check(libc.mount(b"tmpfs", self.mount_point.encode(), b"tmpfs", 0,
                          ("size=%dk" % self.size_kib).encode()), "mount tmpfs")
        for source in self.files:
            into = os.open(self.path(os.path.basename(source)), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            source_fd = os.open(source, os.O_RDONLY)
            while True:
                chunk = os.read(source_fd, 1 << 16)
                if not chunk:
                    break
                os.write(into, chunk)
            os.close(source_fd)
            os.close(into)
        if self.full:
            filler = os.open(self.path(_FILLER), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            for size in (1 << 16, 4096, 512, 1):
                try:
                    while True:
                        os.write(filler, bytes(size))
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise
            os.close(filler)

    def attach(self, pid):
        """Holds the program's tmpfs from here on (call once it runs)."""
        self.root = os.open("/proc/%d/root%s" % (pid, self.mount_point), os.O_RDONLY | os.O_DIRECTORY)

    def _inside(self, name):
        return "/proc/self/fd/%d/%s" % (self.root, name)

    def fill(self, leave_kib=0):
        """Takes every byte left but `leave_kib` KiB, as another program
        filling the disk would."""
        with open(self._inside(_FILLER), "ab", buffering=0) as filler:
            for size in (1 << 16, 4096, 512, 1):
                try:
                    while self.free_kib() * 1024 - size >= leave_kib * 1024:
                        filler.write(bytes(size))
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise

    def free_kib(self):
        stat = os.statvfs(self._inside("."))
        return stat.f_bavail * stat.f_frsize // 1024

    def free(self):
        """Gives back what `fill` took."""
        try:
            os.remove(self._inside(_FILLER))
        except FileNotFoundError:
            pass

    def copy_out(self, name, folder):
        """A copy of the database `name` in `folder` (with its journal, if any)."""
        copy = os.path.join(folder, name)
        for suffix in ("-journal", ""):
            if os.path.exists(copy + suffix):
                os.remove(copy + suffix)
        # Taken while the program writes, a copy may catch a commit half done:
        # good enough to wait on, and exact once the program has stopped.
        shutil.copyfile(self._inside(name), copy)
        try:
            shutil.copyfile(self._inside(name + "-journal"), copy + "-journal")
        except FileNotFoundError:
            pass
        return copy

    def close(self):
        if self.root is not None:
            os.close(self.root)
            self.root = None
        os.rmdir(self.mount_point)
