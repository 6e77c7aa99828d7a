#include "console/errors.h"

#include <cerrno>

#include "console/ending.h"
#include "console/numbertext.h"
#include "console/screen.h"
#include "console/witness.h"

namespace vurek {

namespace {

std::string report;

struct ErrnoMapping {
  int errnoValue;
  OsFailure failure;
};

// Each errno value as the failure it stands for: a file error number (2 file not found, 3 path
// not found, 4 too many open files, 5 access denied, 8 insufficient memory, 16 removing the
// current directory, 17 not the same device, 18 no more files), a critical error of the disk
// (0 write-protected, 1 unknown unit, 2 drive not ready, 4 data error, 12 general failure), or a
// short write. Any other errno is file error 0, which becomes the code for any other failure.
constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, {OsFailure::kDosError, 2}},         {ENOTDIR, {OsFailure::kDosError, 3}},
    {ENAMETOOLONG, {OsFailure::kDosError, 3}},   {ELOOP, {OsFailure::kDosError, 3}},
    {EMFILE, {OsFailure::kDosError, 4}},         {ENFILE, {OsFailure::kDosError, 4}},
    {EACCES, {OsFailure::kDosError, 5}},         {EPERM, {OsFailure::kDosError, 5}},
    {EISDIR, {OsFailure::kDosError, 5}},         {ETXTBSY, {OsFailure::kDosError, 5}},
    {ENOMEM, {OsFailure::kDosError, 8}},         {EBUSY, {OsFailure::kDosError, 16}},
    {EXDEV, {OsFailure::kDosError, 17}},         {EROFS, {OsFailure::kCriticalError, 0}},
    {ENXIO, {OsFailure::kCriticalError, 1}},     {ENODEV, {OsFailure::kCriticalError, 1}},
    {ENOMEDIUM, {OsFailure::kCriticalError, 2}}, {EIO, {OsFailure::kCriticalError, 12}},
    {ENOSPC, {OsFailure::kShortWrite, 0}},       {EDQUOT, {OsFailure::kShortWrite, 0}},
    {EFBIG, {OsFailure::kShortWrite, 0}},
};

}  // namespace

int errorCodeForDosError(int dosError) {
  switch (dosError) {
    case 2:
      return kErrorFileNotFound;
    case 3:
      return kErrorPathNotFound;
    case 4:
      return kErrorTooManyFiles;
    case 5:
      return kErrorAccessRefused;
    case 8:
      return kErrorOutOfMemory;
    case 15:
      return kErrorFileNotFound;
    case 16:
      return kErrorAccessRefused;
    case 17:
      return kErrorDosError17;
    case 18:
      return kErrorFileNotFound;
    default:
      return kErrorOtherFileFailure;
  }
}

int errorCodeForCriticalError(int criticalError) {
  switch (criticalError) {
    case 0:
      return kErrorWriteProtected;
    case 1:
      return kErrorDeviceFailure;
    case 2:
      return kErrorDriveNotReady;
    case 4:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
      return kErrorMediaFailure;
    case 9:
      return kErrorDiskCritical9;
    case 12:
      return kErrorDeviceFailure;
    default:
      return kErrorOtherFileFailure;
  }
}

int errorCodeFor(OsFailure failure) {
  switch (failure.kind) {
    case OsFailure::kDosError:
      return errorCodeForDosError(failure.number);
    case OsFailure::kCriticalError:
      return errorCodeForCriticalError(failure.number);
    case OsFailure::kShortWrite:
      return kErrorDiskFull;
  }
  return kErrorOtherFileFailure;
}

OsFailure osFailureForErrno(int errnoValue) {
  for (const ErrnoMapping& mapping : kErrnoMappings) {
    if (mapping.errnoValue == errnoValue) return mapping.failure;
  }
  return {OsFailure::kDosError, 0};  // any other failure
}

int errorCodeForErrno(int errnoValue) {
  return errorCodeFor(osFailureForErrno(errnoValue));
}

void stopWithError(int code, int location) {
  if (programEnded()) throw ProgramEnd{exitStatus()};
  fileStepStopped(code, location);
  setForegroundValue(15);
  endLine();
  report = "Error" + formatNumber(static_cast<float>(code)) +
           " at pgm-ctr:" + formatNumber(static_cast<float>(location));
  writeTextUnfitted(report);
  endProgram(code);
}

const std::string& lastErrorReport() {
  return report;
}

void clearErrorReport() {
  report.clear();
}

}  // namespace vurek
