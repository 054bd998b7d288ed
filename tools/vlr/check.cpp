// vlr check FILE: the integrity check of a data file. It reads every region
// and page without taking locks, recovering a journal or writing anything,
// and applies every rule the record tree keeps. It prints "ok" and exits 0,
// or prints each problem (with its page and the corruption number a driver
// would raise for it) and exits 1; a file that is not a data file exits 2.
#include <cstdio>

#include "commands.h"
#include "ownerpassword.h"
#include "pagefile/corruption.h"
#include "tree/filecheck.h"

namespace vlrtool {

int run_check(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: vlr check FILE\n");
    return 2;
  }
  const char* path = argv[0];
  static vlr::UnwindingReporter unwinding;  // corruption met below unwinds to the checker
  vlr::install_corruption_reporter(&unwinding);
  vlr::FileCheck check;
  // An enciphered file reads as no data file until the password is right.
  std::string owner = with_owner([&](const std::string& password) {
    check = vlr::check_data_file(path, password.c_str());
    return check.not_a_data_file == vlr::kNoSignature ? OwnerAttempt::kNotADataFile : OwnerAttempt::kDone;
  });
  forget_owner(owner);
  if (!check.not_a_data_file.empty()) {
    std::fprintf(stderr, "vlr check: %s: not a data file (%s)\n", path,
                 check.not_a_data_file.c_str());
    return 2;
  }
  if (check.ok()) {
    std::printf("ok\n");
    return 0;
  }
  for (const std::string& problem : check.header_problems) std::printf("header: %s\n", problem.c_str());
  for (const vlr::TreeProblem& problem : check.tree.problems) {
    std::printf("%s\n", vlr::describe(problem).c_str());
  }
  return 1;
}

}  // namespace vlrtool
