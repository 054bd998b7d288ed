// The host's error state: the error number a statement leaves for the
// program, the file it concerns, and for a file error the driver's own code
// and message. Errors never travel in a driver's return value; they are set
// here. The state is per thread, as each host thread runs its own statements.
#pragma once

#include <stdexcept>
#include <string>

struct HostFCB;

// The host's text for one of its numbered messages, or nullptr.
const char* Hst$IsfGetMsg(int number);
// A file error for the current file: the driver's code as text and its
// message. It sets the host's error number 90 (the file error).
void Hst$setfileerror(const char* code_text, const char* message);
// A host runtime error: throws host::RuntimeError.
[[noreturn]] void Hst$rterr(const char* message);

// Sets the error number. Any number but 90 drops the texts of an earlier file
// error; 90 keeps them, so a file error reported below stays attached.
void Hst$seterror(int number);
// Names the file the error concerns (a copy of its declared name).
void Hst$SetErrorFile(HostFCB* file);
void Hst$clearerror();
// The error number left by the last statement (0 for none).
int _Hst$ErrCodeVal();
// The program's view of the same number.
int Hst$ERRCODE();

// A captured error state, put back later (saved file states keep one).
class errcodeblock {
 public:
  errcodeblock();  // captures the current state
  void restore() const;

 private:
  int number_;
  std::string file_name_;
  std::string file_code_;
  std::string file_message_;
};

namespace host {

class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ErrorState {
  int number = 0;
  std::string file_name;     // from Hst$SetErrorFile
  std::string file_code;     // from Hst$setfileerror
  std::string file_message;  // from Hst$setfileerror
};

ErrorState error_state();

// Installs (or, with nullptr, removes) the host's text for a message number.
void set_message(int number, const char* text);

}  // namespace host
