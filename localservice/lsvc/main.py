"""Starts every service on loopback and writes their base URLs into the state folder."""

import argparse
import ipaddress
import asyncio
import gc
import json
import logging
import os
import signal
import sys
from pathlib import Path

from aiohttp import web
from aiohttp.abc import AbstractAccessLogger

from . import admin, adminauth, faults
from .analytics import AnalyticsCollector
from .crash import DEFAULT_TOKEN, CrashService
from .tracker import DEFAULT_PASSWORD as TRACKER_PASSWORD, DEFAULT_USER as TRACKER_USER, TrackerService
from . import dptls, mediagw, phone, sipgw, stun
from .phonestore import PhoneStore
from .files import FileStore
from . import hostcheck
from .hostcheck import loopback_host_middleware
from .jsonreply import api_error_middleware
from .mediabridge import MediaBridge, add_admin_routes as add_bridge_routes
from .videobridge import VideoBridge, add_admin_routes as add_video_bridge_routes
from .state import FixtureError, State
from .configsvc import ConfigService
from .popups import PopupService
from .chatserver import ChatServer
from .dpserver import DPServer, IDLE_TIMEOUT as DP_IDLE_TIMEOUT, KEEPALIVE_AFTER as DP_KEEPALIVE
from .conference import ConferenceBridge
from .storage import StorageService
from .webapi import WebApi
from .ogpages import OGPages
from .website import WebSite

URLS_FILE = "services.json"
PORTS_FILE = "ports.json"  # the ports of the last run, taken again by a restart on the same state folder
LOOPBACK = "127.0.0.1"
log = logging.getLogger("localservice")


