// The subcommands of the vlr tool. Each takes the arguments after its own
// name and answers the process exit status: 0 success, 1 a problem found or
// an operation failed, 2 bad usage or a file that is not a data file.
#pragma once

namespace vlrtool {

int run_info(int argc, char** argv);
int run_check(int argc, char** argv);
int run_records(int argc, char** argv);
int run_tables(int argc, char** argv);
int run_schema(int argc, char** argv);
int run_dump(int argc, char** argv);
int run_create(int argc, char** argv);
int run_import(int argc, char** argv);
int run_count(int argc, char** argv);
int run_export(int argc, char** argv);
int run_build(int argc, char** argv);
int run_compact(int argc, char** argv);
int run_trace(int argc, char** argv);
int run_recover(int argc, char** argv);

}  // namespace vlrtool
