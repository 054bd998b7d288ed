// The entry point SQLite calls when it loads the extension
// (`.load vellanor_sqlite` in the sqlite3 shell, or sqlite3_load_extension):
// it registers the module "vellanor" on the loading connection.
#include "sqliteapi.h"
#include "vtabmodule.h"

SQLITE_EXTENSION_INIT1

extern "C" __attribute__((visibility("default"))) int sqlite3_vellanorsqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  const int registered = vlrsql::register_module(db);
  if (registered != SQLITE_OK) *error = sqlite3_mprintf("the module vellanor could not be registered");
  return registered;
}
