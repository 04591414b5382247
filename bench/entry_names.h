// The interop assembly and the managed types whose entries the baseline
// modules call directly (baseline.cpp, pybind_baseline.cpp). Included inside
// their anonymous namespace.
#ifndef TARVEX_BENCH_ENTRY_NAMES_H
#define TARVEX_BENCH_ENTRY_NAMES_H

const char kAssembly[] = "VekInterop.Tarvex.Email.so";
const char kMessageType[] = "VekNs_Tarvex.VekNs_Email.VekCs_MailMess_B80952C0";
const char kExchangeHostType[] = "Tarvex.Glimmex.Interop.ExchangeHost";
const char kAddressType[] = "VekNs_Tarvex.VekNs_Email.VekCs_MailAddr_2DA0B2FA";
const char kHeadersType[] = "VekNs_Tarvex.VekNs_Email.VekNs_Mime.VekCs_HeaderCo_11A7E6AA";
const char kMimeHeaderType[] = "VekNs_Tarvex.VekNs_Email.VekNs_Mime.VekCs_MimeHead_C38DAE72";
// The tables of a List<String> result (`_ListWrapper_CBE911FC`) and of the
// collection class MailMessageCollection (MailMessage elements), with the
// enumerable and enumerator tables their iteration goes through.
const char kStringListType[] = "Tarvex.Glimmex.Generic.SiApiList_CBE911FC";
const char kStringEnumerableType[] = "Tarvex.Glimmex.Generic.SiApiEnumerable_CBE911FC";
const char kStringEnumeratorType[] = "Tarvex.Glimmex.Generic.SiApiEnumerator_CBE911FC";
const char kMessageListType[] = "Tarvex.Glimmex.Generic.SiApiCntList_B80952C0";
const char kMessageCollectionType[] = "Tarvex.Glimmex.Generic.SiApiCntCollection_B80952C0";
const char kMessageEnumerableType[] = "Tarvex.Glimmex.Generic.SiApiEnumerable_B80952C0";
const char kMessageEnumeratorType[] = "Tarvex.Glimmex.Generic.SiApiEnumerator_B80952C0";

#endif
