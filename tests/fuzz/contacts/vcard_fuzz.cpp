// Fuzz entry point: a vCard file read into cards, each card turned into phone-book fields, the
// cards written back and the written file read again.
#include "contacts/codedirectory.h"
#include "contacts/contactexchange.h"
#include "contacts/vcard.h"

#include <cstddef>
#include <cstdint>

using namespace telmira::contacts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto dir = TCodeDirectory::fromBytes(
        "[CountryCodes]\r\n1=Code=7; RusName=R; Length=10; LongDistance=8; International=810;\r\n"
        "[Country7]\r\n1=Name=M;Code=495;\r\n");
    OriginSettings origin;
    origin.countryCode = QStringLiteral("7");
    origin.longDistance = QStringLiteral("8");
    origin.international = QStringLiteral("810");
    origin.length = 10;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const VCardReadResult read = ReadVCards(bytes);
    for (const VCard& card : read.cards) {
        const CardImport contact = VCardToContact(card, origin, *dir);
        ContactToVCard(contact.values);
    }
    ReadVCards(WriteVCards(read.cards));
    return 0;
}
