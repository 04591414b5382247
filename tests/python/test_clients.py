"""The common client types of tarvex.email.clients and the delivery services of
clients.deliveryservice: the module tree, the enumerations (byte-based ones
included), overload routing of the proxies, pages, tokens and credentials,
EmailClient's properties on a cast object, the factory and the binding
failures, driven through the reference managed side; its call log is the oracle."""
import datetime
import gc
import os
import types
import unittest

import tarvex.email as email
import tarvex.email.clients as clients
import tarvex.email.clients.base as base
import tarvex.email.clients.deliveryservice as ds
import tarvex.email.clients.deliveryservice.mailgun as mailgun
import tarvex.email.clients.deliveryservice.sendgrid as sendgrid
import tarvex.email._glimmex._interop as _interop
import tarvex.pymirel as pymirel
from oracle import Oracle, binding_text, oid, type_name
from support import missing_entries_child
from support import generic_answers_for, generic_answers_on  # noqa: E402

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekCs_"
EMAIL_CLIENT = NS + "EmailCli_9BD3F3DE"
PROXY = NS + "Proxy_7A2CC4E5"
CONNECTION_STATE = NS + "Connecti_A741DEFF"
DISPOSABLE = _interop._IDisposableWrapper
ENUMS = [
    (clients.AsyncCommandResults, "IntEnum", [("UNDEFINED", 0), ("SUCCESSFULLY", 1), ("FAILED", 2), ("CANCELLED", 3)]),
    (clients.CompressionType, "IntFlag", [("NOT_DEFINED", -1), ("NONE", 0), ("DEFLATE", 1)]),
    (clients.ConnectionAsgmtType, "IntFlag", [("USE_MAIN_OR_DEFAULT", 0), ("USE_MAIN", 1), ("USE_DEFAULT", 2)]),
    (clients.ConnectionState, "IntEnum", [("OPEN", 1), ("BROKEN", 16)]),
    (clients.HttpAuthenticationMethods, "IntFlag", [("NO_AUTHENTICATION", 1), ("BASIC", 2)]),
    (clients.MultiConnectionMode, "IntFlag", [("ENABLE", 0), ("DISABLE", 1)]),
    (clients.PipeliningMode, "IntEnum", [("AUTO", 0), ("ENABLED", 1), ("DISABLED", 2)]),
    (clients.SecurityOptions, "IntFlag",
     [("NONE", 1), ("SSL_EXPLICIT", 2), ("SSL_IMPLICIT", 4), ("SSL_AUTO", 6), ("AUTO", 7)]),
    (clients.SocksAuthenticationMethods, "IntFlag", [("NO_AUTHENTICATION", 1), ("PLAIN_TEXT", 2)]),
    (clients.SocksVersion, "IntEnum", [("SOCKS_V4", 4), ("SOCKS_V5", 5)]),
    (clients.TokenType, "IntEnum", [("ACCESS_TOKEN", 0), ("REFRESH_TOKEN", 1)]),
    (base.EncryptionProtocols, "IntFlag", [("NOT_SPECIFIED", 0), ("SSL2", 12), ("SSL3", 48), ("TLS", 192),
                                           ("TLS11", 768), ("TLS12", 3072), ("TLS13", 12288)]),
    (mailgun.MailgunRegion, "IntEnum", [("USA", 0), ("EU", 1)]),
    (sendgrid.SendGridRegion, "IntEnum", [("GLOBAL", 0), ("EU", 1)]),
]


