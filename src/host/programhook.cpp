#include "host/programhook.h"

#include "host/errorstate.h"

namespace host {
namespace {

[[noreturn]] void no_program() { Hst$rterr("the driver called back into no program"); }

std::intptr_t no_statement(Op, HostFCB*, std::vector<std::intptr_t>) { no_program(); }
std::intptr_t no_key_statement(Op, HostKCB*, std::vector<std::intptr_t>) { no_program(); }
int no_logout(HostFCB*) { no_program(); }

ProgramHook installed{&no_statement, &no_key_statement, &no_logout, &no_logout, &no_logout};

}  // namespace

void install_program_hook(const ProgramHook& hook) { installed = hook; }

const ProgramHook& program_hook() { return installed; }

}  // namespace host
