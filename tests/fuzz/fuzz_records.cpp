// Feeds arbitrary bytes to every reply decoder. The first byte picks the record. A document
// that decodes must encode and decode again to the same bytes (records that can be encoded).
#include "chat/KIVChatRecords.h"
#include "client/KIVAccountRecords.h"
#include "registration/KIVRegistrationRecords.h"
#include "social/KIVSocialRecords.h"

#include <cstdint>
#include <cstdlib>

namespace {
// For records this file never encodes: the result is dropped, and a KIVDecodingError counts as a
// normal refusal. An exception of another type is not caught here, so it ends the run as a
// failure.
template <class R> void decodeOnly(const QByteArray& bytes)
{
    try {
        kivDecode<R>(bytes);
    } catch (const KIVDecodingError&) {
    }
}

// The input is never compared with the output; the first encoding is the reference the second must
// match.
template <class R> void roundTrip(const QByteArray& bytes)
{
    // Declared outside the try block so it outlives it, which needs R to be default-constructible.
    R record;
    try {
        record = kivDecode<R>(bytes);
    } catch (const KIVDecodingError&) {
        return;
    }
    const QByteArray once = kivEncode(record);
    // Outside the try block on purpose: if the decoder refuses what the encoder just wrote, the
    // exception escapes and the run fails.
    const QByteArray twice = kivEncode(kivDecode<R>(once));
    if (once != twice)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without this, data[0] would read past the input and size - 1 would wrap around.
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // A first byte of 35 gives 35 % 16 = 3, the optional EmptyResponse. Only remainder 15 reaches
    // the default. Renumbering cases changes which decoder a saved input exercises.
    switch (data[0] % 16) {
    case 0:
        roundTrip<KIVAccountDTO>(bytes);
        break;
    case 1:
        roundTrip<KIVSessionDTO>(bytes);
        break;
    case 2:
        roundTrip<std::optional<KIVAccountDTO>>(bytes);
        break;
    case 3:
        decodeOnly<std::optional<EmptyResponse>>(bytes);
        break;
    case 4:
        roundTrip<KIVConversationsResponse>(bytes);
        break;
    case 5:
        roundTrip<KIVMessagesResponse>(bytes);
        break;
    case 6:
        decodeOnly<KIVPublicUser>(bytes);
        break;
    case 7:
        roundTrip<KIVConversationDTO>(bytes);
        break;
    case 8:
        roundTrip<KIVMessageDTO>(bytes);
        break;
    case 9:
        decodeOnly<KIVAuthCapabilities>(bytes);
        break;
    case 10:
        decodeOnly<KIVEmailChallenge>(bytes);
        break;
    case 11:
        decodeOnly<KIVEmailVerification>(bytes);
        break;
    case 12:
        decodeOnly<KIVSocialCapabilities>(bytes);
        break;
    case 13:
        decodeOnly<KIVSocialFeed>(bytes);
        break;
    case 14:
        decodeOnly<KIVComments>(bytes);
        break;
    default:
        decodeOnly<KIVSocialComment>(bytes);
        break;
    }
    return 0;
}
