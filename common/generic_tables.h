// The managed collection interop tables of the generic element types: one
// table per (kind, element hash), bound by name from the managed types
// "Tarvex.Glimmex.Generic.SiApiCntList_<H>", "...SiApiCntCollection_<H>",
// "...SiApiEnumerable_<H>", "...SiApiEnumerator_<H>", "...SiApiList_<H>",
// "...SiApiArray_<H>" and "...SiApiReadOnlyCollection_<H>" on first use and kept
// for the life of the process. The tables of the generic module's types are
// those of api/generic.types (a test compares the two lists).
//
// The kinds, their variants and the per-hash list are plain data (below), so
// the reference managed side registers the same entries from the same list.
// This header is Python-free for that reason.
#ifndef TARVEX_GENERIC_TABLES_H
#define TARVEX_GENERIC_TABLES_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace tarvex {

enum class GenericKind : uint8_t { CntList, CntCollection, Enumerable, Enumerator, ReadOnlyCollection, List, Array };

// How one element crosses to and from the managed side (entry signatures in
// list_entries.h): a managed handle, a String (UnicodeView in, str out),
// an Object (VariantRecord in, Python object out), an int32, an int64, a
// DateTime (the 64-bit value in, a DateTimeRecord out), a byte array (the
// payload of a ByteArrayArg in, a bytearray out), an enumeration member
// (its int32 value both ways) or an interface ({int32 kind; handle} record in,
// a TypedHandle {handle; type key} out).
enum class ElementKind : uint8_t { Handle, String, Object, Int32, Int64, DateTime, Bytes, Enum, Interface };

// One table: its element hash (upper case), kind and variant (the number of
// entries it binds; the names are the first `variant` of the variant's list).
struct GenericTableDef {
    const char* hash;
    GenericKind kind;
    uint8_t variant;
};

#define TARVEX_LIST_HEAD                                                                          \
    "SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoChek", "Insert", "RemoveAt", "Pop", \
        "SqInplaceConcat", "SqInplaceRepeat", "MpSetItems", "MpRemoveItems", "Reverse", "Sort", "IndexBy", "CountOf"

// Entry names in binding order, per variant.
inline constexpr const char* kCntList19Entries[] = {TARVEX_LIST_HEAD, "btp_TypeOf", "btp_CastTo", "btp_CastAs",
                                                    "btp_IsAssignable"};  // 15 entries: the first 15
inline constexpr const char* kCntList16Entries[] = {TARVEX_LIST_HEAD, "btp_IsAssignable"};
inline constexpr const char* kCntList1Entries[] = {"btp_IsAssignable"};
inline constexpr const char* kCntCollection12Entries[] = {
    "SqLength", "Add", "Remove", "Clear", "SqInplaceConcat", "SqInplaceRepeat",
    "SqContains", "CountOf", "btp_TypeOf", "btp_CastTo", "btp_CastAs", "btp_IsAssignable"};  // 8: the first 8
inline constexpr const char* kEnumerable5Entries[] = {"GetEnumerator", "btp_TypeOf", "btp_CastTo", "btp_CastAs",
                                                      "btp_IsAssignable"};  // 1 entry: the first
inline constexpr const char* kEnumerable2Entries[] = {"GetEnumerator", "btp_IsAssignable"};
inline constexpr const char* kEnumerator5Entries[] = {"MoveNext", "btp_TypeOf", "btp_CastTo", "btp_CastAs",
                                                      "btp_IsAssignable"};
inline constexpr const char* kList26Entries[] = {
    "SqLength", "Add", "Remove", "Clear", "SqContains", "SqGetItem", "SqGetItemNoCheck", "SqSetItem",
    "SqSetItemNoChek", "Insert", "RemoveAt", "Pop", "SqInplaceConcat", "SqInplaceRepeat", "MpSetItems",
    "MpRemoveItems", "Reverse", "Sort", "IndexBy", "CountOf", "EnsureCapacity", "btp_TypeOf", "btp_CastTo",
    "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable"};
inline constexpr const char* kArray16Entries[] = {
    "SqLength", "SqContains", "SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoChek", "MpSetItems",
    "Reverse", "Sort", "IndexBy", "CountOf", "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs",
    "btp_IsAssignable"};
inline constexpr const char* kArray1Entries[] = {"btp_IsAssignable"};
inline constexpr const char* kReadOnlyCollection11Entries[] = {
    "SqLength", "SqContains", "SqGetItem", "SqGetItemNoCheck", "IndexBy", "CountOf",
    "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable"};

#undef TARVEX_LIST_HEAD