def parse_args(argv):
    here = Path(__file__).resolve().parent.parent
    p = argparse.ArgumentParser(prog="localservice/run", description=__doc__)
    p.add_argument("--state", required=True, help="folder for the URLs file and stored files")
    p.add_argument("--fixtures", default=str(here / "fixtures"), help="folder of the fixture JSON files")
    p.add_argument("--web-port", type=int, default=0, help="web API port (0: a free one)")
    p.add_argument("--storage-port", type=int, default=0, help="storage port (0: a free one)")
    p.add_argument("--config-port", type=int, default=0, help="configuration service port (0: a free one)")
    p.add_argument("--site-port", type=int, default=0, help="web site port (0: a free one)")
    p.add_argument("--crash-port", type=int, default=0, help="crash-report upload port (0: a free one)")
    p.add_argument("--analytics-port", type=int, default=0, help="analytics collector port (0: a free one)")
    p.add_argument("--bridge-port", type=int, default=0,
                   help="media bridge RTP port, RTCP on the next one (0: a free pair)")
    p.add_argument("--video-bridge-port", type=int, default=0,
                   help="media bridge video RTP port, RTCP on the next one (0: a free pair)")
    p.add_argument("--update-root", help="the folder the offered version's installer installs into")
    p.add_argument("--addon-helper", help="the video-effects helper program the add-on's installer carries")
    p.add_argument("--crash-token", default=DEFAULT_TOKEN, help="the token crash uploads must carry")
    p.add_argument("--tracker-port", type=int, default=0, help="problem-report tracker port (0: a free one)")
    p.add_argument("--tracker-user", default=TRACKER_USER, help="the tracker account's user name")
    p.add_argument("--tracker-password", default=TRACKER_PASSWORD, help="the tracker account's password")
    p.add_argument("--token-ttl", type=int, default=3600, help="access-token lifetime in seconds")
    p.add_argument("--max-clock-skew", type=int, default=300,
                   help='seconds a signed request\'s "_t" may differ from the service clock')
    p.add_argument("--max-file-size", type=int, default=512 * 1024 * 1024, help="largest upload in bytes")
    p.add_argument("--sipgw-port", type=int, default=0, help="SIP gateway ws port (0: a free one)")
    p.add_argument("--sipgw-tls-port", type=int, default=0, help="SIP gateway wss port (0: a free one)")
    p.add_argument("--dp-cert", help="certificate chain (PEM) of the data-protocol TLS port, relay and proxy")
    p.add_argument("--dp-key", help="private key (PEM) of the data-protocol TLS port, relay and proxy")
    p.add_argument("--dp-tls-port", type=int, default=0, help="data-protocol TLS port (0: a free one)")
    p.add_argument("--dp-relay-port", type=int, default=0, help="data-protocol relay port (0: a free one)")
    p.add_argument("--dp-proxy-port", type=int, default=0,
                   help="data-protocol system proxy port (0: a free one)")
    p.add_argument("--mediagw-port", type=int, default=0, help="media gateway ws port (0: a free one)")
    p.add_argument("--mediagw-tls-port", type=int, default=0, help="media gateway wss port (0: a free one)")
    p.add_argument("--mediagw-cert", help="certificate chain (PEM) of the wss media gateway; without it no wss")
    p.add_argument("--mediagw-key", help="private key (PEM) of the wss media gateway")
    p.add_argument("--phone-port", type=int, default=0, help="phone service ws port (0: a free one)")
    p.add_argument("--phone-tls-port", type=int, default=0, help="phone service wss port (0: a free one)")
    p.add_argument("--phone-cert", help="certificate chain (PEM) of the wss phone service; without it no wss")
    p.add_argument("--phone-key", help="private key (PEM) of the wss phone service")
    p.add_argument("--phone-media", help="folder of the voicemail and recording files served under /phone/media/")
    p.add_argument("--sipgw-cert", help="certificate chain (PEM) of the wss gateway; without it no wss")
    p.add_argument("--sipgw-key", help="private key (PEM) of the wss gateway")
    p.add_argument("--address", default=LOOPBACK,
                   help="IPv4 address every server binds and announces (services.json, SDP, gateway URL, STUN)")
    p.add_argument("--sipgw-media-address", help="audio address of the gateway's answers (default: --address)")
    p.add_argument("--sipgw-media-port", type=int, default=0,
                   help="audio port of the gateway's answers (0: the media bridge)")
    p.add_argument("--sipgw-codecs", default=",".join(sipgw.DEFAULT_CODECS),
                   help="codecs the gateway answers with, in preference order")
    p.add_argument("--sipgw-session-timeout", type=float, default=sipgw.SESSION_TIMEOUT,
                   help="seconds a gateway session whose connection broke waits to be resumed")
    p.add_argument("--dp-port", type=int, default=0, help="data-protocol server port (0: a free one)")
    p.add_argument("--dp-keepalive", type=float, default=DP_KEEPALIVE,
                   help="seconds a data-protocol link may go without our writing before a KeepAlive")
    p.add_argument("--dp-idle-timeout", type=float, default=DP_IDLE_TIMEOUT,
                   help="seconds a data-protocol link may stay silent before it is closed")
    p.add_argument("--chat-port", type=int, default=0, help="chat server port (0: a free one)")
    p.add_argument("--chat-tls-port", type=int, default=0, help="chat server TLS port (0: a free one)")
    p.add_argument("--chat-cert", help="certificate chain (PEM) of the chat server's TLS port; without it none")
    p.add_argument("--chat-key", help="private key (PEM) of the chat server's TLS port")
    p.add_argument("--chat-connection-timeout", type=int,
                   help="seconds a chat connection may stay silent before it is closed, told to each client at "
                        "its login (default: 240, not told)")
    p.add_argument("--verbose", action="store_true", help="log every request")
    p.add_argument("--parent-pid", type=int, default=0,
                   help="stop as on SIGTERM once this process (the one that started the service) has ended, "
                        "however it ended")
    args = p.parse_args(argv)
    try:
        ipaddress.IPv4Address(args.address)
    except ValueError:
        p.error("--address must be an IPv4 address")
    args.sipgw_media_address = args.sipgw_media_address or args.address
    if args.parent_pid < 0:
        p.error("--parent-pid must be a process id")
    if not 0 <= args.bridge_port <= 65534:
        p.error("--bridge-port must be 0 to 65534")
    if not 0 <= args.video_bridge_port <= 65534:
        p.error("--video-bridge-port must be 0 to 65534")
    if not 0 < args.sipgw_session_timeout <= 3600:
        p.error("--sipgw-session-timeout must be above 0 and at most 3600")
    for name in ("dp_keepalive", "dp_idle_timeout"):
        if not 0 < getattr(args, name) <= 3600:
            p.error(f"--{name.replace('_', '-')} must be above 0 and at most 3600")
    if args.chat_connection_timeout is not None and not 0 < args.chat_connection_timeout <= 3600:
        p.error("--chat-connection-timeout must be above 0 and at most 3600")
    if bool(args.sipgw_cert) != bool(args.sipgw_key):
        p.error("--sipgw-cert and --sipgw-key go together")
    if bool(args.chat_cert) != bool(args.chat_key):
        p.error("--chat-cert and --chat-key go together")
    if bool(args.dp_cert) != bool(args.dp_key):
        p.error("--dp-cert and --dp-key go together")
    if bool(args.mediagw_cert) != bool(args.mediagw_key):
        p.error("--mediagw-cert and --mediagw-key go together")
    if bool(args.phone_cert) != bool(args.phone_key):
        p.error("--phone-cert and --phone-key go together")
    for name in ("chat_port", "chat_tls_port", "web_port", "storage_port", "config_port", "site_port", "crash_port",
                 "analytics_port", "tracker_port",
                 "sipgw_port", "sipgw_tls_port", "sipgw_media_port", "dp_port", "phone_port", "phone_tls_port",
                 "mediagw_port", "mediagw_tls_port", "dp_tls_port", "dp_relay_port", "dp_proxy_port"):
        if not 0 <= getattr(args, name) <= 65535:
            p.error(f"--{name.replace('_', '-')} must be 0 to 65535")
    return args


