"""Members of the tools, storage and client namespaces that no scenario
reaches: each call's whole call log (the entry, the handle of self and the
arguments as they crossed) and the type of its result, so that a wrong slot,
keyword, kind or wrapper in one of them fails here."""
import datetime
import io
import unittest

import tarvex.email.clients as clients
import tarvex.email.clients.base as base
import tarvex.email.clients.deliveryservice as delivery
import tarvex.email.clients.deliveryservice.mailgun as mailgun
import tarvex.email.clients.pop3 as pop3
from tarvex.email.storage import mbox, olm, pst, zimbra
from tarvex.email.tools import logging, verifications
from oracle import Oracle, oid
from support import generic_answers  # noqa: E402

setUpModule, tearDownModule = generic_answers()


class RouteTest(Oracle):
    def check(self, cases):
        for label, call, result, lines in cases:
            with self.subTest(call=label):
                self.ref.reset()
                got = call()
                self.assertEqual(type(got).__name__, result)
                self.assertEqual(self.ref.calls()[:len(lines)], lines)

    def test_tools(self):
        appender, entry, validator = logging.FileAppender(), logging.LogEntry(), verifications.EmailValidator()
        A, E, V = oid(appender), oid(entry), oid(validator)
        servers = verifications.MailServerValidatingEventArgs("a", None, ["mx"])
        domain = verifications.DomainValidatingEventArgs("a", None)
        self.check([
            ("Appender.initialize", appender.initialize, "NoneType", ["call_000_Initialize %s" % A]),
            ("Appender.append_header", appender.append_header, "NoneType", ["call_000_AppendHeader %s" % A]),
            ("LogEntry.add_error_message", lambda: entry.add_error_message("m"), "NoneType",
             ['call_000_AddErrorMessage %s "m"' % E]),
            ("LogEntry.error_messages", lambda: entry.error_messages, "NoneType", ["get_ErrorMessages %s" % E]),
            ("EmailValidator.dns_servers", lambda: validator.dns_servers, "_ArrayWrapper_CBE911FC",
             ["get_DnsServers %s" % V]),
            ("EmailValidator.dns_servers =", lambda: setattr(validator, "dns_servers", ["1.1.1.1"]), "NoneType",
             ["set_DnsServers %s generic{2}" % V]),
            ("MailServerValidatingEventArgs.mail_exchange_servers", lambda: servers.mail_exchange_servers,
             "_ArrayWrapper_CBE911FC", ["get_MailExchangeServers %s" % oid(servers)]),
            ("DomainValidatingEventArgs.domain", lambda: domain.domain, "NoneType", ["get_Domain %s" % oid(domain)]),
        ])

    def test_storage(self):
        storage = pst.PersonalStorage.from_stream(io.BytesIO())
        folder, reader = storage.root_folder, mbox.MboxrdStorageReader(io.BytesIO(b"From x\n"), None)
        store = storage.store
        olm_storage = olm.OlmStorage(io.BytesIO())
        F, R, O = oid(folder), oid(reader), oid(olm_storage)

        def generated(entry, call, *args):  # the entry's generated body, whatever data it is given
            self.neutral(entry)
            return call(*args)

        self.neutral("call_000_TryToSaveMessage")
        result, tgz = storage.try_to_save_message("e", io.BytesIO()), zimbra.TgzReader(io.BytesIO())
        info = self.retyped("Tarvex.Email.Storage.Mbox.MboxMessageInfo", mbox.MboxMessageInfo)
        olm_info = self.retyped("Tarvex.Email.Storage.Olm.OlmMessageInfo", olm.OlmMessageInfo)
        self.check([
            ("SaveResult.missed_properties", lambda: result.missed_properties, "_ListWrapper_CD2ADAF8",
             ["get_MissedProperties %s" % oid(result)]),
            ("TgzReader.current_directory", lambda: tgz.current_directory, "NoneType",
             ["get_CurrentDirectory %s" % oid(tgz)]),
            ("TgzReader.current_message", lambda: tgz.current_message, "MailMessage",
             ["get_CurrentMessage %s" % oid(tgz)]),
            ("MboxMessageInfo.delimiter_mark", lambda: info.delimiter_mark, "NoneType",
             ["get_DelimiterMark %s" % oid(info)]),
            ("OlmMessageInfo.has_attachments", lambda: olm_info.has_attachments, "bool",
             ["get_HasAttachments %s" % oid(olm_info)]),
            ("MboxStorageReader.base_stream", lambda: reader.base_stream, "_StreamWrapper",
             ["get_BaseStream %s" % R]),
            ("MboxStorageReader.current_data_size", lambda: reader.current_data_size, "int",
             ["get_CurrentDataSize %s" % R]),
            ("MessageStore.change_password", lambda: store.change_password("p"), "NoneType",
             ['call_000_ChangePassword %s "p"' % oid(store)]),
            ("FolderInfo.enumerate_message_objects", folder.enumerate_message_objects, "_IterableWrapper_50C011E9",
             ["call_000_EnumerateMessageObjects %s" % F]),
            ("FolderInfo.enumerate_messages_entry_id", folder.enumerate_messages_entry_id,
             "_IterableWrapper_CBE911FC", ["call_000_EnumerateMessagesEntryId %s" % F]),
            ("FolderInfo.retrieve_full_path", folder.retrieve_full_path, "str", ["call_000_RetrieveFullPath %s" % F]),
            ("FolderInfo.add_mapi_message_item", lambda: folder.add_mapi_message_item(None), "str",
             ["call_000_AddMapiMessageItem %s {0:null}" % F]),
            ("FolderInfo.move_subfolders", lambda: folder.move_subfolders(folder), "NoneType",
             ["call_000_MoveSubfolders %s %s" % (F, F)]),
            ("FolderInfo.change_container_class", lambda: folder.change_container_class("IPF.Note"), "NoneType",
             ['call_000_ChangeContainerClass %s "IPF.Note"' % F]),
            ("FolderInfo.last_modification_time", lambda: folder.last_modification_time, "datetime",
             ["get_LastModificationTime %s" % F]),
            # the stream overloads come first
            ("OlmStorage.load(stream)", lambda: generated("call_000_Load", olm_storage.load, io.BytesIO()), "bool",
             ["call_000_Load %s stream{2}" % O]),
            ("OlmStorage.load(name)", lambda: generated("call_001_Load", olm_storage.load, "x.olm"), "bool",
             ['call_001_Load %s "x.olm"' % O]),
            ("OlmStorage.extract_mapi_message(id)", lambda: olm_storage.extract_mapi_message("i"), "MapiMessage",
             ['call_000_ExtractMapiMessage %s "i"' % O]),
            ("OlmStorage.extract_mapi_message(None)", lambda: olm_storage.extract_mapi_message(None), "MapiMessage",
             ["call_000_ExtractMapiMessage %s null" % O]),
        ])

    def test_clients(self):
        client = pop3.Pop3Client()
        connection, info, token = client.create_connection(), client.get_message_info("u"), clients.OAuthToken("t")
        C, N, I, T = oid(client), oid(connection), oid(info), oid(token)
        self.check([
            ("IConnection.connection_id", lambda: connection.connection_id, "int", ["get_ConnectionId %s" % N]),
            ("IConnection.is_disposed", lambda: connection.is_disposed, "bool", ["get_IsDisposed %s" % N]),
            ("CommandStatus(3, 'd')", lambda: clients.CommandStatus(3, "d"), "CommandStatus",
             ['ctor_000_CommandStatus 3 "d"']),
            ("AsyncCommandResultEventArgs()", clients.AsyncCommandResultEventArgs, "AsyncCommandResultEventArgs",
             ["ctor_000_AsyncCommandResultEventArgs"]),
            ("AsyncCommandResultEventArgs(FAILED)",
             lambda: clients.AsyncCommandResultEventArgs(clients.AsyncCommandResults.FAILED),
             "AsyncCommandResultEventArgs", ["ctor_001_AsyncCommandResultEventArgs 2"]),
            ("NetworkException()", clients.NetworkException, "NetworkException", ["ctor_000_NetworkException"]),
            ("NetworkException('m')", lambda: clients.NetworkException("m"), "NetworkException",
             ['ctor_001_NetworkException "m"']),
            ("NameValuePair()", clients.NameValuePair, "NameValuePair", ["ctor_000_NameValuePair"]),
            ("MessageInfoBase.from_address", lambda: info.from_address, "MailAddress", ["get_From %s" % I]),
            ("MessageInfoBase.size", lambda: info.size, "int", ["get_Size %s" % I]),
            ("MessageInfoBase.date", lambda: info.date, "datetime", ["get_Date %s" % I]),
            ("MessageInfoBase.headers", lambda: info.headers, "HeaderCollection", ["get_Headers %s" % I]),
            ("OAuthToken.token_type", lambda: token.token_type, "TokenType", ["get_TokenType %s" % T]),
            ("OAuthToken.expired", lambda: token.expired, "bool", ["get_Expired %s" % T]),
            ("EmailClient.set_supported_encryption_unsafe",
             lambda: client.set_supported_encryption_unsafe(base.EncryptionProtocols.TLS13), "NoneType",
             ["call_000_SetSupportedEncryptionUnsafe %s 12288" % C]),
            ("EmailClient.reset_log_settings", client.reset_log_settings, "NoneType",
             ["call_000_ResetLogSettings %s" % C]),
            ("EmailClient.current_connection", lambda: client.current_connection, "NoneType",
             ["get_CurrentConnection %s" % C]),
        ])
        with self.assertRaises(TypeError) as cm:
            clients.CommandStatus("x", "d")  # one overload: the converter's own error, not a list
        self.assertEqual(cm.exception.args, ("integer argument expected, got 'str'",))
        status = client.use_pipelining
        self.ref.reset()
        status.client_mode = clients.PipeliningMode(2)
        self.assertCalls("set_ClientMode %s 2" % oid(status))

    def test_tokens_and_credentials(self):
        provider = clients.TokenProvider.Google.get_instance("id", "secret", "refresh")
        credential = clients.OAuthNetworkCredential("a")
        when = datetime.datetime(2024, 5, 6)
        P, K, W = oid(provider), oid(credential), "dt:638505504000000000"  # 2024-05-06
        self.check([
            ("TokenProvider.login", lambda: provider.login, "NoneType", ["get_Login %s" % P]),
            ("TokenProvider.login =", lambda: setattr(provider, "login", "u"), "NoneType", ['set_Login %s "u"' % P]),
            ("TokenProvider.password =", lambda: setattr(provider, "password", None), "NoneType",
             ["set_Password %s null" % P]),
            ("TokenProvider.use_basic_authorization", lambda: provider.use_basic_authorization, "bool",
             ["get_UseBasicAuthorization %s" % P]),
            ("TokenProvider.request_url", lambda: provider.request_url, "NoneType", ["get_RequestUrl %s" % P]),
            ("TokenProvider.client_id", lambda: provider.client_id, "NoneType", ["get_ClientId %s" % P]),
            ("TokenProvider.client_secret", lambda: provider.client_secret, "NoneType", ["get_ClientSecret %s" % P]),
            ("TokenProvider.refresh_token", lambda: provider.refresh_token, "NoneType", ["get_RefreshToken %s" % P]),
            ("TokenProvider.get_access_token()", provider.get_access_token, "OAuthToken",
             ["call_000_GetAccessToken %s" % P]),
            ("TokenProvider.get_access_token(True)", lambda: provider.get_access_token(True), "OAuthToken",
             ["call_001_GetAccessToken %s true" % P]),
            ("OAuthToken('t')", lambda: clients.OAuthToken("t"), "OAuthToken", ['ctor_000_OAuthToken "t"']),
            ("OAuthToken('t', when)", lambda: clients.OAuthToken("t", when), "OAuthToken",
             ['ctor_001_OAuthToken "t" %s' % W]),
            ("OAuthToken('t', REFRESH_TOKEN, when)",
             lambda: clients.OAuthToken("t", clients.TokenType.REFRESH_TOKEN, when), "OAuthToken",
             ['ctor_002_OAuthToken "t" 1 %s' % W]),
            ("OAuthNetworkCredential('a')", lambda: clients.OAuthNetworkCredential("a"), "OAuthNetworkCredential",
             ['ctor_000_OAuthNetworkCredential "a"']),
            ("OAuthNetworkCredential(provider)", lambda: clients.OAuthNetworkCredential(provider),
             "OAuthNetworkCredential", ["ctor_001_OAuthNetworkCredential {0:%s}" % P]),
            ("OAuthNetworkCredential(None, 'u')", lambda: clients.OAuthNetworkCredential(None, "u"),
             "OAuthNetworkCredential", ['ctor_002_OAuthNetworkCredential {0:null} "u"']),
            ("OAuthNetworkCredential('u', 'a')", lambda: clients.OAuthNetworkCredential("u", "a"),
             "OAuthNetworkCredential", ['ctor_003_OAuthNetworkCredential "u" "a"']),
            ("OAuthNetworkCredential('u', provider)", lambda: clients.OAuthNetworkCredential("u", provider),
             "OAuthNetworkCredential", ['ctor_004_OAuthNetworkCredential "u" {0:%s}' % P]),
            # the constructor kept its access token
            ("OAuthNetworkCredential.access_token", lambda: credential.access_token, "str",
             ["get_AccessToken %s" % K]),
            ("OAuthNetworkCredential.token_provider", lambda: credential.token_provider, "NoneType",
             ["get_TokenProvider %s" % K]),
            ("OAuthNetworkCredential.async_token_provider", lambda: credential.async_token_provider, "NoneType",
             ["get_AsyncTokenProvider %s" % K]),
        ])

    def test_command_interfaces_and_delivery_end_point(self):
        command = self.retyped("Tarvex.Email.Clients.ICommand", clients.ICommand)
        result = self.retyped("Tarvex.Email.Clients.IAsyncResultExt", clients.IAsyncResultExt)
        service = delivery.DeliveryServiceClientFactory.get(mailgun.MailgunClientOptions())
        self.check([
            ("ICommand.execute", command.execute, "ICommand", ["call_000_Execute %s" % oid(command)]),
            ("ICommand.can_execute", lambda: command.can_execute, "bool", ["get_CanExecute %s" % oid(command)]),
            ("IAsyncResultExt.is_canceled", lambda: result.is_canceled, "bool", ["get_IsCanceled %s" % oid(result)]),
            ("IDeliveryServiceClient.end_point", lambda: service.end_point, "NoneType",
             ["get_EndPoint %s" % oid(service)]),
            ("IDeliveryServiceClient.end_point =", lambda: setattr(service, "end_point", "https://x"), "NoneType",
             ['set_EndPoint %s "https://x"' % oid(service)]),
        ])


if __name__ == "__main__":
    unittest.main()
