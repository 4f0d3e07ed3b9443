"""The phone service's test client: frames, a welcomed connection and the state."""


from support.ws import WsClient


SUB, TOKEN = "1001", "ws-demo-token"


def hello_frame(sub=SUB, token=TOKEN):
    return f'<hello subscriptionId="{sub}" subscriptionToken="{token}" version="65539" ua="test" />'


def connect(service, query=""):
    return WsClient(service.urls["phone"], query)


def welcomed(service):
    c = connect(service)
    c.send_frame(hello_frame())
    (welcome,) = c.commands(1)
    assert welcome.tag == "welcome"
    return c, welcome


def state(service):
    r = service.web.get("/_admin/phone/state")
    assert r.status == 200
    return r.json()


def mutated(good, rng, swaps, inserts):
    """good with 1 to 4 bytes deleted, swapped for one of swaps, or a text of inserts put in."""
    text = bytearray(good.encode())
    for _ in range(rng.randint(1, 4)):
        i = rng.randrange(len(text))
        choice = rng.random()
        if choice < 0.4:
            del text[i]
        elif choice < 0.8:
            text[i] = rng.choice(swaps)
        else:
            text[i:i] = rng.choice(inserts)
    return bytes(text)
