// Entries in the shape the code generator emits for a wrapped class, used by
// the model tests to check that shape against the model.
#include "objects/model.h"
using namespace tarvex_ref;

static ManagedHandle e_ctor_000(const UnicodeView* a0, ManagedHandle a1) {
  Call c("ctor_000_MailMessage"); c.view(a0).handle(a1);
  if (c.begin()) return nullptr;
  return model::construct("Tarvex.Email.MailMessage");
}
static PyObjectRef e_get_Subject(ManagedHandle h) {
  Call c("get_Subject"); c.handle(h);
  if (c.begin()) return nullptr;
  ObjectPtr o = require(h); if (!o) return nullptr;
  return model::get_string(*o, "Subject");
}
static void e_set_Subject(ManagedHandle h, const UnicodeView* v) {
  Call c("set_Subject"); c.handle(h).view(v);
  if (c.begin()) return;
  ObjectPtr o = require(h); if (!o) return;
  model::set_string(*o, "Subject", v);
}
static PyObjectRef e_getsa_HeaderFormat() {
  Call c("getsa_HeaderFormat");
  if (c.begin()) return nullptr;
  return model::get_string(*model::static_object("Tarvex.Email.GlobalFormattingOptions"), "HeaderFormat");
}
static void e_setsa_HeaderFormat(const UnicodeView* v) {
  Call c("setsa_HeaderFormat"); c.view(v);
  if (c.begin()) return;
  model::set_string(*model::static_object("Tarvex.Email.GlobalFormattingOptions"), "HeaderFormat", v);
}
static ManagedHandle e_call_000_Load(const UnicodeView* a0) {
  Call c("call_000_Load"); c.view(a0);
  if (c.begin()) return nullptr;
  return model::result_object(c, "Tarvex.Email.MailMessage");
}
static ManagedHandle e_get_From(ManagedHandle h) {
  Call c("get_From"); c.handle(h);
  if (c.begin()) return nullptr;
  ObjectPtr o = require(h); if (!o) return nullptr;
  return model::get_object(*o, "From", "Tarvex.Email.MailAddress");
}
static void e_set_From(ManagedHandle h, ManagedHandle v) {
  Call c("set_From"); c.handle(h).handle(v);
  if (c.begin()) return;
  ObjectPtr o = require(h); if (!o) return;
  model::set_object(*o, "From", v);
}
static int32_t e_btp_CastTo(const ObjectArg* src, ManagedHandle* out) {
  Call c("btp_CastTo"); c.object_arg(src);
  if (c.begin()) return -1;
  return model::cast_record("Tarvex.Email.MailMessage", src, out);
}
static int32_t e_btp_IsAssignable(ManagedHandle src) {
  Call c("btp_IsAssignable"); c.handle(src);
  if (c.begin()) return 0;
  return model::is_assignable_handle("Tarvex.Email.MailMessage", src);
}
static int32_t e_btp_TypeOf(ManagedHandle* out) {
  Call c("btp_TypeOf");
  if (c.begin()) return 0;
  return model::type_of("Tarvex.Email.MailMessage", out);
}

static const char* const kMailMessageInterfaces[] = {"Tarvex.Email.IMessage", nullptr};
static const model::TypeDef kTypes[] = {
  {"Tarvex.Email.MailMessage", nullptr, kMailMessageInterfaces, model::kClass},
  {"Tarvex.Email.IMessage", nullptr, nullptr, model::kInterface},
  {"Tarvex.Email.MailAddress", nullptr, nullptr, model::kClass},
  {"Tarvex.Email.GlobalFormattingOptions", nullptr, nullptr, model::kStatic},
};
static const model::TypeTable kTypeReg(kTypes);

static const char* const kClassType = "VekNs_Tarvex.VekNs_Email.VekCs_MailMess_B80952C0";
static const EntryDef kEntries[] = {
  {kClassType, "ctor_000_MailMessage", entry_ptr(&e_ctor_000)},
  {kClassType, "get_Subject", entry_ptr(&e_get_Subject)},
  {kClassType, "set_Subject", entry_ptr(&e_set_Subject)},
  {kClassType, "getsa_HeaderFormat", entry_ptr(&e_getsa_HeaderFormat)},
  {kClassType, "setsa_HeaderFormat", entry_ptr(&e_setsa_HeaderFormat)},
  {kClassType, "call_000_Load", entry_ptr(&e_call_000_Load)},
  {kClassType, "get_From", entry_ptr(&e_get_From)},
  {kClassType, "set_From", entry_ptr(&e_set_From)},
  {kClassType, "btp_CastTo", entry_ptr(&e_btp_CastTo)},
  {kClassType, "btp_IsAssignable", entry_ptr(&e_btp_IsAssignable)},
  {kClassType, "btp_TypeOf", entry_ptr(&e_btp_TypeOf)},
};
static const EntryTable kReg(kEntries);

// The entry shapes match the contract's btp typedefs.
[[maybe_unused]] static constexpr BtpCastRecordEntry kCheckCast = &e_btp_CastTo;
[[maybe_unused]] static constexpr BtpIsAssignableHandleEntry kCheckAssignable = &e_btp_IsAssignable;
[[maybe_unused]] static constexpr BtpTypeOfEntry kCheckTypeOf = &e_btp_TypeOf;