// The managed type name prefix of a kind ("Tarvex.Glimmex.Generic.SiApiCntList_", ...).
inline const char* generic_type_prefix(GenericKind kind) {
    switch (kind) {
        case GenericKind::CntList: return "Tarvex.Glimmex.Generic.SiApiCntList_";
        case GenericKind::CntCollection: return "Tarvex.Glimmex.Generic.SiApiCntCollection_";
        case GenericKind::Enumerator: return "Tarvex.Glimmex.Generic.SiApiEnumerator_";
        case GenericKind::ReadOnlyCollection: return "Tarvex.Glimmex.Generic.SiApiReadOnlyCollection_";
        case GenericKind::List: return "Tarvex.Glimmex.Generic.SiApiList_";
        case GenericKind::Array: return "Tarvex.Glimmex.Generic.SiApiArray_";
        default: return "Tarvex.Glimmex.Generic.SiApiEnumerable_";
    }
}

// The entry names of a table in binding order (def.variant of them); null for
// a variant the kind does not have.
inline const char* const* generic_entry_names(const GenericTableDef& def) {
    switch (def.kind) {
        case GenericKind::CntList:
            if (def.variant == 15 || def.variant == 19) return kCntList19Entries;
            if (def.variant == 16) return kCntList16Entries;
            if (def.variant == 1) return kCntList1Entries;
            return nullptr;
        case GenericKind::CntCollection:
            return def.variant == 8 || def.variant == 12 ? kCntCollection12Entries : nullptr;
        case GenericKind::Enumerator:
            return def.variant == 5 ? kEnumerator5Entries : nullptr;
        case GenericKind::ReadOnlyCollection:
            return def.variant == 11 ? kReadOnlyCollection11Entries : nullptr;
        case GenericKind::List:
            return def.variant == 26 ? kList26Entries : nullptr;
        case GenericKind::Array:
            if (def.variant == 16) return kArray16Entries;
            return def.variant == 1 ? kArray1Entries : nullptr;
        default:
            if (def.variant == 1 || def.variant == 5) return kEnumerable5Entries;
            if (def.variant == 2) return kEnumerable2Entries;
            return nullptr;
    }
}