class ModuleTreeTest(unittest.TestCase):
    def test_attributes_in_build_order(self):
        own = [k for k in vars(clients) if not k.startswith("__")]
        self.assertEqual(own[:8], ["activity", "base", "deliveryservice", "google", "graph", "imap", "pop3", "smtp"])
        self.assertEqual(own[8:19], [e.__name__ for e, _, _ in ENUMS[:11]])
        self.assertEqual(own[19:], sorted(own[19:]))
        self.assertEqual(len(own[19:]), 20)
        self.assertEqual([k for k in vars(base) if not k.startswith("__")], ["EncryptionProtocols"])
        self.assertEqual([k for k in vars(ds) if not k.startswith("__")],
                         ["mailgun", "sendgrid", "DeliveryServiceClientFactory", "DeliveryServiceOptions",
                          "IDeliveryServiceClient"])
        self.assertEqual([k for k in vars(mailgun) if not k.startswith("__")],
                         ["MailgunRegion", "MailgunClient", "MailgunClientOptions"])

    def test_package_attributes(self):
        for m, package, path in ((clients, "tarvex.email.clients", True), (base, "tarvex.email.clients", False),
                                 (ds, "tarvex.email.clients.deliveryservice", True),
                                 (mailgun, "tarvex.email.clients.deliveryservice", False),
                                 (sendgrid, "tarvex.email.clients.deliveryservice", False)):
            with self.subTest(module=m.__name__):
                self.assertEqual(m.__package__, package)
                self.assertEqual(getattr(m, "__path__", None), [] if path else None)

    def test_nested_token_provider_factories(self):
        for inner in ("Google", "Outlook"):
            cls = vars(clients.TokenProvider)[inner]
            self.assertEqual(cls.__name__, inner)
            self.assertFalse(hasattr(clients, inner))
            self.assertNotIn("_implicit_interfaces", vars(cls))
            self.assertIsNone(vars(cls)["_tarvex_clr_host"])
        self.assertEqual(repr(clients.TokenProvider.Google), "<class 'tarvex.email.clients.TokenProvider.Google'>")

    def test_interfaces_and_bases(self):
        cases = [
            (clients.TokenProvider, {clients.ITokenProvider, DISPOSABLE}),
            (clients.EmailClient, {DISPOSABLE}), (clients.MessageInfoBase, {DISPOSABLE}),
            (mailgun.MailgunClient, {ds.IDeliveryServiceClient, DISPOSABLE}),
            (sendgrid.SendGridClient, {ds.IDeliveryServiceClient, DISPOSABLE}),
            (clients.OAuthToken, None), (clients.PipeliningStatus, None), (clients.NetworkException, None),
        ]
        for cls, ifaces in cases:
            with self.subTest(cls=cls.__name__):
                d = vars(cls)
                if ifaces is None:
                    self.assertNotIn("_additional_interfaces", d)
                    self.assertNotIn("_implicit_interfaces", d)
                else:
                    self.assertEqual(set(d["_additional_interfaces"]), ifaces)
                    self.assertEqual(set(d["_implicit_interfaces"]), ifaces)
        self.assertEqual(clients.HttpProxy.__bases__, (clients.Proxy,))
        self.assertEqual(sendgrid.SendGridClientOptions.__bases__, (ds.DeliveryServiceOptions,))
        self.assertEqual(clients.NetworkException.__bases__, (object,))
        for cls in (clients.EmailClient, clients.Proxy, mailgun.MailgunClient):
            with self.subTest(derive=cls.__name__), self.assertRaises(TypeError):
                type("Derived", (cls,), {})


