#pragma once
// The characters that code page 932 maps one way: each has a code, but that code
// stands for another character, its partner, which is what comes back.
#include <QMap>

inline const QMap<char32_t, char32_t>& oneWayCharacters() {
    static const QMap<char32_t, char32_t> partners{
        {U'¥', U'\\'},   // YEN SIGN, sent as the backslash's byte 0x5C
        {U'‾', U'~'},    // OVERLINE, sent as the tilde's byte 0x7E
        {U'〜', U'～'},  // WAVE DASH, code 0x8160 is FULLWIDTH TILDE
        {U'−', U'－'},   // MINUS SIGN, code 0x817C is FULLWIDTH HYPHEN-MINUS
        {U'—', U'―'},    // EM DASH, code 0x815C is HORIZONTAL BAR
        {U'‖', U'∥'},    // DOUBLE VERTICAL LINE, code 0x8161 is PARALLEL TO
        {U'¢', U'￠'},   // CENT SIGN, code 0x8191 is FULLWIDTH CENT SIGN
        {U'£', U'￡'},   // POUND SIGN, code 0x8192 is FULLWIDTH POUND SIGN
        {U'¬', U'￢'},   // NOT SIGN, code 0x81CA is FULLWIDTH NOT SIGN
    };
    return partners;
}
