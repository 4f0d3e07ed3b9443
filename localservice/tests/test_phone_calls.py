"""Calls of the phone service: START-CALL and the callee scripts, incoming calls, the call commands, the
account's other sessions and the admin routes that script the far end."""

from support.phone import connect, hello_frame, state, welcomed


def registered(service):
    c, _ = welcomed(service)
    c.send_frame('<register phone="15551234567" />')
    tags = []
    while "ready" not in tags:
        tags += [cmd.tag for cmd in c.commands(1)]
    return c


def connect_path(service, path):
    from test_sipgw import WsClient
    return WsClient(service.urls["phone"].replace("/spm/", path), "")


def admin_call(service, **body):
    r = service.web.post("/_admin/phone/call", json_body=body)
    assert r.status == 200, r.body
    return r.json()["id"]


def calls(c, count):
    """The next count CALL records; the history rows of finished calls that come between are passed over."""
    out = []
    while len(out) < count:
        out += [(cmd.tag, dict(cmd.attrib)) for cmd in c.commands(1) if cmd.tag != "history-item"]
    assert all(tag == "call" for tag, _ in out), out
    return [a for _, a in out]


def test_start_call_is_new_to_its_session_only_then_follows_the_callee(service):
    service.web.post("/_admin/phone/settings", json_body={"answer_delay": 0})
    me, other = registered(service), registered(service)
    me.send_frame('<start-call phone="15551234567" to="+1 (555) 0100" intent="call" destination="cconf:77" />')
    new, started, ringing, established = calls(me, 4)
    assert (new["status"], new["dir"], new["remote"], new["local"]) == ("new", "out", "+1 (555) 0100", "15551234567")
    assert (new["destination"], new["intent"], new["master"]) == ("cconf:77", "call", "no")
    assert 1 <= int(new["id"]) <= 2 ** 63 - 1
    assert [c["status"] for c in (started, ringing, established)] == ["started", "ringing", "established"]
    assert {c["id"] for c in (started, ringing, established)} == {new["id"]}
    # The account's other session never sees it new.
    assert [c["status"] for c in calls(other, 3)] == ["started", "ringing", "established"]


def test_callee_scripts_admin_answer_finish_and_drop(service):
    me = registered(service)
    me.send_frame('<start-call phone="1" to="15550186" />')
    assert [(c["status"], c.get("reason")) for c in calls(me, 4)] == [
        ("new", None), ("started", None), ("ringing", None), ("finished", "busy")]
    me.send_frame('<start-call phone="1" to="15550199" intent="meet" />')
    new, _, ringing = calls(me, 3)
    assert new["intent"] == "meet" and ringing["status"] == "ringing"
    admin_call(service, action="answer", id=new["id"])
    assert calls(me, 1)[0]["status"] == "established"
    me.send_frame(f'<drop-call phone="1" id="{new["id"]}" />')
    assert [(c["status"], c["reason"]) for c in calls(me, 1)] == [("finished", "dropped")]
    me.send_frame('<start-call phone="1" to="15550199" />')
    new = calls(me, 3)[0]
    admin_call(service, action="finish", id=new["id"], reason="no answer")
    assert calls(me, 1)[0]["reason"] == "no answer"
    assert state(service)["calls"] == []


def test_start_call_with_another_intent_is_not_taken(service):
    me = registered(service)
    me.send_frame('<start-call phone="1" to="15550199" intent="fax" /><start-call phone="1" to="15550199" />')
    assert calls(me, 1)[0]["status"] == "new"
    assert len(state(service)["calls"]) == 1


def test_incoming_call_rings_every_session_and_is_answered_or_declined(service):
    a, b = registered(service), registered(service)
    call_id = admin_call(service, action="ring", **{"from": "15550142"})
    for c in (a, b):
        (ring,) = calls(c, 1)
        assert (ring["dir"], ring["status"], ring["remote"], ring["id"]) == ("in", "ringing", "15550142", call_id)
    a.send_frame(f'<accept-call phone="15551234567" id="{call_id}" destination="" />')
    for c in (a, b):
        assert calls(c, 1)[0]["status"] == "established"
    declined = admin_call(service, action="ring")
    calls(a, 1), calls(b, 1)
    b.send_frame(f'<drop-call phone="1" id="{declined}" />')
    for c in (a, b):
        assert (calls(c, 1)[0]["reason"]) == "declined"
    # The caller hangs up the answered one.
    admin_call(service, action="finish", id=call_id)
    assert [(c["status"], c["reason"]) for c in calls(a, 1)] == [("finished", "hangup")]


