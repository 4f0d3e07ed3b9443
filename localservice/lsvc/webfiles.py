"""The web API's account files: the storage's files of an account, listed, read, renamed, uploaded (a
broadcast resource's too) and deleted."""

from . import broadcasts
from .jsonreply import BadRequest, read_json_body, reply
from .multipart import upload_reader
from .webparams import MAX_LIST_LIMIT, int_param, not_found, params_of

CONVERSION_STEP = 25  # percent of a conversion done per read of the file


class AccountFiles:
    """The account's files in the storage: listed, read, renamed, uploaded and deleted (a mixin of WebApi)."""

    def own_file(self, account, file_id):
        meta = self.store.get(file_id)
        if meta is None or meta.get("owner") != account["email"]:
            raise not_found("file")
        return meta

    async def upload_file(self, request):
        params = await params_of(request)
        account = self.account(request, params)
        try:
            reader = upload_reader(request)
        except (AssertionError, ValueError) as e:
            raise BadRequest(f"multipart/form-data body expected: {e}") from e
        stored = None
        while True:
            part = await reader.next()
            if part is None:
                break
            if part.name != "data" or stored is not None:
                raise BadRequest(f"unexpected part {part.name!r}")
            tmp, size = await self.store.receive(part, rate=getattr(self.state, "upload_rate", None))
            name = params.get("filename") or part.filename or "file"
            rtype = params.get("resource_type", "")
            if rtype == "broadcast_resource" and not self.fits_storage(account, size):
                tmp.unlink(missing_ok=True)
                # The service's "storage is full": retcode 6, on a 200 answer.
                return reply({"retcode": 6, "error": "not_enough_space"})
            stored = self.store.add(tmp, size, kind="account", owner=account["email"], name=name,
                                    resource_type=rtype, description="")
            if rtype == "broadcast_resource":
                stored = self.store.update(stored["id"], conversion_progress=0,
                                           conversion=broadcasts.analyse(self.store.data_path(stored["id"]), name))
        if stored is None:
            raise BadRequest('part "data" is required')
        return reply({"file": self.file_resource(stored)})

    def fits_storage(self, account, size):
        sub = account["subscription"]
        limit = sub.get("max_storage_size")
        if not str(limit or "").isdigit():
            return True
        view = self.storage_view(account, sub)
        return int(view["current_storage_size"]) + (size >> 20) <= int(limit)

    async def files_list(self, request):
        params = await params_of(request)
        account = self.account(request, params)
        rtype = params.get("resource_type", "")
        desc = params.get("description", "")
        start = int_param(params, "start_time", 0)
        end = int_param(params, "end_time", 0)
        files = self.store.find(lambda m: m.get("owner") == account["email"]
                                and (not rtype or m.get("resource_type") == rtype)
                                and (not desc or desc in m.get("description", ""))
                                and (start <= 0 or m["created_at"] >= start)
                                and (end <= 0 or m["created_at"] <= end))
        order_by = params.get("order_by") or "created_at"
        if order_by not in ("created_at", "name", "size", "description"):
            raise BadRequest(f"cannot order by {order_by!r}")
        files.sort(key=lambda m: (m.get(order_by, ""), m["id"]),
                   reverse=params.get("order", "desc").lower() != "asc")
        offset = max(0, int_param(params, "offset", 0))
        limit = min(int_param(params, "limit", 0), MAX_LIST_LIMIT)
        page = files[offset:offset + limit] if limit > 0 else files[offset:offset + MAX_LIST_LIMIT]
        entries = [self.file_resource(m) for m in page]
        if rtype == "conference_recording":
            sub_id = account["subscription"]["id"]
            recordings = [self.recording_resource(r) for r in self.state.recordings.values()
                          if r["subscription_id"] == sub_id and (not desc or desc in r.get("description", ""))]
            return reply({"files": entries + recordings, "meta": {"total": len(files) + len(recordings)}})
        return reply({"files": entries, "meta": {"total": len(files)}})

    async def get_file(self, request):
        account = self.account(request, await params_of(request))
        meta = self.own_file(account, request.match_info["fid"])
        if meta.get("conversion") is not None and meta.get("conversion_progress", 100) < 100:
            # Every read is one poll of the conversion.
            step = self.state.conversion_step if hasattr(self.state, "conversion_step") else CONVERSION_STEP
            meta = self.store.update(meta["id"], conversion_progress=min(100, meta["conversion_progress"] + step))
        return reply({"file": self.file_resource(meta)})

    async def admin_conversion(self, request):
        """{"step": percent}: how far a broadcast resource's conversion gets on each read (1 to 100)."""
        body = await read_json_body(request)
        step = body.get("step")
        if isinstance(step, bool) or not isinstance(step, int) or not 1 <= step <= 100:
            raise BadRequest('"step" must be a whole percent from 1 to 100')
        self.state.conversion_step = step
        return reply({"step": step})

    async def admin_upload_rate(self, request):
        """{"bytes_per_second": n}: uploads' files are read no faster than that (0: at once again)."""
        body = await read_json_body(request)
        rate = body.get("bytes_per_second")
        if isinstance(rate, bool) or not isinstance(rate, int) or not 0 <= rate <= 1 << 40:
            raise BadRequest('"bytes_per_second" must be a whole number of bytes, 0 or more')
        self.state.upload_rate = rate or None
        return reply({"bytes_per_second": rate})

    async def admin_quota(self, request):
        """{"email", "max_storage_size": megabytes as text}: the account's storage limit."""
        body = await read_json_body(request)
        account = self.state.accounts.get(body.get("email"))
        size = body.get("max_storage_size")
        if account is None:
            raise BadRequest('"email": no such account')
        if not isinstance(size, str) or not size.isdigit():
            raise BadRequest('"max_storage_size" must be a whole number of megabytes, as text')
        account["subscription"]["max_storage_size"] = size
        return reply({"subscription": self.subscription(account)})

    async def admin_avatar(self, request):
        """{"id": subscription id text, "publish_id": text, "name": text}: the avatars call answers that id with
        the published picture "<storage>/p/<publish_id>/<name>" from now on; an account's own id is refused."""
        body = await read_json_body(request)
        sub_id, publish_id, name = body.get("id"), body.get("publish_id"), body.get("name")
        for key, value in (("id", sub_id), ("publish_id", publish_id), ("name", name)):
            if not isinstance(value, str) or not value or "/" in value:
                raise BadRequest(f'"{key}" must be a non-empty text without "/"')
        if sub_id in self.state.by_subscription_id:
            raise BadRequest('"id": an account\'s subscription keeps its own picture')
        self.state.avatar_subscriptions[sub_id] = {"id": sub_id, "avatar_publish_id": publish_id, "avatar_name": name}
        return reply({"id": sub_id, "avatar": self.storage_url() + "/p/" + publish_id + "/" + name})

    async def update_file(self, request):
        account = self.account(request, await params_of(request))
        meta = self.own_file(account, request.match_info["fid"])
        body = await read_json_body(request)
        if not isinstance(body.get("description"), str):
            raise BadRequest('"description" must be a string')
        self.store.update(meta["id"], description=body["description"])
        return reply({"retcode": 0})

    async def delete_file(self, request):
        account = self.account(request, await params_of(request))
        meta = self.own_file(account, request.match_info["fid"])
        self.store.delete(meta["id"])
        return reply({"retcode": 0})