#define TARVEX_L(h, n) {h, GenericKind::CntList, n}
#define TARVEX_C(h, n) {h, GenericKind::CntCollection, n}
#define TARVEX_E(h, n) {h, GenericKind::Enumerable, n}
#define TARVEX_N(h, n) {h, GenericKind::Enumerator, n}
#define TARVEX_S(h, n) {h, GenericKind::List, n}
#define TARVEX_A(h, n) {h, GenericKind::Array, n}
#define TARVEX_R(h, n) {h, GenericKind::ReadOnlyCollection, n}
// Every generic table the module binds: those of the generic module's types and
// those of the namespaces' collection classes.
inline constexpr GenericTableDef kGenericTables[] = {
    // list tables (collection classes and IList results)
    TARVEX_L("0205E559", 15), TARVEX_L("0511A397", 15), TARVEX_L("0F26D7DD", 15), TARVEX_L("0F9E8401", 15), TARVEX_L("147EADCB", 15),
    TARVEX_L("160D886F", 15), TARVEX_L("18C5A41C", 15), TARVEX_L("19DD6FC8", 15), TARVEX_L("1F1B52A2", 15), TARVEX_L("2DA0B2FA", 15),
    TARVEX_L("2E50B1B6", 19), TARVEX_L("38CD2127", 15), TARVEX_L("3BC303E5", 15), TARVEX_L("3C3B7578", 15), TARVEX_L("41972F0B", 19),
    TARVEX_L("4509109B", 15), TARVEX_L("47F42706", 19), TARVEX_L("48AE3CA7", 15), TARVEX_L("500CEE3D", 15), TARVEX_L("50CC8C2A", 19),
    TARVEX_L("51E33234", 15), TARVEX_L("5A85320B", 15), TARVEX_L("5915E948", 15), TARVEX_L("611BF77C", 15), TARVEX_L("67583BB9", 15), TARVEX_L("69161880", 15),
    TARVEX_L("75120A05", 15), TARVEX_L("8158EB36", 19), TARVEX_L("843649AD", 1), TARVEX_L("8CEDE2F0", 15), TARVEX_L("8DE02FA7", 15),
    TARVEX_L("9526DD05", 15), TARVEX_L("95BB7CF6", 15), TARVEX_L("97F7A1E4", 15), TARVEX_L("99E1F27F", 15), TARVEX_L("9B91C09E", 15),
    TARVEX_L("9DFA7BB7", 16), TARVEX_L("9F8DCB2C", 19), TARVEX_L("A4A29720", 15), TARVEX_L("A6A83014", 15), TARVEX_L("ACF4F42A", 15),
    TARVEX_L("AECAEDA4", 15), TARVEX_L("B138641D", 15), TARVEX_L("B80952C0", 19), TARVEX_L("BF06BB5A", 15), TARVEX_L("C23AEBF8", 15),
    TARVEX_L("C3139974", 15), TARVEX_L("C7B695E2", 15), TARVEX_L("CBE911FC", 19), TARVEX_L("CC81B548", 15), TARVEX_L("CD2ADAF8", 15),
    TARVEX_L("CF27EED4", 15), TARVEX_L("D3E42EAD", 15), TARVEX_L("E0E2070E", 15), TARVEX_L("E2AD3CEF", 15), TARVEX_L("E83D3B68", 16),
    TARVEX_L("ED84393C", 15), TARVEX_L("F1A3EFF1", 15), TARVEX_L("F372CE9B", 19),
    // collection tables
    TARVEX_C("0205E559", 8), TARVEX_C("0511A397", 8), TARVEX_C("0F26D7DD", 8), TARVEX_C("0F9E8401", 8), TARVEX_C("147EADCB", 8),
    TARVEX_C("160D886F", 8), TARVEX_C("18C5A41C", 8), TARVEX_C("19DD6FC8", 8), TARVEX_C("1F1B52A2", 8), TARVEX_C("2DA0B2FA", 12),
    TARVEX_C("2E50B1B6", 8), TARVEX_C("38CD2127", 8), TARVEX_C("3BC303E5", 8), TARVEX_C("3C3B7578", 8), TARVEX_C("41972F0B", 8),
    TARVEX_C("4509109B", 8), TARVEX_C("47F42706", 8), TARVEX_C("48AE3CA7", 8), TARVEX_C("500CEE3D", 8), TARVEX_C("50CC8C2A", 8),
    TARVEX_C("51E33234", 8), TARVEX_C("5A85320B", 8), TARVEX_C("5915E948", 8), TARVEX_C("611BF77C", 8), TARVEX_C("67583BB9", 8), TARVEX_C("69161880", 8),
    TARVEX_C("75120A05", 8), TARVEX_C("8158EB36", 8), TARVEX_C("8CEDE2F0", 8), TARVEX_C("8DE02FA7", 8), TARVEX_C("9526DD05", 8),
    TARVEX_C("95BB7CF6", 8), TARVEX_C("97F7A1E4", 8), TARVEX_C("99E1F27F", 8), TARVEX_C("9B91C09E", 8), TARVEX_C("9DFA7BB7", 8),
    TARVEX_C("9F8DCB2C", 8), TARVEX_C("A4A29720", 8), TARVEX_C("A6A83014", 8), TARVEX_C("ACF4F42A", 8), TARVEX_C("AECAEDA4", 8),
    TARVEX_C("B138641D", 8), TARVEX_C("B80952C0", 8), TARVEX_C("BF06BB5A", 8), TARVEX_C("C23AEBF8", 8), TARVEX_C("C3139974", 12),
    TARVEX_C("C7B695E2", 8), TARVEX_C("CBE911FC", 8), TARVEX_C("CC81B548", 8), TARVEX_C("CD2ADAF8", 8), TARVEX_C("CF27EED4", 8),
    TARVEX_C("D3E42EAD", 8), TARVEX_C("D3FB5FFF", 12), TARVEX_C("E0E2070E", 8), TARVEX_C("E2AD3CEF", 8), TARVEX_C("E7C32114", 12),
    TARVEX_C("E83D3B68", 8), TARVEX_C("ED84393C", 8), TARVEX_C("F1A3EFF1", 8), TARVEX_C("F372CE9B", 8),
    // enumerable tables
    TARVEX_E("0205E559", 1), TARVEX_E("0511A397", 1), TARVEX_E("06767309", 5), TARVEX_E("0C54E233", 1), TARVEX_E("0CE54B68", 1),
    TARVEX_E("0F26D7DD", 1), TARVEX_E("0F9E8401", 1), TARVEX_E("10AF5067", 1), TARVEX_E("147EADCB", 1), TARVEX_E("160D886F", 1),
    TARVEX_E("18C5A41C", 1), TARVEX_E("19DD6FC8", 5), TARVEX_E("1D8DF683", 1), TARVEX_E("1F1B52A2", 1), TARVEX_E("292EBAD0", 1),
    TARVEX_E("2DA0B2FA", 2), TARVEX_E("2E50B1B6", 1), TARVEX_E("2EE715E6", 1), TARVEX_E("3429DC19", 1), TARVEX_E("38CD2127", 1),
    TARVEX_E("3BC303E5", 1), TARVEX_E("3C3B7578", 1), TARVEX_E("3F93F448", 1), TARVEX_E("41972F0B", 1), TARVEX_E("4509109B", 1),
    TARVEX_E("47F42706", 1), TARVEX_E("48AE3CA7", 1), TARVEX_E("4B61A1AE", 1), TARVEX_E("500CEE3D", 1), TARVEX_E("50C011E9", 5),
    TARVEX_E("50CC8C2A", 1), TARVEX_E("51A1E615", 1), TARVEX_E("51E33234", 1), TARVEX_E("557863CB", 1), TARVEX_E("5889DEF1", 1),
    TARVEX_E("5915E948", 1), TARVEX_E("5A85320B", 2), TARVEX_E("611BF77C", 2), TARVEX_E("67583BB9", 1), TARVEX_E("67CDACFC", 5),
    TARVEX_E("69161880", 1), TARVEX_E("734068E4", 2), TARVEX_E("74663FA0", 1), TARVEX_E("75120A05", 1), TARVEX_E("7A61B2BF", 1),
    TARVEX_E("7E180FDA", 1), TARVEX_E("813FBDB1", 1), TARVEX_E("8158EB36", 5), TARVEX_E("87421956", 1), TARVEX_E("8CEDE2F0", 1),
    TARVEX_E("8D47CCFD", 1), TARVEX_E("8DE02FA7", 1), TARVEX_E("91518E67", 1), TARVEX_E("9526DD05", 2), TARVEX_E("95BB7CF6", 1),
    TARVEX_E("97F7A1E4", 1), TARVEX_E("99E1F27F", 1), TARVEX_E("9B453F68", 1), TARVEX_E("9B91C09E", 1), TARVEX_E("9CA51CC5", 1),
    TARVEX_E("9DFA7BB7", 2), TARVEX_E("9EDC79B3", 2), TARVEX_E("9F8DCB2C", 1), TARVEX_E("A0B3E287", 1), TARVEX_E("A4A29720", 2),
    TARVEX_E("A6A83014", 1), TARVEX_E("ACF4F42A", 2), TARVEX_E("AECAEDA4", 2), TARVEX_E("B138641D", 1), TARVEX_E("B3517B98", 1),
    TARVEX_E("B624088E", 1), TARVEX_E("B80952C0", 5), TARVEX_E("BC8E0B90", 1), TARVEX_E("BF06BB5A", 1), TARVEX_E("C2048F13", 1),
    TARVEX_E("C23AEBF8", 1), TARVEX_E("C2D5580F", 1), TARVEX_E("C3139974", 1), TARVEX_E("C6733911", 5), TARVEX_E("C7B695E2", 1),
    TARVEX_E("CBE911FC", 5), TARVEX_E("CC81B548", 5), TARVEX_E("CD2ADAF8", 1), TARVEX_E("CE4CA9F7", 1), TARVEX_E("CF27EED4", 1),
    TARVEX_E("D3E42EAD", 1), TARVEX_E("D3FB5FFF", 1), TARVEX_E("DCAA41E8", 1), TARVEX_E("E0E2070E", 1), TARVEX_E("E2AD3CEF", 1),
    TARVEX_E("E317BA0E", 1), TARVEX_E("E7C32114", 1), TARVEX_E("E83D3B68", 2), TARVEX_E("E84EBF33", 1), TARVEX_E("E9A2FD43", 1),
    TARVEX_E("ED84393C", 1), TARVEX_E("F1A3EFF1", 2), TARVEX_E("F372CE9B", 1), TARVEX_E("F68979BC", 1), TARVEX_E("FA34FE0D", 1),
    TARVEX_E("FB143832", 1),
    // enumerator tables
    TARVEX_N("0205E559", 5), TARVEX_N("0511A397", 5), TARVEX_N("06767309", 5), TARVEX_N("0C54E233", 5), TARVEX_N("0CE54B68", 5),
    TARVEX_N("0F26D7DD", 5), TARVEX_N("0F9E8401", 5), TARVEX_N("10AF5067", 5), TARVEX_N("147EADCB", 5), TARVEX_N("160D886F", 5),
    TARVEX_N("18C5A41C", 5), TARVEX_N("19DD6FC8", 5), TARVEX_N("1D8DF683", 5), TARVEX_N("1F1B52A2", 5), TARVEX_N("292EBAD0", 5),
    TARVEX_N("2DA0B2FA", 5), TARVEX_N("2E50B1B6", 5), TARVEX_N("2EE715E6", 5), TARVEX_N("3429DC19", 5), TARVEX_N("38CD2127", 5),
    TARVEX_N("3BC303E5", 5), TARVEX_N("3C3B7578", 5), TARVEX_N("3F93F448", 5), TARVEX_N("41972F0B", 5), TARVEX_N("4509109B", 5),
    TARVEX_N("47F42706", 5), TARVEX_N("48AE3CA7", 5), TARVEX_N("4B61A1AE", 5), TARVEX_N("500CEE3D", 5), TARVEX_N("50C011E9", 5),
    TARVEX_N("50CC8C2A", 5), TARVEX_N("51A1E615", 5), TARVEX_N("51E33234", 5), TARVEX_N("557863CB", 5), TARVEX_N("5889DEF1", 5),
    TARVEX_N("5915E948", 5), TARVEX_N("5A85320B", 5), TARVEX_N("611BF77C", 5), TARVEX_N("67583BB9", 5), TARVEX_N("67CDACFC", 5),
    TARVEX_N("69161880", 5), TARVEX_N("734068E4", 5), TARVEX_N("74663FA0", 5), TARVEX_N("75120A05", 5), TARVEX_N("7A61B2BF", 5),
    TARVEX_N("7E180FDA", 5), TARVEX_N("813FBDB1", 5), TARVEX_N("8158EB36", 5), TARVEX_N("87421956", 5), TARVEX_N("8CEDE2F0", 5),
    TARVEX_N("8D47CCFD", 5), TARVEX_N("8DE02FA7", 5), TARVEX_N("91518E67", 5), TARVEX_N("9526DD05", 5), TARVEX_N("95BB7CF6", 5),
    TARVEX_N("97F7A1E4", 5), TARVEX_N("99E1F27F", 5), TARVEX_N("9B453F68", 5), TARVEX_N("9B91C09E", 5), TARVEX_N("9CA51CC5", 5),
    TARVEX_N("9DFA7BB7", 5), TARVEX_N("9EDC79B3", 5), TARVEX_N("9F8DCB2C", 5), TARVEX_N("A0B3E287", 5), TARVEX_N("A4A29720", 5),
    TARVEX_N("A6A83014", 5), TARVEX_N("ACF4F42A", 5), TARVEX_N("AECAEDA4", 5), TARVEX_N("B138641D", 5), TARVEX_N("B3517B98", 5),
    TARVEX_N("B624088E", 5), TARVEX_N("B80952C0", 5), TARVEX_N("BC8E0B90", 5), TARVEX_N("BF06BB5A", 5), TARVEX_N("C2048F13", 5),
    TARVEX_N("C23AEBF8", 5), TARVEX_N("C2D5580F", 5), TARVEX_N("C3139974", 5), TARVEX_N("C6733911", 5), TARVEX_N("C7B695E2", 5),
    TARVEX_N("CBE911FC", 5), TARVEX_N("CC81B548", 5), TARVEX_N("CD2ADAF8", 5), TARVEX_N("CE4CA9F7", 5), TARVEX_N("CF27EED4", 5),
    TARVEX_N("D3E42EAD", 5), TARVEX_N("D3FB5FFF", 5), TARVEX_N("DCAA41E8", 5), TARVEX_N("E0E2070E", 5), TARVEX_N("E2AD3CEF", 5),
    TARVEX_N("E317BA0E", 5), TARVEX_N("E7C32114", 5), TARVEX_N("E83D3B68", 5), TARVEX_N("E84EBF33", 5), TARVEX_N("E9A2FD43", 5),
    TARVEX_N("ED84393C", 5), TARVEX_N("F1A3EFF1", 5), TARVEX_N("F372CE9B", 5), TARVEX_N("F68979BC", 5), TARVEX_N("FA34FE0D", 5),
    TARVEX_N("FB143832", 5),
    // List results
    TARVEX_S("0C54E233", 26), TARVEX_S("2EE715E6", 26), TARVEX_S("4B61A1AE", 26), TARVEX_S("51A1E615", 26), TARVEX_S("557863CB", 26),
    TARVEX_S("734068E4", 26), TARVEX_S("74663FA0", 26), TARVEX_S("813FBDB1", 26), TARVEX_S("8D47CCFD", 26), TARVEX_S("9B453F68", 26),
    TARVEX_S("9DFA7BB7", 26), TARVEX_S("9EDC79B3", 26), TARVEX_S("A0B3E287", 26), TARVEX_S("B624088E", 26), TARVEX_S("B80952C0", 26),
    TARVEX_S("C2D5580F", 26), TARVEX_S("CBE911FC", 26), TARVEX_S("CD2ADAF8", 26), TARVEX_S("CE4CA9F7", 26), TARVEX_S("DCAA41E8", 26),
    TARVEX_S("E9A2FD43", 26), TARVEX_S("F1A3EFF1", 26),
    // array tables
    TARVEX_A("0CE54B68", 16), TARVEX_A("10AF5067", 16), TARVEX_A("1D8DF683", 16), TARVEX_A("292EBAD0", 16), TARVEX_A("3429DC19", 16),
    TARVEX_A("3F93F448", 16), TARVEX_A("42470C9A", 1), TARVEX_A("5889DEF1", 16), TARVEX_A("59F49626", 1), TARVEX_A("7A61B2BF", 16),
    TARVEX_A("7B89BA98", 1), TARVEX_A("7E180FDA", 16), TARVEX_A("87421956", 16), TARVEX_A("91518E67", 16), TARVEX_A("9CA51CC5", 16),
    TARVEX_A("9DFA7BB7", 16), TARVEX_A("A4A29720", 1), TARVEX_A("B3517B98", 16), TARVEX_A("B624088E", 16), TARVEX_A("B80952C0", 1),
    TARVEX_A("BC8E0B90", 16), TARVEX_A("C2048F13", 16), TARVEX_A("CBE911FC", 16), TARVEX_A("CD2ADAF8", 16), TARVEX_A("D28651D3", 1),
    TARVEX_A("E317BA0E", 16), TARVEX_A("E83D3B68", 16), TARVEX_A("E84EBF33", 16), TARVEX_A("F1A3EFF1", 16), TARVEX_A("F372CE9B", 1),
    TARVEX_A("F68979BC", 16), TARVEX_A("FA34FE0D", 16), TARVEX_A("FB143832", 16),
    // the read-only string collection
    TARVEX_R("CBE911FC", 11),
};
#undef TARVEX_L
#undef TARVEX_C
#undef TARVEX_E
#undef TARVEX_N
#undef TARVEX_S
#undef TARVEX_A
#undef TARVEX_R
inline constexpr size_t kGenericTableCount = sizeof kGenericTables / sizeof kGenericTables[0];

