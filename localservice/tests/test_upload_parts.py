"""The upload routes' multipart reading: a part ends at its delimiter whatever letters the boundary and the body
share, wherever the reads split the delimiter, and bad bodies fail as aiohttp's own reader fails them."""

import asyncio
import sys
from pathlib import Path

import pytest
from aiohttp import MultipartReader
from aiohttp.base_protocol import BaseProtocol
from aiohttp.streams import StreamReader
from multidict import CIMultiDict

from support.service import multipart
from test_storage import basic, file_object

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from lsvc.multipart import MAX_FALSE_STARTS, UploadReader, find_delimiter  # noqa: E402


def body_with(boundary, *datas):
    body, ctype = multipart([(f"f{i}", f"f{i}.bin", "application/octet-stream", data)
                             for i, data in enumerate(datas)], boundary=boundary)
    return body, ctype


async def read_parts(reader_cls, ctype, body, arrival, chunk):
    """The parts as (name, bytes), or the error that ended the reading: the body arrives `arrival` bytes at a
    time while the parts are read `chunk` bytes at a time."""
    loop = asyncio.get_running_loop()
    stream = StreamReader(BaseProtocol(loop), 2 ** 16, loop=loop)

    async def feed():
        for at in range(0, len(body), arrival):
            stream.feed_data(body[at:at + arrival])
            await asyncio.sleep(0)
        stream.feed_eof()

    feeder = asyncio.create_task(feed())
    parts = []
    try:
        reader = reader_cls(CIMultiDict({"Content-Type": ctype}), stream)
        while (part := await reader.next()) is not None:
            data = bytearray()
            while chunk_read := await part.read_chunk(chunk):
                data += chunk_read
            parts.append((part.name, bytes(data)))
    except Exception as e:  # noqa: BLE001 - the error itself is what is compared
        parts.append((type(e).__name__, str(e)))
    await feeder
    return parts


BOUNDARY_Z = "abcdefgZijklmnop"
DELIMITER_Z = b"\r\n--" + BOUNDARY_Z.encode()

CASES = [
    # (what, boundary, part bodies)
    ("the boundary holds the body's only letter", BOUNDARY_Z, [b"Z" * 300_000]),
    ("a boundary of the body's letter but its last", "ZZZZZZZZZZZZZZZa", [b"Z" * 200_000, b"Z" * 7]),
    ("an empty part between full ones", BOUNDARY_Z, [b"Z" * 70_000, b"", b"Z"]),
    ("line starts that are not the delimiter", BOUNDARY_Z,
     [b"\r\n--x" * 3 + DELIMITER_Z[:-1] + b"q" + b"Z" * 1000 + b"\r\n-"]),
    ("more false line starts than the search takes one by one", BOUNDARY_Z,
     [(b"\r\n--" + b"Z" * 5) * (MAX_FALSE_STARTS * 40) + DELIMITER_Z[:-2]]),
    ("the body ends with the start of a delimiter", BOUNDARY_Z, [b"Z" * 5000 + DELIMITER_Z[:-1]]),
    ("a dashes-and-digits boundary", "------------------------0123456789abcdef", [b"Z" * 100_000]),
]


@pytest.mark.parametrize("boundary, datas", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
@pytest.mark.parametrize("arrival, chunk", [(1 << 20, 65536), (4093, 65536), (997, 8192), (1 << 20, 64)])
def test_parts_come_back_whole_however_the_body_is_split(boundary, datas, arrival, chunk):
    body, ctype = body_with(boundary, *datas)
    expected = [(f"f{i}", data) for i, data in enumerate(datas)]
    assert asyncio.run(read_parts(UploadReader, ctype, body, arrival, chunk)) == expected
    assert asyncio.run(read_parts(MultipartReader, ctype, body, arrival, chunk)) == expected


def test_a_delimiter_split_at_each_of_its_bytes_by_the_reads_ends_the_part_there():
    # A part read 64 bytes at a time whose delimiter starts 64 bytes before the end of a read, then one byte
    # later each time, until it lies wholly in the next read.
    chunk = 64
    for length in range(2 * chunk - len(DELIMITER_Z) - 1, 2 * chunk + 2):
        data = b"Z" * length
        body, ctype = body_with(BOUNDARY_Z, data, b"Zq")
        for arrival in (chunk, 7, 1 << 20):
            parts = asyncio.run(read_parts(UploadReader, ctype, body, arrival, chunk))
            assert parts == [("f0", data), ("f1", b"Zq")], (length, arrival)


def good_body():
    return body_with(BOUNDARY_Z, b"Z" * 70_000)[0]


BAD_BODIES = [
    ("no closing delimiter", good_body()[:-len(BOUNDARY_Z) - 8]),
    ("cut inside the part", good_body()[:40_000]),
    ("junk after the delimiter", good_body().replace(f"--{BOUNDARY_Z}--".encode(), f"--{BOUNDARY_Z}xx".encode())),
    ("no first delimiter", b"Z" * 1000),
    ("a delimiter not on a line of its own", good_body().replace(b"\r\n--" + BOUNDARY_Z.encode() + b"--",
                                                                 b"Z--" + BOUNDARY_Z.encode() + b"--")),
]


@pytest.mark.parametrize("body", [c[1] for c in BAD_BODIES], ids=[c[0] for c in BAD_BODIES])
def test_bad_bodies_fail_as_aiohttps_reader_fails_them(body):
    ctype = "multipart/form-data; boundary=" + BOUNDARY_Z
    ours = asyncio.run(read_parts(UploadReader, ctype, body, 4093, 65536))
    assert ours == asyncio.run(read_parts(MultipartReader, ctype, body, 4093, 65536))
    assert ours[-1][0].endswith("Error"), ours[-1][0]


@pytest.mark.parametrize("data, start", [
    (b"Z" * 100 + DELIMITER_Z, 0), (b"Z" * 100 + DELIMITER_Z, 101), (DELIMITER_Z + b"\r\n" + DELIMITER_Z, 1),
    ((b"\r\n--" + b"Z" * 16) * (MAX_FALSE_STARTS + 3) + DELIMITER_Z, 0), (b"\r\n--" * 50, 0), (b"", 0),
    (DELIMITER_Z[:-1], 0)])
def test_the_delimiter_search_answers_as_a_find_of_the_whole_delimiter(data, start):
    assert find_delimiter(data, DELIMITER_Z, start) == data.find(DELIMITER_Z, start)


def test_the_upload_routes_store_a_body_of_the_boundarys_letters_whole(service):
    # Several reads' worth of the boundary's letter, and a line start with all but the boundary's last letter.
    data = b"Z" * (3 << 20) + b"\r\n--" + BOUNDARY_Z[:-1].encode() + b"Z" * 100
    body, ctype = multipart([("data", "z.mp4", "video/mp4", data)], boundary=BOUNDARY_Z)
    r = service.web.post("/api/v4/storage/upload?resource_type=broadcast_resource&filename=z.mp4", body=body,
                         headers={"Content-Type": ctype}, token=service.token())
    assert r.status == 200, r.body
    stored = r.json()["file"]
    assert stored["size"] == len(data)
    assert service.storage.get(stored["url"][len(service.urls["storage"]):]).body == data

    body, ctype = multipart([("data", "z.bin", "application/octet-stream", data),
                             ("file_object", None, "application/json", file_object())], boundary=BOUNDARY_Z)
    r = service.storage.post("/files", body=body, headers=dict(basic(), **{"Content-Type": ctype}))
    assert r.status == 200, r.body
    assert service.storage.get(f"/files/{r.json()['file_sid']}/data", headers=basic()).body == data
