// Final result lines as a module frames them.
#pragma once

namespace at_reply {

inline constexpr char kOk[] = "\r\nOK\r\n";
inline constexpr char kError[] = "\r\nERROR\r\n";

}  // namespace at_reply