// The element kind of a hash: the value kinds by their hash, every other hash a handle.
constexpr ElementKind element_kind_of(const char* hash) {
    struct Row {
        const char* hash;
        ElementKind kind;
    };
    constexpr Row rows[] = {{"CBE911FC", ElementKind::String}, {"F372CE9B", ElementKind::Object},
                            {"A4A29720", ElementKind::Int32},  {"E7C32114", ElementKind::Int64},
                            {"9F8DCB2C", ElementKind::DateTime}, {"292EBAD0", ElementKind::Bytes},
                            {"91518E67", ElementKind::Enum},     {"5A85320B", ElementKind::Interface}};
    for (const Row& r : rows) {
        const char* a = r.hash;
        const char* b = hash;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b) return r.kind;
    }
    return ElementKind::Handle;
}

// The entries of the per-element callback record (runtime/generic_callbacks.h) that read
// one item of a Python list and of a sized sequence, by element hash, for the elements of
// the settable arrays (an enumeration, String, a class: element_kind_of says which record
// the entry fills). An array set from a list (kind 2) or a sequence (kind 3) is read item by
// item with them, so each item is converted as its element type is. A test compares the rows
// with api/generic.types and the arrays of the description.
struct ElementReadDef {
    const char* hash;
    int list_get;  // form listget: int32 (list, index, record*)
    int seq_get;   // form seqget: int32 (sequence, index, item*, record*)
};
inline constexpr ElementReadDef kElementReads[] = {
    {"91518E67", 1, 36}, {"10AF5067", 2, 37},  {"E317BA0E", 3, 38}, {"1D8DF683", 4, 39},
    {"FB143832", 5, 40}, {"E84EBF33", 12, 43}, {"CBE911FC", 35, 54}};

