"""What a leg's SDP answer gives it, in the words of the bridge's NOTIFY lines: audio, video and screen
sharing, each sent or only received."""


def video_of(answer):
    """The answer's video as the NOTIFY lines name it: "video:p" when the caller sends video (the answer
    takes it: recvonly or sendrecv), "video" when it only receives, None without video."""
    return _sending_or_receiving(answer, "video", "video")


def _sending_or_receiving(answer, kind, name):
    """name + ":p" when the answer takes the caller's medium of that kind (its section recvonly or
    sendrecv), name when it only sends it (sendonly or inactive), None when the medium is refused or absent."""
    found = None
    inside = False
    for raw in answer.replace("\r", "\n").split("\n"):
        line = raw.strip()
        if line.startswith("m="):
            parts = line[2:].split()
            inside = len(parts) >= 2 and parts[0] == kind and parts[1] != "0"
            if inside:
                found = name + ":p"
        elif inside and line in ("a=sendonly", "a=inactive"):
            found = name
    return found


def has_video(answer):
    return video_of(answer) is not None


def media_of(answer):
    """The media token of a leg's NOTIFY-JOIN and NOTIFY-SET_MEDIA: "audio" or "none", then the video,
    then the screen sharing."""
    video = video_of(answer)
    audio = "audio" if has_audio(answer) else "none"
    if video is None:
        media = audio
    else:
        media = video if audio == "none" else f"{audio},{video}"
    screen = screen_of(answer)
    if screen is None:
        return media
    return screen if media == "none" else f"{media},{screen}"


def screen_of(answer):
    """The answer's screen sharing as the NOTIFY lines name it: "screensharing:p" when the caller presents
    (its glintor section sendrecv or sendonly: the answer's recvonly or sendrecv), "screensharing" when it
    only watches (the answer's sendonly), None without a glintor section."""
    return _sending_or_receiving(answer, "glintor", "screensharing")


def presents(media):
    return "screensharing:p" in media.split(",")


def has_audio(answer):
    """Whether an SDP answer gives the call audio: an audio section with a port whose codec is not
    no-voice (22)."""
    for raw in answer.replace("\r", "\n").split("\n"):
        parts = raw.strip()[2:].split() if raw.strip().startswith("m=") else []
        if len(parts) >= 4 and parts[0] == "audio" and parts[1] != "0" and parts[3] != "22":
            return True
    return False
