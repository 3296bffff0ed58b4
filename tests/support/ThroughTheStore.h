#pragma once
// The password as the settings store gives it back: encoded, saved, decoded at the next start.
#include <QString>

#include "codec/mod_Encryption.h"

inline QString throughTheStore(const QString& password) {
    mod_Encryption::EncodePassword(password);
    const QString saved = mod_Encryption::CodecBuffer;
    mod_Encryption::CodecBuffer.clear();
    mod_Encryption::DecodePassword(saved);
    return mod_Encryption::CodecBuffer;
}
