// Any typed text through the Kiv ID normaliser and check. An id that passes must be plain
// lower-case ASCII of 4 to 32 characters that normalises to itself, so the lookup path it goes
// into can only ever hold [a-z0-9_].
#include "chat/KIVKivID.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString id = kivNormalisedKivID(typed);
    if (!kivIsValidKivID(id))
        return 0;
    if (id.size() < 4 || id.size() > 32 || kivNormalisedKivID(id) != id)
        std::abort();
    for (const QChar c : id) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
        if (!allowed)
            std::abort();
    }
    return 0;
}