// The entries of the per-element callback record whose step reads one item of a Python
// iterable (form step: int32 (iterator, item*, record*)), by element hash, for the elements
// whose record is a handle, a text or an int32. An enumerable argument given as a Python
// iterable (kind 2) of such an element is read item by item with its step, so each item is
// converted as its element type is (None a null text or handle). A test compares the rows
// with api/generic.types.
struct ElementStepDef {
    const char* hash;
    int step;
};
inline constexpr ElementStepDef kElementSteps[] = {
    {"F1A3EFF1", 0},  {"734068E4", 6},  {"9EDC79B3", 7},  {"E83D3B68", 8},  {"9DFA7BB7", 11},
    {"9526DD05", 13}, {"2DA0B2FA", 15}, {"B80952C0", 17}, {"AECAEDA4", 18}, {"ACF4F42A", 19},
    {"67CDACFC", 20}, {"611BF77C", 21}, {"843649AD", 26}, {"A4A29720", 28}, {"CBE911FC", 34}};

// Index of (kind, hash) in kGenericTables, or -1; usable in constant expressions.
constexpr long generic_table_index(GenericKind kind, const char* hash) {
    for (size_t i = 0; i < kGenericTableCount; ++i) {
        if (kGenericTables[i].kind != kind) continue;
        const char* a = kGenericTables[i].hash;
        const char* b = hash;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b) return static_cast<long>(i);
    }
    return -1;
}

}  // namespace tarvex