class EnumerationTest(Oracle):
    def test_members_and_kinds(self):
        for cls, kind, members in ENUMS:
            with self.subTest(enum=cls.__name__):
                self.assertEqual([(n, cls[n].value) for n in cls.__members__], members)
                self.assertEqual(cls.__bases__[0].__name__, kind)
                self.assertIs(vars(cls)["_tarvex_clr_castable_obj"], Ellipsis)
                self.assertNotIn("_tarvex_clr_host", vars(cls))

    def test_regions_refuse_each_other(self):
        opts = mailgun.MailgunClientOptions()
        with self.assertRaises(TypeError) as cm:
            opts.region = sendgrid.SendGridRegion.EU
        self.assertEqual(str(cm.exception), "can't build MailgunRegion value from 'SendGridRegion'")
        opts.region = mailgun.MailgunRegion.EU
        self.assertEqual(self.ref.calls("set_Region"), ["set_Region %s 1" % oid(opts)])

    def test_byte_enumerations_cross_as_bytes(self):
        self.assertIs(type(clients.HttpAuthenticationMethods.BASIC._as_uni_enum()), pymirel.Enum)
        self.assertIs(type(clients.SocksVersion.SOCKS_V5.get_type()), pymirel.Type)
        self.assertCalls("btp_AsUniEnum 2", "btp_GetType 5")
        proxy = clients.SocksProxy("h", 1080)
        self.ref.reset()
        proxy.version = clients.SocksVersion.SOCKS_V5
        self.assertIs(proxy.version, clients.SocksVersion.SOCKS_V5)
        proxy.supported_authentication_methods = clients.SocksAuthenticationMethods.PLAIN_TEXT
        self.assertIs(proxy.supported_authentication_methods, clients.SocksAuthenticationMethods.PLAIN_TEXT)
        self.assertCalls("set_Version %s 5" % oid(proxy), "get_Version %s" % oid(proxy),
                         "set_SupportedAuthenticationMethods %s 2" % oid(proxy),
                         "get_SupportedAuthenticationMethods %s" % oid(proxy))

    def test_cast_family(self):
        s = clients.ConnectionState
        r = s.OPEN._cast_from(42)
        self.assertEqual((r.status, r.value), (0, None))
        self.assertIs(s._is_assignable(None), False)
        self.assertIs(s._is_assignable(42), False)
        with self.assertRaises(TypeError) as cm:
            s._reinterpret_obj(5)
        self.assertEqual(str(cm.exception), "_reinterpret_obj() expects a .Net Object argument, got a int object")
        self.assertNoCalls()


class PipeliningCastFromTest(Oracle):
    """PipeliningStatus has its own _cast_from, through its table's cast entry."""

    def test_codes_and_refusals(self):
        status = self.retyped("Tarvex.Email.Clients.PipeliningStatus", clients.PipeliningStatus)
        t = email.MailMessage._type_of()
        wrong = [(5, "int"), (None, "NoneType"), ("Tarvex.Email.MailMessage", "str"),
                 (email.MailMessage(), "tarvex.email.MailMessage"), (clients.SocksVersion.SOCKS_V5._as_uni_enum(), "tarvex.pymirel.Enum")]
        self.ref.reset()
        for arg, name in wrong:
            with self.subTest(arg=name):
                with self.assertRaises(TypeError) as cm:
                    status._cast_from(arg)
                self.assertEqual(str(cm.exception), "_cast_from() expects a .Net Type argument, got a %s object" % name)
        self.assertNoCalls()
        r = status._cast_from(t)
        self.assertEqual(r.status, 1)
        self.assertIs(type(r.value), pymirel.Object)
        line = self.ref.calls()[0]
        self.assertEqual(line.split()[:2], ["btp_CastFrom", oid(status)])
        self.assertEqual(self.ref.entries(), ["btp_CastFrom"])
        self.ref.reset()
        self.ref.raise_next("btp_CastFrom", "InvalidCastException", "no cast")
        with self.assertRaises(RuntimeError):
            status._cast_from(t)
        self.assertEqual(self.ref.entries(), ["btp_CastFrom"])
        # the other client types share the form that calls nothing
        self.ref.reset()
        r = clients.HttpProxy("a", 1)._cast_from(t)
        self.assertEqual((r.status, r.value), (0, None))
        self.assertNotIn("btp_CastFrom", self.ref.entries())

    def test_results_give_their_handles_back(self):
        status = self.retyped("Tarvex.Email.Clients.PipeliningStatus", clients.PipeliningStatus)
        t = email.MailMessage._type_of()
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(10):
            r = status._cast_from(t)
            del r
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