def test_a_ring_carries_the_callers_name_as_given_or_none(service):
    me = registered(service)
    # Markup, quotes and direction characters arrive as they were given.
    name = 'Eve "X" <\u202eevil> & co\u0085'
    call_id = admin_call(service, action="ring", name=name)
    (ring,) = calls(me, 1)
    assert (ring["id"], ring["remoteName"]) == (call_id, name)
    admin_call(service, action="finish", id=call_id)
    calls(me, 1)
    admin_call(service, action="ring")
    assert "remoteName" not in calls(me, 1)[0]
    r = service.web.post("/_admin/phone/call", json_body={"action": "ring", "name": 7})
    assert r.status == 400, r.body


def test_connect_call_is_confirmed_and_ends_a_call_only_its_session_takes_part_in(service):
    a, b = registered(service), registered(service)
    call_id = admin_call(service, action="ring")
    calls(a, 1), calls(b, 1)
    a.send_frame(f'<accept-call phone="1" id="{call_id}" destination="" />')
    calls(a, 1), calls(b, 1)
    b.send_frame(f'<connect-call id="{call_id}" connected="no" />')
    (confirm,) = b.commands(1)
    assert (confirm.tag, confirm.get("id"), confirm.get("connected")) == ("connect-call", call_id, "no")
    assert len(state(service)["calls"]) == 1, "a takes part in it"
    a.send_frame(f'<connect-call id="{call_id}" connected="no" />')
    assert a.commands(1)[0].tag == "connect-call"
    assert calls(a, 1)[0]["reason"] == "hangup"


def test_update_detach_and_transfer_are_recorded_and_master_is_reported(service):
    me = registered(service)
    call_id = admin_call(service, action="other_device", to="15550143")
    (seen,) = calls(me, 1)
    assert (seen["status"], seen["dir"], seen["remote"]) == ("started", "out", "15550143")
    me.send_frame(f'<update-call callId="{call_id}" master="1" /><detach-call phone="1" id="{call_id}" mode="session" />'
                  f'<transfer-call callId="{call_id}" toNumber="15550100" />')
    assert calls(me, 1)[0]["master"] == "yes"
    (call,) = state(service)["calls"]
    assert [e["tag"] for e in call["events"]] == ["update-call", "detach-call", "transfer-call"]


def test_a_new_session_gets_the_running_calls_before_ready_and_forgotten_calls_are_gone(service):
    first = registered(service)
    kept = admin_call(service, action="ring")
    forgotten = admin_call(service, action="ring")
    calls(first, 2)
    admin_call(service, action="forget", id=forgotten)
    c, _ = welcomed(service)
    c.send_frame('<register phone="15551234567" />')
    out = c.commands(3)
    assert [(cmd.tag, cmd.get("id")) for cmd in out] == [("call", kept), ("registered", None), ("ready", None)]
    assert out[0].get("status") == "ringing"


def test_second_node_path_serves_the_same_service(service):
    c = connect_path(service, "/spm/node2/")
    c.send_frame(hello_frame())
    assert c.commands(1)[0].tag == "welcome"
    assert state(service)["upgrades"][-1]["path"] == "/spm/node2/"


def test_admin_call_refuses_what_it_cannot_do(service):
    for body in ({"action": "answer", "id": "5"}, {"action": "ring", "sub": "9999"}, {"action": "x", "id": "1"},
                 {"action": "finish"}):
        assert service.web.post("/_admin/phone/call", json_body=body).status == 400
    assert service.web.post("/_admin/phone/settings", json_body={"answer_delay": "1"}).status == 400


def test_a_calls_session_joins_the_conference_of_the_accounts_call_as_moderator(service):
    """CALL records name the number as the destination; the session the client starts for the call dials
    "<confDID>_<destination>_host" with the account's token and lands in that call's own conference."""
    from support.conference import Caller
    service.web.post("/_admin/phone/settings", json_body={"answer_delay": 60})
    me = registered(service)
    me.send_frame('<start-call phone="15551234567" to="+1 (555) 0100" intent="call" destination="cconf:" />')
    new = calls(me, 1)[0]
    assert new["destination"] == "cconf:15550100"
    ring_id = admin_call(service, action="ring", **{"from": "15550142"})
    rung = [c for c in calls(me, 3) if c["id"] == ring_id][0]
    assert rung["destination"] == "cconf:15550142"

    # The account's running call with that destination: its conference, as moderator.
    caller = Caller(service, "12125550143_15550100_host", name="Dana Demo", token="ws-demo-token")
    caller.join()
    (conf,) = [c for c in service.web.get("/_admin/conference/state").json()["conferences"]
               if c["key"] == f"spc_{new['id']}"]
    assert [leg["role"] for leg in conf["legs"]] == ["Moderator"]
    assert conf["lobby_mode"] == "off"
    # Recorded at the leg's request: the finished call adds a recording item for the account.
    caller.rt()
    caller.send_rt('SPC-RECORDING 4 True ' + new["id"] + ' "15550100"')
    assert caller.rt()[:2] == [["RESPONSE", "4", "0"], ["NOTIFY-SPC-RECORDING", str(caller.leg), "True"]]
    caller.close()

    # No such call, or another account's token: not found, or an ordinary number.
    for number, token in (("12125550143_15550177_host", "ws-demo-token"),):
        stranger = Caller(service, number, token=token)
        stranger.send_frame("<invite>v=0</invite>")
        (answer,) = stranger.commands(1)
        assert (answer.tag, answer.get("status")) == ("response", "404")
        stranger.close()
    admin_call(service, action="finish", id=new["id"])
    tags = []
    while "recording" not in [t for t, _ in tags]:
        tags += [(cmd.tag, dict(cmd.attrib)) for cmd in me.commands(1)]
    (recording,) = [a for t, a in tags if t == "recording"]
    assert (recording["id"], recording["callId"], recording["remote"]) == (f"rec-{new['id']}", new["id"],
                                                                          "+1 (555) 0100")
    admin_call(service, action="finish", id=ring_id)
    service.web.post("/_admin/phone/lists", json_body={"action": "remove", "kind": "rec", "sub": "1001",
                                                       "id": f"rec-{new['id']}"})


