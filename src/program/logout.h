// The program's logout: the files whose changes commit or roll back
// together. The program keeps the list; a file joins by running the driver's
// logout_add on it (which makes its data file a member of the driver's
// transaction group), and the logout ends with the host's commit or
// rollback statement. Each logout gets the next number of the process,
// from 1; a file that is in the running logout has that number.
#pragma once

struct HostFCB;

// Adds the file: answers 0 (also when it is in already) or the error of the
// driver's logout_add, which leaves the file out.
int Hst$addLogoutFile(HostFCB* file);
// Takes the file off the list; answers 0, or 33 when it is not in the
// logout. Its data file stays in the transaction until the logout ends:
// what it changed, and changes meanwhile, commit or roll back with it.
int Hst$deleteLogoutFile(HostFCB* file);
// The number of the running logout while the file is in it, else 0.
int Hst$getLogoutNumber(HostFCB* file);

// The statements that end the logout: commit (the driver's commit, run on a
// file that joined it) and rollback. Without a logout they do nothing.
void Hst$COMMIT();
void Hst$ROLLBACK();

namespace program {

// A declaration that goes leaves the logout; the transaction stays.
void forget_logout_file(HostFCB* file);

}  // namespace program
