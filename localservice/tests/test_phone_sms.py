"""The phone service's SMS chats: recent chats per number, a number's history, sent messages echoed with a new id,
and the admin's deliveries, status changes and deletions."""

from test_phone_lists import registered


def sms(service, **body):
    r = service.web.post("/_admin/phone/sms", json_body=body)
    assert r.status == 200, r.body
    return r.json()


def test_chats_history_sending_and_admin_changes(service):
    a, b = registered(service), registered(service)
    a.send_frame('<register phone="12125550143" />')
    a.commands(2)
    first = sms(service, action="deliver", remote="+1 555 0100", text="one", start=1000)["id"]
    sms(service, action="deliver", remote="15550100", text="two", start=1000)
    sms(service, action="deliver", remote="+44 20 7946 0000", text="hi", start=900, url="http://x/y.png")
    for c in (a, b):
        pushed = c.commands(3)
        assert [(p.tag, p.get("text"), p.get("dir"), p.get("new")) for p in pushed] == [
            ("sms", "one", "in", "yes"), ("sms", "two", "in", "yes"), ("sms", "hi", "in", "yes")]
    a.send_frame('<load-recent-chats limit="50" />')
    *chats, end = a.commands(3)
    assert [(c.get("remote"), c.get("lastTime")) for c in chats] == [("15550100", "1000"), ("442079460000", "900")]
    assert (end.tag, end.get("count"), end.get("lastTime")) == ("chat-list-end", "2", "1000")
    a.send_frame('<load-recent-chats limit="1" />')
    assert [c.tag for c in a.commands(2)] == ["chat", "chat-list-end"]

    a.send_frame('<load-chat-history remote="(555) 0100" limit="50" />')
    *history, end = a.commands(1)
    assert (end.tag, end.get("count")) == ("chat-history-end", "0"), "the digits name the chat"
    a.send_frame('<load-chat-history remote="+1 555-0100" limit="50" />')
    *history, end = a.commands(3)
    assert [h.get("text") for h in history] == ["one", "two"], "equal start times keep their order"
    assert (end.get("remote"), end.get("count"), end.get("lastTime")) == ("15550100", "2", "1000")

    a.send_frame('<send-sms remote="+1 555 0100" text="back" url="http://x/z.png" /><send-sms remote="x" text="no" />')
    for c in (a, b):
        (echo,) = c.commands(1)
        assert (echo.get("dir"), echo.get("status"), echo.get("text"), echo.get("local")) == (
            "out", "2", "back", "12125550143")
        assert echo.get("id") not in ("", first) and int(echo.get("startTime")) > 1000
        assert [m.get("url") for m in echo] == ["http://x/z.png"]

    sms(service, action="status", id=first, status=4)
    sms(service, action="status", id=first, status=6)
    for c in (a, b):
        assert [(p.get("id"), p.get("status")) for p in c.commands(2)] == [(first, "4"), (first, "6")]
    a.send_frame('<load-chat-history remote="15550100" limit="50" />')
    *history, end = a.commands(3)
    assert [h.get("text") for h in history] == ["two", "back"] and end.get("count") == "2"
    r = service.web.post("/_admin/phone/sms", json_body={"action": "status", "id": first, "status": 5})
    assert r.status == 400, "a deleted message is gone"