def registered_as(service, sub, token, phone):
    c = connect(service)
    c.send_frame(hello_frame(sub, token))
    assert c.commands(1)[0].tag == "welcome"
    c.send_frame(f'<register phone="{phone}" />')
    tags = []
    while "ready" not in tags:
        tags += [cmd.tag for cmd in c.commands(1)]
    return c


def test_a_call_to_another_accounts_number_rings_it_and_its_answer_joins_both_in_one_conference(service):
    """START-CALL to the number another account registered rings that account (dir in, the caller's number
    as remote); its ACCEPT-CALL establishes both calls, which share the caller's conference; a hang-up on
    either side ends both, and a refusal while it rings is a declined call for the caller."""
    from support.conference import Caller
    a = registered_as(service, "1001", "ws-demo-token", "+1 (555) 123-4567")
    b = registered_as(service, "1002", "ws-second-token", "+1 555 765 4321")
    a.send_frame('<start-call phone="+1 (555) 123-4567" to="+1 555-765-4321" intent="call" destination="cconf:" />')
    new, started, ringing = calls(a, 3)
    assert [c["status"] for c in (new, started, ringing)] == ["new", "started", "ringing"]
    assert new["destination"] == "cconf:15557654321"
    (rung,) = calls(b, 1)
    assert (rung["dir"], rung["status"], rung["remote"], rung["local"]) == ("in", "ringing", "15551234567",
                                                                            "15557654321")
    assert rung["destination"] == "cconf:15551234567"
    # The callee learns who calls by name, not by number alone.
    assert rung["remoteName"] == "Dana Demo"
    # Nothing answers by itself: the callee is a person.
    assert [c for c in state(service)["calls"] if c["id"] == new["id"]][0]["status"] == "ringing"

    b.send_frame(f'<accept-call phone="15557654321" id="{rung["id"]}" destination="" />')
    assert calls(b, 1)[0]["status"] == "established"
    established = calls(a, 1)[0]
    assert established["status"] == "established" and established["remoteName"] == "Sam Second"
    # Each side's session lands in the one conference of the caller's call.
    joined = []
    for number, token in (("12125550143_15557654321_host", "ws-demo-token"),
                          ("493055501299_15551234567_host", "ws-second-token")):
        caller = Caller(service, number, token=token)
        caller.join()
        joined.append(caller)
    (conf,) = [c for c in service.web.get("/_admin/conference/state").json()["conferences"]
               if c["key"] == f"spc_{new['id']}"]
    assert [leg["role"] for leg in conf["legs"]] == ["Moderator", "Moderator"]
    for caller in joined:
        caller.close()

    b.send_frame(f'<drop-call phone="15557654321" id="{rung["id"]}" />')
    assert [(c["status"], c["reason"]) for c in calls(b, 1)] == [("finished", "dropped")]
    assert [(c["status"], c["reason"]) for c in calls(a, 1)] == [("finished", "hangup")]

    # Refused while it rings: declined on both sides; the caller's drop while ringing ends the callee's.
    for refuser, reason in ((b, "declined"), (a, "dropped")):
        a.send_frame('<start-call phone="15551234567" to="15557654321" intent="call" destination="" />')
        out = calls(a, 3)[0]
        (into,) = calls(b, 1)
        gone = into["id"] if refuser is b else out["id"]
        refuser.send_frame(f'<drop-call phone="1" id="{gone}" />')
        assert [c["reason"] for c in calls(b, 1)] == ([reason] if refuser is b else ["hangup"])
        assert [c["reason"] for c in calls(a, 1)] == (["declined"] if refuser is b else [reason])
    assert [c for c in state(service)["calls"] if c["sub"] in ("1001", "1002")] == []