class AccessLogger(AbstractAccessLogger):
    """Method, path and status only: query strings and form bodies carry tokens and passwords."""

    def log(self, request, response, time):
        self.logger.debug("%s %s -> %s (%.0f ms)", request.method, request.path, response.status, time * 1000)


def make_app(book, clock, secret):
    # A peer may send large uploads; JSON bodies are bounded where they are read.
    return web.Application(middlewares=[loopback_host_middleware, adminauth.admin_secret_middleware(secret),
                                        api_error_middleware, faults.fault_middleware(book, clock)],
                           client_max_size=1024 * 1024)


async def start_site(app, port):
    verbose = log.isEnabledFor(logging.DEBUG)
    runner = web.AppRunner(app, access_log=log if verbose else None, access_log_class=AccessLogger)
    await runner.setup()
    site = web.TCPSite(runner, LOOPBACK, port, reuse_address=True)
    try:
        await site.start()
    except OSError:
        await runner.cleanup()
        raise
    bound = runner.addresses[0][1]
    return runner, f"http://{LOOPBACK}:{bound}"


def write_json(state_dir, name, value):
    """Written whole under a temporary name, so readers never see half a file."""
    path = state_dir / name
    tmp = state_dir / (name + ".tmp")
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        json.dump(value, f, indent=2)
    os.replace(tmp, path)


def write_urls(state_dir, urls):
    write_json(state_dir, URLS_FILE, urls)


