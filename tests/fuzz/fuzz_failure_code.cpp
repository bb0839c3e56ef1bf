// The error body of a failed reply is read leniently: any bytes give a code or "", never a crash.
#include "client/KIVWire.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kivDecodeFailureCode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
