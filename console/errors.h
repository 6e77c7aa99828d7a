#pragma once
// The numbered error stop and the one table of error codes.
#include <string>

namespace vurek {

// Error codes of the error stop.
enum ErrorCode : int {
  kErrorReturnWithoutHandler = 3,
  kErrorIllegalArgument = 5,
  kErrorOverflow = 6,
  kErrorOutOfMemory = 7,
  kErrorDiskCritical9 = 27,
  kErrorOtherFileFailure = 51,
  kErrorFileNotFound = 53,
  kErrorDeviceFailure = 57,
  kErrorDiskFull = 61,
  kErrorPastEndOfData = 62,
  kErrorTooManyFiles = 67,
  kErrorWriteProtected = 70,
  kErrorDriveNotReady = 71,
  kErrorMediaFailure = 72,
  kErrorDosError17 = 74,
  kErrorAccessRefused = 75,
  kErrorPathNotFound = 76,
};

// Where a fatal error happened: one number per operation that can fail.
enum ErrorLocation : int {
  kAtSetScreenMode = 1010,
  kAtMoveCursor = 1020,
  kAtEnableKeyTrap = 1030,
  kAtSetKeyHandler = 1040,
  kAtReturnFromKeyHandler = 1050,
  kAtOpenRecordFile = 2010,
  kAtReadRecordFile = 2020,
  kAtCloseRecordFile = 2030,
  kAtCreateRecordFile = 2040,
  kAtWriteRecordFile = 2050,
  kAtCloseWrittenRecordFile = 2060,
  kAtStoreRecordScore = 2070,
};

// How the operating system reported a failed file operation: a DOS error number, or a disk
// failure reported to the critical-error handler with its critical-error number, or fewer bytes
// written than asked.
struct OsFailure {
  enum Kind { kDosError, kCriticalError, kShortWrite } kind;
  int number;
};

int errorCodeForDosError(int dosError);
int errorCodeForCriticalError(int criticalError);
int errorCodeFor(OsFailure failure);
// The failure an errno value stands for, in the numbers that the error codes are defined by:
// the game's codes tell a missing record file from a full disk whatever system reports it.
OsFailure osFailureForErrno(int errnoValue);
int errorCodeForErrno(int errnoValue);

// Writes the error report and ends the program through the ending sequence; the exit status is
// the code.
[[noreturn]] void stopWithError(int code, int location);

// The report line of the last error stop, "" when there was none.
const std::string& lastErrorReport();
void clearErrorReport();

}  // namespace vurek