class PortBook:
    """The ports each server listened on, kept in the state folder: a restart on the same folder listens on
    them again, as real servers keep their addresses, so that clients reconnect where they were. A port given
    on the command line wins; a kept port that another program has taken meanwhile gives way to a free one."""

    def __init__(self, state_dir):
        self.path = state_dir / PORTS_FILE
        self.kept = {}
        self.bound = {}
        try:
            kept = json.loads(self.path.read_text())
        except FileNotFoundError:
            return
        except (OSError, ValueError) as e:
            log.warning("%s not read (%s); every server takes a free port", self.path.name, e)
            return
        if isinstance(kept, dict):
            self.kept = {k: v for k, v in kept.items()
                         if isinstance(k, str) and type(v) is int and 0 < v <= 65535}

    async def start(self, given, start):
        """given: {name: port from the command line}; start(ports) binds every named server (a dict of the
        same names), returns what the caller needs and leaves nothing bound when it raises OSError. Returns
        (result, ports used)."""
        ports = {name: port or self.kept.get(name, 0) for name, port in given.items()}
        try:
            result = await _maybe_await(start(ports))
        except OSError as e:
            if ports == given:
                raise
            log.info("kept ports %s not free (%s): free ones instead", ports, e)
            ports = dict(given)
            result = await _maybe_await(start(ports))
        return result

    def record(self, name, port):
        self.bound[name] = port

    def save(self, state_dir):
        write_json(state_dir, PORTS_FILE, self.bound)


async def _maybe_await(value):
    return await value if asyncio.iscoroutine(value) else value


def watch_process(pid):
    """A descriptor that becomes readable once process pid has ended (a process descriptor: the whole process,
    however it ends, SIGKILL and crashes included), or None when it has already ended."""
    try:
        return os.pidfd_open(pid)
    except ProcessLookupError:
        return None


async def serve(args):
    # Looked at before anything else: a starter that ended meanwhile ends the start too.
    parent_fd = watch_process(args.parent_pid) if args.parent_pid else -1
    if parent_fd is None:
        log.info("process %d has ended: not starting", args.parent_pid)
        return
    try:
        await serve_until_stopped(args, parent_fd)
    finally:
        if parent_fd >= 0:
            os.close(parent_fd)


async def serve_until_stopped(args, parent_fd):
    state_dir = Path(args.state).resolve()
    state_dir.mkdir(parents=True, exist_ok=True)
    urls_path = state_dir / URLS_FILE
    urls_path.unlink(missing_ok=True)
    services = Services(args, state_dir)
    try:
        await services.listen()
        stop = asyncio.Event()
        loop = asyncio.get_running_loop()
        for sig in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(sig, stop.set)
        if parent_fd >= 0:
            def parent_ended():
                log.info("process %d has ended: stopping", args.parent_pid)
                loop.remove_reader(parent_fd)
                stop.set()
            loop.add_reader(parent_fd, parent_ended)
        write_urls(state_dir, services.announced())
        log.info("web API at %s, storage at %s", services.urls["web_api"], services.urls["storage"])
        # What the start made stays for the whole run: later collections leave it out.
        gc.freeze()
        gc.enable()
        await stop.wait()
        log.info("stopping")
    finally:
        urls_path.unlink(missing_ok=True)
        await services.close()


