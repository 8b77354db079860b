#include "engine/ChildProcess.h"

#include <string>
#include <system_error>

namespace murmo {

Error posixError(int code) {
    return Error(std::string(kPosixErrorDomain), code, std::generic_category().message(code));
}

}  // namespace murmo