#ifndef TARVEX_GENERIC_TABLES_DATA_ONLY
#include "table_state.h"

namespace tarvex {

// The table of a status name such as "SiApiCntList_C3139974" (kind, '_', hash),
// or null for a name not in kGenericTables.
const GenericTableDef* find_generic_table(const char* table_name);

// True (with the table's failure text copied into *text, unless *text is that
// text itself) when the named table failed to bind; binds it on first use. An
// unknown name is a programming error: false (and an assertion in debug builds).
bool generic_table_failed(const char* table_name, std::string* text);

// The named table's header and slots (binding order), bound on first use; null
// for an unknown name.
const TableState* generic_table_state(const char* table_name);
void* const* generic_table_slots(const char* table_name);
// The same by index into kGenericTables (generic_table_index), for callers that know it at compile time.
const TableState* generic_table_state_at(long index);
void* const* generic_table_slots_at(long index);
bool generic_table_failed_at(long index, std::string* text);

// Shared accessors of the generic tables.
inline bool is_api_table_failed(const TableState& table) { return table.failed; }
inline const std::string& get_api_table_text(const TableState& table) { return table.text; }

// Status copies: `copy_si_api_cnt_list_<h>_status` for the list tables read by
// the collection classes, `copy_si_api_cnt_collection_<h>_status` for every
// collection table (h: the hash in lower case). Each X(h, H).
#define TARVEX_CNT_LIST_STATUS_HASHES(X) \
    X(0205e559, 0205E559) X(0511a397, 0511A397) X(0f26d7dd, 0F26D7DD) X(0f9e8401, 0F9E8401) \
    X(147eadcb, 147EADCB) X(160d886f, 160D886F) X(18c5a41c, 18C5A41C) X(19dd6fc8, 19DD6FC8) \
    X(1f1b52a2, 1F1B52A2) X(2da0b2fa, 2DA0B2FA) X(38cd2127, 38CD2127) X(3bc303e5, 3BC303E5) \
    X(3c3b7578, 3C3B7578) X(4509109b, 4509109B) X(48ae3ca7, 48AE3CA7) X(500cee3d, 500CEE3D) \
    X(51e33234, 51E33234) X(5a85320b, 5A85320B) X(5915e948, 5915E948) X(611bf77c, 611BF77C) X(67583bb9, 67583BB9) \
    X(69161880, 69161880) X(75120a05, 75120A05) X(8cede2f0, 8CEDE2F0) X(8de02fa7, 8DE02FA7) \
    X(9526dd05, 9526DD05) X(95bb7cf6, 95BB7CF6) X(97f7a1e4, 97F7A1E4) X(99e1f27f, 99E1F27F) \
    X(9b91c09e, 9B91C09E) X(9dfa7bb7, 9DFA7BB7) X(9f8dcb2c, 9F8DCB2C) X(a4a29720, A4A29720) \
    X(a6a83014, A6A83014) X(acf4f42a, ACF4F42A) X(aecaeda4, AECAEDA4) X(b138641d, B138641D) \
    X(b80952c0, B80952C0) X(bf06bb5a, BF06BB5A) X(c23aebf8, C23AEBF8) X(c3139974, C3139974) \
    X(c7b695e2, C7B695E2) X(cbe911fc, CBE911FC) X(cc81b548, CC81B548) X(cd2adaf8, CD2ADAF8) \
    X(cf27eed4, CF27EED4) X(d3e42ead, D3E42EAD) X(e0e2070e, E0E2070E) X(e2ad3cef, E2AD3CEF) \
    X(e83d3b68, E83D3B68) X(ed84393c, ED84393C) X(f1a3eff1, F1A3EFF1)
#define TARVEX_CNT_COLLECTION_STATUS_HASHES(X) \
    X(0205e559, 0205E559) X(0511a397, 0511A397) X(0f26d7dd, 0F26D7DD) X(0f9e8401, 0F9E8401) \
    X(147eadcb, 147EADCB) X(160d886f, 160D886F) X(18c5a41c, 18C5A41C) X(19dd6fc8, 19DD6FC8) \
    X(1f1b52a2, 1F1B52A2) X(2da0b2fa, 2DA0B2FA) X(2e50b1b6, 2E50B1B6) X(38cd2127, 38CD2127) \
    X(3bc303e5, 3BC303E5) X(3c3b7578, 3C3B7578) X(41972f0b, 41972F0B) X(4509109b, 4509109B) \
    X(47f42706, 47F42706) X(48ae3ca7, 48AE3CA7) X(500cee3d, 500CEE3D) X(50cc8c2a, 50CC8C2A) \
    X(51e33234, 51E33234) X(5a85320b, 5A85320B) X(5915e948, 5915E948) X(611bf77c, 611BF77C) X(67583bb9, 67583BB9) \
    X(69161880, 69161880) X(75120a05, 75120A05) X(8158eb36, 8158EB36) X(8cede2f0, 8CEDE2F0) \
    X(8de02fa7, 8DE02FA7) X(9526dd05, 9526DD05) X(95bb7cf6, 95BB7CF6) X(97f7a1e4, 97F7A1E4) \
    X(99e1f27f, 99E1F27F) X(9b91c09e, 9B91C09E) X(9dfa7bb7, 9DFA7BB7) X(9f8dcb2c, 9F8DCB2C) \
    X(a4a29720, A4A29720) X(a6a83014, A6A83014) X(acf4f42a, ACF4F42A) X(aecaeda4, AECAEDA4) \
    X(b138641d, B138641D) X(b80952c0, B80952C0) X(bf06bb5a, BF06BB5A) X(c23aebf8, C23AEBF8) \
    X(c3139974, C3139974) X(c7b695e2, C7B695E2) X(cbe911fc, CBE911FC) X(cc81b548, CC81B548) \
    X(cd2adaf8, CD2ADAF8) X(cf27eed4, CF27EED4) X(d3e42ead, D3E42EAD) X(d3fb5fff, D3FB5FFF) \
    X(e0e2070e, E0E2070E) X(e2ad3cef, E2AD3CEF) X(e7c32114, E7C32114) X(e83d3b68, E83D3B68) \
    X(ed84393c, ED84393C) X(f1a3eff1, F1A3EFF1) X(f372ce9b, F372CE9B)
// `copy_si_api_enumerable_<h>_status` of the collection classes whose enumerable
// table has "GetEnumerator" alone.
#define TARVEX_ENUMERABLE_STATUS_HASHES(X) \
    X(0205e559, 0205E559) X(0f9e8401, 0F9E8401) X(147eadcb, 147EADCB) X(160d886f, 160D886F) \
    X(18c5a41c, 18C5A41C) X(3bc303e5, 3BC303E5) X(3c3b7578, 3C3B7578) X(48ae3ca7, 48AE3CA7) \
    X(51e33234, 51E33234) X(67583bb9, 67583BB9) X(8de02fa7, 8DE02FA7) X(95bb7cf6, 95BB7CF6) \
    X(97f7a1e4, 97F7A1E4) X(99e1f27f, 99E1F27F) X(c23aebf8, C23AEBF8) X(c7b695e2, C7B695E2) \
    X(d3e42ead, D3E42EAD) X(e0e2070e, E0E2070E) X(e2ad3cef, E2AD3CEF)
#define TARVEX_DECLARE_LIST_COPY(h, H) bool copy_si_api_cnt_list_##h##_status(std::string* text);
#define TARVEX_DECLARE_COLLECTION_COPY(h, H) bool copy_si_api_cnt_collection_##h##_status(std::string* text);
#define TARVEX_DECLARE_ENUMERABLE_COPY(h, H) bool copy_si_api_enumerable_##h##_status(std::string* text);
TARVEX_CNT_LIST_STATUS_HASHES(TARVEX_DECLARE_LIST_COPY)
TARVEX_CNT_COLLECTION_STATUS_HASHES(TARVEX_DECLARE_COLLECTION_COPY)
TARVEX_ENUMERABLE_STATUS_HASHES(TARVEX_DECLARE_ENUMERABLE_COPY)
#undef TARVEX_DECLARE_LIST_COPY
#undef TARVEX_DECLARE_COLLECTION_COPY
#undef TARVEX_DECLARE_ENUMERABLE_COPY

// Readiness records of the `_IListWrapper_<H>` types: the list table of H, then
// the collection and enumerable tables of H as referenced tables.
#define TARVEX_ILIST_WRAPPER_HASHES(X) \
    X(2e50b1b6, 2E50B1B6) X(41972f0b, 41972F0B) X(47f42706, 47F42706) X(50cc8c2a, 50CC8C2A) \
    X(8158eb36, 8158EB36) X(9f8dcb2c, 9F8DCB2C) X(b80952c0, B80952C0) X(cbe911fc, CBE911FC) \
    X(f372ce9b, F372CE9B)
#define TARVEX_ILIST_STATUS(h, H) const BindingStatus& ilist_wrapper_##h##_status();
TARVEX_ILIST_WRAPPER_HASHES(TARVEX_ILIST_STATUS)
#undef TARVEX_ILIST_STATUS

// Readiness checks, true after raising TypeError (chained to "one or more
// refereced type is not initialized" when a referenced table failed): the
// IList-of-object argument (the `_IListWrapper_F372CE9B` record) and the
// IList-of-`ImapMessageInfo` / IList-of-`ImapFolderInfo` arguments (their
// 16-entry list table, then their collection table).
bool raise_if_ilist_wrapper_f372ce9b_not_ready();
bool raise_if_si_api_cnt_list_9dfa7bb7_not_ready();
bool raise_if_si_api_cnt_list_e83d3b68_not_ready();

}  // namespace tarvex
#endif

#endif
