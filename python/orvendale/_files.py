"""Writing a file whole, as the console program writes its files."""

import os
import stat
import tempfile


def write_whole(path, data):
    """Write the bytes data to path.

    A regular file, or a name that does not exist yet, is written whole: a temporary file in the
    same folder, then renamed into place, so a failure never leaves half a file. Anything else (a
    device, a FIFO) is written through. A symbolic link is followed.
    """
    asked = os.fspath(path)
    path = os.path.realpath(asked)
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        mode = None
    if mode is not None and not stat.S_ISREG(mode):
        with open(path, "wb") as stream:
            stream.write(data)
        return
    folder = os.path.dirname(path)
    try:
        handle, temporary = tempfile.mkstemp(dir=folder, prefix=".orvendale-", suffix=".tmp")
    except OSError as refused:
        # The temporary file's name means nothing to the caller: name the file asked for.
        raise type(refused)(refused.errno, refused.strerror, asked) from None
    try:
        with os.fdopen(handle, "wb") as stream:
            stream.write(data)
        # The new file gets the permissions a newly created file gets, or those of the one it replaces.
        if mode is not None:
            os.chmod(temporary, stat.S_IMODE(mode))
        else:
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
