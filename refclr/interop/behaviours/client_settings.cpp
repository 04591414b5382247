// The connection settings of the clients (behaviour lines in api/clients/90_behaviours.api and
// beside each client's class): a port is a TCP port number, 0 to 65535, and a timeout a number
// of milliseconds, never negative; a value outside is refused when set, as a connecting client
// refuses it. A port, timeout or security mode no constructor was given and no caller set is
// refused, naming it, when read: this side connects nowhere, so it has no default to answer.
#include <cstdint>
#include <string>

#include "objects/model.h"
#include "core/registry.h"

namespace tarvex_ref {
namespace {

void set_ranged(Object& self, const char* name, int32_t v, int32_t most) {
    if (v < 0 || v > most) {
        raise_managed("ArgumentOutOfRangeException", std::string("The ") + name + " " + std::to_string(v) +
                                                         " is outside 0 to " + std::to_string(most) + ". (Parameter 'value')");
        return;
    }
    model::set_int(self, name, v);
}

int32_t given(Object& self, const char* name) {
    if (!model::written(self, name)) {
        std::string type = self.type();
        raise_managed("InvalidOperationException", type.substr(type.rfind('.') + 1) + "." + name +
                                                       " was never given: a client chooses it when it connects, "
                                                       "and no connection is made here.");
        return 0;
    }
    return static_cast<int32_t>(model::get_int(self, name));
}

}  // namespace

namespace behave {

void client_set_port(Object& self, ManagedHandle, int32_t v) { set_ranged(self, "Port", v, 65535); }
void client_set_timeout(Object& self, ManagedHandle, int32_t v) { set_ranged(self, "Timeout", v, INT32_MAX); }
void client_set_greeting_timeout(Object& self, ManagedHandle, int32_t v) {
    set_ranged(self, "GreetingTimeout", v, INT32_MAX);
}
int32_t client_port(Object& self, ManagedHandle) { return given(self, "Port"); }
int32_t client_timeout(Object& self, ManagedHandle) { return given(self, "Timeout"); }
int32_t client_security_options(Object& self, ManagedHandle) { return given(self, "SecurityOptions"); }

}  // namespace behave
}  // namespace tarvex_ref
