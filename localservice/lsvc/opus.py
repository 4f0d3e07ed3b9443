"""Debian's libopus (libopus.so.0, package libopus0) through ctypes: the mono encoder and decoder at 48 kHz
that the media bridge's mix needs. The library is loaded by the first codec made."""

import ctypes

RATE = 48000
FRAME = 960                  # 20 ms at 48 kHz
MAX_SAMPLES = 5760           # the longest Opus packet: 120 ms at 48 kHz
MAX_PACKET = 1500
APPLICATION_VOIP = 2048
SET_BITRATE = 4002
BITRATE = 32000              # mono wideband speech, what a bridge sends each leg

_lib = None


class Error(Exception):
    """A libopus call that failed: its error text."""


def _library():
    global _lib
    if _lib is None:
        lib = ctypes.CDLL("libopus.so.0")
        lib.opus_strerror.argtypes = [ctypes.c_int]
        lib.opus_strerror.restype = ctypes.c_char_p
        lib.opus_encoder_create.argtypes = [ctypes.c_int32, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
        lib.opus_encoder_create.restype = ctypes.c_void_p
        lib.opus_encoder_destroy.argtypes = [ctypes.c_void_p]
        lib.opus_encoder_destroy.restype = None
        lib.opus_encode.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int32]
        lib.opus_encode.restype = ctypes.c_int32
        # opus_encoder_ctl is variadic: its integer arguments are passed as C ints.
        lib.opus_encoder_ctl.restype = ctypes.c_int
        lib.opus_decoder_create.argtypes = [ctypes.c_int32, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
        lib.opus_decoder_create.restype = ctypes.c_void_p
        lib.opus_decoder_destroy.argtypes = [ctypes.c_void_p]
        lib.opus_decoder_destroy.restype = None
        lib.opus_decode.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32,
                                    ctypes.POINTER(ctypes.c_int16), ctypes.c_int, ctypes.c_int]
        lib.opus_decode.restype = ctypes.c_int
        _lib = lib
    return _lib


def _check(lib, code, what):
    if code < 0:
        raise Error(f"{what}: {lib.opus_strerror(code).decode()}")
    return code


class Encoder:
    """Mono 48 kHz speech: encode(pcm) takes FRAME samples as 16-bit native-order bytes, gives one packet."""

    def __init__(self, bitrate=BITRATE):
        lib = _library()
        error = ctypes.c_int(0)
        handle = lib.opus_encoder_create(RATE, 1, APPLICATION_VOIP, ctypes.byref(error))
        _check(lib, error.value, "encoder")
        if not handle:
            raise Error("encoder: no memory")
        self._lib, self._handle = lib, handle
        self._out = ctypes.create_string_buffer(MAX_PACKET)
        _check(lib, lib.opus_encoder_ctl(ctypes.c_void_p(handle), SET_BITRATE, ctypes.c_int(bitrate)), "bitrate")

    def encode(self, pcm):
        if len(pcm) != 2 * FRAME:
            raise ValueError(f"a frame is {FRAME} samples")
        n = _check(self._lib, self._lib.opus_encode(self._handle, pcm, FRAME, self._out, MAX_PACKET), "encode")
        return self._out.raw[:n]

    def __del__(self):
        if getattr(self, "_handle", None):
            self._lib.opus_encoder_destroy(self._handle)
            self._handle = None


class Decoder:
    """Mono 48 kHz: decode(packet) gives the packet's samples as a list of ints; Error for a packet that is
    not Opus."""

    def __init__(self):
        lib = _library()
        error = ctypes.c_int(0)
        handle = lib.opus_decoder_create(RATE, 1, ctypes.byref(error))
        _check(lib, error.value, "decoder")
        if not handle:
            raise Error("decoder: no memory")
        self._lib, self._handle = lib, handle
        self._pcm = (ctypes.c_int16 * MAX_SAMPLES)()

    def decode(self, packet):
        if not packet:
            raise Error("decode: empty packet")
        n = _check(self._lib, self._lib.opus_decode(self._handle, packet, len(packet), self._pcm, MAX_SAMPLES, 0),
                   "decode")
        return self._pcm[:n]

    def __del__(self):
        if getattr(self, "_handle", None):
            self._lib.opus_decoder_destroy(self._handle)
            self._handle = None