class Services:
    """Every server of one run: made and tied to each other first, then each listening on its port (the one
    kept from the last run when it is free), then closed together."""

    def __init__(self, args, state_dir):
        self.args = args
        self.state_dir = state_dir
        self.state = State(args.fixtures, access_ttl=args.token_ttl, max_skew=args.max_clock_skew,
                           token_path=state_dir / "tokens.sqlite")
        self.store = FileStore(state_dir / "files", self.state.clock, args.max_file_size)
        self.urls = {}
        self.secret = adminauth.new_secret()
        self.runners = []
        self.servers = []
        self.threaded_ports = []  # the data-protocol TLS port and relay, closed at the end
        self.dp_ports = []  # the data-protocol ports, once they listen: the only targets of the media gateway's tunnels
        self.dp_urls = {}
        self.ports = PortBook(state_dir)
        self._make_web_api()
        self._make_calls()
        self._make_chat()
        self._make_other_apps()

    def _make_web_api(self):
        """The storage and the web API's port, with the admin routes of the bridges and gateways."""
        args, state, store, urls = self.args, self.state, self.store, self.urls
        storage_book = faults.FaultBook()
        self.storage_app = make_app(storage_book, state.clock, self.secret)
        self.storage = StorageService(state, store, lambda: urls["storage"])
        self.storage.add_routes(self.storage_app)
        faults.add_admin_routes(self.storage_app, storage_book)

        web_book = faults.FaultBook()
        self.web_app = web_app = make_app(web_book, state.clock, self.secret)
        self.api = api = WebApi(state, store, lambda: urls["storage"])
        api.base_url = lambda: urls["web_api"]
        api.add_routes(web_app)
        faults.add_admin_routes(web_app, web_book)
        admin.add_state_routes(web_app, state)
        self.bridge = MediaBridge()
        add_bridge_routes(web_app, self.bridge)
        self.video_bridge = VideoBridge()
        add_video_bridge_routes(web_app, self.video_bridge)
        self.gateway = sipgw.Gateway(args.sipgw_media_address, args.sipgw_media_port,
                                     [c for c in args.sipgw_codecs.split(",") if c], args.sipgw_session_timeout)
        self.gateway.add_admin_routes(web_app)

    def _make_calls(self):
        """The conference bridge, the phone service, the data-protocol server, the media gateway and STUN."""
        args, state, urls, web_app = self.args, self.state, self.urls, self.web_app
        bridge, video_bridge = self.bridge, self.video_bridge
        # Media flow follows the conference only when the answers point audio at our bridge.
        self.conferences = conferences = ConferenceBridge(state, None if args.sipgw_media_port else bridge,
                                                          None if args.sipgw_media_port else video_bridge)
        self.gateway.conference_bridge = conferences
        conferences.store = self.store
        conferences.add_admin_routes(web_app)
        self.api.gateway_url = lambda: urls.get("sip_gateway", "")
        phone_store = PhoneStore(str(self.state_dir / "chat.sqlite"), lambda: urls["web_api"])
        self.phone_service = phone_service = phone.PhoneService(state, lambda: urls.get("sip_gateway", ""),
                                                                phone_store)
        phone_service.add_admin_routes(web_app)
        conferences.phone = phone_service
        phone_service.conference_bridge = conferences
        phone_service.add_media_routes(web_app, Path(args.phone_media).resolve() if args.phone_media else None)
        self.dp_server = DPServer(str(self.state_dir / "dpserver.sqlite"), args.dp_keepalive, args.dp_idle_timeout)
        self.dp_server.add_admin_routes(web_app)
        dp_ports = self.dp_ports
        self.media_gateway = mediagw.MediaGateway(
            lambda: {f"{LOOPBACK}:{port}" for port in dp_ports},
            lambda: {(LOOPBACK, bridge.port), (LOOPBACK, video_bridge.port)}, LOOPBACK)
        self.media_gateway.add_admin_routes(web_app)
        self.stun_reflector = stun.StunReflector()
        self.stun_reflector.add_admin_routes(web_app)

    def _make_chat(self):
        """The chat server, tied to the conferences (their chats and guests) and the phone (SMS chats)."""
        args, state, urls = self.args, self.state, self.urls
        conferences, phone_service = self.conferences, self.phone_service
        chat_accounts_file = Path(args.fixtures) / "chat_accounts.json"
        chat_accounts = json.loads(chat_accounts_file.read_text())["accounts"] if chat_accounts_file.exists() else []
        self.chat = chat = ChatServer(str(self.state_dir / "chat.sqlite"), list(state.accounts.values()),
                                      lambda: urls["storage"], lambda value: state.tokens.check(value, "access"),
                                      chat_accounts, storage_token=state.storage_token,
                                      connection_timeout=args.chat_connection_timeout)
        chat.files = self.store
        chat.add_admin_routes(self.web_app)
        conferences.chat = chat
        chat.guest_check = conferences.chat_guest
        # SMS chats: what the phone service stores reaches the account's chats; what is written there is sent.
        phone_service.sms_listener = chat.sms_arrived
        chat.sms_sender = lambda user_id, digits, text: phone_service.send_sms(str(user_id), digits, text,
                                                                               from_chat=True)

        def call_meeting(email):
            account = state.accounts.get(email)
            if account is None:
                return None
            sbc = phone_service.settings["sbc"]
            return state.new_call_meeting(email, phone_service.conf_did_of(account),
                                          sbc if sbc is not None else urls.get("sip_gateway", ""))

        chat.call_meeting = call_meeting

    def _make_other_apps(self):
        """The configuration service, the web site, crash reports, the tracker and analytics: a port each."""
        args, state, store, urls, secret = self.args, self.state, self.store, self.urls, self.secret
        config_book = faults.FaultBook()
        self.config_app = config_app = make_app(config_book, state.clock, secret)
        self.config_service = config_service = ConfigService(
            lambda: urls.get("phone", ""), lambda: urls.get("sip_gateway", ""), store, lambda: urls["storage"])
        if args.addon_helper:
            config_service.set_addon_helper(Path(args.addon_helper).read_bytes())
        if args.update_root:
            config_service.set_update_root(Path(args.update_root).resolve())
        config_service.add_routes(config_app)
        PopupService().add_routes(config_app)
        faults.add_admin_routes(config_app, config_book)

        self.site_app = make_app(faults.FaultBook(), state.clock, secret)
        WebSite(state).add_routes(self.site_app)
        OGPages(state.fixtures_dir / "files" / "pictures").add_routes(self.site_app)
        # Reports are larger than the JSON bodies the other services take.
        self.crash_app = web.Application(
            middlewares=[loopback_host_middleware, adminauth.admin_secret_middleware(secret)],
            client_max_size=65 * 1024 * 1024)
        CrashService(self.state_dir, args.crash_token).add_routes(self.crash_app)
        # Uploads carry whole logs, like crash reports.
        self.tracker_app = web.Application(
            middlewares=[loopback_host_middleware, adminauth.admin_secret_middleware(secret)],
            client_max_size=65 * 1024 * 1024)
        TrackerService(self.state_dir, args.tracker_user, args.tracker_password).add_routes(self.tracker_app)
        analytics_book = faults.FaultBook()
        self.analytics_app = make_app(analytics_book, state.clock, secret)
        AnalyticsCollector().add_routes(self.analytics_app)
        faults.add_admin_routes(self.analytics_app, analytics_book)

    # --- listening ---------------------------------------------------------------------------------

    async def _listen(self, name, given, start):
        """One server on its kept port; start(port) returns (what to keep, bound port)."""
        kept, bound = await self.ports.start({name: given}, lambda p: start(p[name]))
        self.ports.record(name, bound)
        return kept

    async def _site(self, name, app, given):
        async def start(port):
            runner, url = await start_site(app, port)
            return (runner, url), runner.addresses[0][1]
        runner, url = await self._listen(name, given, start)
        self.runners.append(runner)
        return url

    @staticmethod
    def _threaded(listener):
        def start(port):
            bound = listener.start(LOOPBACK, port)
            return bound, bound
        return start

    @staticmethod
    def _udp_pair(b):
        async def start(port):
            bound = await b.start(LOOPBACK, port)
            return bound, bound
        return start

    async def _stream_server(self, name, start, given, *extra):
        async def bind(port):
            server, bound = await start(LOOPBACK, port, *extra)
            return (server, bound), bound
        server, port = await self._listen(name, given, bind)
        self.servers.append(server)
        return port

    async def listen(self):
        """Every server listens; the ports are kept for the next run and the fixture files stored."""
        await self._listen_web()
        await self._listen_calls()
        await self._listen_dp()
        await self._listen_media_and_chat()
        self.ports.save(self.state_dir)
        self.storage.load_fixture_files()

    async def _listen_web(self):
        args, urls, gateway = self.args, self.urls, self.gateway
        urls["storage"] = await self._site("storage", self.storage_app, args.storage_port)
        # The client appends "api/v4/..." to the base URL with no separator.
        urls["web_api"] = await self._site("web_api", self.web_app, args.web_port) + "/"
        urls["config"] = await self._site("config", self.config_app, args.config_port)
        urls["web_site"] = await self._site("web_site", self.site_app, args.site_port)
        urls["crash_upload"] = await self._site("crash_upload", self.crash_app, args.crash_port) + "/crash/upload"
        urls["report_tracker"] = await self._site("report_tracker", self.tracker_app, args.tracker_port)
        # The client appends "/gelf" and the like to the base URL.
        urls["analytics"] = await self._site("analytics", self.analytics_app, args.analytics_port)
        await self._listen("media_bridge", args.bridge_port, self._udp_pair(self.bridge))
        await self._listen("video_bridge", args.video_bridge_port, self._udp_pair(self.video_bridge))
        await self._listen("stun", 0, self._udp_pair(self.stun_reflector))
        # Welcomes name the reflector for the direct media path between two clients.
        gateway.stun = f"{LOOPBACK}:{self.stun_reflector.port}"
        if not args.sipgw_media_port:
            # Answers point audio at the bridge, which learns each answered call as a leg.
            gateway.media_address = LOOPBACK
            gateway.media_port = self.bridge.port
            gateway.bridge = self.bridge
            gateway.video_bridge = self.video_bridge

    async def _listen_calls(self):
        args, urls = self.args, self.urls
        port = await self._stream_server("sip_gateway", self.gateway.start, args.sipgw_port)
        urls["sip_gateway"] = f"ws://{LOOPBACK}:{port}/"
        if args.sipgw_cert:
            port = await self._stream_server("sip_gateway_tls", self.gateway.start, args.sipgw_tls_port,
                                             sipgw.tls_context(args.sipgw_cert, args.sipgw_key))
            urls["sip_gateway_tls"] = f"wss://{LOOPBACK}:{port}/"
        port = await self._stream_server("phone", self.phone_service.start, args.phone_port)
        urls["phone"] = f"ws://{LOOPBACK}:{port}/spm/"
        if args.phone_cert:
            port = await self._stream_server("phone_tls", self.phone_service.start, args.phone_tls_port,
                                             phone.tls_context(args.phone_cert, args.phone_key))
            urls["phone_tls"] = f"wss://{LOOPBACK}:{port}/spm/"

    async def _listen_dp(self):
        args, dp_server, dp_ports = self.args, self.dp_server, self.dp_ports
        dp_tls = sipgw.tls_context(args.dp_cert, args.dp_key) if args.dp_cert else None
        if dp_tls is not None:
            dp_server.tls_context = dp_tls
            dp_server.fingerprint = dptls.fingerprint_of(args.dp_cert)
        # The server and its system proxy are announced together, so they are bound together.
        server, dp_port = await self.ports.start({"dp_server": args.dp_port, "dp_proxy": args.dp_proxy_port},
                                                 lambda p: dp_server.start(LOOPBACK, p["dp_server"], p["dp_proxy"]))
        self.servers.append(server)
        self.ports.record("dp_server", dp_port)
        self.ports.record("dp_proxy", dp_server.proxy_port)
        dp_ports.extend([dp_port, dp_server.proxy_port])
        self.dp_urls = dp_urls = {"address": LOOPBACK, "port": dp_port, "proxy_port": dp_server.proxy_port}
        if dp_tls is not None:
            tls_port = dptls.TLSPort(dp_tls, dp_port)
            dp_urls["tls_port"] = await self._listen("dp_tls", args.dp_tls_port, self._threaded(tls_port))
            dp_urls["fingerprint"] = dp_server.fingerprint
            self.threaded_ports.append(tls_port)
        relay = dptls.RelayPort(lambda: {(LOOPBACK, port) for port in dp_ports}, dp_tls)
        dp_urls["relay_port"] = await self._listen("dp_relay", args.dp_relay_port, self._threaded(relay))
        self.threaded_ports.append(relay)
        # Screen sharing in a call reaches the data-protocol server through the relay, which the client asks
        # for the server's own port (and which speaks TLS first when there is a certificate).
        self.gateway.screen_server = {"address": LOOPBACK, "internal_port": dp_port, "port": dp_urls["relay_port"],
                                      "fingerprint": dp_urls.get("fingerprint", ""), "cname": "localhost"}

    async def _listen_media_and_chat(self):
        args, urls, gateway, config_service = self.args, self.urls, self.gateway, self.config_service
        port = await self._stream_server("media_gateway", self.media_gateway.start, args.mediagw_port)
        urls["media_gateway"] = f"ws://{LOOPBACK}:{port}/media/"
        if gateway.gw_url is None:
            # Calls whose UDP to the bridge is blocked go through the media gateway.
            gateway.gw_url = urls["media_gateway"]
        if args.mediagw_cert:
            port = await self._stream_server("media_gateway_tls", self.media_gateway.start, args.mediagw_tls_port,
                                             sipgw.tls_context(args.mediagw_cert, args.mediagw_key))
            urls["media_gateway_tls"] = f"wss://{LOOPBACK}:{port}/media/"
        port = await self._stream_server("chat", self.chat.start, args.chat_port)
        urls["chat"] = f"ws://{LOOPBACK}:{port}/"
        config_service.chat_host, config_service.chat_port = LOOPBACK, port
        config_service.web_api = urls["web_api"]
        if args.chat_cert:
            port = await self._stream_server("chat_tls", self.chat.start, args.chat_tls_port,
                                             sipgw.tls_context(args.chat_cert, args.chat_key))
            urls["chat_tls"] = f"wss://{LOOPBACK}:{port}/"

    def announced(self):
        """What services.json tells the clients and tests: every server's address and the fixtures' secrets."""
        urls, state, bridge, video_bridge = self.urls, self.state, self.bridge, self.video_bridge
        return {
            "web_api": urls["web_api"],
            "storage": urls["storage"],
            "config": urls["config"],
            "web_site": urls["web_site"],
            "crash_upload": urls["crash_upload"],
            "report_tracker": urls["report_tracker"],
            "analytics": urls["analytics"],
            "media_bridge": {"address": LOOPBACK, "rtp_port": bridge.port, "rtcp_port": bridge.port + 1,
                             "video_rtp_port": video_bridge.port, "video_rtcp_port": video_bridge.port + 1},
            "stun": f"{LOOPBACK}:{self.stun_reflector.port}",
            **{k: urls[k] for k in ("sip_gateway", "sip_gateway_tls", "chat", "chat_tls", "phone", "phone_tls",
                                    "media_gateway", "media_gateway_tls")
               if k in urls},
            "dp_server": self.dp_urls,
            "pid": os.getpid(),
            "admin_secret": self.secret,
            "oauth_client": {"client_id": next(iter(state.clients)),
                             "client_secret": next(iter(state.clients.values()))},
            "storage_settings": {"container_sid": state.storage["containers"][0],
                                 "auth_type": 1,
                                 "auth_string": state.storage["user"] + ":" + state.storage["password"]},
        }

    async def close(self):
        self.bridge.close()
        self.video_bridge.close()
        self.stun_reflector.close()
        self.gateway.reset()
        self.phone_service.reset()
        self.dp_server.close()
        for port in self.threaded_ports:
            port.close()
        self.chat.close()
        self.state.tokens.close()
        for server in self.servers:
            server.close()
        for runner in reversed(self.runners):
            await runner.cleanup()


def main(argv=None):
    global LOOPBACK
    args = parse_args(sys.argv[1:] if argv is None else argv)
    # Every server binds and announces this address.
    LOOPBACK = args.address
    hostcheck.allow_host(args.address)
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.INFO,
                        format="[localservice] %(message)s")
    try:
        asyncio.run(serve(args))
    except FixtureError as e:
        print(f"localservice: bad fixtures: {e}", file=sys.stderr)
        return 2
    except OSError as e:
        print(f"localservice: {e}", file=sys.stderr)
        return 1
    return 0
