"""libsrtp, loaded by the first leg: loading it runs the library's cipher self-tests, a good share of a start's
processor time, which most runs (those that never bridge a call) would spend for nothing.

`srtp.Policy`, `srtp.Session`, `srtp.ffi` and `srtp.lib` load it. `srtp.Error` is the library's error once it is
loaded; before, it is a class that nothing raises (no SRTP call has been made), so that `except srtp.Error`
works at any time."""

import importlib


class Error(Exception):
    """Stands for the library's error until the library is loaded."""


_LOADED = ("Policy", "Session", "ffi", "lib")


def __getattr__(name):
    if name not in _LOADED:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    library = importlib.import_module("pylibsrtp")
    binding = importlib.import_module("pylibsrtp._binding")
    module = globals()
    module.update(Error=library.Error, Policy=library.Policy, Session=library.Session, ffi=binding.ffi,
                  lib=binding.lib)
    return module[name]