class ProxyTest(Oracle):
    def test_constructor_routing(self):
        V5 = clients.SocksVersion.SOCKS_V5
        cases = [
            (clients.HttpProxy, ("a", 1), {}, 'ctor_000_HttpProxy "a" 1'),
            (clients.HttpProxy, ("a", 1, "u", "p"), {}, 'ctor_001_HttpProxy "a" 1 "u" "p"'),
            (clients.HttpProxy, ("a", 1), {"username": "u", "password": None}, 'ctor_001_HttpProxy "a" 1 "u" null'),
            (clients.SocksProxy, ("a", 1), {}, 'ctor_000_SocksProxy "a" 1'),
            (clients.SocksProxy, ("a", 1, V5), {}, 'ctor_001_SocksProxy "a" 1 5'),
            (clients.SocksProxy, ("a", 1, clients.SocksVersion.SOCKS_V4), {}, 'ctor_001_SocksProxy "a" 1 4'),
            (clients.SocksProxy, ("a", 1, None), {}, 'ctor_002_SocksProxy "a" 1 null'),
            (clients.SocksProxy, ("a", 1, "id"), {}, 'ctor_002_SocksProxy "a" 1 "id"'),
            (clients.SocksProxy, ("a", 1), {"user_id": "id"}, 'ctor_002_SocksProxy "a" 1 "id"'),
            (clients.SocksProxy, ("a", 1, "u", "p"), {}, 'ctor_003_SocksProxy "a" 1 "u" "p"'),
        ]
        for cls, args, kwargs, expected in cases:
            with self.subTest(cls=cls.__name__, args=args, kwargs=kwargs):
                self.ref.reset()
                cls(*args, **kwargs)
                self.assertCalls(expected)

    def test_constructor_refusals(self):
        cases = [
            (clients.HttpProxy, ("a", 1, "u"), {}, 2),
            (clients.HttpProxy, ("a", 1.5), {}, 2),
            (clients.SocksProxy, ("a", 1), {"version": "x"}, 4),
            (clients.SocksProxy, ("a", 1, 5), {}, 4),
            (clients.SocksProxy, ("a", "1"), {}, 4),
        ]
        errors = {}
        for cls, args, kwargs, count in cases:
            with self.subTest(cls=cls.__name__, args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as cm:
                    cls(*args, **kwargs)
                errors[args, tuple(kwargs)] = self.assertErrorList(cm, count)
        self.assertEqual(errors[("a", 1, 5), ()][1], "can't build SocksVersion value from 'int'")
        self.assertEqual(errors[("a", 1), ("version",)][1], "can't build SocksVersion value from 'str'")
        self.assertNoCalls()
        with self.assertRaises(TypeError) as cm:
            clients.Proxy()
        self.assertEqual(str(cm.exception), "type has no available constructor")

    def test_base_members_through_proxy_table(self):
        p = clients.HttpProxy("a", 1)
        self.ref.reset()
        # not modelled: the binding's road alone
        self.neutral("call_000_GetStream", "call_000_SetUpStream", "call_000_IsBypassed")
        p.port
        p.get_stream("h", 2)
        p.set_up_stream(None, "h", 2)
        self.assertTrue(p.is_bypassed("x") in (True, False))
        self.assertEqual([e for e in self.ref.entries() if e != "GetTypeName"],
                         ["get_Port", "call_000_GetStream", "call_000_SetUpStream", "call_000_IsBypassed"])
        self.ref.script("call_000_GetStream", "null")
        self.assertIsNone(p.get_stream("h", 2))
        with self.assertRaises(TypeError) as cm:
            clients.SocksProxy("a", 1).version = 1
        self.assertEqual(str(cm.exception), "can't build SocksVersion value from 'int'")


@generic_answers_for
class EmailClientTest(Oracle):
    def client(self):
        return self.retyped("Tarvex.Email.Clients.EmailClient", clients.EmailClient)

    def test_overloads(self):
        c = self.client()
        conn = c.create_connection()
        self.ref.reset()
        c.noop()
        c.noop(None)
        c.noop(connection=conn)
        self.assertEqual(self.ref.calls()[:3], ["call_000_Noop %s" % oid(c), "call_001_Noop %s {0:null}" % oid(c),
                                                "call_001_Noop %s {0:%s}" % (oid(c), oid(conn))])
        self.ref.reset()
        c.create_connection()
        self.ref.reset()
        c.create_connection(True)
        self.assertEqual([l for l in self.ref.calls() if not l.startswith("GetTypeName")],
                         ["call_001_CreateConnection %s true" % oid(c)])
        for method, message in ((c.noop, "can't build IConnection value from 'int'"),
                                (c.create_connection, "can't build bool from 'int'")):
            with self.subTest(method=method.__name__):
                with self.assertRaises(TypeError) as cm:
                    method(1)
                self.assertEqual(self.assertErrorList(cm, 2)[1], message)

    def test_properties(self):
        c = self.client()
        self.ref.reset()
        c.security_options = clients.SecurityOptions.SSL_EXPLICIT | clients.SecurityOptions.SSL_IMPLICIT
        c.host = None
        c.proxy = None
        c.supported_encryption = base.EncryptionProtocols.TLS12
        c.proxy = clients.HttpProxy("p", 3128)
        self.assertEqual(self.ref.calls()[:4], ["set_SecurityOptions %s 6" % oid(c), "set_Host %s null" % oid(c),
                                                "set_Proxy %s null" % oid(c), "set_SupportedEncryption %s 3072" % oid(c)])
        self.assertIs(type(c.proxy), clients.Proxy)  # the declared class, not the dynamic one
        refusals = [
            ("security_options", 1, "can't build SecurityOptions value from 'int'"),
            ("enable_logger", 1, "can't build bool from 'int'"),
            ("port", "1", "integer argument expected, got 'str'"),
            ("proxy", 1, "can't build Proxy value from 'int'"),
            ("use_pipelining", 1, "can't build PipeliningStatus value from 'int'"),
            ("connection_asgmt_mode", None, "can't build ConnectionAsgmtType value from 'NoneType'"),
            ("supported_encryption", 0, "can't build EncryptionProtocols value from 'int'"),
        ]
        self.ref.reset()
        for name, value, message in refusals:
            with self.subTest(prop=name):
                with self.assertRaises(TypeError) as cm:
                    setattr(c, name, value)
                self.assertEqual(str(cm.exception), message)
        self.assertNoCalls()
        with self.assertRaises(TypeError) as cm:
            clients.EmailClient()
        self.assertEqual(str(cm.exception), "type has no available constructor")
        self.assertIs(clients.EmailClient._is_assignable(object()), False)

    def test_interface_results(self):
        c = self.client()
        c.token_provider = self.retyped("Tarvex.Email.Clients.TokenProvider")
        self.assertIs(type(c.token_provider), clients.TokenProvider)
        self.assertIs(type(c.create_connection()), clients.IConnection)
        self.assertEqual(type(c.get_capabilities()).__name__, "_ArrayWrapper_CBE911FC")


class PagingAndTokenTest(Oracle):
    @generic_answers_on()  # the routing alone: the constructors keep no page data
    def test_page_info_routing(self):
        cases = [((5,), {}, "ctor_000_PageInfo 5"), ((5, 2), {}, "ctor_001_PageInfo 5 2"),
                 ((9, 5, 2, True), {}, "ctor_002_PageInfo 9 5 2 true"),
                 ((9, 5, 2, 1, False), {}, "ctor_003_PageInfo 9 5 2 1 false"),
                 ((), {"last_page": True, "offset": 2, "items_per_page": 5, "total_count": 9},
                  "ctor_002_PageInfo 9 5 2 true")]
        for args, kwargs, expected in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                clients.PageInfo(*args, **kwargs)
                self.assertCalls(expected)
        for args in ((1, 2, 3), (1, 2, 3, 4)):
            with self.subTest(args=args), self.assertRaises(TypeError) as cm:
                clients.PageInfo(*args)
            self.assertErrorList(cm, 4)
        self.assertIs(type(clients.PageInfo(1).next_page), clients.PageInfo)

    def test_token_routing(self):
        tp = self.retyped("Tarvex.Email.Clients.TokenProvider", clients.TokenProvider)
        when = datetime.datetime(2024, 1, 2)
        cases = [
            (clients.OAuthNetworkCredential, ("t",), {}, "ctor_000_OAuthNetworkCredential"),
            (clients.OAuthNetworkCredential, (None,), {}, "ctor_000_OAuthNetworkCredential"),
            (clients.OAuthNetworkCredential, (tp,), {}, "ctor_001_OAuthNetworkCredential"),
            (clients.OAuthNetworkCredential, (), {"token_provider": None}, "ctor_001_OAuthNetworkCredential"),
            # a user name is data no property keeps: the routing alone
            (clients.OAuthNetworkCredential, ("u", "t"), {}, "ctor_003_OAuthNetworkCredential", True),
            (clients.OAuthNetworkCredential, ("u", tp), {}, "ctor_004_OAuthNetworkCredential", True),
            (clients.OAuthToken, ("t",), {}, "ctor_000_OAuthToken"),
            (clients.OAuthToken, ("t", when.date()), {}, "ctor_001_OAuthToken"),
            (clients.OAuthToken, ("t", clients.TokenType.REFRESH_TOKEN, when), {}, "ctor_002_OAuthToken"),
        ]
        for cls, args, kwargs, entry, *unkept in cases:
            with self.subTest(cls=cls.__name__, args=args):
                self.ref.reset()
                if unkept:
                    self.neutral(entry)
                cls(*args, **kwargs)
                self.assertEqual([e for e in self.ref.entries() if not e.startswith("btp_")], [entry])
        with self.assertRaises(TypeError) as cm:
            clients.OAuthToken("t", 1, when)
        self.assertEqual(self.assertErrorList(cm, 3)[2], "can't build TokenType value from 'int'")
        self.ref.reset()
        self.neutral("call_000_GetAccessToken", "call_001_GetAccessToken")  # not modelled: the binding's road alone
        tp.get_access_token()
        tp.get_access_token(ignore_existing_token=True)
        self.assertEntries("call_000_GetAccessToken", "call_001_GetAccessToken")
        with self.assertRaises(TypeError) as cm:
            tp.get_access_token(1)
        self.assertEqual(self.assertErrorList(cm, 2)[1], "can't build bool from 'int'")

    def test_nested_factories(self):
        self.neutral("call_000_GetInstance")  # not modelled: the binding's road alone
        self.assertIs(type(clients.TokenProvider.Google.get_instance("i", "s", "r")), clients.TokenProvider)
        self.assertStaticCastFamily(clients.TokenProvider.Outlook, [1, None],
                                    "tarvex.email.clients.TokenProvider.Outlook")


class DeliveryServiceTest(Oracle):
    def test_factory_returns_dynamic_type(self):
        for managed, cls in (("Tarvex.Email.Clients.DeliveryService.Mailgun.MailgunClient", mailgun.MailgunClient),
                             ("Tarvex.Email.Clients.DeliveryService.SendGrid.SendGridClient", sendgrid.SendGridClient),
                             ("Tarvex.Email.Clients.Proxy", ds.IDeliveryServiceClient)):
            with self.subTest(managed=managed):
                self.ref.script("call_000_Get", "type", 0, managed)
                self.assertIs(type(ds.DeliveryServiceClientFactory.get(mailgun.MailgunClientOptions())), cls)
        with self.assertRaises(TypeError) as cm:
            ds.DeliveryServiceClientFactory.get(1)
        self.assertEqual(str(cm.exception), "can't build DeliveryServiceOptions value from 'int'")

    def test_clients_and_options(self):
        opts = sendgrid.SendGridClientOptions()
        self.ref.reset()
        opts.api_key = "k"
        opts.sand_box_mode = True
        self.neutral("ctor_000_SendGridClient", "ctor_000_MailgunClient")  # the routing alone
        c = sendgrid.SendGridClient("k", False, sendgrid.SendGridRegion.EU)
        m = mailgun.MailgunClient(domain_name="d", api_key="k", mail_gun_region=mailgun.MailgunRegion.USA)
        self.assertCalls('set_ApiKey %s "k"' % oid(opts), "set_SandBoxMode %s true" % oid(opts),
                         'ctor_000_SendGridClient "k" false 1', 'ctor_000_MailgunClient "d" "k" 0')
        with self.assertRaises(TypeError) as cm:
            ds.IDeliveryServiceClient._reinterpret_obj(m)
        self.assertEqual(str(cm.exception), "cannot convert from  'tarvex.email.clients.deliveryservice.mailgun."
                         "MailgunClient' to 'tarvex.email.clients.deliveryservice.IDeliveryServiceClient'")


# Hosts that are no host name (a label holds a byte other than a letter, digit or inner hyphen,
# is empty or longer than 63 octets), each ending with a reserved name; and host names that are.
NO_HOST_NAMES = ["evil.net\x00.example.com", "evil.net .example.com", "evil.net/x.example.com",
                 "evil.net\\.example.com", "evil.net\n.example.com", "evil.net\r.example.com",
                 "evil.net\t.example.com", "-bad.example.com", "bad-.example.com", "a..example.com",
                 ".example.com", "a_b.example.com", "%s.example.com" % ("l" * 64), "evil.net:25.example.com",
                 "caf\u00e9.example.com"]
HOST_NAMES = ["ok-1.example.com", "%s.example.com" % ("l" * 63), "A9.TEST", "localhost."]
REFUSED = ("Proxy error(NotSupportedException): The reference managed side does not model %s: its reference "
           "servers answer only for %s of the reserved test names (.example, .test, .invalid, localhost; "
           "example.com, example.net, example.org).")


def shown(text):
    """A value as a refusal names it: its control characters as \\xNN."""
    return "".join("\\x%02x" % ord(c) if ord(c) < 0x20 or ord(c) == 0x7F else c for c in text)


def client_classes():
    """Every class of tarvex.email.clients and its namespaces named ...Client, found at run time."""
    found, todo, seen = set(), [clients], set()
    while todo:
        m = todo.pop()
        if m.__name__ in seen:
            continue
        seen.add(m.__name__)
        for name, v in vars(m).items():
            if isinstance(v, types.ModuleType) and v.__name__.startswith(m.__name__ + "."):
                todo.append(v)
            elif isinstance(v, type) and name.endswith("Client") and v.__module__.startswith(clients.__name__):
                found.add(v)
    return found


class HostNameTest(Oracle):
    """Every client reaches a server by one rule of its host: a host name of the reserved test
    names, or a refusal naming it whatever it ends with."""

    def roads(self):
        """For each client class: (make a client of that host, its first call that reaches the
        server, what a refusal names, whose names), or the reason it reaches no server."""
        import tarvex.email.clients.activity as activity
        import tarvex.email.clients.google as google
        import tarvex.email.clients.graph as graph
        import tarvex.email.clients.imap as imap
        import tarvex.email.clients.pop3 as pop3
        import tarvex.email.clients.smtp as smtp
        provider = self.retyped("Tarvex.Email.Clients.IMultipleServicesTokenProvider",
                                clients.IMultipleServicesTokenProvider)

        def graph_client(host):
            c = graph.GraphClient.get_client(provider, "tenant")
            c.end_point = "https://%s/v1.0" % host
            return c

        def activity_client(host):
            c = activity.ActivityClient.get_client(None, "tenant")
            c.resource_id = "https://%s/api" % host
            return c

        mail = lambda: email.MailMessage("a@example.com", "u@example.com", "s", "b")  # noqa: E731
        server = lambda h: "the server '%s'" % shown(h)  # noqa: E731
        interface = "an interface: the classes above answer through it"
        return {
            smtp.SmtpClient: (lambda h: smtp.SmtpClient(h, 25, "a@example.com", "p"), lambda c: c.send(mail()),
                              server, "hosts"),
            pop3.Pop3Client: (lambda h: pop3.Pop3Client(h, 995, "u@example.com", "p"),
                              lambda c: c.get_message_count(), server, "hosts"),
            imap.ImapClient: (lambda h: imap.ImapClient(h, 993, "u@example.com", "p"), lambda c: c.list_folders(),
                              server, "hosts"),
            google.GmailClient: (lambda h: google.GmailClient.get_instance("token", "me@" + h),
                                 lambda c: c.list_calendars(), lambda h: "the Gmail account 'me@%s'" % shown(h),
                                 "addresses"),
            graph.GraphClient: (graph_client, lambda c: c.list_folders(),
                                lambda h: "the Graph service at 'https://%s/v1.0'" % shown(h), "hosts"),
            activity.ActivityClient: (activity_client, lambda c: c.list_subscriptions(),
                                      lambda h: "the activity service at 'https://%s/api'" % shown(h), "hosts"),
            clients.EmailClient: "the base of the IMAP, POP3 and SMTP clients, which have no server of their own",
            mailgun.MailgunClient: "a delivery service: its work is refused by name, no server is modelled",
            sendgrid.SendGridClient: "a delivery service: its work is refused by name, no server is modelled",
            ds.IDeliveryServiceClient: interface, activity.IActivityClient: interface,
            google.IBaseGmailClient: interface, google.IGmailClient: interface, graph.IGraphClient: interface,
            imap.IAsyncImapClient: interface, pop3.IAsyncPop3Client: interface, smtp.IAsyncSmtpClient: interface,
        }

    def test_a_host_that_is_no_host_name_is_refused_by_every_client(self):
        roads = self.roads()
        self.assertEqual(sorted(c.__qualname__ for c in client_classes()), sorted(c.__qualname__ for c in roads))
        for cls, road in roads.items():
            if isinstance(road, str):
                continue
            make, first_call, what, whose = road
            for host in NO_HOST_NAMES:
                with self.subTest(cls.__name__, host=host):
                    with self.assertRaises(RuntimeError) as cm:
                        first_call(make(host))
                    self.assertEqual(str(cm.exception), REFUSED % (what(host), whose))
            for host in HOST_NAMES:
                with self.subTest(cls.__name__, host=host):
                    first_call(make(host))


CHILD = r'''
import json, sys
sys.path.insert(0, %r)
import tarvex.email.clients as clients
import tarvex.email.clients.deliveryservice.mailgun as mailgun
CASES = {
    "email client": lambda: clients.EmailClient(),
    "email client type_of": lambda: clients.EmailClient._type_of(),
    "http proxy": lambda: clients.HttpProxy("a", 1),
    "socks proxy": lambda: clients.SocksProxy("a", 1),
    "proxy type_of": lambda: clients.Proxy._type_of(),
    "page": lambda: clients.PageInfo(1),
    "connection state": lambda: clients.ConnectionState._type_of(),
    "connection state castto": lambda: clients.ConnectionState._cast_to(None),
    "mailgun": lambda: mailgun.MailgunClient("d", "k", mailgun.MailgunRegion.EU),
    "mailgun options": lambda: mailgun.MailgunClientOptions(),
}
print("OUT " + json.dumps({k: run(f) for k, f in CASES.items()}))
''' % os.path.dirname(os.path.abspath(__file__))


class BindingFailureTest(unittest.TestCase):
    def test_own_and_referenced_failures(self):
        proxy_text = binding_text(PROXY, "btp_CastTo")
        results = missing_entries_child(CHILD, [(PROXY, "btp_CastTo"), (EMAIL_CLIENT, "get_Host"),
                                                (CONNECTION_STATE, "btp_CastTo")])
        client_text = binding_text(EMAIL_CLIENT, "get_Host")
        state_text = binding_text(CONNECTION_STATE, "btp_CastTo")
        referenced = [["TypeError", "one or more refereced type is not initialized"], ["TypeError", proxy_text]]
        expected = {
            "email client": [["TypeError", client_text]], "email client type_of": [["TypeError", client_text]],
            "http proxy": referenced, "socks proxy": referenced, "proxy type_of": [["TypeError", proxy_text]],
            "page": ["ok", "PageInfo"],
            "connection state": [["TypeError", state_text]], "connection state castto": [["TypeError", state_text]],
            "mailgun": ["ok", "MailgunClient"], "mailgun options": ["ok", "MailgunClientOptions"],
        }
        for case, result in expected.items():
            with self.subTest(case=case):
                self.assertEqual(results[case], result)


if __name__ == "__main__":
    unittest.main()
