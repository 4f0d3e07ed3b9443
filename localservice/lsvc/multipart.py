"""Reading of the upload routes' multipart/form-data bodies as they stream in.

aiohttp's part reader finds a part's end with one bytes.find of the whole delimiter (CR LF "--" and the
boundary). How fast that search runs depends on which characters the boundary shares with the body: over
a body of one repeated letter, a boundary holding that letter anywhere but at its end makes the search step
one byte at a time, up to ten times slower than with a boundary without it. Here the search looks for the
fixed start of a delimiter line first and compares the boundary only where one begins, so its cost does not
depend on the boundary's characters. Everything else (limits, headers, errors for bad bodies) is aiohttp's.
"""

import warnings

from aiohttp import BodyPartReader, MultipartReader

# Every delimiter line begins with these bytes, whatever the boundary.
LINE_START = b"\r\n--"

# Starts of lines that turn out not to be the delimiter, in one search, before the search hands over to a
# whole-delimiter find: a body full of lines beginning with "--" is read in linear time too.
MAX_FALSE_STARTS = 16


def find_delimiter(data, delimiter, start=0):
    """The first index at or after start where delimiter (beginning with CR LF "--") occurs in data,
    or -1: the same answer as data.find(delimiter, start)."""
    at = data.find(LINE_START, start)
    false_starts = 0
    while at >= 0 and not data.startswith(delimiter, at):
        false_starts += 1
        if false_starts > MAX_FALSE_STARTS:
            return data.find(delimiter, at + 1)
        at = data.find(LINE_START, at + 1)
    return at


class UploadPartReader(BodyPartReader):
    async def _read_chunk_from_stream(self, size):
        # The base class's contract: the part's bytes are handed out one read behind, so that a delimiter
        # split across two reads is found in the window of both; what follows the part's end goes back to
        # the stream for the next part. A read may come back shorter than the delimiter when little has
        # arrived: it is topped up, else a delimiter begun in the read before and ended in the one after
        # would be in no window, and the part would run on over it.
        assert size >= len(self._boundary) + 2, "Chunk size must be greater or equal than boundary length + 2"
        delimiter = b"\r\n" + self._boundary
        first_chunk = self._prev_chunk is None
        if first_chunk:
            self._prev_chunk = await self._content.read(size)
        chunk = await self._content.read(size)
        while len(chunk) < len(delimiter) and not self._content.at_eof():
            chunk += await self._content.read(size - len(chunk))
        self._content_eof += int(self._content.at_eof())
        if self._content_eof > 2:
            raise ValueError("Reading after EOF")
        window = self._prev_chunk + chunk
        start = 0 if first_chunk else max(0, len(self._prev_chunk) - len(delimiter))
        at = find_delimiter(window, delimiter, start)
        if at >= 0:
            with warnings.catch_warnings():
                warnings.filterwarnings("ignore", category=DeprecationWarning)
                self._content.unread_data(window[at:])
            if size > at:
                self._prev_chunk = self._prev_chunk[:at]
            chunk = window[len(self._prev_chunk):at]
            if not chunk:
                self._at_eof = True
        result = self._prev_chunk
        self._prev_chunk = chunk
        return result


class UploadReader(MultipartReader):
    part_reader_cls = UploadPartReader


def upload_reader(request):
    """The request's multipart body, as request.multipart() gives it (same errors for a missing or bad
    content type), with parts that find their end in time independent of the boundary."""
    return UploadReader(request.headers, request.content, max_field_size=request.protocol.max_field_size,
                        max_headers=request.protocol.max_headers)
